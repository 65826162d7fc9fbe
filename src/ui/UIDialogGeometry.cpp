/*
 * Turns plain numbers into window rectangles, regions and frame choices, keeping no state between
 * calls. A popover goes through three steps: an automatic side is resolved to a fixed one, that
 * side yields a frame style and a screen anchor, and the anchor yields the window's corner. The
 * shift gathered while fitting that corner into its bounds has to reach the region builder, or the
 * arrow no longer points at the anchor. Dragging, resizing and docking are separate calculations
 * on screen rectangles.
 */
#include "ui/UIDialogGeometry.h"

#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace UIDialogGeometry
{

QPoint centredTopLeft(const UIRect& around, int width, int height)
{
    return { around.left + (around.width() - width) / 2, around.top + (around.height() - height) / 2 };
}

// The incoming shift is part of the starting position, so passing a returned shift back in
// reproduces the fitted place instead of moving the window again.
AnchoredPlacement placeAnchored(
    int frameStyle, QPoint anchorPoint, QPoint arrowShift, const UIRect& fitBounds, int width, int height)
{
    const QPoint a = anchorPoint + arrowShift;
    QPoint p = a;
    switch (frameStyle) {
    case kFrameBelow:
        p = { a.x() - width / 2, a.y() };
        break;
    case kFrameAbove:
        p = { a.x() - width / 2, a.y() - height };
        break;
    case kFrameRight:
        p = { a.x(), a.y() - height / 2 };
        break;
    case kFrameLeft:
        p = { a.x() - width, a.y() - height / 2 };
        break;
    default:
        break;
    }
    AnchoredPlacement out { p, arrowShift };
    if (fitBounds.isEmpty())
        return out;
    // The arrow is shifted by the same amount, so that it still points at the anchor.
    auto fit = [](int& pos, int& shift, int length, int lo, int hi) {
        // A window longer than the bounds stays where it is on that axis, since no move could make
        // it fit.
        if (length > hi - lo)
            return;
        int move = 0;
        if (pos < lo)
            move = lo - pos;
        else if (pos + length > hi)
            move = hi - (pos + length);
        // With an anchor at x 1000, width 100 and a right bound of 1000, a balloon below starts at
        // 950 and moves by -50 to 900. The shift becomes -50, and buildRegion subtracts it,
        // putting the tip at 50 + 50 = 100, which is again 1000 on the screen.
        pos += move;
        shift += move;
    };
    fit(out.topLeft.rx(), out.arrowShift.rx(), width, fitBounds.left, fitBounds.right);
    fit(out.topLeft.ry(), out.arrowShift.ry(), height, fitBounds.top, fitBounds.bottom);
    return out;
}

QRegion roundRectRegion(const UIRect& r, int diameter)
{
    if (r.isEmpty())
        return {};
    // The radius never exceeds half of either side, so opposite corners cannot overlap in a small
    // rectangle.
    const double radius = std::min({ diameter / 2.0, r.width() / 2.0, r.height() / 2.0 });
    if (radius < 1.0)
        return QRegion(r.toQRect());
    // Each row is measured at its pixel centre. With diameter 23 the radius is 11.5, the top row
    // has dy 11, and the inset is floor(11.5 - 3.35 + 0.5) = 8.
    auto insetAt = [&](int y) {
        double dy = 0.0;
        if (y + 0.5 < r.top + radius)
            dy = r.top + radius - (y + 0.5);
        else if (y + 0.5 > r.bottom - radius)
            dy = (y + 0.5) - (r.bottom - radius);
        if (dy <= 0.0)
            return 0;
        return static_cast<int>(
            std::floor(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy)) + 0.5));
    };
    QRegion region;
    int y = r.top;
    while (y < r.bottom) {
        const int inset = insetAt(y);
        // Neighbouring rows with equal insets become one rectangle, so the straight middle part
        // costs a single region operation.
        int end = y + 1;
        while (end < r.bottom && insetAt(end) == inset)
            ++end;
        region += QRect(r.left + inset, y, r.width() - 2 * inset, end - y);
        y = end;
    }
    return region;
}

Region buildRegion(const RegionShape& s)
{
    Region out;
    const int w = s.width;
    const int h = s.height;
    if (s.frameStyle == kFrameMain || s.frameStyle == kFrameSecondary) {
        if (s.maximised) {
            out.region = QRegion(0, 0, w, h);
            return out;
        }
        // Three overlapping pieces give each corner but the top-right its own radius; the
        // top-right follows the top-left.
        out.region = roundRectRegion({ 0, 0, w, static_cast<int>(0.6 * h) }, s.radiusTopLeft)
            + roundRectRegion(
                { 0, static_cast<int>(0.4 * h), static_cast<int>(0.6 * w), h }, s.radiusBottomLeft)
            + roundRectRegion(
                { static_cast<int>(0.4 * w), static_cast<int>(0.4 * h), w, h }, s.radiusBottomRight);
        return out;
    }
    // The arrow takes ten scaled pixels out of the window's own size, so the body shrinks by that
    // much on the arrow's side.
    const int a = static_cast<int>(10 * s.scale);
    const int s1 = static_cast<int>(1 * s.scale);
    const int s11 = static_cast<int>(11 * s.scale);
    const int r = s.radiusTopLeft;
    QRegion body;
    auto& p = out.arrowPoints;
    switch (s.frameStyle) {
    case kFrameBelow:
        body = roundRectRegion({ 0, 0, w, h - a }, r).translated(0, a);
        p = { QPoint(w / 2, 0), QPoint(w / 2 - a, a), QPoint(w / 2 + a, a) };
        break;
    case kFrameAbove:
        body = roundRectRegion({ 0, 0, w, h - a }, r);
        p = { QPoint(w / 2, h - s1), QPoint(w / 2 - a, h - s11), QPoint(w / 2 + a, h - s11) };
        break;
    case kFrameRight:
        body = roundRectRegion({ 0, 0, w - a, h }, r).translated(a, 0);
        p = { QPoint(0, h / 2), QPoint(a, h / 2 - a), QPoint(a, h / 2 + a) };
        break;
    case kFrameLeft:
        body = roundRectRegion({ 0, 0, w - a, h }, r);
        p = { QPoint(w - s1, h / 2), QPoint(w - s11, h / 2 - a), QPoint(w - s11, h / 2 + a) };
        break;
    default:
        out.region = QRegion(0, 0, w, h);
        return out;
    }
    // Leaves before the shift is applied, so arrowPoints then holds the unshifted triangle.
    if (s.noArrow) {
        out.region = body;
        return out;
    }
    for (QPoint& q : p)
        q -= s.arrowShift;
    QPolygon triangle;
    triangle << p[0] << p[1] << p[2];
    out.region = body + QRegion(triangle, Qt::WindingFill);
    return out;
}

// Left and top are tested last and win over right and bottom. On a screen 1080 high, a window just
// as high with its bottom at 1070 is first set to 1 to 1081, then the top test moves it to 0 to
// 1080.
UIRect snapToScreenEdges(const UIRect& moved, QSize screen, int clientWidth, int clientHeight)
{
    UIRect r = moved;
    const int sw = screen.width();
    const int sh = screen.height();
    if (r.bottom > sh - 19 && r.bottom < sh + 21) {
        r.bottom = sh + 1;
        r.top = sh + 1 - clientHeight;
    }
    if (r.right > sw - 19 && r.right < sw + 21) {
        r.right = sw + 1;
        r.left = sw + 1 - clientWidth;
    }
    if (r.top >= -20 && r.top <= 19) {
        r.bottom -= r.top;
        r.top = 0;
    }
    if (r.left >= -20 && r.left <= 19) {
        r.right -= r.left;
        r.left = 0;
    }
    return r;
}

UIRect resizeByGrip(const UIRect& window, QPoint p, QPoint pressPoint, QSize minimum, QSize screen)
{
    UIRect r = window;
    const QPoint d = pressPoint - p;
    // Moving inwards always counts, but moving outwards only once the cursor is past the minimum
    // size. A window held at its minimum therefore doesn't grow while the cursor is still coming
    // back across it.
    if (p.x() > minimum.width() || d.x() > 0) {
        r.right -= d.x();
        r.right = std::min(std::max(r.right, r.left + minimum.width()), r.left + screen.width() + 1);
    }
    if (p.y() > minimum.height() || d.y() > 0) {
        r.bottom -= d.y();
        r.bottom = std::min(std::max(r.bottom, r.top + minimum.height()), r.top + screen.height() + 1);
    }
    return r;
}

int resolvePopoverSide(int side, const UIRect& anchorRect, const UIRect& w, const UIRect& bounds,
    int contentWidth, int arrowLength)
{
    switch (side) {
    case 4:
        return (anchorRect.left + anchorRect.right) / 2 < w.width() / 2 ? 1 : 0;
    case 5:
        // Only the right side is checked for room; the left is taken without a test. With 300 +
        // 200 + 1400 + 10 = 1910 against a bound of 1920, the right side is chosen.
        return contentWidth + anchorRect.right + w.left + arrowLength > bounds.right ? 0 : 1;
    case 6:
        return (anchorRect.top + anchorRect.bottom) / 2 < w.height() / 2 ? 3 : 2;
    default:
        return side;
    }
}

// The anchor rectangle is relative to its widget and the widget's is in screen coordinates, so
// their sum is the screen point, at the middle of the edge facing the popover.
PopoverFrame popoverFrame(int side, const UIRect& a, const UIRect& w)
{
    switch (side) {
    case 0:
        return { true, kFrameLeft, { w.left + a.left, w.top + (a.top + a.bottom) / 2 } };
    case 1:
        return { true, kFrameRight, { w.left + a.right, w.top + (a.top + a.bottom) / 2 } };
    case 2:
        return { true, kFrameAbove, { w.left + (a.left + a.right) / 2, w.top + a.top } };
    case 3:
        return { true, kFrameBelow, { w.left + (a.left + a.right) / 2, w.top + a.bottom } };
    default:
        return {};
    }
}

bool isOverDockZone(const UIRect& r, const UIRect& owner, const UIRect& docked)
{
    // Subtracting the owner's window origin brings the point into the space of the docked
    // rectangle.
    const QPoint p((r.left + r.right) / 2 - owner.left, r.top - owner.top + 5);
    const int cx = (docked.left + docked.right) / 2;
    return UIRect(cx - 10, docked.top, cx + 10, docked.top + 200).contains(p);
}

} // namespace UIDialogGeometry
