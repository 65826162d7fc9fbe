#pragma once
// Checks for a picture of one of the editor's popovers: painted mostly in the theme's body
// colour, and every row's control inside the picture (none cut off at a larger scale).
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIWidgetConstraintsReady.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace editpicture
{

// The colour most pixels of the picture have.
inline QRgb mostCommonColour(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) & 0xFFFFFFu];
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

inline void expectBody(const QImage& image, std::uint32_t body, const char* name)
{
    ASSERT_FALSE(image.isNull()) << name;
    const QRgb common = mostCommonColour(image);
    EXPECT_LE(std::abs(qRed(common) - int((body >> 16) & 0xFF)) + std::abs(qGreen(common) - int((body >> 8) & 0xFF))
            + std::abs(qBlue(common) - int(body & 0xFF)),
        12)
        << name << ": " << QColor(common).name().toStdString();
}

inline void expectRowsInside(const UIPopoverDataInputDialog& form, const QImage& image, const char* name)
{
    for (const UIPopoverDataInputItem& row : form.rows) {
        if (!row.widget)
            continue;
        const UIRect r = row.widget->nodeRect;
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= image.width() && r.bottom <= image.height())
            << name << " row " << std::string(row.key.begin(), row.key.end()) << ": " << r.left << "," << r.top
            << " - " << r.right << "," << r.bottom << " in " << image.width() << " x " << image.height();
    }
}

} // namespace editpicture
