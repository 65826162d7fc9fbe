#pragma once
// Small helpers of the shape tests.
#include "shapes/UIShapeDrawer.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace shapetest
{

// A record as a file holds it: the first line, then the continuation lines trimmed.
struct SplitRecord {
    std::wstring line;
    std::vector<std::wstring> lines;
};

inline SplitRecord splitRecord(const std::wstring& record)
{
    SplitRecord out;
    std::wstringstream stream(record);
    std::wstring part;
    bool first = true;
    while (std::getline(stream, part, L'\n')) {
        if (first) {
            out.line = part;
            first = false;
            continue;
        }
        const std::size_t a = part.find_first_not_of(L" \t\r");
        const std::size_t b = part.find_last_not_of(L" \t\r");
        out.lines.push_back(a == std::wstring::npos ? std::wstring() : part.substr(a, b - a + 1));
    }
    return out;
}

// A file of tests/fixtures/shapes as text; empty when it cannot be read.
inline std::wstring fixture(const char* name)
{
    const char* source = std::getenv("ZYN_SOURCE_DIR");
    QFile file(QString("%1/tests/fixtures/shapes/%2").arg(source ? source : ".", name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).toStdWString();
}

inline std::shared_ptr<UIShapeDrawer> readRecord(const std::wstring& record)
{
    const SplitRecord split = splitRecord(record);
    return UIShapeDrawer::create(split.line, split.lines);
}

// A detailed picture: gradients, lines, circles and text.
inline QImage detailedPicture(int width, int height)
{
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(1, QColor(220, 160, 40));
    p.fillRect(picture.rect(), g);
    // Fine lines fanning from the middle and a cross-hatch everywhere.
    p.setPen(QPen(Qt::white, 1.5));
    for (int i = 0; i < width; i += 14)
        p.drawLine(i, 0, width - i, height);
    p.setPen(QPen(QColor(255, 255, 255, 110), 1.0));
    for (int i = -height; i < width; i += 9) {
        p.drawLine(i, 0, i + height, height);
        p.drawLine(i + height, 0, i, height);
    }
    p.setPen(QPen(QColor(20, 20, 20), 2));
    for (int r = 8; r < height / 2; r += 9)
        p.drawEllipse(QPointF(width * 0.7, height * 0.4), r, r);
    QFont font("DejaVu Sans");
    font.setPixelSize(height / 9);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, height * 6 / 10, width, height / 5), Qt::AlignCenter, "ZYN 4711 plate");
    p.end();
    return picture;
}

} // namespace shapetest
