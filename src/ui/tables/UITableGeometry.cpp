/*
 * Does the arithmetic and some of the painting for a scrolled grid of equal-height rows. Item
 * indexes run row by row, so an index is row * columnCount + column, and scroll offsets are pixels
 * from the top of the content. The thumb's place and the drag that moves it use the same ratio of
 * track height to content height. ScrollbarMode keeps the flags for the wide bar and the wheel
 * bar, and moves between them by timers on the window it is given.
 */
#include "ui/tables/UITableGeometry.h"

#include "platform/Window.h"
#include "ui/draw/UIGr.h"

#include <QBrush>
#include <QImage>
#include <QPainter>

#include <algorithm>

namespace UITableGeometry
{

// Gives an inclusive range that takes in partly visible rows. With offset 100, bodyTop 0, height
// 200, rows of 40, 3 columns and 100 items, r0 is 2 and r1 is 7, so the items are 6 to 23.
// Scrolled past the end, first stops at itemCount and lies after last, which makes the range
// empty.
ItemRange visibleItems(
    int scrollOffset, int bodyTop, int height, int rowHeight, int columnCount, int itemCount)
{
    if (rowHeight <= 0 || columnCount <= 0 || itemCount <= 0)
        return {};
    const long long r0 = (static_cast<long long>(scrollOffset) - bodyTop) / rowHeight;
    const long long r1 = (static_cast<long long>(height) + scrollOffset - bodyTop) / rowHeight;
    const long long first = std::max(0LL, r0 * columnCount);
    const long long last = std::min<long long>(itemCount - 1, (r1 + 1) * columnCount - 1);
    return { static_cast<int>(std::min<long long>(first, itemCount)), static_cast<int>(last) };
}

int contentHeight(int itemCount, int columnCount, int rowHeight, int panelExtra)
{
    if (itemCount <= 0 || columnCount <= 0)
        return 0;
    // Rounds up so that a part-filled last row counts: 10 items in 3 columns take 4 rows.
    const long long rows = (static_cast<long long>(itemCount) + columnCount - 1) / columnCount;
    const long long h = rows * std::max(0, rowHeight) + panelExtra;
    return static_cast<int>(std::min<long long>(h, 0x7FFFFFFF));
}

Tracks tracks(const UIRect& body, float s)
{
    const float top = body.top + 3 * s;
    const float bottom = body.bottom - 3 * s;
    const float right = body.right - 2 * s;
    Tracks t;
    // Both tracks share their right edge: at s = 1 and body.right 200, the thin one spans 194 to
    // 198 and the wide one 188 to 198.
    t.thin = QRectF(QPointF(body.right - 6 * s, top), QPointF(right, bottom));
    t.wide = QRectF(QPointF(body.right - 12 * s, top), QPointF(right, bottom));
    return t;
}

Thumb thumb(const QRectF& track, int scrollOffset, int contentHeight, int bodyHeight)
{
    if (contentHeight <= 0)
        return {};
    // For a track of height 300 at top 10, content 1200, body 300 and offset 400, the thumb starts
    // at 110 and is 75 high.
    const double h = track.height();
    return { static_cast<double>(static_cast<long long>(scrollOffset)) * h / contentHeight + track.top(),
        static_cast<double>(static_cast<long long>(bodyHeight)) * h / contentHeight };
}

// The inverse of thumb(): with content 1200 on a track of 300, dragging by 10 scrolls by 40. A
// track under one pixel high gives 0, which avoids dividing by zero.
int thumbScrollDelta(int dy, int contentHeight, double trackHeight)
{
    const long long h = static_cast<long long>(trackHeight);
    if (h <= 0)
        return 0;
    return static_cast<int>(static_cast<long long>(dy) * contentHeight / h);
}

int itemIndexAt(
    QPoint p, int scrollOffset, const UIRect& body, int rowHeight, int columnCount, float cellWidth)
{
    if (rowHeight <= 0 || columnCount <= 0 || cellWidth <= 0)
        return -1;
    // With body.top 50, offset 80 and rows of 40, y = 60 falls in row 2; x 150 from the left in
    // cells of 100 is column 1, so two columns give index 5. No item count is passed in, so the
    // index is not limited by one.
    const long long row = (static_cast<long long>(p.y()) + scrollOffset - body.top) / rowHeight;
    const int column = static_cast<int>((p.x() - body.left) / cellWidth);
    return static_cast<int>(row * columnCount + column);
}

// Rows between source and target close the gap left by the dragged row. Moving 2 to 5 shifts rows
// 3 to 5 up by one height, and row 6 gets both terms and stays. Moving 5 to 2 shifts rows 2 to 4
// down. The source row itself gets 0.
int dragDisplacement(int index, int source, int target, int rowHeight)
{
    int dy = 0;
    if (index > source) {
        dy -= rowHeight;
        if (index > target)
            dy += rowHeight;
    } else if (index < source && target <= index) {
        dy += rowHeight;
    }
    return dy;
}

QPainterPath groupFramePath(GroupPiece piece, float w, float h, float penWidth, float radius)
{
    // Half the pen width is kept inside the edge, so the stroke is not cut off there.
    const float l = penWidth / 2;
    const float r = w - penWidth / 2 - 1;
    const float rad = std::max(0.0f, radius);
    QPainterPath path;
    switch (piece) {
    case kGroupWhole:
        addRoundRectPath(path, l, l, r - l, h - penWidth - 1, rad);
        break;
    case kGroupTop: {
        const float t = l;
        // The open end runs past the piece's edge, so the side lines reach the neighbouring piece
        // without a gap.
        path.moveTo(l, h + 1);
        path.lineTo(l, t + rad);
        if (rad > 0)
            path.arcTo(l, t, 2 * rad, 2 * rad, 180, -90);
        path.lineTo(r - rad, t);
        if (rad > 0)
            path.arcTo(r - 2 * rad, t, 2 * rad, 2 * rad, 90, -90);
        path.lineTo(r, h + 1);
        break;
    }
    case kGroupMiddle:
        path.moveTo(l, -1);
        path.lineTo(l, h + 2);
        path.moveTo(r, -1);
        path.lineTo(r, h + 2);
        break;
    case kGroupBottom: {
        const float b = h - penWidth / 2 - 1;
        path.moveTo(l, -1);
        path.lineTo(l, b - rad);
        // Qt measures arc angles counter-clockwise from three o'clock: 180 with a sweep of 90
        // turns from the left side to the bottom.
        if (rad > 0)
            path.arcTo(l, b - 2 * rad, 2 * rad, 2 * rad, 180, 90);
        path.lineTo(r - rad, b);
        if (rad > 0)
            path.arcTo(r - 2 * rad, b - 2 * rad, 2 * rad, 2 * rad, 270, 90);
        path.lineTo(r, -1);
        break;
    }
    }
    return path;
}

void drawOverlayImage(QPainter& painter, QPoint at, const QImage& image)
{
    constexpr int kSliceRows = 64;
    for (int y = 0; y < image.height(); y += kSliceRows) {
        // The last slice takes what is left: 150 rows are drawn as 64, 64 and 22.
        const int rows = std::min(kSliceRows, image.height() - y);
        painter.drawImage(at + QPoint(0, y), image, QRect(0, y, image.width(), rows));
    }
}

void drawScrollbar(UIGr& gr, const QRectF& track, float radius, int scrollOffset, int contentHeight,
    int bodyHeight, const QBrush* trackBrush, const QBrush* thumbBrush, float s)
{
    gr.fillRoundRectBrush(trackBrush, track, radius);
    const Thumb t = thumb(track, scrollOffset, contentHeight, bodyHeight);
    // A very thin thumb gets an extra band in the track brush, reaching 2 * s beyond each end.
    if (t.height < 2 * s)
        gr.fillRoundRectBrush(
            trackBrush, QRectF(track.left(), t.top - 2 * s, track.width(), t.height + 4 * s), radius);
    // The radius is held to half the thumb's height, so the corners fit a short thumb.
    const float thumbRadius = std::min(radius, static_cast<float>(t.height / 2));
    gr.fillRoundRectBrush(thumbBrush, QRectF(track.left(), t.top, track.width(), t.height), thumbRadius);
}

bool ScrollbarMode::onTimer(platform::Window& window, std::uint32_t id)
{
    switch (id) {
    case kTimerZoneEnter:
        window.killTimer(id);
        // The pointer may have left during the delay; then the bar does not widen and no leave
        // timer starts.
        if (inScrollZone) {
            wideScrollbar = true;
            window.update();
            window.setTimer(kTimerZoneLeave, 200);
        }
        return true;
    case kTimerZoneLeave:
        window.killTimer(id);
        if (inScrollZone) {
            // Still inside, so the check is repeated every 500 ms until the zone is left.
            window.setTimer(id, 500);
        } else {
            wideScrollbar = false;
            window.update();
        }
        return true;
    case kTimerWheelBar:
        window.killTimer(id);
        wheelScrollbar = false;
        window.update();
        return true;
    default:
        return false;
    }
}

void ScrollbarMode::enterZone(platform::Window& window)
{
    // Further calls inside the zone do not restart the delay.
    if (inScrollZone)
        return;
    inScrollZone = true;
    window.setTimer(kTimerZoneEnter, 50);
}

void ScrollbarMode::wheel(platform::Window& window)
{
    wheelScrollbar = true;
    window.setTimer(kTimerWheelBar, 200);
}

} // namespace UITableGeometry
