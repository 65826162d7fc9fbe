#pragma once
// The image canvas's view arithmetic: where the shown area lies in the widget, how the wheel and
// a zoom factor resize it, and where the picture and the shapes' image rectangle fall in it.
// Plain values, so tests run it without a window.
#include "shapes/UIShapeDrawer.h"
#include "ui/render/UID2DTarget.h"

#include <QPoint>
#include <QSize>

class UIWidgetImageView
{
public:
    // The shown area stops growing at this side, far inside the integer range, so the sums of
    // offsets, sizes and handle margins that follow never overflow.
    static constexpr int kMaxShownSidePixels = 1 << 26;

    // The fractions of the shown area that hold the shapes' image rectangle.
    struct Area {
        float x = 0.0f;
        float y = 0.0f;
        float w = 1.0f;
        float h = 1.0f;
    };

    QSize widget;           // client size of the widget
    QPoint panOffset;       // client position of the shown area's top-left corner
    QSize shownSize;        // size of the shown area
    QSize minimumShownSize; // the picture's own size after a picture; (0, 0) otherwise
    float zoom = 1.0f;      // shown pixels per picture pixel of the fitted picture

    // The shown size with its lower limits: never below the widget, except for a picture smaller
    // than the widget, which may shrink to its own size, centred.
    void setShownSize(int width, int height);
    // Fit to the widget: the shown area is the widget.
    void fitToWidget();
    // One wheel step: a tenth larger (delta > 0) or smaller, keeping the picture position under
    // point in place. False when the step would pass the size bound (nothing changes).
    bool wheel(int delta, QPoint point);
    // Resizes the shown area by factor / zoom and centres it; the bound scales it down.
    void zoomTo(float factor);

    // The picture fitted into the shown area (client pixels).
    D2DRectF pictureRect(int pictureWidth, int pictureHeight) const;
    // The shapes' image rectangle: the picture fitted into the part `area` of the shown area,
    // each value truncated; the scale is the fitted width / picture width. {-1, -1, -1, -1}
    // with scale 1 without a picture.
    ShapeCanvas imageGeometry(const Area& area, int pictureWidth, int pictureHeight) const;
};
