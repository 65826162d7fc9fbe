/*
 * Shows the bookmarks held in store as table rows and turns clicks, drags and popover edits into
 * changes of that store. selectedRow is the state the methods share: painting, editing and title
 * changes find their bookmark through it, and it may be -1 or lie past the end, so it is tested
 * before use. A change in the number of rows also sets itemCount and redoes the layout before the
 * rows are painted again. What a bookmark contains is filled in by the delegate, while the list
 * itself handles titles, order and saving.
 */
#include "playback/MTTimebeltBookmarkList.h"

#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QPen>
#include <QPointer>

MTTimebeltBookmarkList::MTTimebeltBookmarkList()
{
    const float s = RES->scale();
    titleColor = 0xFF000000;
    backgroundBrush = RES->brush("CH_LIST_BODY_BG");
    borderPen = RES->pen(RES->color("CH_LIST_BORDER"), 1.0f);
    scrollTrackBrush = RES->brush("CH_LIST_SCROLL_BACK");
    scrollThumbBrush = RES->brush("CH_LIST_SCROLL_FRONT");
    cornerRadius = 0;
    headerHeight = 0;
    headerShown = false;
    columnCount = 1;
    cellHeight = cellBitmapHeight = static_cast<int>(30 * s);
    // The gap belongs to the row but not to the cell, so the bitmap has just the height of the
    // cell.
    rowHeight = cellHeight + rowGap;
    // The setup icon: 25 square, its left edge 30 from the cell's right edge, centred vertically.
    cellElements[kSetupElement].set({ 1.0, -30.0 * s }, { 0.5, -12.5 * s }, UIConstraint::fixed(25.0 * s),
        UIConstraint::fixed(25.0 * s));
    elementEnabled[kSetupElement] = true;
    firstElement = lastElement = kSetupElement;
    elementHitTest = true;
    panel.kind = UIWidgetTableButtonPanel::kGrid;
    panel.columns = 1;
    panel.rows = 1;
    panel.addItem("P_NEW", L"", "ICON_PLUS");
    panel.visible = true; // a table's bottom panel starts hidden
    dragEnabled = true;
}

MTTimebeltBookmarkList::~MTTimebeltBookmarkList() = default;

void MTTimebeltBookmarkList::afterCreate()
{
    UIWidgetTable::afterCreate();
    recalcLayout();
    loadDesign();
}

MTBookmarkItem* MTTimebeltBookmarkList::selectedItem() const
{
    // The upper test matters after the last bookmark is deleted: with three items and row 2
    // removed, selectedRow is still 2 while the size is 2.
    if (selectedRow < 0 || selectedRow >= static_cast<int>(store.items.size()))
        return nullptr;
    return store.items[static_cast<std::size_t>(selectedRow)].get();
}

void MTTimebeltBookmarkList::syncRowCount()
{
    // The count comes first so that the layout is computed for the new number of rows; marking the
    // rows dirty then makes refreshRows paint them all again.
    itemCount = static_cast<int>(store.items.size());
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
    update();
}

void MTTimebeltBookmarkList::reloadBookmarks()
{
    // The flag is cleared after loading, so showing the list again keeps the bookmarks already in
    // memory until the flag is set once more.
    if (needsReload) {
        store.load();
        itemCount = static_cast<int>(store.items.size());
        needsReload = false;
    }
    scrollOffset = 0;
    syncRowCount();
}

void MTTimebeltBookmarkList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    const float w = static_cast<float>(row.bitmap.width());
    UIGr gr(&row.bitmap);
    const bool selected = row.index == selectedRow;
    gr.fillRect(selected ? selectedCellBrush : cellBrush, QRectF(0, 0, w, row.bitmap.height()));
    // A row without a bookmark still gets its background, which wipes whatever its bitmap showed
    // before.
    if (row.index < 0 || row.index >= static_cast<int>(store.items.size()))
        return;
    const MTBookmarkItem& item = *store.items[static_cast<std::size_t>(row.index)];
    // A negative time is shown as 0, because the cast to unsigned would turn -1 into an enormous
    // date.
    zonedTime.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(item.time, 0));
    zonedTime.update();
    const std::wstring when = zonedTime.formatDateTime();
    // With a title, the second line holds date and channels together; without one, the date moves
    // up into the first line and the channels stand alone below.
    if (!item.title.empty()) {
        gr.drawTextAt(item.title, 5 * s, 1 * s, regularFont, cellTextBrush);
        gr.drawTextAt(formatString(L"%s / %s", when.c_str(), item.channelText().c_str()), 5 * s, 16 * s,
            smallFont, cellTextBrush);
    } else {
        gr.drawTextAt(when, 5 * s, 0, regularFont, cellTextBrush);
        gr.drawTextAt(item.channelText(), 5 * s, 15 * s, smallFont, cellTextBrush);
    }
    if (selected && setupIcon) {
        const UIRect& e = cellElements[kSetupElement].computed;
        gr.drawImageCentered(setupIcon, e.left + e.width() / 2.0f, e.top + e.height() / 2.0f);
    }
}

void MTTimebeltBookmarkList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int)
{
    if (index < 0 || index >= static_cast<int>(store.items.size()))
        return;
    gr.drawRoundRect(mouseOverPen, QRectF(cell.left, cell.top, cell.width(), cell.height()), 10 * RES->scale());
    if (index == selectedRow && setupIconHover) {
        // The element's rectangle is relative to its cell. renderItem paints into the cell's own
        // bitmap and uses it as it is, whereas here the corner of the cell has to be added.
        const UIRect& e = cellElements[kSetupElement].computed;
        gr.drawImageCentered(
            setupIconHover, cell.left + e.left + e.width() / 2.0f, cell.top + e.top + e.height() / 2.0f);
    }
}

void MTTimebeltBookmarkList::onItemClicked(int index, QPoint pointInCell)
{
    if (index < 0 || index >= static_cast<int>(store.items.size()))
        return;
    // The setup icon counts only on the row that is already selected. The same spot on another row
    // selects and opens that row, and a click beside the icon opens the selected bookmark again.
    if (index != selectedRow || !cellElements[kSetupElement].computed.contains(pointInCell)) {
        // The old row is painted again as well, since it has to lose its selected background and
        // its icon.
        if (selectedRow >= 0)
            markRowDirty(selectedRow);
        selectedRow = index;
        markRowDirty(index);
        refreshRows();
        update();
        if (delegate)
            delegate->openBookmark(this, store.items[static_cast<std::size_t>(index)].get());
        return;
    }
    editSelected();
}

void MTTimebeltBookmarkList::editSelected()
{
    MTBookmarkItem* item = selectedItem();
    if (!item)
        return;
    CFLanguage& language = CFLanguage::instance();
    // The list takes no input while the popover runs. After this point, the return for a destroyed
    // list is the only path that does not switch it on again.
    inputEnabled = false;
    // The modal loop handles events, so the list or the form may be destroyed before DoModal
    // returns. A QPointer then becomes null, which is why self is tested before members are used
    // again.
    QPointer<MTTimebeltBookmarkList> self(this);
    QPointer<UIPopoverDataInputDialog> form
        = new UIPopoverDataInputDialog(this, static_cast<int>(kPopoverWidth * RES->scale()));
    form->addTextItem(L"TITLE", language.textByKey("BookmarkTitle"), item->title);
    form->addLabelItem(item->channelText());
    // This button works while the popover is still open, so it passes on the title as typed so
    // far.
    form->addButtonItem(L"", language.textByKey("BookmarkBtnRedefine"), L"ICON_EDIT", [this, form] {
        if (form)
            redefineSelected(form->textValue(L"TITLE"));
    });
    form->addPlainItem(UIPopoverDataInputDialog::kDeleteOk);
    const QRectF cell = cellRect(selectedRow);
    form->setAnchor(UIPopoverDialog::kSideRight,
        UIRect { static_cast<int>(cell.left()), static_cast<int>(cell.top()), static_cast<int>(cell.right()),
            static_cast<int>(cell.bottom()) },
        false);
    const int result = form->DoModal();
    // The answers are copied out before the form is deleted. Deleting a null pointer does nothing,
    // so a form that is already gone needs no extra test.
    const bool deleted = form && form->deleted;
    const std::wstring title = form ? form->textValue(L"TITLE") : std::wstring();
    delete form.data();
    if (!self)
        return;
    // The selection is looked up afresh, because the item pointer from before the modal run may no
    // longer be valid.
    if (result == 1 && selectedItem()) {
        if (deleted) {
            // The row number stays: the next bookmark, if any, is selected now.
            store.items.erase(store.items.begin() + selectedRow);
            itemCount = static_cast<int>(store.items.size());
            recalcLayout();
            // With one row fewer, the old scroll offset could lie past the new end.
            clampScroll();
        } else {
            selectedItem()->title = MTBookmarkItem::storableTitle(title);
        }
        store.save();
        markAllRowsDirty();
        refreshRows();
        update();
    }
    inputEnabled = true;
}

void MTTimebeltBookmarkList::redefineSelected(const std::wstring& title)
{
    MTBookmarkItem* item = selectedItem();
    // The delegate goes first: when it refuses, both the title and the saved file stay as they
    // were.
    if (!item || !delegate || !delegate->redefineBookmark(item))
        return;
    item->title = MTBookmarkItem::storableTitle(title);
    store.save();
    refreshRow(selectedRow);
    update();
}

void MTTimebeltBookmarkList::onPanelButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (item.key != "P_NEW" || !delegate || !delegate->addBookmark(this))
        return;
    store.save();
    // A new bookmark is appended, so it is the last row. It is selected and scrolled to, using
    // maxScrollOffset after the layout has counted it.
    selectedRow = static_cast<int>(store.items.size()) - 1;
    itemCount = static_cast<int>(store.items.size());
    recalcLayout();
    scrollOffset = maxScrollOffset;
    markAllRowsDirty();
    refreshRows();
    update();
}

void MTTimebeltBookmarkList::moveItem(int from, int to)
{
    const int count = static_cast<int>(store.items.size());
    if (from < 0 || from >= count || to < 0 || to >= count)
        return;
    // The selection follows the bookmark, not the row number. With A B C and B selected, moving
    // row 0 to 2 gives B C A, and the mark on B turns selectedRow from 1 into 0.
    for (auto& item : store.items)
        item->marked = false;
    if (MTBookmarkItem* selected = selectedItem())
        selected->marked = true;
    auto moved = std::move(store.items[static_cast<std::size_t>(from)]);
    store.items.erase(store.items.begin() + from);
    // The position counts in the list after the removal, so the moved bookmark ends up exactly at
    // row to; the last row is an insertion at the end.
    store.items.insert(store.items.begin() + to, std::move(moved));
    store.save();
    selectedRow = -1;
    for (int i = 0; i < count; ++i)
        if (store.items[static_cast<std::size_t>(i)]->marked)
            selectedRow = i;
    markAllRowsDirty();
    refreshRows();
    update();
}

void MTTimebeltBookmarkList::onEditChanged(UIWidgetEdit*, const std::wstring&, const std::wstring& text)
{
    if (MTBookmarkItem* item = selectedItem()) {
        item->title = MTBookmarkItem::storableTitle(text);
        refreshRow(selectedRow);
    }
}
