// The shipped sheets are checked against the generator with a tolerance for anti-aliasing
// noise: pictures painted by Qt differ by a unit or two at edge pixels between CPUs. The cases
// start from the shipped sheets and change them the way another machine or a real edit would.
#include "SheetCompare.h"

#include "ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <functional>
#include <random>

namespace
{

using themegen::sheetsAgree;

QImage shippedSheet(const char* name)
{
    QImage sheet(zyntest::shippedResources() + "/theme/" + name);
    return sheet.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The cell of the sheet with the most painted pixels: an icon, not an empty slot.
QRect busiestCell(const QImage& sheet, int cell)
{
    QRect best;
    int bestCount = -1;
    for (int y = 0; y + cell <= sheet.height(); y += cell)
        for (int x = 0; x + cell <= sheet.width(); x += cell) {
            int count = 0;
            for (int j = y; j < y + cell; ++j)
                for (int i = x; i < x + cell; ++i)
                    count += qAlpha(sheet.pixel(i, j)) > 0;
            if (count > bestCount) {
                bestCount = count;
                best = QRect(x, y, cell, cell);
            }
        }
    return best;
}

// Changes n anti-aliased edge pixels (partly covered) by `amount` in one colour channel.
void addEdgeNoise(QImage& sheet, int n, int amount)
{
    std::vector<QPoint> edges;
    for (int y = 0; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x) {
            int a = qAlpha(sheet.pixel(x, y));
            if (a > amount && a < 255 - amount)
                edges.emplace_back(x, y);
        }
    ASSERT_GE(static_cast<int>(edges.size()), n);
    std::mt19937 random(12);
    std::shuffle(edges.begin(), edges.end(), random);
    for (int k = 0; k < n; ++k) {
        QRgb* p = reinterpret_cast<QRgb*>(sheet.scanLine(edges[k].y())) + edges[k].x();
        int sign = (k % 2) ? 1 : -1;
        // Premultiplied: a colour channel stays at or below alpha.
        int b = std::clamp(qBlue(*p) + sign * amount, 0, qAlpha(*p));
        int a = std::clamp(qAlpha(*p) + ((k % 3 == 0) ? sign * amount : 0), b, 255);
        *p = qRgba(qRed(*p), qGreen(*p), b, a);
    }
}

struct Change {
    const char* what;
    std::function<void(QImage&, QRect)> apply;
    bool agrees;
};

class SheetCompare : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SheetCompare, NoisePassesAndRealChangesFail)
{
    const QImage shipped = shippedSheet(GetParam());
    ASSERT_FALSE(shipped.isNull()) << GetParam();
    const int cell = shipped.height() <= 32 ? 16 : 48;
    const QRect icon = busiestCell(shipped, cell);

    const Change changes[] = {
        { "unchanged", [](QImage&, QRect) {}, true },
        // What a sheet made on another CPU showed: 25 and 41 edge pixels, each by one unit.
        { "41 edge pixels by one unit", [](QImage& s, QRect) { addEdgeNoise(s, 41, 1); }, true },
        { "edge pixels of half a percent of the sheet by a few units",
            [](QImage& s, QRect) { addEdgeNoise(s, s.width() * s.height() / 200, 4); }, true },
        { "icon moved one pixel right",
            [](QImage& s, QRect r) {
                QImage part = s.copy(r);
                QPainter p(&s);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(r, Qt::transparent);
                p.drawImage(r.topLeft() + QPoint(1, 0), part, QRect(0, 0, r.width() - 1, r.height()));
            },
            false },
        { "icon missing",
            [](QImage& s, QRect r) {
                QPainter p(&s);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.fillRect(r, Qt::transparent);
            },
            false },
        { "icon recoloured",
            [](QImage& s, QRect r) {
                QPainter p(&s);
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.fillRect(r, QColor(0x3d, 0x8b, 0xfd));
            },
            false },
        { "whole sheet one unit darker",
            [](QImage& s, QRect) {
                for (int y = 0; y < s.height(); ++y)
                    for (int x = 0; x < s.width(); ++x) {
                        QRgb* p = reinterpret_cast<QRgb*>(s.scanLine(y)) + x;
                        if (qRed(*p) > 0)
                            *p = qRgba(qRed(*p) - 1, qGreen(*p), qBlue(*p), qAlpha(*p));
                    }
            },
            false },
    };
    for (const Change& change : changes) {
        QImage changed = shipped.copy();
        change.apply(changed, icon);
        EXPECT_EQ(sheetsAgree(shipped, changed), change.agrees) << GetParam() << ": " << change.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    ShippedSheets, SheetCompare, ::testing::Values("icons-16.png", "video-buttons-48.png"));

TEST(SheetCompareSize, SheetsOfAnotherSizeOrMissingDisagree)
{
    QImage a(16, 16, QImage::Format_ARGB32);
    a.fill(Qt::white);
    EXPECT_TRUE(sheetsAgree(a, a));
    EXPECT_FALSE(sheetsAgree(a, a.copy(0, 0, 16, 15)));
    EXPECT_FALSE(sheetsAgree(a, QImage()));
}

} // namespace
