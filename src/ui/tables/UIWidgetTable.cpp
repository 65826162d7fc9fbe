/*
 * Keeps one painted bitmap for each item in view and composes those bitmaps into the widget, so
 * scrolling moves finished pictures instead of painting items again. Changes to geometry go
 * through recalcLayout and then refreshRows, which chooses the visible indexes, recycles rows that
 * left the view, calls renderItem for dirty ones and asks for a repaint; draw then only reads the
 * cache. Mouse input turns points into item indexes with the same geometry and ends in the virtual
 * hooks. A press on an item's grip runs a modal drag window, whose callbacks shift the cached rows
 * until the drop calls moveItem.
 */
#include "ui/tables/UIWidgetTable.h"

#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// One table paints at a time, and one handles a wheel message at a time (nested dispatch).
bool g_tablePainting = false;

// Moves only the position; the size stays that of the first rectangle. From y 100 to y 140 with f
// 0.25 the result lies at y 110.
QRectF lerpRect(const QRectF& a, const QRectF& b, double f)
{
    return QRectF(a.x() + (b.x() - a.x()) * f, a.y() + (b.y() - a.y()) * f, a.width(), a.height());
}

} // namespace

UIWidgetTable::UIWidgetTable()
    : dragHandleSize(RES->scaled(15))
{
}

UIWidgetTable::~UIWidgetTable()
{
    // A drag window still running must not call back into a table that is gone.
    if (dragWindow) {
        // The delegate pointer is cleared before the modal loop is told to end, so closing the
        // window can't reach the half-destroyed table.
        dragWindow->delegate = nullptr;
        dragWindow->endModal(UIDialog::kIdCancel);
        dragWindow = nullptr;
    }
    releaseAllRows();
}

void UIWidgetTable::releaseAllRows()
{
    rowCache.clear();
    freeRows.clear();
    headerBitmap = QImage();
}

void UIWidgetTable::afterCreate()
{
    recalcLayout();
}

// ---- slots

void UIWidgetTable::drawHoverOverlay(UIGr& gr, const UIRect& cell, int, int)
{
    QLinearGradient g(0, cell.top, 0, cell.bottom);
    g.setColorAt(0, QColor::fromRgba(0x00FF9600));
    g.setColorAt(1, QColor::fromRgba(0x50FF9600));
    gr.graphics()->fillRect(cell.toQRect(), QBrush(g));
}

void UIWidgetTable::onItemClicked(int, QPoint) { }
void UIWidgetTable::onBlankClicked(int, QPoint) { }
void UIWidgetTable::onItemRightClicked(int, QPoint) { }
void UIWidgetTable::onBlankRightClicked(int, QPoint) { }
void UIWidgetTable::onItemDoubleClicked(int, QPoint) { }
void UIWidgetTable::onBlankDoubleClicked(int, QPoint) { }
void UIWidgetTable::onItemPressed(Row&, QPoint) { }
void UIWidgetTable::onHoverChanged(int) { }
void UIWidgetTable::onDragStarted(int) { }
void UIWidgetTable::moveItem(int, int) { }
bool UIWidgetTable::canDragItem(int)
{
    return true;
}
bool UIWidgetTable::canDropAt(int)
{
    return true;
}

// ---- model and geometry

void UIWidgetTable::markRowDirty(int index)
{
    // Only a cached row carries the flag. An item out of view needs no mark, because refreshRows
    // paints whatever enters the cache. Nothing is repainted until refreshRows runs.
    if (index < 0)
        return;
    if (auto it = rowCache.find(index); it != rowCache.end())
        it->second->dirty = true;
}

void UIWidgetTable::markAllRowsDirty()
{
    for (auto& [index, row] : rowCache)
        row->dirty = true;
}

void UIWidgetTable::refreshRow(int index)
{
    markRowDirty(index);
    refreshRows();
}

const UIWidgetTable::Row* UIWidgetTable::cachedRow(int index) const
{
    auto it = rowCache.find(index);
    return it == rowCache.end() ? nullptr : it->second.get();
}

// Must run after a change to item count, sizes or columns and before refreshRows, which reads the
// body rectangle and cell width. When layoutFrame returns false, the elements and the scroll range
// keep their former values.
void UIWidgetTable::recalcLayout()
{
    if (!layoutFrame(headerShown ? headerHeight : 0, columnCount))
        return;
    // With the default bounds, first 4 and last 0, the loop has no pass, so a table that sets no
    // elements computes none. Element rectangles are relative to the cell's corner, not to the
    // table.
    for (int e = std::max(0, firstElement); e <= std::min(4, lastElement); ++e)
        if (elementEnabled[e])
            cellElements[e].compute(static_cast<int>(cellWidth), cellHeight);
    updateScrollRange();
    clampScroll();
}

int UIWidgetTable::updateScrollRange()
{
    // The panel's extra height counts as content, so the last row can be scrolled clear of the
    // buttons that lie over the bottom of the list.
    setContentHeight(UITableGeometry::contentHeight(itemCount, columnCount, rowHeight, panel.contentExtra()));
    return maxScrollOffset;
}

// Doesn't check the index against itemCount; callers do. With 3 columns, item 7 is in row 2,
// column 1; a row height of 40, a body top of 30 and a scroll offset of 25 put it at y 80 + 30 -
// 25 = 85. The height is cellHeight, so the gap below the cell is left out. The row is widened to
// double before multiplying, so a long list can't overflow int here.
QRectF UIWidgetTable::cellRect(int index) const
{
    if (columnCount <= 0)
        return {};
    const int row = index / columnCount;
    const int column = index % columnCount;
    return QRectF(column * cellWidth + bodyRect.left,
        static_cast<double>(row) * rowHeight + bodyRect.top - scrollOffset, cellWidth, cellHeight);
}

// Returns the geometry's answer unchecked: it can be negative or past the last item, so callers
// compare it with itemCount before using it. The point in the cell is (-1, -1) in those cases.
int UIWidgetTable::itemIndexAt(QPoint p, QPoint* pointInCell) const
{
    const int index
        = UITableGeometry::itemIndexAt(p, scrollOffset, bodyRect, rowHeight, columnCount, cellWidth);
    if (pointInCell) {
        if (index >= 0 && index < itemCount) {
            const QRectF cell = cellRect(index);
            *pointInCell = p - QPoint(static_cast<int>(cell.x()), static_cast<int>(cell.y()));
        } else {
            *pointInCell = QPoint(-1, -1);
        }
    }
    return index;
}

int UIWidgetTable::itemIndexAtDragPoint(QPoint screenPoint) const
{
    // The lookup point lies half a cell up and left of the given one: for a 200 by 40 cell, (500,
    // 300) is looked up at (400, 280). The window test uses global coordinates, and the result,
    // apart from -2, is as unchecked as that of itemIndexAt.
    const QPoint moved = screenPoint - QPoint(static_cast<int>(cellWidth * 0.5f), cellHeight / 2);
    const QRect window(mapToGlobal(QPoint(0, 0)), size());
    if (!window.contains(moved))
        return -2;
    return UITableGeometry::itemIndexAt(
        moved - window.topLeft(), scrollOffset, bodyRect, rowHeight, columnCount, cellWidth);
}

// The grip is a square in the bottom right corner. A 200 by 40 cell with a handle of 15 accepts x
// above 185 and y above 25.
bool UIWidgetTable::isOnDragGrip(QPoint pointInCell) const
{
    return pointInCell.x() > static_cast<int>(cellWidth) - dragHandleSize
        && pointInCell.y() > cellHeight - dragHandleSize;
}

int UIWidgetTable::hoverElementAt(QPoint pointInCell) const
{
    // Counts down, so where elements overlap the highest-numbered one wins.
    for (int e = std::min(4, lastElement); e >= std::max(0, firstElement); --e)
        if (elementEnabled[e] && cellElements[e].computed.contains(pointInCell))
            return e;
    return -1;
}

void UIWidgetTable::setHeaderShown(bool shown)
{
    headerShown = shown;
    headerDirty = true;
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}

// ---- row cache

void UIWidgetTable::refreshRows()
{
    if (refreshing || height() == 0 || !visible)
        return;
    UITableFlagGuard guard(refreshing);
    const UITableGeometry::ItemRange range = UITableGeometry::visibleItems(
        scrollOffset, bodyRect.top, height(), rowHeight, columnCount, itemCount);
    for (auto it = rowCache.begin(); it != rowCache.end();) {
        if (range.empty() || it->first < range.first || it->first > range.last) {
            // Rows that left the view go to a pool with their bitmaps, so scrolling reuses images
            // instead of allocating new ones.
            freeRows.push_back(std::move(it->second));
            it = rowCache.erase(it);
        } else {
            ++it;
        }
    }
    if (range.empty()) {
        // An empty list still needs a repaint, or the last items would stay on screen.
        update();
        return;
    }
    // Whole pixels up: a cell at a fractional x is drawn over its last partial column too.
    const int bitmapWidth = static_cast<int>(std::ceil(cellWidth));
    const float s = RES->scale();
    for (int i = range.first; i <= range.last; ++i) {
        auto& slot = rowCache[i];
        if (!slot) {
            if (!freeRows.empty()) {
                slot = std::move(freeRows.back());
                freeRows.pop_back();
            } else {
                slot = std::make_unique<Row>();
            }
            slot->index = i;
            // A pooled row still shows its former item, so it has to be painted again under its
            // new index.
            slot->dirty = true;
        }
        Row& row = *slot;
        // Set for clean rows too: scrolling changes where a row lies without changing its picture.
        row.rect = cellRect(i);
        // A bitmap that is too wide is kept, since draw copies only the part it needs; one that is
        // too narrow or has another height is replaced and painted afresh.
        if (bitmapWidth > 0 && cellBitmapHeight > 0
            && (row.bitmap.isNull() || row.bitmap.width() < bitmapWidth
                || row.bitmap.height() != cellBitmapHeight)) {
            row.bitmap = QImage(bitmapWidth, cellBitmapHeight, QImage::Format_RGB32);
            row.bitmap.fill(Qt::black);
            row.dirty = true;
        }
        if (!row.dirty)
            continue;
        renderItem(row);
        // The grip is drawn after renderItem so that the item's own painting can't cover it. It
        // becomes part of the bitmap, so a changed answer from canDragItem shows only once the row
        // is marked dirty.
        if (dragEnabled && !row.bitmap.isNull()) {
            UIGr gr(&row.bitmap);
            const QPen grip(QColor::fromRgba(canDragItem(i) ? 0xFF808080 : 0xFFD3D3D3), s);
            const float w = static_cast<float>(bitmapWidth);
            const float h = static_cast<float>(cellHeight);
            QPainterPath lines;
            // Four diagonals across the bottom right corner. At scale 1 in a 200 by 40 cell, the
            // longest runs from (200, 29) to (189, 40).
            for (float d : { 11 * s, 8 * s, 5 * s, 2 * s }) {
                lines.moveTo(w, h - d);
                lines.lineTo(w - d, h);
            }
            gr.strokePath(lines, grip);
        }
        // Cleared after painting, so a renderItem that marks its own row dirty has no effect.
        row.dirty = false;
    }
    update();
}

void UIWidgetTable::applyRect()
{
    UIWidget::applyRect();
    if (visible) {
        // The header bitmap is dropped only when the table grows past its widest width so far:
        // going from 300 to 200 keeps it, going on to 400 drops it.
        if (width() != 0 && width() > widestWidth) {
            headerBitmap = QImage();
            widestWidth = width();
        }
        headerDirty = true;
        markAllRowsDirty();
    }
    recalcLayout();
    refreshRows();
}

// ---- painting

QRectF UIWidgetTable::displacedRect(const Row& row) const
{
    if (dragAnimating) {
        const double f = std::min(1.0, dragStopwatch.elapsed() / kDragAnimationSeconds);
        return lerpRect(row.animStart, row.animEnd, f);
    }
    return row.rect.translated(
        0, UITableGeometry::dragDisplacement(row.index, dragSource, dragTarget, rowHeight));
}

void UIWidgetTable::draw(UIGr& gr, const UIRect& client)
{
    if (refreshing || g_tablePainting)
        return;
    // Shared by all tables, so a paint that starts inside another one returns at once.
    UITableFlagGuard guard(g_tablePainting);
    QPainter* p = gr.graphics();
    if (!p)
        return;
    fillBackdrop(gr, client);
    const bool rounded = cornerRadius > 0;
    fillBackground(gr, client);

    const int h = height();
    // Rows come first and the header strip, bars and border later, so a row scrolled partly out of
    // the body is covered by them. The dragged item is left out, since the floating window shows
    // it.
    for (const auto& [index, row] : rowCache) {
        if (dragging && index == dragSource)
            continue;
        const QRectF r = dragging ? displacedRect(*row) : row->rect;
        // True means the painter state was saved, and the restore at the end of the pass must
        // match it.
        const bool clip = clipNearCorners(*p, r.top(), r.bottom());
        // Whole-pixel edges shared with the neighbours: a cell at a fractional x would blend
        // its edge column with the background into a seam.
        const double left = std::round(r.x()), right = std::round(r.x() + cellWidth);
        const QRectF slot(left, r.y(), right - left, cellHeight);
        p->fillRect(slot, *backgroundBrush);
        if (!row->bitmap.isNull())
            p->drawImage(slot, row->bitmap, QRectF(0, 0, right - left, cellHeight));
        if (separatorBrush)
            p->fillRect(QRectF(r.x(), r.y() + cellHeight, cellWidth, rowGap * 0.5), *separatorBrush);
        if (clip)
            p->restore();
    }

    if (scrollable)
        drawScrollbar(gr);

    // The index is compared with itemCount again because the list may have shrunk since the last
    // mouse move.
    if (!hoveredButton && hoveredId >= 0 && hoveredId < itemCount && !dragging) {
        const QRectF c = cellRect(hoveredId);
        const UIRect cell = UIRect::fromXYWH(
            static_cast<int>(c.x()), static_cast<int>(c.y()), static_cast<int>(c.width()), cellHeight);
        // A cell clear of the rounded corners needs no clip. With a height of 300, a radius of 10
        // and a cell height of 40, that holds for tops from 11 to 249.
        const bool clear = cell.top > cornerRadius && cell.top < h - cornerRadius - cellHeight;
        const bool clip = rounded && (!clear || clipHoverOverlay);
        // Saved and restored around the hook, so an override may change the painter freely.
        p->save();
        if (clip)
            p->setClipPath(clipFor(cell.top, cell.bottom));
        drawHoverOverlay(gr, cell, hoveredId, hoveredElement);
        p->restore();
    }

    drawHeaderStrip(gr);

    // Item numbers and button ids can coincide in a long list, so the bars see the hovered id only
    // when it belongs to a button.
    const int barHover = hoveredButton ? hoveredId : -1;
    panel.draw(gr, barHover, pressedId);
    topBar.draw(gr, barHover, pressedId);

    drawBorder(gr, client);

    if (indicatorVisible) {
        if (indicatorItem < 0 || columnCount <= 0) {
            indicator.centerX = client.width() / 2;
            indicator.centerY = client.height() / 2;
        } else {
            const int row = indicatorItem / columnCount;
            const int column = indicatorItem % columnCount;
            indicator.centerX = static_cast<int>(column * cellWidth + bodyRect.left + cellWidth / 2);
            indicator.centerY = row * rowHeight + cellHeight / 2 + bodyRect.top - scrollOffset;
        }
        indicator.draw(gr);
    }
    drawSelectedVeil(gr, client);
}

void UIWidgetTable::drawElementIcon(
    int element, UIGr& gr, const std::string& iconName, std::uint32_t tint, const QPoint* cellOrigin)
{
    if (element < 0 || element > 4)
        return;
    const QImage* image = RES->tintedScaledImage(iconName, tint);
    if (!image || image->isNull())
        return;
    // Element rectangles start at the cell's corner. That suits painting into a row bitmap; a
    // caller that paints onto the table itself passes the cell's origin.
    QPoint at = cellElements[element].computed.topLeft();
    if (cellOrigin)
        at += *cellOrigin;
    gr.drawImageRect(image, QRectF(at.x(), at.y(), image->width(), image->height()));
}

void UIWidgetTable::drawGroupFrame(UIGr& gr, const Row&, int piece)
{
    if (!groupPen)
        return;
    gr.strokePath(UITableGeometry::groupFramePath(static_cast<UITableGeometry::GroupPiece>(piece),
                      static_cast<float>(static_cast<int>(cellWidth)), static_cast<float>(cellHeight),
                      groupPenWidth, groupRadius),
        *groupPen);
}

void UIWidgetTable::drawGroupFrameWhole(UIGr& gr, const Row& row)
{
    drawGroupFrame(gr, row, UITableGeometry::kGroupWhole);
}
void UIWidgetTable::drawGroupFrameTop(UIGr& gr, const Row& row)
{
    drawGroupFrame(gr, row, UITableGeometry::kGroupTop);
}
void UIWidgetTable::drawGroupFrameMiddle(UIGr& gr, const Row& row)
{
    drawGroupFrame(gr, row, UITableGeometry::kGroupMiddle);
}
void UIWidgetTable::drawGroupFrameBottom(UIGr& gr, const Row& row)
{
    drawGroupFrame(gr, row, UITableGeometry::kGroupBottom);
}

// The text box is 80 percent of the body width: a body from 0 to 400 gives 40 to 360. The timer
// repaints until the seconds have passed, then hides the message and also sets inputEnabled.
void UIWidgetTable::showMessage(const std::wstring& text, double seconds)
{
    const int halfWidth = static_cast<int>(bodyRect.width() * 0.8) / 2;
    const int cx = (bodyRect.left + bodyRect.right) / 2;
    const int cy = (bodyRect.top + bodyRect.bottom) / 2;
    indicator.textBox = { cx - halfWidth, cy - 10, cx + halfWidth, cy + 10 };
    indicator.mode = 3;
    indicator.text = text;
    indicatorSeconds = seconds;
    indicator.restart();
    indicatorVisible = true;
    setTimer(kTimerIndicator, 10);
}

// ---- input

void UIWidgetTable::setCursorShape(Qt::CursorShape shape)
{
    if (shape == cursorId)
        return;
    cursorId = shape;
    setCursor(shape);
}

void UIWidgetTable::onPointerLeft(bool)
{
    hoveredId = pressedId = -1;
    hoveredButton = false;
    buttonDown = false;
    onHoverChanged(-1);
}

bool UIWidgetTable::overDragGrip(QPoint p)
{
    QPoint inCell;
    const int index = itemIndexAt(p, &inCell);
    return dragEnabled && index >= 0 && index < itemCount && canDragItem(index) && isOnDragGrip(inCell);
}

void UIWidgetTable::onWheelScrolled(QPoint)
{
    // The content has moved under a resting pointer, so the old hover is void until the next mouse
    // move finds the new one.
    hoveredId = pressedId = -1;
    hoveredButton = false;
}

void UIWidgetTable::onMouseMove(QPoint p)
{
    if (!inputEnabled || isDisabled() || refreshing)
        return;
    bool grip = false;
    const MoveStep step = trackMove(p, grip);
    if (step == MoveStep::Left)
        setCursorShape(Qt::ArrowCursor);
    if (step == MoveStep::Left || step == MoveStep::Taken)
        return;

    int target = -1;
    int element = -1;
    if (step == MoveStep::Items) {
        QPoint inCell;
        target = itemIndexAt(p, &inCell);
        if (elementHitTest && target >= 0 && target < itemCount)
            element = hoverElementAt(inCell);
    }
    bool isButton = false;
    // Bars lie over the items and so override the item found below them; the top bar is tested
    // last and wins over the panel.
    if (const int panelHit = panel.hitTest(p); panelHit >= 0) {
        target = panelHit;
        isButton = true;
    }
    if (const int topHit = topBar.hitTest(p); topHit >= 0) {
        target = topHit;
        isButton = true;
    }
    if (target != hoveredId || isButton != hoveredButton) {
        // Called before hoveredId changes, so an override can still read the old one. It gets the
        // index under the pointer even when a button covers it, and that index may lie outside the
        // list.
        onHoverChanged(itemIndexAt(p));
        hoveredId = target;
        hoveredButton = isButton;
        hoveredElement = element;
        update();
    } else if (element != hoveredElement) {
        hoveredElement = element;
        update();
    }
    setCursorShape(grip ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// True means the press became a drag that is already over, because startItemDrag returns only
// after the modal window closes. The table may be gone by then, so no member is touched after that
// call. With dragging enabled, onItemPressed isn't called.
bool UIWidgetTable::pressItem(QPoint p)
{
    QPoint inCell;
    const int index = itemIndexAt(p, &inCell);
    auto it = rowCache.find(index);
    Row* row = it == rowCache.end() ? nullptr : it->second.get();
    if (!dragEnabled) {
        if (row)
            onItemPressed(*row, inCell);
    } else if (row && isOnDragGrip(inCell) && canDragItem(index)) {
        startItemDrag(index, inCell);
        return true;
    }
    return false;
}

void UIWidgetTable::recordPanelPress(int panelHit)
{
    if (panelHit >= 0)
        pressedId = panelHit;
}

void UIWidgetTable::recordHeaderPress(QPoint)
{
    pressedId = hoveredButton ? hoveredId : -1;
}

bool UIWidgetTable::barReleaseClicks(int id)
{
    // Only the button the press went to clicks.
    if (id != pressedId)
        return false;
    hoveredId = pressedId = -1;
    hoveredButton = false;
    return true;
}

void UIWidgetTable::afterBodyRelease()
{
    hoveredElement = -1;
    pressedId = -1;
}

// Blank clicks pass on the raw index, which is outside the list, with (-1, -1) as the point.
void UIWidgetTable::notifyClick(Click kind, QPoint p)
{
    QPoint inCell;
    const int index = itemIndexAt(p, &inCell);
    const bool item = index >= 0 && index < itemCount;
    const QPoint none(-1, -1);
    switch (kind) {
    case Click::Left:
        item ? onItemClicked(index, inCell) : onBlankClicked(index, none);
        break;
    case Click::Right:
        item ? onItemRightClicked(index, inCell) : onBlankRightClicked(index, none);
        break;
    case Click::Double:
        item ? onItemDoubleClicked(index, inCell) : onBlankDoubleClicked(index, none);
        break;
    }
}

void UIWidgetTable::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerDragScroll:
        onDragScrollTimer(dragScrolling);
        break;
    case kTimerThumbDrag:
        onThumbTimer();
        break;
    case kTimerIndicator:
        if (!indicatorVisible) {
            // Nothing left to animate: one last repaint, and the timer stops.
            update();
            killTimer(id);
        } else if (indicator.mode == 3) {
            if (indicator.stopwatch.elapsed() < indicatorSeconds) {
                update();
            } else {
                indicatorVisible = false;
                inputEnabled = true;
                update();
                killTimer(id);
            }
        } else {
            killTimer(id);
        }
        break;
    case kTimerDragAnimation:
        update();
        if (dragStopwatch.elapsed() >= kDragAnimationSeconds) {
            dragAnimating = false;
            killTimer(id);
        }
        break;
    default:
        if (!bar.onTimer(*this, id))
            UIWidget::onTimer(id);
        break;
    }
}

// ---- item drag and drop

void UIWidgetTable::startItemDrag(int index, QPoint pointInCell)
{
    dragSource = dragTarget = index;
    dragging = true;
    dragFirstMove = true;
    dragAnimating = false;
    update();
    // The hook may change the rows, so the row is looked up only afterwards; if it is no longer
    // cached, the drag is called off.
    onDragStarted(index);
    const Row* row = cachedRow(index);
    if (!row) {
        dragging = false;
        dragTarget = -1;
        return;
    }
    // The modal loop handles other events, so the table can be destroyed before DoModal returns.
    // Both pointers turn null by themselves: the window is deleted in either case, and members are
    // used only if the table still exists.
    QPointer<UIWidgetTable> self(this);
    QPointer<UIWidgetTableDraggingCellDlg> window = new UIWidgetTableDraggingCellDlg(this->window());
    // Distance from the press to the cell's bottom right pixel: a press at (190, 30) in a 200 by
    // 40 cell gives (9, 9).
    window->grabOffset
        = QPoint(static_cast<int>(cellWidth) - pointInCell.x() - 1, cellHeight - pointInCell.y() - 1);
    window->delegate = this;
    window->cellBitmap = row->bitmap;
    window->cellWidth = static_cast<int>(cellWidth);
    window->cellHeight = cellHeight;
    window->dragIndex = index;
    dragWindow = window;
    window->DoModal();
    delete window.data();
    if (!self)
        return;
    dragWindow = nullptr;
    // onDragDropped clears this flag, so finding it still set means that no drop happened.
    if (dragging) {
        // Closed without a drop: the item stays where it was.
        dragging = false;
        dragTarget = -1;
        dragAnimating = false;
        killTimer(kTimerDragAnimation);
        update();
    }
}

void UIWidgetTable::onDragMoved(UIWidgetTableDraggingCellDlg*, QPoint screenPoint)
{
    if (!dragging || itemCount <= 0)
        return;
    int p = itemIndexAtDragPoint(screenPoint);
    if (p == dragTarget)
        return;
    // Outside the window the target falls back to the source, which sends the other rows home.
    // Otherwise it is held within the list: in a list of 10, a raw 14 becomes 9.
    p = p == -2 ? dragSource : std::clamp(p, 0, itemCount - 1);
    if (p == dragTarget || !canDropAt(p))
        return;
    dragTarget = p;
    // Read before the stopwatch restarts, because it tells how far the running animation has come.
    // Each row then starts from where it is now and doesn't jump when the target changes midway.
    const double f = std::min(1.0, dragStopwatch.elapsed() / kDragAnimationSeconds);
    for (auto& [index, row] : rowCache) {
        if (index == dragSource)
            continue;
        row->animStart = dragFirstMove ? row->rect : lerpRect(row->animStart, row->animEnd, f);
        row->animEnd = row->rect.translated(
            0, UITableGeometry::dragDisplacement(index, dragSource, dragTarget, rowHeight));
    }
    dragFirstMove = false;
    dragAnimating = true;
    dragStopwatch.restart();
    setTimer(kTimerDragAnimation, 10);
    update();
}

int UIWidgetTable::dropIndexFor(QPoint screenPoint) const
{
    const int raw = itemIndexAtDragPoint(screenPoint);
    if (raw == -2 || itemCount <= 0)
        return dragSource;
    return std::clamp(raw, 0, itemCount - 1);
}

// Offset from the source's slot to the target's. In one column with a row height of 41, going from
// item 2 to item 5 gives (0, 123). Each column's x is cut to whole pixels before subtracting.
QPoint UIWidgetTable::dragOffset(UIWidgetTableDraggingCellDlg*, QPoint screenPoint)
{
    if (columnCount <= 0)
        return {};
    const int t = dropIndexFor(screenPoint);
    const int dx = static_cast<int>((t % columnCount) * cellWidth)
        - static_cast<int>((dragSource % columnCount) * cellWidth);
    const int dy = (t / columnCount - dragSource / columnCount) * rowHeight;
    return { dx, dy };
}

void UIWidgetTable::onDragDropped(UIWidgetTableDraggingCellDlg*, QPoint screenPoint)
{
    // The target is worked out first and the drag state is cleared next, so moveItem and any
    // repaint it causes find the table at rest.
    const int t = dropIndexFor(screenPoint);
    const int source = dragSource;
    dragging = false;
    dragTarget = -1;
    dragAnimating = false;
    killTimer(kTimerDragAnimation);
    // The items may have changed during the drag: only a source that still exists moves.
    if (t != source && source >= 0 && source < itemCount)
        moveItem(source, t);
    update();
}
