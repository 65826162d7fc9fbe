#pragma once
// What both table widgets decide from numbers: the visible range, content height, scrollbar
// tracks and thumb, the drag displacement of rows, the group frame outlines, and the scrollbar
// painting they share. Plain functions, so tests call them without a window.
#include "ui/UIRect.h"

#include <QPainterPath>
#include <QPoint>
#include <QRectF>

#include <cstdint>

class QBrush;
class QImage;
class QPainter;
class UIGr;
namespace platform
{
class Window;
}

namespace UITableGeometry
{

// Items first ... last (inclusive; empty when last < first) that a table caches. The range starts
// at the top of the widget, so rows hidden under the header count as visible. A table whose row
// pitch or column count is not positive caches nothing.
struct ItemRange {
    int first = 0;
    int last = -1;
    bool empty() const { return last < first; }
};
ItemRange visibleItems(
    int scrollOffset, int bodyTop, int height, int rowHeight, int columnCount, int itemCount);

// rows × rowHeight plus the panel's extra; 0 without items or without columns.
int contentHeight(int itemCount, int columnCount, int rowHeight, int panelExtra);

struct Tracks {
    QRectF thin;
    QRectF wide;
};
// Thin: right − 6 to right − 2 (× scale); wide from right − 12; both body top + 3 to bottom − 3.
Tracks tracks(const UIRect& body, float scale);

struct Thumb {
    double top = 0;
    double height = 0;
};
// Thumb top and height on a track, in 64-bit arithmetic (large tables overflow 32 bits).
Thumb thumb(const QRectF& track, int scrollOffset, int contentHeight, int bodyHeight);
// Scroll pixels for a thumb moved by dy on a track of the given height (integer division of the
// 64-bit product dy × contentHeight).
int thumbScrollDelta(int dy, int contentHeight, double trackHeight);

// Index of the cell under a client point (may be out of range); 0 when rowHeight or columns are not
// positive would divide by zero, so those give -1.
int itemIndexAt(
    QPoint p, int scrollOffset, const UIRect& body, int rowHeight, int columnCount, float cellWidth);

// Vertical displacement of a cached row while an item is dragged from source towards target:
// rows between the two close the gap the dragged item leaves.
int dragDisplacement(int index, int source, int target, int rowHeight);

// Group frame pieces of a rounded frame running through consecutive cells of w × h.
enum GroupPiece : int { kGroupWhole = 0, kGroupTop = 1, kGroupMiddle = 2, kGroupBottom = 3 };
QPainterPath groupFramePath(GroupPiece piece, float w, float h, float penWidth, float radius);

// Draws a cached overlay image (with alpha) at a point in slices of 64 rows: Qt hands a blend of
// more rows to its worker threads, and for a narrow strip the hand-off costs more than the blend.
void drawOverlayImage(QPainter& painter, QPoint at, const QImage& image);

// Paints a track and its thumb; the minimum-thumb box keeps a tiny thumb visible.
void drawScrollbar(UIGr& gr, const QRectF& track, float radius, int scrollOffset, int contentHeight,
    int bodyHeight, const QBrush* trackBrush, const QBrush* thumbBrush, float scale);

// The scrollbar's width and wheel state, run by timers 4, 5 and 6 of both tables: the bar widens
// after the pointer rested 50 ms in the scroll zone, narrows once it left (tested after 200 ms,
// then every 500 ms), and the thin bar shows for 200 ms after a wheel notch.
struct ScrollbarMode {
    static constexpr std::uint32_t kTimerZoneEnter = 4;
    static constexpr std::uint32_t kTimerZoneLeave = 5;
    static constexpr std::uint32_t kTimerWheelBar = 6;

    bool inScrollZone = false;
    bool wideScrollbar = false;
    bool wheelScrollbar = false;

    // Handles one of the three timers of `window`; false for other ids.
    bool onTimer(platform::Window& window, std::uint32_t id);
    // The pointer entered the zone of a scrollable table.
    void enterZone(platform::Window& window);
    // A wheel message arrived.
    void wheel(platform::Window& window);
};

} // namespace UITableGeometry
