/*
 * Edits a channel's tour in a dialog with the presets on the left and the tour steps on the right.
 * Pressing a preset's drag icon runs a modal drag window whose delegate is the tour list, which
 * inserts a provisional step while the pointer is over it and keeps or removes that step on the
 * drop. Steps can also be reordered by dragging, and a click on a step's icon opens a popover for
 * its duration or deletion. Changes go straight into the manager's tour, and reloadRows has to
 * follow each of them, because the table keeps its own item count and row bitmaps.
 */
#include "ptz/PTZPresetTourEditDlg.h"

#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIPopoverDialog.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

namespace
{
constexpr int kMaxSeconds = 65535; // the step's 16 bits

std::wstring text(const char* key) { return CFLanguage::instance().textByKey(key); }

// Settings shared by both lists: one column with a single clickable element, the icon, whose
// position each constructor sets. Sizes are scaled here, since the table is given pixels.
void setUpList(UIWidgetTableStyleSubDlg& list, const char* titleKey)
{
    const float s = RES->scale();
    list.columnCount = 1;
    list.headerHeight = int(30 * s);
    list.cellHeight = list.cellBitmapHeight = int(22 * s);
    list.rowHeight = list.cellHeight + list.rowGap;
    list.title = text(titleKey);
    list.elementEnabled[0] = true;
    list.firstElement = list.lastElement = 0;
    list.elementHitTest = true;
    list.panel.visible = false;
}

bool runStepPopover(PTZPresetTourEditTourList& list, int& seconds, bool& deleted, QPoint at)
{
    UIPopoverDataInputDialog form(&list, int(120 * RES->scale()));
    form.addIntItem(L"DURATION", CFLanguage::instance().textByKey("PTZTourStepDuration"), seconds);
    form.addPlainItem(UIPopoverDataInputDialog::kDeleteOk);
    const QPoint cellTop = list.mapToGlobal(QPoint(at.x(), at.y()));
    // The anchor is a rectangle of no width and one row's height, in global coordinates, at the
    // clicked x and the top of the row.
    form.setAnchor(6, UIRect(cellTop.x(), cellTop.y(), cellTop.x(), cellTop.y() + list.cellHeight), false);
    // A cancelled popover leaves seconds and deleted as the caller set them.
    if (form.DoModal() != UIDialog::kIdOk)
        return false;
    deleted = form.deleted;
    seconds = form.intValue(L"DURATION");
    return true;
}
} // namespace

// ---- tour list --------------------------------------------------------------------------------

PTZPresetTourEditTourList::PTZPresetTourEditTourList(PTZPresetMngr& m)
    : manager(m)
    , stepEditor(runStepPopover)
{
    const float s = RES->scale();
    setUpList(*this, "PTZPresetTourListTitle");
    dragEnabled = true;
    cellElements[0].set(UIConstraint::fixed(5 * s), UIConstraint(0.5, -12.5 * s), UIConstraint::fixed(25),
                        UIConstraint::fixed(25));
    // Titles are copied once at construction, so presets renamed or added later do not show up in
    // this list.
    for (const PTZPreset& p : m.presets())
        presetsByNumber.emplace(p.number, p.title);
}

// Takes the item count from the tour before the layout is computed from it. The summary panel
// appears only when there are steps, and its text is built anew on each call, so it follows
// changes of duration and of the enabled state.
void PTZPresetTourEditTourList::reloadRows()
{
    PTZTour& tour = manager.ensureTour();
    itemCount = int(tour.steps.size());
    panel.removeAllItems();
    panel.visible = !tour.steps.empty();
    if (panel.visible) {
        panel.kind = UIWidgetTableButtonPanel::kMessage;
        panel.message = tour.describe();
    }
    panel.layoutDirty = true;
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
    update();
}

void PTZPresetTourEditTourList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    // The background is painted before the index check, so a row beyond the current steps comes
    // out blank instead of keeping old pixels.
    gr.fillRect(cellBackBrush, QRectF(0, 0, row.bitmap.width(), row.bitmap.height()));
    const auto& all = steps();
    if (row.index < 0 || row.index >= int(all.size()))
        return;
    const PTZTourStep& step = all[std::size_t(row.index)];
    // A step may name a preset that is not in the map; its number is then drawn with an empty
    // title.
    const auto it = presetsByNumber.find(step.presetNumber);
    const std::wstring title = it == presetsByNumber.end() ? std::wstring() : it->second;
    gr.drawTextAt(formatString(L"%d) %s", int(step.presetNumber), title.c_str()), 35 * s, 4 * s, cellFont,
                  cellTextBrush);
    gr.drawText(formatString(L"%ds", int(step.seconds)), QRectF(0, 0, row.bitmap.width() - 10 * s, 4 * s), 3, 1,
                cellFont, cellTextBrush);
    drawElementIcon(0, gr, "ICON_SETUP", 0xFFC8C8C8u);
}

void PTZPresetTourEditTourList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    UIWidgetTableStyleSubDlg::drawHoverOverlay(gr, cell, index, element);
    const QPoint origin(cell.left, cell.top);
    drawElementIcon(0, gr, "ICON_SETUP", element == 0 ? 0xFFFFA500u : cellTextColor, &origin);
}

void PTZPresetTourEditTourList::onItemClicked(int index, QPoint pointInCell)
{
    auto& all = steps();
    if (index < 0 || index >= int(all.size()) || !cellElements[0].computed.contains(pointInCell) || !stepEditor)
        return;
    // Input stays off while the modal popover runs, so that no second click or drag changes the
    // steps beneath it.
    inputEnabled = false;
    int seconds = all[std::size_t(index)].seconds;
    bool deleted = false;
    // The row's top edge inside the list: with a header of 30, rows of 24 and a scroll offset of
    // 10, index 2 gives 30 + 48 - 10 = 68.
    const float rowTop = float(headerHeight + index * rowHeight - scrollOffset);
    if (stepEditor(*this, seconds, deleted, QPoint(pointInCell.x(), int(rowTop)))) {
        auto& now = steps(); // the tour may have been read again meanwhile
        if (index < int(now.size())) {
            // Deletion takes precedence over the duration. Zero, negative or too large values
            // leave the old duration in place.
            if (deleted)
                now.erase(now.begin() + index);
            else if (seconds > 0 && seconds <= kMaxSeconds) // larger would wrap in 16 bits
                now[std::size_t(index)].seconds = std::uint16_t(seconds);
        }
    }
    reloadRows();
    inputEnabled = true;
}

void PTZPresetTourEditTourList::onDragStarted(int) { internalDrag = true; }

// A row of this list is tracked by the pointer itself, a preset from the other list by a point
// half a cell further right and down: with cells of 200 by 22, (100, 50) becomes (200, 61).
QPoint PTZPresetTourEditTourList::dragPointFor(QPoint screenPoint) const
{
    if (internalDrag)
        return screenPoint;
    return screenPoint + QPoint(int(cellWidth * 0.5f), cellHeight / 2);
}

QPoint PTZPresetTourEditTourList::dragOffset(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint)
{
    return UIWidgetTableStyleSubDlg::dragOffset(window, dragPointFor(screenPoint));
}

// The target index counts after the removal: moving 0 to 2 in A, B, C, D leaves B, C, D and then
// gives B, C, A, D. The clamp allows one past the last remaining step, which appends.
void PTZPresetTourEditTourList::moveItem(int from, int to)
{
    auto& all = steps();
    if (from < 0 || from >= int(all.size()))
        return;
    const PTZTourStep step = all[std::size_t(from)];
    all.erase(all.begin() + from);
    to = std::clamp(to, 0, int(all.size()));
    all.insert(all.begin() + to, step);
    reloadRows();
}

// Takes the provisional step out of the tour and resets the drag state. It does not refresh the
// table, so callers run reloadRows afterwards.
void PTZPresetTourEditTourList::clearPlaceholder()
{
    auto& all = steps();
    if (placeholderInserted && placeholderIndex >= 0 && placeholderIndex < int(all.size()))
        all.erase(all.begin() + placeholderIndex);
    placeholderIndex = -1;
    placeholderInserted = false;
    dragSource = dragTarget = -1;
    dragging = false;
}

void PTZPresetTourEditTourList::onDragMoved(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint)
{
    if (internalDrag) {
        UIWidgetTable::onDragMoved(window, screenPoint);
        return;
    }
    auto& all = steps();
    const int at = itemIndexAtDragPoint(dragPointFor(screenPoint));
    if (at == -2) { // outside the list
        // Leaving the list withdraws the provisional step; coming back in inserts a new one.
        if (placeholderInserted) {
            clearPlaceholder();
            reloadRows();
        }
        return;
    }
    // Once the step is in the tour, the base table moves it like one of its own rows, so it is
    // inserted only once per visit.
    if (placeholderInserted) {
        UIWidgetTable::onDragMoved(window, dragPointFor(screenPoint));
        return;
    }
    // The drag window carries the row pressed in the preset list, which is also the position in
    // the manager's presets.
    const int presetRow = window ? window->dragIndex : -1;
    if (presetRow < 0 || presetRow >= manager.presetCount())
        return;
    const auto number = std::uint16_t(manager.presets()[std::size_t(presetRow)].number);
    // With three steps, position 1 inserts before the second one; a negative position or 3 appends
    // at index 3.
    int index = at < 0 ? int(all.size()) : at;
    if (index >= int(all.size())) {
        all.push_back({number, kStepSeconds});
        index = int(all.size()) - 1;
    } else {
        all.insert(all.begin() + index, {number, kStepSeconds});
    }
    placeholderIndex = index;
    placeholderInserted = true;
    reloadRows();
    // The new step becomes the drag source, which lets onDragDropped move it as it would an
    // existing row. This comes after reloadRows so that the row cache already contains it.
    dragSource = dragTarget = placeholderIndex;
    dragging = true;
    dragAnimating = true;
    // An animating table draws its rows between these: they start where they stand.
    for (auto& [i, row] : rowCache)
        row->animStart = row->animEnd = row->rect;
    dragStopwatch.restart();
}

void PTZPresetTourEditTourList::onDragDropped(UIWidgetTableDraggingCellDlg*, QPoint screenPoint)
{
    const int count = int(steps().size());
    const int raw = itemIndexAtDragPoint(dragPointFor(screenPoint));
    // Outside the list the target equals the source, so nothing moves. Otherwise it is limited to
    // an existing row: with 4 steps, 4 becomes 3. The inner max keeps the clamp's bounds in order
    // when the list is empty.
    const int d = raw == -2 ? dragSource : std::clamp(raw, 0, std::max(0, count - 1));
    const int source = dragSource;
    dragging = false;
    dragTarget = -1;
    dragAnimating = false;
    killTimer(kTimerDragAnimation);
    if (source >= 0 && source < count && d >= 0 && d < count && source != d) {
        const bool wasPlaceholder = placeholderInserted && source == placeholderIndex;
        moveItem(source, d);
        if (wasPlaceholder)
            placeholderIndex = d;
    }
    update();
    // Only a preset dragged in from the other list is taken back when dropped outside; an existing
    // step stays where it was. The check needs internalDrag and the placeholder fields, so they
    // are reset after it.
    if (!internalDrag && raw == -2)
        clearPlaceholder();
    reloadRows();
    placeholderIndex = -1;
    placeholderInserted = false;
    internalDrag = false;
    dragSource = -1;
}

// ---- preset list ------------------------------------------------------------------------------

PTZPresetTourEditPresetList::PTZPresetTourEditPresetList(PTZPresetMngr& m)
    : manager(m)
{
    setUpList(*this, "PTZPresetListTitle");
    cellElements[0].set(UIConstraint(1.0, -35), UIConstraint(0.5, -12), UIConstraint::fixed(25),
                        UIConstraint::fixed(25));
    // The count is taken once, which is why renderItem checks each row against the manager's
    // present number of presets.
    itemCount = m.presetCount();
}

void PTZPresetTourEditPresetList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    gr.fillRect(cellBackBrush, QRectF(0, 0, row.bitmap.width(), row.bitmap.height()));
    if (row.index < 0 || row.index >= manager.presetCount())
        return;
    const PTZPreset& p = manager.presets()[std::size_t(row.index)];
    gr.drawTextAt(formatString(L"%d) %s", p.number, p.title.c_str()), 10 * s, 4 * s, cellFont,
                  cellTextBrush ? cellTextBrush : RES->brushForArgb(0xFF000000u));
    drawElementIcon(0, gr, "ICON_DRAG", 0x80808080u);
}

void PTZPresetTourEditPresetList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int, int element)
{
    if (element != 0)
        return;
    const QPoint origin(cell.left, cell.top);
    drawElementIcon(0, gr, "ICON_DRAG", 0x80FF0000u, &origin);
}

void PTZPresetTourEditPresetList::onItemClicked(int, QPoint) { markAllRowsDirty(); }

void PTZPresetTourEditPresetList::onItemPressed(Row& row, QPoint pointInCell)
{
    // A drag starts only from the icon, and only once the dialog has set dropTarget.
    if (!cellElements[0].computed.contains(pointInCell) || !dropTarget)
        return;
    QPointer<PTZPresetTourEditPresetList> self(this);
    QPointer<UIWidgetTableDraggingCellDlg> window = new UIWidgetTableDraggingCellDlg(this->window());
    // The distance from the pressed point to the cell's last pixel: for a cell of 200 by 22
    // pressed at (180, 10) this is (19, 11).
    window->grabOffset = QPoint(int(cellWidth) - pointInCell.x() - 1, cellHeight - pointInCell.y() - 1);
    // From here on the tour list receives the drag's moves and its drop, and reads dragIndex to
    // learn which preset is meant.
    window->delegate = dropTarget;
    window->cellBitmap = row.bitmap;
    window->cellWidth = int(cellWidth);
    window->cellHeight = cellHeight;
    window->dragIndex = row.index;
    window->DoModal();
    // The QPointer turns null if the window was already destroyed during the modal loop, and
    // deleting null does nothing.
    delete window.data();
}

// ---- dialog -----------------------------------------------------------------------------------

PTZPresetTourEditDlg::PTZPresetTourEditDlg(QWidget* parent, PTZPresetMngr& m)
    : UIDialog(kTemplateId, parent)
    , manager(m)
{
    // Opening the editor gives a channel without a tour an enabled one with no steps, even if the
    // user changes nothing.
    manager.ensureTour();
}

int PTZPresetTourEditDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameStyle(1, int(30 * s));
    dialogWidth = int(500 * s);
    dialogHeight = int(450 * s);
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");

    presetList = std::make_shared<PTZPresetTourEditPresetList>(manager);
    // At scale 1 in a parent 500 wide, this list covers 5 to 242.5 and the tour list 257.5 to 495.
    // The 15 between them hold the arrow, which covers 245 to 255.
    presetList->createAt(this, 0, UIConstraint::fixed(5 * s), UIConstraint::fixed(35 * s),
                         UIConstraint(0.5, -12.5f * s), UIConstraint(1.0, -40 * s));
    addChild(presetList);
    tourList = std::make_shared<PTZPresetTourEditTourList>(manager);
    tourList->createAt(this, 0, UIConstraint(0.5, 7.5f * s), UIConstraint::fixed(35 * s),
                       UIConstraint(0.5, -12.5f * s), UIConstraint(1.0, -40 * s));
    addChild(tourList);
    // A plain pointer to a list this dialog owns, so it must be set again if tourList is ever
    // recreated.
    presetList->dropTarget = tourList.get();
    tourList->reloadRows();
    // The lists' band starts 35 s down and ends 5 s above the bottom; the arrow is 20 s high.
    arrowLabel = makeWidgetAt<UIWidgetLabel>(this, 0, UIConstraint(0.5, -5 * s), UIConstraint(0.5, 5 * s),
                                             UIConstraint::fixed(10 * s), UIConstraint::fixed(20 * s));
    arrowLabel->font = RES->font(kFontButtonTitle, 14, kStyleRegular);
    arrowLabel->picture = RES->tintedImage("ICON_SLOW", 0xFFC8C8C8u);
    addChild(arrowLabel);

    closeButton = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint(1.0, -32 * s), UIConstraint::fixed(4 * s),
                                               UIConstraint::fixed(22 * s), UIConstraint::fixed(22 * s));
    closeButton->setIconStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", 1.0f);
    addChild(closeButton);
    enableSwitch = makeWidgetAt<UIWidgetSwitch>(this, 0, UIConstraint(1.0, -110 * s), UIConstraint::fixed(4 * s),
                                                UIConstraint::fixed(60 * s), UIConstraint::fixed(22 * s));
    enableSwitch->on = enableSwitch->target = manager.ensureTour().enabled;
    enableSwitch->textColor = 0xFFFFFFFFu;
    enableSwitch->hoverOutlineColor = 0xFFFFFFFFu;
    enableSwitch->delegate = this;
    addChild(enableSwitch);
    return 0;
}

void PTZPresetTourEditDlg::onDraw(UIGr& gr)
{
    UIDialog::onDraw(gr);
    const float s = RES->scale();
    gr.drawText(text("PTZPresetTourEditDlgTItle"), QRectF(0, 0, width(), 30 * s), 2, 2,
                RES->font(kFontButtonTitle, 14, kStyleBold), RES->brush("SUBDLG_TITLE_TEXT"));
}

void PTZPresetTourEditDlg::onWidgetClicked(UIWidget* widget)
{
    if (widget == closeButton.get())
        OnOK();
}

void PTZPresetTourEditDlg::onSwitchChanged(UIWidgetSwitch*, bool on)
{
    manager.ensureTour().enabled = on;
    // The reload rebuilds the panel's summary, which reads "Tour disabled" when the switch is off;
    // the steps themselves are kept.
    tourList->reloadRows();
}
