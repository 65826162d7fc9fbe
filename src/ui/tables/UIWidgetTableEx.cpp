/*
 * Shows sections of items as one flat list of rows and keeps a cell with a ready-made bitmap just
 * for the rows near the viewport. reloadData() rebuilds the list from the virtual slots,
 * recalcLayout() sizes buttons and scroll range, and refreshCells() hands cells to visible rows
 * and renders the dirty ones; draw() then composes those bitmaps with hover, markers and bars.
 * Cells are keyed by flat row index, so walking the map goes from top to bottom. Mouse input
 * updates hit, which painting reads. After reloadData(), layout and refresh must follow before the
 * new rows appear.
 */
#include "ui/tables/UIWidgetTableEx.h"

#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstdlib>

namespace
{

// Separate from the plain table's: one sectioned table paints, and one handles a wheel message,
// at a time.
bool g_exPainting = false;

QPointF centreOf(const UIRect& r)
{
    return QPointF(r.left + r.width() / 2.0, r.top + r.height() / 2.0);
}

} // namespace

// The place is given as constraints because the cell's size is not known here; recalcLayout()
// resolves them, so buttons added later need another layout before they can be drawn or hit.
UIWidgetTableEx::CellButton::CellButton(int buttonId, const std::string& icon, const UIConstraint& left,
    const UIConstraint& top, const UIConstraint& width, const UIConstraint& height, std::uint32_t normalArgb,
    std::uint32_t rolloverArgb, std::uint32_t downArgb, std::uint32_t idleArgb)
    : id(buttonId)
{
    rect.set(left, top, width, height);
    normal = RES->tintedScaledImage(icon, normalArgb);
    rollover = RES->tintedScaledImage(icon, rolloverArgb);
    down = RES->tintedScaledImage(icon, downArgb);
    idle = RES->tintedScaledImage(icon, idleArgb);
}

// The idle image is not among the results: drawButtonsInto() bakes that one into the cell's
// bitmap.
const QImage* UIWidgetTableEx::CellButton::imageFor(int state) const
{
    return state == 2 ? down : state == 1 ? rollover : normal;
}

UIWidgetTableEx::UIWidgetTableEx()
    : markerPen(RES->pen(0x46FFFFFF, 3 * RES->scale()))
    , markerActivePen(RES->pen(0xFAFFFFFF, 3 * RES->scale()))
{
}

UIWidgetTableEx::~UIWidgetTableEx() = default;

void UIWidgetTableEx::afterCreate()
{
    recalcLayout();
}

// ---- slots

int UIWidgetTableEx::sectionCount()
{
    return 0;
}
int UIWidgetTableEx::itemCount(int)
{
    return 0;
}
void UIWidgetTableEx::renderSectionHeader(Cell&) { }
void UIWidgetTableEx::drawHeaderHover(UIGr&, Cell&, const HitInfo&) { }
void UIWidgetTableEx::drawItemHover(UIGr&, Cell&, const HitInfo&) { }
void UIWidgetTableEx::drawOverlay(UIGr&) { }
bool UIWidgetTableEx::isCellButtonVisible(int, int, int)
{
    return true;
}
// False leaves the baked idle image as the button's look while the cell is not hovered. True makes
// drawCellButtons() paint the normal image over it at each paint.
bool UIWidgetTableEx::isCellButtonDrawnLive(int, int, int)
{
    return false;
}
void UIWidgetTableEx::onCellClicked(const HitInfo&) { }
void UIWidgetTableEx::onCellRightClicked(const HitInfo&) { }
void UIWidgetTableEx::onCellDoubleClicked(const HitInfo&) { }
void UIWidgetTableEx::onHoverChanged(const HitInfo&) { }

// ---- model

void UIWidgetTableEx::recycle(std::unique_ptr<Cell> cell)
{
    // Headers and items go to separate stacks because their bitmaps differ in height and could
    // seldom be reused across kinds. The caller's pointer is null afterwards, so its map entry has
    // to be erased.
    cell->placed = false;
    (cell->item < 0 ? freeHeaderCells : freeItemCells).push_back(std::move(cell));
}

// A reused cell still carries its former section, item and bitmap; the caller must set its
// identity and mark it dirty.
std::unique_ptr<UIWidgetTableEx::Cell> UIWidgetTableEx::takeCell(bool header)
{
    auto& stack = header ? freeHeaderCells : freeItemCells;
    if (stack.empty())
        return std::make_unique<Cell>();
    std::unique_ptr<Cell> cell = std::move(stack.back());
    stack.pop_back();
    return cell;
}

// Asks the slots for all counts again, treating negative ones as 0, and scrolls back to the top.
// Clearing the sections also discards their item buttons, while the header buttons stay.
void UIWidgetTableEx::reloadData()
{
    for (auto& [flat, cell] : cells)
        recycle(std::move(cell));
    cells.clear();
    sections.clear();
    flatRows.clear();
    const int n = std::max(0, sectionCount());
    sections.reserve(n);
    int running = 0;
    for (int s = 0; s < n; ++s) {
        Section section;
        section.itemCount = std::max(0, itemCount(s));
        // Counts of 3, 0 and 2 give firstItem 0, 3 and 3. As one header precedes each section's
        // items, the header of section s has flat index firstItem + s, here 0, 4 and 5.
        section.firstItem = running;
        running += section.itemCount;
        sections.push_back(std::move(section));
    }
    flatRows.reserve(static_cast<size_t>(n) + running);
    for (int s = 0; s < n; ++s) {
        flatRows.push_back({ s, -1 });
        for (int i = 0; i < sections[s].itemCount; ++i)
            flatRows.push_back({ s, i });
    }
    lastVisibleCount = 0;
    scrollOffset = 0;
    // The sticky header may show a section whose data changed.
    if (stickyHeader)
        stickyHeader->dirty = true;
    // The old hit may point at a cell that has just been recycled.
    hit = HitInfo {};
}

// Content coordinate of a row's top, before scrolling. For an item it counts the headers up to and
// including its own section, then all items before it. With headers of 30, items of 20, a gap of 2
// and firstItem 3, item 0 of section 1 starts at 2 * 32 + 3 * 22 = 130. The sum is done in long
// long so that long tables do not overflow.
long long UIWidgetTableEx::rowPosition(int section, int item) const
{
    const long long first
        = section >= 0 && section < static_cast<int>(sections.size()) ? sections[section].firstItem : 0;
    return static_cast<long long>(section + 1) * (sectionHeaderHeight + rowGap)
        + (first + item) * static_cast<long long>(itemHeight + rowGap);
}

// A header height of 0 is allowed: such rows stay in the list but get no bitmap.
bool UIWidgetTableEx::rowsUsable() const
{
    return !flatRows.empty() && itemHeight > 0 && columnCount > 0;
}

// A negative item marks the section's header and all its items. Rows without a cell need no mark,
// because a cell is dirty whenever it is assigned to a row. Nothing is redrawn until the next
// refreshCells().
void UIWidgetTableEx::markItemDirty(int section, int item)
{
    if (section < 0 || section >= static_cast<int>(sections.size()))
        return;
    for (auto& [flat, cell] : cells) {
        if (cell->section != section)
            continue;
        if (item < 0 || cell->item == item)
            cell->dirty = true;
    }
}

void UIWidgetTableEx::markAllCellsDirty()
{
    for (auto& [flat, cell] : cells)
        cell->dirty = true;
    if (stickyHeader)
        stickyHeader->dirty = true;
}

void UIWidgetTableEx::markAllDirtyAndRefresh()
{
    markAllCellsDirty();
    refreshCells();
}

void UIWidgetTableEx::scrollToSection(int section, const QRectF* headerRectOnScreen)
{
    if (itemHeight <= 0 || section < 0 || section >= static_cast<int>(sections.size()))
        return;
    // The same value as rowPosition(section, -1), so using it as the scroll offset puts that row
    // at the top of the body, as far as clampScroll() permits.
    const long long p = static_cast<long long>(sectionHeaderHeight + rowGap) * (section + 1)
        + static_cast<long long>(sections[section].firstItem - 1) * (itemHeight + rowGap);
    if (!headerRectOnScreen)
        scrollOffset = static_cast<int>(p);
    else
        scrollOffset += static_cast<int>(p - static_cast<int>(headerRectOnScreen->y()) + sectionHeaderHeight);
    clampScroll();
    markAllDirtyAndRefresh();
}

// ---- geometry

void UIWidgetTableEx::recalcLayout()
{
    if (!layoutFrame(headerHeight, columnCount))
        return;
    // Truncated just as in ensureBitmap(), so buttons are placed within the width the bitmap
    // really has.
    const int cw = static_cast<int>(cellWidth);
    for (Section& section : sections)
        for (CellButton& b : section.itemButtons)
            b.rect.compute(cw, itemHeight);
    for (CellButton& b : headerButtons)
        b.rect.compute(cw, sectionHeaderHeight);
    // The range comes first, since the offset has to be clamped against the new content height.
    updateScrollRange();
    clampScroll();
}

int UIWidgetTableEx::updateScrollRange()
{
    if (!rowsUsable()) {
        setContentHeight(0);
        return 0;
    }
    const FlatRow& last = flatRows.back();
    // The panel's extra height lets the last rows scroll clear of a panel that floats over them.
    setContentHeight(rowPosition(last) + rowHeightOf(last) + panel.contentExtra());
    return maxScrollOffset;
}

// Finds the first row whose bottom is not above the viewport, or the row count if there is none.
// The binary search looks for the first row whose middle is inside, and relies on positions
// growing with the index. With rows of 40, no gap and an offset of 50, it stops at row 1; the step
// back tries row 0, whose bottom is at -10, and the loop moves on to row 1.
int UIWidgetTableEx::firstVisibleRow() const
{
    const int n = static_cast<int>(flatRows.size());
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const FlatRow& r = flatRows[mid];
        if (rowPosition(r) + rowHeightOf(r) / 2 - scrollOffset < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    int first = std::max(0, lo - 1);
    while (first < n && rowPosition(flatRows[first]) + rowHeightOf(flatRows[first]) - scrollOffset < 0)
        ++first;
    return first;
}

// Scales the header's centre from content to track height: a centre at 500 in content of 2000
// falls 100 below the top of a 400 high track. Empty content returns the track's top and avoids a
// division by zero.
double UIWidgetTableEx::markerY(int section) const
{
    if (contentHeight <= 0)
        return wideTrack.top();
    const double centre = static_cast<double>(rowPosition(section, -1)) + sectionHeaderHeight / 2.0;
    return centre * wideTrack.height() / contentHeight + wideTrack.top();
}

// True means that a new, black bitmap replaced the old one and the cell must be rendered again. A
// bitmap wider than needed is kept, so painting must read only its left part; the height has to
// match exactly.
bool UIWidgetTableEx::ensureBitmap(Cell& cell, int h)
{
    const int w = static_cast<int>(cellWidth);
    if (w <= 0 || h <= 0)
        return false;
    if (!cell.bitmap.isNull() && cell.bitmap.width() >= w && cell.bitmap.height() == h)
        return false;
    cell.bitmap = QImage(w, h, QImage::Format_RGB32);
    cell.bitmap.fill(Qt::black);
    return true;
}

// All headers share one set of buttons, while items share the set of their section. The pointer is
// good only until those lists change.
const std::vector<UIWidgetTableEx::CellButton>* UIWidgetTableEx::buttonsOf(const Cell& cell) const
{
    if (cell.item < 0)
        return &headerButtons;
    if (cell.section < 0 || cell.section >= static_cast<int>(sections.size()))
        return nullptr;
    return &sections[cell.section].itemButtons;
}

void UIWidgetTableEx::drawButtonsInto(Cell& cell, const std::vector<CellButton>& buttons)
{
    if (buttons.empty() || cell.bitmap.isNull())
        return;
    UIGr gr(&cell.bitmap);
    for (const CellButton& b : buttons) {
        // Visibility is baked in at this moment; a later change shows in the idle look only after
        // the cell is marked dirty and rendered again.
        if (!isCellButtonVisible(cell.section, cell.item, b.id))
            continue;
        const QPointF c = centreOf(b.rect.computed);
        gr.drawImageCentered(b.idle, static_cast<float>(c.x()), static_cast<float>(c.y()));
    }
}

void UIWidgetTableEx::renderCell(Cell& cell)
{
    if (cell.item < 0) {
        if (sectionHeaderHeight > 0) {
            renderSectionHeader(cell);
            // Buttons follow the content so that they lie on top of it.
            drawButtonsInto(cell, headerButtons);
        }
    } else {
        renderItem(cell);
        if (const auto* buttons = buttonsOf(cell))
            drawButtonsInto(cell, *buttons);
    }
    cell.dirty = false;
}

// Brings the cells in line with the scroll offset: finds the visible range, recycles cells outside
// it, fills the gaps, then places the cells and renders the dirty ones. Calls made while it is
// running, or while the table is hidden, do nothing.
void UIWidgetTableEx::refreshCells()
{
    if (refreshing || !visible)
        return;
    UITableFlagGuard guard(refreshing);
    if (!rowsUsable()) {
        for (auto& [flat, cell] : cells)
            recycle(std::move(cell));
        cells.clear();
        stickyHeader.reset();
        update();
        return;
    }
    for (Section& s : sections)
        s.headerVisible = false;
    const int n = static_cast<int>(flatRows.size());
    const int bodyH = bodyRect.height();
    const int first = firstVisibleRow();
    const auto beyond = [&](int k) { return rowPosition(flatRows[k]) - scrollOffset > bodyH; };
    // The search for the end starts from the previous row count and moves up or down, so a small
    // scroll tests only a few rows. Afterwards end is one past the last visible row. In a body of
    // 100 with rows of 40, no gap and offset 50, rows 1 to 3 start at -10, 30 and 70, row 4 at
    // 110, so end is 4.
    int end = std::clamp(first + lastVisibleCount - 1, first, n - 1);
    if (first >= n) {
        end = n;
    } else if (beyond(end)) {
        while (end > first && beyond(end - 1))
            --end;
    } else {
        while (end < n && !beyond(end))
            ++end;
    }
    lastVisibleCount = end - first;

    for (int k = first; k < end; ++k)
        if (flatRows[k].item < 0)
            sections[flatRows[k].section].headerVisible = true;
    // Recycling comes before taking, so rows leaving the view supply cells and bitmaps for those
    // entering it.
    for (auto it = cells.begin(); it != cells.end();) {
        if (it->first < first || it->first >= end) {
            recycle(std::move(it->second));
            it = cells.erase(it);
        } else {
            ++it;
        }
    }
    for (int k = first; k < end; ++k) {
        // This creates an empty entry for a new row. It must be filled at once, because other
        // loops over the map use the pointer unchecked.
        auto& slot = cells[k];
        const FlatRow& row = flatRows[k];
        const bool header = row.item < 0;
        if (!slot) {
            slot = takeCell(header);
            slot->flatIndex = k;
            slot->section = row.section;
            slot->item = row.item;
            slot->dirty = true;
        }
        if ((!header || sectionHeaderHeight > 0) && ensureBitmap(*slot, rowHeightOf(row)))
            slot->dirty = true;
    }
    for (int k = first; k < end; ++k) {
        Cell& cell = *cells[k];
        const FlatRow& row = flatRows[k];
        // A header that is the first visible row stays at the body's top instead of sliding out.
        const bool pinned = row.item < 0 && k == first;
        const double y
            = pinned ? bodyRect.top : bodyRect.top - scrollOffset + static_cast<double>(rowPosition(row));
        cell.rect = QRectF(bodyRect.left, y, cellWidth, rowHeightOf(row));
        if (cell.dirty)
            renderCell(cell);
        cell.placed = true;
    }

    // The sticky header is a cell outside the map, so it can show the section of the first row
    // even when that section's own header has scrolled away.
    if (sectionHeaderHeight > 0 && first < end) {
        const int s = flatRows[first].section;
        if (!stickyHeader) {
            stickyHeader = std::make_unique<Cell>();
            stickyHeader->dirty = true;
        }
        Cell& sticky = *stickyHeader;
        if (ensureBitmap(sticky, sectionHeaderHeight))
            sticky.dirty = true;
        // Set afresh on each pass, so the push below does not add up from one refresh to the next.
        sticky.rect = QRectF(bodyRect.left, bodyRect.top, cellWidth, sectionHeaderHeight);
        // Rendered only when the section changes or the cell is dirty; plain scrolling within a
        // section reuses the bitmap.
        if (sticky.section != s || sticky.dirty) {
            sticky.section = s;
            sticky.item = -1;
            sticky.flatIndex = sections[s].firstItem + s;
            renderCell(sticky);
        }
        sticky.placed = true;
        if (cells.size() > 1) {
            const Cell& second = *std::next(cells.begin())->second;
            // The next header pushes the sticky one up and keeps the row gap between them. With
            // the body at 0, a header of 30 and a gap of 2, the line is at 32; a next header at 12
            // moves the sticky one by -20, to -20..10.
            const double pushLine = sticky.rect.bottom() + rowGap;
            if (second.item < 0 && second.rect.top() < pushLine)
                sticky.rect.translate(0, second.rect.top() - pushLine);
        }
    }
    update();
}

void UIWidgetTableEx::applyRect()
{
    UIWidget::applyRect();
    if (!visible) {
        recalcLayout();
        refreshCells();
        return;
    }
    // Bitmaps are dropped only when the table becomes wider than it has ever been. Shrinking and
    // growing back within that width keeps them.
    if (width() != 0 && width() > widestWidth) {
        bodyRect = { 0, headerHeight, width(), height() };
        cellWidth = columnCount > 0 ? static_cast<float>(bodyRect.width()) / columnCount : 0.0f;
        headerBitmap = QImage();
        const int w = static_cast<int>(cellWidth);
        const auto dropNarrow = [w](Cell& cell) {
            if (cell.bitmap.width() < w)
                cell.bitmap = QImage();
        };
        for (auto& [flat, cell] : cells)
            dropNarrow(*cell);
        for (auto& cell : freeItemCells)
            dropNarrow(*cell);
        for (auto& cell : freeHeaderCells)
            dropNarrow(*cell);
        if (stickyHeader)
            dropNarrow(*stickyHeader);
        widestWidth = width();
    }
    headerDirty = true;
    recalcLayout();
    // Cell contents and button places depend on the width, so even kept bitmaps must be rendered
    // again.
    markAllCellsDirty();
    refreshCells();
}

// ---- hit test

int UIWidgetTableEx::buttonAt(const Cell& cell, QPoint inCell)
{
    // Searched from last to first: later buttons are painted over earlier ones, so the topmost
    // visible one wins.
    const auto* buttons = buttonsOf(cell);
    if (!buttons)
        return -1;
    for (auto it = buttons->rbegin(); it != buttons->rend(); ++it)
        if (it->rect.computed.contains(inCell) && isCellButtonVisible(cell.section, cell.item, it->id))
            return it->id;
    return -1;
}

// Fills in the row part of the result and leaves the panel and top bar ids to the caller. The
// sticky header is tested first because it is painted over the rows.
void UIWidgetTableEx::hitTest(QPoint p, HitInfo& out)
{
    const QPointF pf(p);
    if (stickyHeader && stickyHeader->placed && stickyHeader->rect.contains(pf)) {
        Cell& sticky = *stickyHeader;
        out.pointInCell = p - sticky.rect.topLeft().toPoint();
        out.buttonId = buttonAt(sticky, out.pointInCell);
        out.flatIndex = sticky.flatIndex;
        out.section = sticky.section;
        out.item = -1;
        out.cell = &sticky;
        return;
    }
    for (auto& [flat, cell] : cells) {
        if (!cell->rect.contains(pf))
            continue;
        out.pointInCell = p - cell->rect.topLeft().toPoint();
        out.buttonId = buttonAt(*cell, out.pointInCell);
        out.flatIndex = cell->flatIndex;
        out.section = cell->section;
        out.item = cell->item;
        out.cell = cell.get();
        return;
    }
    out.flatIndex = out.section = out.item = out.buttonId = -1;
    out.cell = nullptr;
    if (cells.empty()) {
        out.pointInCell = QPoint(-1, -1);
    } else {
        const QRectF last = cells.rbegin()->second->rect;
        // Below the rows the point is measured from the last cell's bottom left corner, so y tells
        // how far under the last row it lies.
        out.pointInCell = p - QPoint(static_cast<int>(last.left()), static_cast<int>(last.bottom()));
    }
}

// Place of a row in the widget, or of the section's header for a negative item. The result is
// empty for unknown rows and for rows without a cell.
UIRect UIWidgetTableEx::itemRect(int section, int item) const
{
    if (section < 0 || section >= static_cast<int>(sections.size()) || item >= sections[section].itemCount)
        return {};
    // With sections of 3, 0 and 2 items, item 1 of section 2 is row 3 + 2 + 1 + 1 = 7, and that
    // section's header is row 5.
    const int flat
        = item < 0 ? sections[section].firstItem + section : sections[section].firstItem + section + 1 + item;
    auto it = cells.find(flat);
    if (it == cells.end())
        return {};
    const QRectF& r = it->second->rect;
    return UIRect::fromXYWH(static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()),
        static_cast<int>(r.height()));
}

// ---- painting

void UIWidgetTableEx::drawCellButtons(UIGr& gr, Cell& cell, bool hovered)
{
    const auto* buttons = buttonsOf(cell);
    if (!buttons)
        return;
    for (const CellButton& b : *buttons) {
        // A state of -1 paints nothing and leaves the idle image in the cell's bitmap showing.
        int state = -1;
        if (hovered && isCellButtonVisible(cell.section, cell.item, b.id))
            state = hit.buttonId == b.id ? (hit.buttonDown ? 2 : 1) : 0;
        else if (isCellButtonDrawnLive(cell.section, cell.item, b.id))
            state = 0;
        if (state < 0)
            continue;
        // Button rectangles are relative to the cell, so the cell's origin is added.
        const QPointF c = centreOf(b.rect.computed) + cell.rect.topLeft();
        gr.drawImageCentered(b.imageFor(state), static_cast<float>(c.x()), static_cast<float>(c.y()));
    }
}

// Paints from back to front: background, rows, hover, buttons, overlay, sticky header, scrollbar,
// header strip, bars, border, indicator, veil. It does not start while cells are being refreshed
// or another table of this kind is painting.
void UIWidgetTableEx::draw(UIGr& gr, const UIRect& client)
{
    if (refreshing || g_exPainting)
        return;
    UITableFlagGuard guard(g_exPainting);
    QPainter* p = gr.graphics();
    if (!p)
        return;
    fillBackdrop(gr, client);
    const bool rounded = cornerRadius > 0;
    fillUncovered(gr, client);

    for (auto& [flat, cell] : cells) {
        if (cell->bitmap.isNull())
            continue;
        const QRectF& r = cell->rect;
        const bool clip = clipNearCorners(*p, r.top(), r.bottom());
        // The source is limited to the row's size because the bitmap may be wider than the cell.
        p->drawImage(r, cell->bitmap, QRectF(0, 0, r.width(), r.height()));
        if (clip)
            p->restore();
    }
    // Hover on the sticky header is put off until its bitmap is drawn, which would otherwise cover
    // it.
    const bool stickyHovered = stickyHeader && hit.cell == stickyHeader.get();
    if (hit.cell && !stickyHovered) {
        if (hit.cell->item < 0)
            drawHeaderHover(gr, *hit.cell, hit);
        else
            drawItemHover(gr, *hit.cell, hit);
    }
    for (auto& [flat, cell] : cells)
        drawCellButtons(gr, *cell, cell.get() == hit.cell);
    drawOverlay(gr);
    if (stickyHeader && stickyHeader->placed && !stickyHeader->bitmap.isNull()) {
        Cell& sticky = *stickyHeader;
        p->save();
        if (rounded && (sticky.rect.top() <= cornerRadius || sticky.rect.bottom() >= height() - cornerRadius))
            p->setClipPath(clipFor(sticky.rect.top(), sticky.rect.bottom()));
        // A sticky header that is being pushed up reaches above the body; the clip keeps it out of
        // the header strip.
        p->setClipRect(bodyRect.toQRect(), Qt::IntersectClip);
        p->drawImage(sticky.rect, sticky.bitmap, QRectF(0, 0, sticky.rect.width(), sticky.rect.height()));
        if (stickyHovered)
            drawHeaderHover(gr, sticky, hit);
        drawCellButtons(gr, sticky, stickyHovered);
        p->restore();
    }

    if (scrollable) {
        const bool wide = drawScrollbar(gr);
        drawMarkers(gr, wide);
    }

    // Drawn after the rows, so it covers the part of a partly scrolled first row that sticks out
    // above the body.
    drawHeaderStrip(gr);
    // The hovered button also counts as pressed while the mouse button is down; otherwise -1
    // matches no button.
    panel.draw(gr, hit.panelButtonId, hit.buttonDown ? hit.panelButtonId : -1);
    topBar.draw(gr, hit.topButtonId, hit.buttonDown ? hit.topButtonId : -1);
    drawBorder(gr, client);
    if (indicatorVisible) {
        indicator.centerX = client.width() / 2;
        indicator.centerY = client.height() / 2;
        // An indicator tied to an item moves onto its row, and falls back to the middle of the
        // table while that row has no cell.
        if (indicatorItem >= 0) {
            const UIRect r = itemRect(indicatorSection, indicatorItem);
            if (!r.isEmpty()) {
                indicator.centerX = r.left + r.width() / 2;
                indicator.centerY = r.top + r.height() / 2;
            }
        }
        indicator.draw(gr);
    }
    drawSelectedVeil(gr, client);
}

// Takes the width from cellWidth and not from the bitmap, which may still be wider after the table
// has shrunk.
void UIWidgetTableEx::drawGroupFrameTop(UIGr& gr, const Cell& cell)
{
    if (groupPen)
        gr.strokePath(UITableGeometry::groupFramePath(UITableGeometry::kGroupTop,
                          static_cast<float>(static_cast<int>(cellWidth)),
                          static_cast<float>(cell.bitmap.height()), groupPenWidth, groupRadius),
            *groupPen);
}

void UIWidgetTableEx::drawGroupFrameBottom(UIGr& gr, const Cell& cell)
{
    if (groupPen)
        gr.strokePath(UITableGeometry::groupFramePath(UITableGeometry::kGroupBottom,
                          static_cast<float>(static_cast<int>(cellWidth)),
                          static_cast<float>(cell.bitmap.height()), groupPenWidth, groupRadius),
            *groupPen);
}

// One pair of colours serves the scrollbar and the section markers. The cached marker strip
// follows on the next paint, because its key holds the track brush and marker pen.
void UIWidgetTableEx::setGroupColors(std::uint32_t trackArgb, std::uint32_t thumbArgb)
{
    scrollTrackBrush = RES->brushForArgb(trackArgb);
    scrollThumbBrush = RES->brushForArgb(thumbArgb);
    markerPen = RES->pen(trackArgb, 3 * RES->scale());
    markerActivePen = RES->pen(thumbArgb, 3 * RES->scale());
}

void UIWidgetTableEx::fillUncovered(UIGr& gr, const UIRect& client)
{
    // Cells are opaque and as wide as the body: the background is only filled where no cell
    // bitmap lands (the header strip, gaps between rows, the space below the last row). With
    // more than one column (or cells without bitmaps) the whole client is filled.
    if (columnCount != 1) {
        fillBackground(gr, client);
        return;
    }
    QPainter& p = *gr.graphics();
    const auto fillBand = [&](double top, double bottom) {
        top = std::max<double>(top, client.top);
        bottom = std::min<double>(bottom, client.bottom);
        if (bottom <= top)
            return;
        const bool clip = clipNearCorners(p, top, bottom);
        p.fillRect(QRectF(client.left, top, client.width(), bottom - top), *backgroundBrush);
        if (clip)
            p.restore();
    };
    // Lower edge of what is painted so far. For a client of 0..100 with cells at 10..40 and
    // 42..80, the filled bands are 0..10, 40..42 and 80..100.
    double covered = client.top;
    for (const auto& [flat, cell] : cells) {
        if (cell->bitmap.isNull())
            continue;
        fillBand(covered, cell->rect.top());
        // The maximum keeps the edge from moving back when a header held at the top overlaps the
        // next row.
        covered = std::max(covered, cell->rect.bottom());
    }
    fillBand(covered, client.bottom);
}

void UIWidgetTableEx::drawMarker(UIGr& gr, int section, float x0, float right, bool active)
{
    const float s = RES->scale();
    const float y = static_cast<float>(markerY(section));
    QPainterPath line;
    line.moveTo(x0, y);
    line.lineTo(right, y);
    gr.strokePath(line, *(active ? markerActivePen : markerPen));
    QPainterPath dot;
    dot.addEllipse(QPointF(x0, y), 1.5 * s, 1.5 * s);
    gr.fillPath(dot, *(active ? scrollThumbBrush : scrollTrackBrush));
}

void UIWidgetTableEx::drawMarkers(UIGr& gr, bool wide)
{
    const float s = RES->scale();
    const float right = static_cast<float>(wideTrack.left());
    const float x0 = right - (wide ? 10 : 5) * s;
    // Every section's marker in its idle look changes only with the geometry: it is painted once
    // into a strip and reused; the few markers of sections on screen are drawn over it.
    const MarkerKey key { wide, contentHeight, height(), wideTrack, static_cast<int>(sections.size()),
        markerPen, scrollTrackBrush, s };
    // The margins leave room for the dot and the line's thickness. At scale 1 with the track at
    // 300 and the wide form, x0 is 290, the strip starts at 284 and is 22 wide.
    const int stripLeft = static_cast<int>(x0 - 4 * s) - 2;
    if (markerStrip.isNull() || !(key == markerKey)) {
        markerKey = key;
        markerStrip
            = QImage(static_cast<int>(right + 4 * s) + 2 - stripLeft, height(), QImage::Format_ARGB32);
        markerStrip.fill(Qt::transparent);
        UIGr strip(&markerStrip);
        // Lets drawMarker() use the same widget coordinates for the strip as for the screen.
        strip.graphics()->translate(-stripLeft, 0);
        for (int sec = 0; sec < static_cast<int>(sections.size()); ++sec)
            drawMarker(strip, sec, x0, right, false);
    }
    UITableGeometry::drawOverlayImage(*gr.graphics(), QPoint(stripLeft, 0), markerStrip);
    for (const auto& [flat, cell] : cells)
        if (cell->item < 0 && sections[cell->section].headerVisible)
            drawMarker(gr, cell->section, x0, right, true);
}

// ---- input

void UIWidgetTableEx::onPointerLeft(bool dragScrollEnded)
{
    hit = HitInfo {};
    // The end of a drag scroll clears the hover without notifying.
    if (!dragScrollEnded)
        onHoverChanged(hit);
}

// Scrolls by the row at the edge in the direction of travel, plus one gap; the step is 0 when
// there are no cells.
int UIWidgetTableEx::wheelStep(bool down) const
{
    if (cells.empty())
        return 0;
    const Cell& edge = down ? *cells.rbegin()->second : *cells.begin()->second;
    return static_cast<int>(edge.rect.height()) + rowGap;
}

void UIWidgetTableEx::onWheelScrolled(QPoint point)
{
    // The hover follows the rows that moved under the pointer.
    onMouseMove(point);
}

void UIWidgetTableEx::onMouseMove(QPoint p)
{
    if (!inputEnabled || isDisabled() || refreshing)
        return;
    setCursor(Qt::ArrowCursor);
    bool grip = false;
    const MoveStep step = trackMove(p, grip);
    if (step == MoveStep::Left || step == MoveStep::Taken)
        return;
    HitInfo next;
    // Outside the rows the row part of the new hit stays empty, which clears the row hover, but
    // onHoverChanged() is not called for it.
    const bool tested = step == MoveStep::Items;
    if (tested)
        hitTest(p, next);
    next.panelButtonId = panel.hitTest(p);
    next.topButtonId = topBar.hitTest(p);
    // pointInCell is not compared: moving within one cell and button neither notifies nor
    // repaints, and the stored point stays as it was on entry.
    if (next.flatIndex != hit.flatIndex || next.cell != hit.cell || next.buttonId != hit.buttonId
        || next.panelButtonId != hit.panelButtonId || next.topButtonId != hit.topButtonId) {
        hit = next;
        if (tested)
            onHoverChanged(hit);
        update();
    }
}

bool UIWidgetTableEx::cellButtonAt(QPoint p)
{
    HitInfo under;
    hitTest(p, under);
    return under.buttonId >= 0;
}

void UIWidgetTableEx::recordHeaderPress(QPoint p)
{
    // Recorded at the press so that painting can show this button as down.
    hit.topButtonId = topBar.hitTest(p);
}

// Tests the point afresh instead of using the stored hover. Clicks beside the rows are passed on
// too, with section and item -1 and no cell, so handlers must check for that.
void UIWidgetTableEx::notifyClick(Click kind, QPoint p)
{
    HitInfo under;
    hitTest(p, under);
    switch (kind) {
    case Click::Left:
        onCellClicked(under);
        break;
    case Click::Right:
        onCellRightClicked(under);
        break;
    case Click::Double:
        onCellDoubleClicked(under);
        break;
    }
}

void UIWidgetTableEx::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerDragScroll:
        // Drag scrolling goes on only while the mouse button is still held.
        onDragScrollTimer(dragScrolling && hit.buttonDown);
        break;
    case kTimerThumbDrag:
        onThumbTimer();
        break;
    case kTimerIndicator:
        // Each tick repaints the running indicator; once it is hidden, the timer stops itself.
        if (indicatorVisible)
            update();
        else
            killTimer(id);
        break;
    default:
        // Only ids that the scrollbar does not take go on to the base class.
        if (!bar.onTimer(*this, id))
            UIWidget::onTimer(id);
        break;
    }
}
