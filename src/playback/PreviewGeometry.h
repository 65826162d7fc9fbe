#pragma once
// The preview's decisions as plain functions: the grid's cells, fitting a picture into a
// rectangle, the zoom window (wheel steps, widening over the bars, the rubber band) and the
// mapping of a pointer through the picture's rotation. Rectangles are left, top, right, bottom.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

namespace preview_geometry
{

// The integer part of the square root of count.
int gridSide(int count);
// The cell under a client point (pixels), as the grid hit-tests it.
int cellAt(int side, double x, double y, double width, double height);
// Cell n of a grid of side x side over width x height.
QRectF cellRect(int side, int n, double width, double height);
// The selected or hovered cell's rectangle moved 5 inward where it touches the grid's edge.
QRectF insetAtEdges(int side, int n, const QRectF& cell);

// The picture (bitmap size, empty for none) fitted into rect: turned a quarter first for an odd
// rotation; aspect mode 0 (or no picture) fills, 2 is 4:3, 3 is 16:9, others the picture's own.
QRectF fitRect(const QSizeF& bitmap, const QRectF& rect, int rotation, int aspectMode);

struct ZoomWindow {
    double left = 0, top = 0, right = 1, bottom = 1;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool isWhole() const { return left == 0 && top == 0 && right == 1 && bottom == 1; }
    bool operator==(const ZoomWindow&) const = default;
};

// Source window and destination of a zoomed picture: the window widened so that the picture
// also covers the bars the fitting left, within the picture.
struct ZoomedDraw {
    ZoomWindow source;
    QRectF destination;
};
ZoomedDraw widenOverBars(const ZoomWindow& window, const QRectF& rect, const QRectF& fit);

// The point (pixels) mapped back through a rotation code about the centre (cx, cy).
QPointF unrotatePoint(int code, QPointF point, double cx, double cy);

// One wheel notch about the picture fraction p: 0.9 forward, 1.1 back. False (nothing to do)
// when the new window would be 0.05 wide or less.
bool wheelZoom(const ZoomWindow& window, QPointF p, bool forward, ZoomWindow& result);

// The rubber band from the anchor towards the point (picture fractions): a square in fractions
// whose side is the larger distance, cut back at the picture's edge keeping the anchor corner.
ZoomWindow rubberBand(QPointF anchor, QPointF point);

// The single view's overlay: export (id 1) and back (2) at the right, the control panel (1000)
// at the bottom centre with previous (1001), play (1003) and next (1002). Control size W x H.
struct OverlayButton {
    int id;
    QRectF rect;
    const char* image; // hover image: the name + "_ON"; none for the panel
};
constexpr int kOverlayButtons = 6;
void overlayLayout(double width, double height, double scale, OverlayButton (&out)[kOverlayButtons]);
// The element under the point: a button's id, 1000 elsewhere on the panel, else -1.
int overlayHit(const OverlayButton (&buttons)[kOverlayButtons], QPointF point);

// Part of an animation at elapsed seconds: 0 to 1.
double progress(double elapsed, double duration);

} // namespace preview_geometry
