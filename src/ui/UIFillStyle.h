#pragma once
// The fill of a dialog area (its title band or body): a solid colour, a gradient along x or y,
// or an image. Widgets repaint the part of it that lies behind them, so that they sit on the
// dialog seamlessly.
#include "ui/UIRect.h"

class QBrush;
class QImage;
class UIGr;

struct UIFillStyle {
    enum Kind : int { kNone = 0, kSolid = 1, kGradientX = 2, kGradientY = 3, kImage = 4 };

    int kind = kNone;
    const QBrush* brush = nullptr; // from the theme registry; solid, or a gradient over the unit square
    const QImage* image = nullptr;
    bool stretch = false; // kImage: stretch over the area instead of drawing at its own size

    // Paints the whole fill into an area of the dialog.
    void fill(UIGr& gr, const UIRect& area) const;
    // Paints into a widget's own surface the piece of the fill behind it, as if the fill
    // covered `area` (both rectangles in dialog coordinates).
    void fillPart(UIGr& gr, const UIRect& area, const UIRect& widget) const;
};
