/*
 * Works out where the preview's cells, pictures and overlay controls lie and how pointer positions
 * map back to them, as functions without state. Fitting comes first: fitRect places the picture in
 * a rectangle, and widenOverBars takes that result and extends a zoomed picture over the bars left
 * beside it. Zoom windows are fractions of the picture from 0 to 1, whereas cells, fitted
 * rectangles and overlay buttons use the units of the sizes passed in. wheelZoom and rubberBand
 * produce such windows and keep them within the picture.
 */
#include "playback/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace preview_geometry
{

int gridSide(int count)
{
    // The floating-point root may be off by rounding, so the two loops correct it either way: 8
    // gives 2 and 9 gives 3.
    int side = static_cast<int>(std::sqrt(static_cast<double>(std::max(count, 0))));
    while ((side + 1) * (side + 1) <= count)
        ++side;
    while (side * side > count)
        --side;
    return side;
}

int cellAt(int side, double x, double y, double width, double height)
{
    if (side <= 0 || width <= 0 || height <= 0)
        return -1;
    // Multiplying before the integer division keeps the cell borders right: with side 3 and width
    // 300, x = 100 gives column 1 and x = 299 column 2. The point must lie inside, as x equal to
    // the width would give column 3.
    const int column = static_cast<int>(side * static_cast<long long>(x) / static_cast<long long>(width));
    const int row = static_cast<int>(side * static_cast<long long>(y) / static_cast<long long>(height));
    return column + side * row;
}

QRectF cellRect(int side, int n, double width, double height)
{
    if (side <= 0)
        return {};
    const double w = width / side, h = height / side;
    return QRectF((n % side) * w, (n / side) * h, w, h);
}

QRectF insetAtEdges(int side, int n, const QRectF& cell)
{
    QRectF r = cell;
    const int column = n % side, row = n / side;
    // The tests are independent, so a corner cell moves both ways, and in a grid of side 1 the
    // opposite shifts cancel out.
    if (column == 0)
        r.translate(5, 0);
    if (column == side - 1)
        r.translate(-5, 0);
    if (row == 0)
        r.translate(0, 5);
    if (row == side - 1)
        r.translate(0, -5);
    return r;
}

QRectF fitRect(const QSizeF& bitmap, const QRectF& rect, int rotation, int aspectMode)
{
    QRectF area = rect;
    // The sides are swapped about the same centre: a 200 x 100 rectangle becomes 100 x 200.
    if (rotation % 2 == 1) {
        const QPointF c = rect.center();
        area = QRectF(c.x() - rect.height() / 2, c.y() - rect.width() / 2, rect.height(), rect.width());
    }
    if (aspectMode == 0 || bitmap.isEmpty() || area.height() <= 0)
        return area;
    const double a = aspectMode == 2 ? 4.0 / 3.0 : aspectMode == 3 ? 16.0 / 9.0 : bitmap.width() / bitmap.height();
    // A picture narrower than the area keeps the full height and leaves bars left and right: 4:3
    // in 160 x 90 is 120 wide with 20 on each side. Otherwise it keeps the full width, with any
    // bars above and below.
    if (a < area.width() / area.height()) {
        const double w = area.height() * a;
        return QRectF(area.left() + (area.width() - w) / 2, area.top(), w, area.height());
    }
    const double h = area.width() / a;
    return QRectF(area.left(), area.top() + (area.height() - h) / 2, area.width(), h);
}

ZoomedDraw widenOverBars(const ZoomWindow& z, const QRectF& rect, const QRectF& fit)
{
    ZoomedDraw out { z, fit };
    if (fit.width() <= 0 || fit.height() <= 0)
        return out;
    // The width of one bar converted to a picture fraction at the current zoom: a bar of 20 beside
    // a fit of 120 with a window 0.5 wide is 20 / 120 * 0.5, about 0.083.
    const double x = (rect.width() - fit.width()) / 2 / fit.width() * z.width();
    const double y = (rect.height() - fit.height()) / 2 / fit.height() * z.height();
    // Each side widens by no more than the picture still has there. With z.left at 0.05 the 0.083
    // above is cut to 0.05.
    const double left = z.left - x < 0 ? z.left : x;
    const double right = z.right + x > 1 ? 1 - z.right : x;
    const double top = z.top - y < 0 ? z.top : y;
    const double bottom = z.bottom + y > 1 ? 1 - z.bottom : y;
    out.source = { z.left - left, z.top - top, z.right + right, z.bottom + bottom };
    // The destination grows by the same share as the source, so the scale stays the same: 0.05 of
    // a 0.5 window over 120 adds 12 of the 20.
    out.destination = QRectF(QPointF(fit.left() - left / z.width() * fit.width(), fit.top() - top / z.height() * fit.height()),
        QPointF(fit.right() + right / z.width() * fit.width(), fit.bottom() + bottom / z.height() * fit.height()));
    return out;
}

QPointF unrotatePoint(int code, QPointF p, double cx, double cy)
{
    const double dy = p.y() - cy;
    // Codes 1 and 3 are quarter turns that undo each other. About the centre (50, 50), code 1
    // takes (50, 70) to (70, 50).
    switch (code) {
    case 1:
        return { cx + dy, cy + cx - p.x() };
    case 2:
        return { 2 * cx - p.x(), cy - dy };
    case 3:
        return { cx - dy, p.x() + cy - cx };
    default:
        return p;
    }
}

bool wheelZoom(const ZoomWindow& w, QPointF p, bool forward, ZoomWindow& result)
{
    const double factor = forward ? 0.9 : 1.1;
    if (w.width() * factor <= 0.05)
        return false;
    // Each edge moves towards or away from p in proportion to its distance, so the picture point
    // under the pointer stays put: p = 0.5 in the whole picture gives 0.05 to 0.95 forward.
    ZoomWindow n { p.x() - (p.x() - w.left) * factor, p.y() - (p.y() - w.top) * factor,
        p.x() + (w.right - p.x()) * factor, p.y() + (w.bottom - p.y()) * factor };
    // Reaching the full size in either direction returns to the whole picture: 0.95 * 1.1 is over
    // 1.
    if (n.width() >= 1 || n.height() >= 1) {
        result = ZoomWindow {};
        return true;
    }
    // Shifted back inside, keeping its size.
    const auto inside = [](double& lo, double& hi) {
        const double size = hi - lo;
        if (lo < 0) {
            lo = 0;
            hi = size;
        } else if (hi > 1) {
            hi = 0.9999;
            lo = hi - size;
        }
    };
    inside(n.left, n.right);
    inside(n.top, n.bottom);
    result = n;
    return true;
}

ZoomWindow rubberBand(QPointF anchor, QPointF point)
{
    const double dx = point.x() - anchor.x(), dy = point.y() - anchor.y();
    double side = std::max(std::abs(dx), std::abs(dy));
    // Room from the anchor towards the pointer, horizontally and vertically.
    const double roomX = dx < 0 ? anchor.x() : 1 - anchor.x();
    const double roomY = dy < 0 ? anchor.y() : 1 - anchor.y();
    // Limiting the side by both rooms keeps it a square: from (0.8, 0.5) to (1.0, 0.9) the side
    // 0.4 is cut to 0.2.
    side = std::min({ side, roomX, roomY });
    const double left = dx < 0 ? anchor.x() - side : anchor.x();
    const double top = dy < 0 ? anchor.y() - side : anchor.y();
    return { left, top, left + side, top + side };
}

void overlayLayout(double w, double h, double s, OverlayButton (&out)[kOverlayButtons])
{
    const double b = 50 * s;
    out[0] = { 1, QRectF(w - 55 * s, 5 * s, b, b), "IMG_VIDEO_EXPORT" };
    out[1] = { 2, QRectF(w - 55 * s, 55 * s, b, b), "IMG_VIDEO_BACK" };
    // The panel must come before its three buttons, because overlayHit lets the last match win.
    out[2] = { 1000, QRectF(w / 2 - 95 * s, h - 80 * s, 190 * s, 70 * s), nullptr };
    out[3] = { 1001, QRectF(w / 2 - 85 * s, h - 70 * s, b, b), "IMG_VIDEO_FRAME_PREV" };
    out[4] = { 1003, QRectF(w / 2 - 25 * s, h - 70 * s, b, b), "IMG_VIDEO_PLAY" };
    out[5] = { 1002, QRectF(w / 2 + 35 * s, h - 70 * s, b, b), "IMG_VIDEO_FRAME_NEXT" };
}

int overlayHit(const OverlayButton (&buttons)[kOverlayButtons], QPointF point)
{
    int hit = -1;
    // The panel's buttons lie on the panel: the last match is the most precise.
    for (const OverlayButton& b : buttons)
        if (b.rect.contains(point))
            hit = b.id;
    return hit;
}

double progress(double elapsed, double duration)
{
    // An animation without duration counts as finished, which also avoids dividing by zero.
    if (duration <= 0)
        return 1;
    return std::clamp(elapsed / duration, 0.0, 1.0);
}

} // namespace preview_geometry
