#pragma once
// The pictures of the theme: each named image with its cell count and how it is drawn, grouped by
// sheet (one cell size per sheet).
#include <QColor>
#include <QString>

#include <functional>
#include <vector>

namespace themegen {

class IconPainter;

struct ImageSpec {
    const char* name;
    int cells; // cells side by side: index 0, 1, ... of the name
    std::function<void(IconPainter&, int cell)> draw;
};

struct SheetSpec {
    QString file; // relative to the program folder
    int cellWidth;
    int cellHeight;
    std::vector<ImageSpec> images;
};

// The colours the pictures are drawn in where they are not recoloured by the program.
struct Palette {
    QColor connected;
    QColor recording;
    QColor idle;
    QColor accent;
    QColor overlay;
};

std::vector<SheetSpec> imageSheets(const Palette& palette);

} // namespace themegen
