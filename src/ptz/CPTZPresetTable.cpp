/*
 * Rows are drawn from a shared preset manager, and a click either recalls a preset through the
 * session or, in edit mode, runs the edit dialog through a callback. An accepted edit is sent to
 * the session and remembered in pending; the manager changes only when applyConfirmed gets the
 * matching code, after which the rows are rebuilt. The tour takes another path: its editor works
 * on the manager directly and the result is sent as one line afterwards. Both callbacks run
 * modally, so the manager pointer can be a different one when they return.
 */
#include "ptz/CPTZPresetTable.h"

#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ptz/PTZSession.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

bool CPTZPresetTable::tourEditorOpen = false;

namespace
{
constexpr double kRefusalSeconds = 2.0;
const wchar_t* const kDeleteTourFirst = L"Delete tour first";
} // namespace

CPTZPresetTable::CPTZPresetTable(PTZSession& session)
    : m_session(session)
{
    const float s = RES->scale();
    columnCount = 1;
    headerHeight = int(30 * s);
    cellHeight = cellBitmapHeight = int(22 * s);
    rowHeight = cellHeight + rowGap;
    title = CFLanguage::instance().textByKey("PTZPresetListTitle");
    topBar.addItem("FONT_SIZE_INC", L"", "ICON_SETUP");
    styleTopButton("FONT_SIZE_INC");
    elementEnabled[0] = true;
    firstElement = lastElement = 0;
    elementHitTest = true;
    // This rectangle has to agree with the one in onEditButton: this one places the drawn icon and
    // the hover element, that one decides whether a click counts. The offsets scale, the 25 by 25
    // size does not.
    cellElements[0].set(UIConstraint::fixed(5 * s), UIConstraint(0.5, -12.5 * s), UIConstraint::fixed(25),
                        UIConstraint::fixed(25));
    panel.visible = false;
}

void CPTZPresetTable::reloadRows()
{
    topBar.setItemIcon("FONT_SIZE_INC", editMode ? "ICON_EXIT" : "ICON_SETUP");
    // Edit mode has one row more than there are presets: with 4 presets the rows are 0 to 4, and
    // row 4 is the "+" row.
    itemCount = (manager ? manager->presetCount() : 0) + (editMode ? 1 : 0);
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
    panel.removeAllItems();
    PTZTour* tour = manager ? manager->tour() : nullptr;
    // The panel has three states: the tour button in edit mode, the tour's description when a tour
    // with steps exists, and otherwise hidden.
    if (editMode) {
        panel.kind = UIWidgetTableButtonPanel::kGrid;
        panel.columns = 1;
        panel.rows = 1;
        panel.addItem("P_TOUR", CFLanguage::instance().textByKey("PTZPresetTourEditButton"), "");
        panel.visible = true;
    } else if (tour && !tour->steps.empty()) {
        panel.kind = UIWidgetTableButtonPanel::kMessage;
        panel.message = tour->describe();
        panel.visible = true;
    } else {
        panel.visible = false;
    }
    panel.layoutDirty = true;
    update();
}

// Goes by the last entry in list order and does not look for gaps: if the last preset has number 7
// the proposal is 8, even when 3 is unused. An empty list gives 1.
int CPTZPresetTable::proposedNumber() const
{
    if (!manager || manager->presets().empty())
        return 1;
    return manager->presets().back().number + 1;
}

// Tests editNumber, the value the edit dialog wrote, against all rows but the given one, so a
// preset may keep its own number. For a new preset the caller passes the preset count, which
// matches no row, so all are compared.
bool CPTZPresetTable::isNumberFree(int row) const
{
    if (!manager)
        return true;
    const auto& presets = manager->presets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (int(i) != row && presets[i].number == editNumber)
            return false;
    return true;
}

bool CPTZPresetTable::onEditButton(QPoint pointInCell) const
{
    const float s = RES->scale();
    const QRectF button(5 * s, cellHeight / 2.0 - 12.5 * s, 25, 25);
    return button.contains(pointInCell);
}

void CPTZPresetTable::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    // The current preset is highlighted only outside edit mode.
    const bool current = !editMode && manager && row.index == manager->current;
    gr.fillRect(current ? cellBackSelectedBrush : cellBackBrush, QRectF(0, 0, row.bitmap.width(), row.bitmap.height()));
    const int count = manager ? manager->presetCount() : 0;
    if (row.index < count) {
        const PTZPreset& preset = manager->presets()[std::size_t(row.index)];
        // In edit mode the text starts at 35 instead of 10 to clear the icon, which covers 5 to 30
        // at scale 1.
        gr.drawTextAt(formatString(L"%d) %s", preset.number, preset.title.c_str()), (editMode ? 35 : 10) * s, 4 * s,
                      cellFont, cellTextBrush);
        if (editMode)
            drawElementIcon(0, gr, "ICON_SETUP", 0xFFC8C8C8u);
    } else if (editMode) {
        gr.drawTextCentered(L"+", QRectF(0, 0, row.bitmap.width(), cellHeight), cellFont, cellTextBrush);
    }
}

void CPTZPresetTable::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    UIWidgetTableStyleSubDlg::drawHoverOverlay(gr, cell, index, element);
    // The "+" row has index presetCount and carries no edit icon.
    if (!editMode || !manager || index >= manager->presetCount())
        return;
    const QPoint origin(cell.left, cell.top);
    drawElementIcon(0, gr, "ICON_SETUP", element == 0 ? 0xFFFFA500u : cellTextColor, &origin);
}

void CPTZPresetTable::onItemClicked(int index, QPoint pointInCell)
{
    if (!manager)
        return;
    const int count = manager->presetCount();
    if (editMode) {
        // A preset row reacts only on its icon, the "+" row over its whole area.
        if ((index < count && onEditButton(pointInCell)) || index == count)
            editPreset(index);
    } else if (index >= 0 && index < count) {
        // The mark moves at once, without waiting for the server's answer to the recall.
        manager->current = index;
        m_session.recallPreset(manager->presets()[std::size_t(index)].number);
    }
    markAllRowsDirty();
    refreshRows();
    update();
}

void CPTZPresetTable::onTopButtonClicked(const UIWidgetTableButton::Item&)
{
    editMode = !editMode;
    presetsTouched = true;
    reloadRows();
}

void CPTZPresetTable::leaveEditMode()
{
    editMode = false;
    reloadRows();
}

void CPTZPresetTable::cancelEditDialog()
{
    if (editDialogOpen && cancelRunningEdit)
        cancelRunningEdit();
}

void CPTZPresetTable::editPreset(int row)
{
    // A row equal to the preset count is valid here and means adding; anything beyond is refused.
    if (!manager || row < 0 || row > manager->presetCount() || !editRunner)
        return;
    const int count = manager->presetCount();
    const bool adding = row == count;
    int oldNumber = 0;
    if (adding) {
        editNumber = proposedNumber();
        editTitle = L"Preset Title";
    } else {
        // Copied before the dialog runs, because the tour checks below need the number the preset
        // had before the edit.
        oldNumber = manager->presets()[std::size_t(row)].number;
        editNumber = oldNumber;
        editTitle = manager->presets()[std::size_t(row)].title;
    }
    // The row's top in widget coordinates, below the header and shifted by the scroll. The anchor
    // takes x 0, the table's left edge, as the dialog's right edge, so the dialog opens to the
    // left of the table.
    const float rowTop = float(headerHeight) + float(row * rowHeight) - float(scrollOffset);
    const QPoint anchor = mapToGlobal(QPoint(0, int(rowTop + rowHeight / 2.0f)));
    editDialogOpen = true;
    releaseCapture(); // the table holds the mouse while the pointer is over it: the dialog needs it
    // The runner writes into the members editNumber and editTitle, which is where isNumberFree
    // finds the new number.
    const bool confirmed = editRunner(*this, editNumber, editTitle, anchor);
    editDialogOpen = false;
    // The manager may have been replaced or re-read while the dialog ran.
    if (confirmed && manager && row <= manager->presetCount()) {
        const PTZTour* tour = manager->tour();
        if (adding) {
            // Deleting from the dialog of the "+" row gives -1 and so adds nothing. In all three
            // branches pending is set only after the session has accepted the command, with the
            // code its confirmation will carry.
            if (editNumber != -1 && isNumberFree(manager->presetCount()) &&
                m_session.addPreset(editNumber, editTitle))
                pending = {Change::Add, 202, -1, editNumber, editTitle};
        } else if (editNumber == -1) {
            // Tested with the old number, as editNumber is now only the delete mark. A tour refers
            // to presets by number, so one in use must stay.
            if (tour && tour->usesPreset(oldNumber))
                showMessage(kDeleteTourFirst, kRefusalSeconds);
            else if (m_session.deletePreset(row))
                pending = {Change::Delete, 204, row, editNumber, editTitle};
        } else if (editNumber != oldNumber && tour && tour->usesPreset(oldNumber)) {
            // A new number would break the tour's reference just as a deletion would. Changing
            // only the title of a preset in use passes, since the numbers are then equal.
            showMessage(kDeleteTourFirst, kRefusalSeconds);
        } else if (isNumberFree(row) && m_session.modifyPreset(row, editNumber, editTitle)) {
            pending = {Change::Modify, 203, row, editNumber, editTitle};
        }
    }
    refreshRows();
    update();
}

void CPTZPresetTable::applyConfirmed(int code)
{
    // A confirmation with another code leaves the change waiting: with a Modify under 203 pending,
    // code 202 does nothing.
    if (pending.change == Change::None || pending.code != code || !manager)
        return;
    switch (pending.change) {
    case Change::Add:
        manager->addPreset(pending.number, pending.title);
        break;
    case Change::Modify:
        manager->setPreset(pending.position, pending.number, pending.title);
        break;
    case Change::Delete:
        manager->removePresetAt(pending.position);
        break;
    case Change::None:
        break;
    }
    // Cleared so that a repeated confirmation cannot apply the same change twice.
    pending = {};
    reloadRows();
}

void CPTZPresetTable::onPanelButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (!editMode || item.key != "P_TOUR" || tourEditorOpen || !manager || !tourRunner)
        return;
    // The flag is static, so an open editor blocks the tour button of every table, not just this
    // one.
    tourEditorOpen = true;
    if (delegate)
        delegate->onTourEditorOpening();
    inputEnabled = false;
    const std::shared_ptr<PTZPresetMngr> edited = manager; // kept alive while the editor runs
    releaseCapture();
    tourRunner(*this, *edited);
    inputEnabled = true;
    if (delegate)
        delegate->onTourEditorClosed();
    // Read from the manager that was edited, which need not be the table's manager any more.
    // Without a tour nothing is sent.
    if (const PTZTour* tour = edited->tour())
        m_session.saveTour(tour->toLine());
    tourEditorOpen = false;
    reloadRows();
}
