/*
 * Shows the current session's regions as rows and edits them. A click on another row selects it
 * and tells the delegate; on the selected row the click is tested against the edit and delete
 * buttons. The edit form reports back through onEditChanged and onEditFinished, which find their
 * region by selectedRow, so the selection has to stay put while the form is open. Deletion is left
 * to the delegate, while field edits and reordering are made on the session here and mark it
 * modified.
 */
#include "events/MTEventSearchROIList.h"

#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "events/MTEventSearchSession.h"
#include "events/MTEventSearchSessionStore.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/UIDialog.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QPen>

MTEventSearchROIList::MTEventSearchROIList(MTEventSearchSessionStore* store)
    : m_store(store)
{
    const float s = RES->scale();
    headerShown = false;
    cellHeight = cellBitmapHeight = rowHeight = static_cast<int>(60 * s);
    rowGap = 0;
    dragEnabled = true;
    // Two squares of 25 scaled pixels at the right edge, one ending and one starting at the row's
    // middle. elementAt, renderItem and drawHoverOverlay work out the same squares on their own,
    // so a change here has to be made there too.
    const float e = 25 * s;
    cellElements[0].set({ 1.0, -e }, { 0.5, -e }, UIConstraint::fixed(e), UIConstraint::fixed(e));
    cellElements[1].set({ 1.0, -e }, { 0.5, 0 }, UIConstraint::fixed(e), UIConstraint::fixed(e));
    elementEnabled[0] = elementEnabled[1] = true;
    firstElement = 0;
    lastElement = 1;
    elementHitTest = true;
    loadStyle();
    runEditForm = [](MTEventSearchROIList& list, MTEventSearchROI& region) { list.openEditForm(region); };
}

std::shared_ptr<MTEventSearchSession> MTEventSearchROIList::session() const
{
    auto* sessions = m_store ? m_store : MTEventSearchSessionStore::current();
    return sessions ? sessions->currentSession() : nullptr;
}

int MTEventSearchROIList::elementAt(QPoint p) const
{
    const float s = RES->scale();
    const int e = static_cast<int>(25 * s);
    // At scale 1, in a list 200 wide with rows of 60, x from 175 to 199 hits a button: y from 5 to
    // 29 gives 0 and from 30 to 54 gives 1. The upper bounds are excluded, so the shared edge at
    // 30 belongs to one button.
    const int left = width() - e, middle = cellHeight / 2;
    if (p.x() < left || p.x() >= left + e)
        return -1;
    if (p.y() >= middle - e && p.y() < middle)
        return 0;
    if (p.y() >= middle && p.y() < middle + e)
        return 1;
    return -1;
}

void MTEventSearchROIList::selectShape(const std::shared_ptr<UIShapeDrawer>& shape)
{
    const auto current = session();
    const int count = current ? current->regionCount() : 0;
    // Regions may have come or gone since the last call, so the row count is taken from the
    // session before the layout is worked out.
    itemCount = count;
    if (!shape) {
        selectedRow = -1;
    } else {
        // With no regions at all this gives -1, the same as no selection.
        selectedRow = count - 1;
        for (int i = 0; i < count; ++i)
            if (current->regions[i]->shape == shape) {
                selectedRow = i;
                break;
            }
    }
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}

void MTEventSearchROIList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    const float w = static_cast<float>(row.bitmap.width()), h = static_cast<float>(cellHeight);
    const bool selected = row.index == selectedRow;
    gr.fillRect(selected ? cellBackSelectedBrush : cellBackBrush, QRectF(-0.5, -0.5, w + 1, h + 1));
    const auto current = session();
    if (!current)
        return;
    // The bounds test and the drawing use one snapshot, so a change to the session's list in
    // between cannot put the index out of range.
    const auto regions = current->regionsSnapshot();
    if (row.index < 0 || row.index >= static_cast<int>(regions.size()))
        return;
    const QPen selectedPen(QColor::fromRgba(cellTextColor), 1.0);
    const QPen otherPen(QColor::fromRgba(cellTextDimColor), 1.0);
    const UIRect box(static_cast<int>(5 * s), static_cast<int>(5 * s), static_cast<int>(80 * s),
        static_cast<int>(55 * s));
    {
        // One lock spans the whole loop, so the workers cannot change a shape halfway through the
        // drawing.
        platform::ScopedLock guard(shapesLock);
        for (int i = 0; i < static_cast<int>(regions.size()); ++i)
            if (regions[i]->shape)
                regions[i]->shape->drawGdiplus(gr, box, i == row.index ? selectedPen : otherPen);
    }
    gr.drawRoundRect(&selectedPen, QRectF(box.left, box.top, box.width(), box.height()), 0);
    const MTEventSearchROI& region = *regions[row.index];
    const QFont* font = RES->font(1, 12, 0);
    const float x = 90 * s;
    // The placeholder is for display; the region's own title stays empty.
    gr.drawTextAt(region.title.empty() ? CFLanguage::instance().textByKey("SearchRegionNoTitle") : region.title, x, 5, font, cellTextBrush);
    gr.drawTextAt(CFLanguage::instance().textByKey("SearchRegionThresholdLabel") + L" " + std::to_wstring(region.threshold.load()), x, 22 * s, font, cellTextBrush);
    gr.drawTextAt(CFLanguage::instance().textByKey("SearchRegionIntervalLabel") + L" " + std::to_wstring(region.interval.load()) + L" " + CFLanguage::instance().textByKey("UnitSeconds"), x, 39 * s, font,
        cellTextBrush);
    // Drawn on the selected row alone, as onItemClicked tests the buttons only there. At scale 1
    // the icons start at y 5 and y 30.
    if (selected) {
        const float e = 25 * s;
        for (int i = 0; i < 2; ++i) {
            const QImage* icon = RES->tintedScaledImage(i == 0 ? "ICON_SETUP" : "ICON_TRASHCAN", cellTextSubColor);
            if (icon && !icon->isNull())
                gr.drawImageRect(icon, QRectF(w - e, h / 2 - e + i * e, icon->width(), icon->height()));
        }
    }
}

void MTEventSearchROIList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    UIWidgetTableStyleSubDlg::drawHoverOverlay(gr, cell, index, element);
    // An unselected row shows no buttons, so there is none to highlight. On the selected row the
    // red icon is painted over the plain one at the same place.
    if (index != selectedRow || (element != 0 && element != 1))
        return;
    const float e = 25 * RES->scale();
    const QImage* icon = RES->tintedScaledImage(element == 0 ? "ICON_SETUP" : "ICON_TRASHCAN", 0xFFFF0000);
    if (icon && !icon->isNull())
        gr.drawImageRect(icon, QRectF(cell.right - e, cell.top + cell.height() / 2.0 - e + element * e,
            icon->width(), icon->height()));
}

void MTEventSearchROIList::pauseInput()
{
    // Under a parent that is not a UIDialog just inputEnabled changes. Each call needs a
    // resumeInput after it, or the list stays without input.
    if (auto* dialog = dynamic_cast<UIDialog*>(parentWidget()))
        dialog->suspendHoverTracking(true);
    inputEnabled = false;
}

void MTEventSearchROIList::resumeInput()
{
    inputEnabled = true;
    if (auto* dialog = dynamic_cast<UIDialog*>(parentWidget()))
        dialog->suspendHoverTracking(false);
}

void MTEventSearchROIList::onItemClicked(int index, QPoint pointInCell)
{
    const auto current = session();
    if (current && index >= 0 && index < current->regionCount()) {
        // The first click on a row just selects it, even at the place of a button, so a region
        // cannot be deleted before its row is selected.
        if (index != selectedRow) {
            selectedRow = index;
            if (delegate)
                delegate->selectRoi(current->regions[index]->shape);
        } else if (const int element = elementAt(pointInCell); element == 0) {
            update();
            pauseInput();
            // The form is modal, so the lines below run after it has closed. The local session
            // pointer keeps the session alive meanwhile.
            runEditForm(*this, *current->regions[index]);
            resumeInput();
            markRowDirty(index);
            current->modified = true;
        } else if (element == 1) {
            pauseInput();
            if (showMessageBoxStyled(kMessageBoxOkCancel, L"Really Delete?") == kMessageBoxIdOk) {
                // This copy keeps the shape alive while the delegate removes its region.
                const auto shape = current->regions[index]->shape;
                // Deleting the last row moves the selection up by one; elsewhere the index stays
                // and comes to mean the next region. Of three regions, deleting row 2 selects row
                // 1, while deleting row 1 selects the former row 2.
                if (index == current->regionCount() - 1)
                    --selectedRow;
                if (delegate)
                    delegate->deleteRoi(shape);
            }
            resumeInput();
            // The count is read again because the delegate did the deleting. This part also runs
            // after Cancel, where it selects the same region once more.
            itemCount = current->regionCount();
            if (selectedRow >= itemCount)
                selectedRow = itemCount - 1;
            if (delegate)
                delegate->selectRoi(selectedRow >= 0 ? current->regions[selectedRow]->shape : nullptr);
            current->modified = true;
        }
    }
    markAllRowsDirty();
    refreshRows();
    update();
}

void MTEventSearchROIList::onDragStarted(int)
{
    // Hover tracking stays suspended during the drag; moveItem switches it on again.
    if (auto* dialog = dynamic_cast<UIDialog*>(parentWidget()))
        dialog->suspendHoverTracking(true);
}

void MTEventSearchROIList::moveItem(int from, int to)
{
    const auto current = session();
    if (current && current->moveRoi(from, to))
        current->modified = true;
    if (from == selectedRow)
        selectedRow = to;
    else if (to == selectedRow)
        selectedRow = from;
    markAllRowsDirty();
    refreshRows();
    if (auto* dialog = dynamic_cast<UIDialog*>(parentWidget()))
        dialog->suspendHoverTracking(false);
    if (delegate) {
        // With no region at the selected row the delegate is told null, that is, nothing selected.
        const auto region = current ? current->region(selectedRow) : nullptr;
        delegate->selectRoi(region ? region->shape : nullptr);
    }
}

void MTEventSearchROIList::openEditForm(MTEventSearchROI& region)
{
    const float s = RES->scale();
    UIPopoverDataInputDialog form(this, static_cast<int>(200 * s));
    // The keys given here are the ones both edit handlers compare against, so they must be changed
    // together.
    form.addTextItem(L"TITLE", CFLanguage::instance().textByKey("SearchRegionEditTitle"), region.title, this);
    form.addIntItem(L"THRESHOLD", CFLanguage::instance().textByKey("SearchRegionEditThreshold"), region.threshold, this);
    form.addIntItem(L"INTERVAL", CFLanguage::instance().textByKey("SearchRegionEditInterval"), region.interval, this);
    form.addPlainItem(16);
    // The anchor is the selected row as it stands on screen: with rows of 60 and a scroll offset
    // of 30, row 2 starts at 120 - 30 = 90.
    const UIRect cell = UIRect::fromXYWH(0, selectedRow * rowHeight - scrollOffset, width(), rowHeight);
    form.setAnchor(1, cell, false);
    form.DoModal();
}

void MTEventSearchROIList::onEditChanged(UIWidgetEdit*, const std::wstring& key, const std::wstring& text)
{
    const auto current = session();
    MTEventSearchROI* region = current ? current->region(selectedRow) : nullptr;
    if (!region)
        return;
    // While the user types, numbers are stored as parsed and the field is left alone, so a
    // half-typed value is not overwritten. The lower limit of the interval comes in
    // onEditFinished.
    if (key == L"TITLE")
        region->title = text;
    else if (key == L"THRESHOLD")
        region->threshold = parseInt(text);
    else if (key == L"INTERVAL")
        region->interval = parseInt(text);
    markRowDirty(selectedRow);
    refreshRows();
}

void MTEventSearchROIList::onEditFinished(UIWidgetEdit* edit, const std::wstring& key, const std::wstring& text)
{
    const auto current = session();
    MTEventSearchROI* region = current ? current->region(selectedRow) : nullptr;
    if (!region)
        return;
    if (key == L"TITLE") {
        region->title = text;
    } else if (key == L"THRESHOLD") {
        // The field is rewritten from the stored number, so it shows what was really taken from
        // the text.
        region->threshold = parseInt(text);
        if (edit)
            edit->setText(std::to_wstring(region->threshold.load()));
    } else if (key == L"INTERVAL") {
        // An interval is at least 1: a finished entry of 0 or -5 is stored, and then shown, as 1.
        region->interval = std::max(1, parseInt(text));
        if (edit)
            edit->setText(std::to_wstring(region->interval.load()));
    }
    current->modified = true;
}
