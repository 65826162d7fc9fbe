/*
 * Draws the profile's accounts as rows and turns clicks into selecting, editing or connecting.
 * Rows are addressed by index into the profile's list, so each change to that list must also
 * adjust selectedIndex and redraw or recount the rows. In mode 0 the parent is the login dialog,
 * which is told of changes and of the chosen account and does the saving; in mode 1 a click sets
 * the current account directly and closes the popover. The selected index is kept in the platform
 * profile between uses.
 */
#include "app/shell/CRemoteLoginList.h"

#include "app/shell/CClientProfile.h"
#include "app/shell/CRemoteLoginChangeDlg.h"
#include "app/shell/CRemoteLoginDlg.h"
#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "platform/Profile.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

namespace
{

CClientProfile& profile()
{
    return CClientProfile::instance();
}

} // namespace

AccountEditForm& accountEditForm()
{
    // Created on the first call and returned by reference, so assigning to the result replaces the
    // form for later edits.
    static AccountEditForm form = runAccountEditPopover;
    return form;
}

CRemoteLoginList::CRemoteLoginList()
{
    const float s = RES->scale();
    columnCount = 1;
    cellHeight = cellBitmapHeight = static_cast<int>(36 * s);
    rowHeight = cellHeight + rowGap;
    title = CFLanguage::instance().textByKey("ServerListTitle");
    itemCount = static_cast<int>(profile().accounts.size());
}

CRemoteLoginDlg* CRemoteLoginList::loginDialog() const
{
    // Null when the list sits in the change popover, so callers test the result before using it.
    return dynamic_cast<CRemoteLoginDlg*>(parentWidget());
}

void CRemoteLoginList::buildPanel()
{
    // Called again on each switch of mode or editing, so the old buttons go first. Only mode 0 has
    // a panel: add and delete while editing, connect and cancel otherwise.
    panel.removeAllItems();
    panel.visible = mode == 0;
    if (mode != 0)
        return;
    panel.kind = UIWidgetTableButtonPanel::kGrid;
    panel.columns = 2;
    panel.rows = 1;
    if (editing) {
        panel.addItem("P_ADD", L"", "ICON_PLUS");
        panel.addItem("P_DEL", L"", "ICON_MINUS");
    } else {
        panel.addItem("P_CONN", CFLanguage::instance().textByKey("LiveConnectTitle"), "");
        panel.addItem("P_CANCEL", CFLanguage::instance().textByKey("Cancel"), "");
    }
    panel.layoutDirty = true;
}

void CRemoteLoginList::setMode(int newMode)
{
    mode = newMode;
    topBar.removeAllItems();
    if (mode == 0) {
        headerHeight = static_cast<int>(30 * RES->scale());
        headerShown = true;
        topBar.addItem("MODE_CHANGE", L"", "ICON_SETUP");
        styleTopButton("MODE_CHANGE");
    } else {
        // Without a header there is no MODE_CHANGE button, so a list in this mode offers no way
        // into editing.
        headerHeight = 0;
        headerShown = false;
        cornerRadius = 0;
    }
    buildPanel();
}

void CRemoteLoginList::afterCreate()
{
    UIWidgetTableStyleSubDlg::afterCreate();
    selectedIndex = platform::Profile::readInt(L"General", L"serverListIdx", -1);
    // The stored index may be older than the current list: with three accounts, a stored 3 is past
    // the last row and becomes -1, no selection.
    if (selectedIndex >= static_cast<int>(profile().accounts.size()))
        selectedIndex = -1;
}

void CRemoteLoginList::syncRowCount()
{
    // The count is updated before the layout is worked out, since the layout depends on the number
    // of rows.
    itemCount = static_cast<int>(profile().accounts.size());
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
    update();
}

void CRemoteLoginList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    const std::shared_ptr<CRemoteAccount> account = profile().accountAt(row.index);
    const float s = RES->scale();
    const float w = static_cast<float>(row.bitmap.width());
    const float h = static_cast<float>(cellHeight);
    UIGr gr(&row.bitmap);
    gr.fillRect(row.index == selectedIndex ? cellBackSelectedBrush : cellBackBrush,
        QRectF(0, 0, w, row.bitmap.height()));
    gr.fillRect(cellTextDimColor, QRectF(0, h - 1, w, 1));
    // A row without an account keeps its background and dividing line but gets no text.
    if (!account)
        return;
    gr.drawTextAt(account->title, 5 * s, 1 * s, RES->font(kFontBody, 14, 0), cellTextBrush);
    const QFont* small = RES->font(kFontBody, 12, 0);
    const std::wstring kind = account->iFrameOnlyLive ? L"iFrame" : L"Live";
    const QSizeF kindSize = gr.measureText(kind, small);
    // Right-aligned by its measured width: in a row 200 wide at scale 1, a text 30 wide starts at
    // 165.
    gr.drawTextAt(kind, static_cast<float>(w - 5 * s - kindSize.width()), 3 * s, small, cellTextSubBrush);
    gr.drawTextAt(formatString(L"(%s:%d)", account->host.c_str(), account->port), 5 * s, 18 * s, small,
        cellTextSubBrush);
    // The icon only marks the row as editable; a click anywhere in the row opens the form.
    if (editing) {
        if (const QImage* icon = RES->tintedScaledImage("ICON_EDIT", 0xFF006400))
            gr.drawImageRect(icon, QRectF(w - 30 * s, h - 23 * s, icon->width(), icon->height()));
    }
}

void CRemoteLoginList::selectRow(int index)
{
    const int old = selectedIndex;
    selectedIndex = index;
    // The old and the new row both change background, so both are redrawn; -1 means there was no
    // old row.
    if (old >= 0)
        markRowDirty(old);
    markRowDirty(index);
    refreshRows();
    update();
}

void CRemoteLoginList::rememberSelection() const
{
    platform::Profile::writeInt(L"General", L"serverListIdx", selectedIndex);
}

void CRemoteLoginList::onItemClicked(int index, QPoint)
{
    if (index < 0 || index >= static_cast<int>(profile().accounts.size()))
        return;
    selectRow(index);
    if (mode == 0) {
        // Outside edit mode a single click only highlights the row; the dialog learns of the
        // choice from a double click or the connect button.
        if (editing) {
            editAccount(index);
            if (CRemoteLoginDlg* dialog = loginDialog())
                dialog->changed = true;
        }
        return;
    }
    // Set before OnOK, so the account is already current when the popover's caller continues.
    profile().currentAccount = profile().accountAt(index);
    rememberSelection();
    if (auto* popover = dynamic_cast<CRemoteLoginChangeDlg*>(parentWidget()))
        popover->OnOK();
}

void CRemoteLoginList::onItemDoubleClicked(int index, QPoint)
{
    // Ignored while editing, where a single click already opens the form.
    if (mode != 0 || editing || index < 0 || index >= static_cast<int>(profile().accounts.size()))
        return;
    selectRow(index);
    if (CRemoteLoginDlg* dialog = loginDialog()) {
        // The choice must be handed over first, because connectSelected passes on chosenAccount
        // and ends the dialog.
        dialog->setSelectedAccount(index);
        rememberSelection();
        dialog->connectSelected();
    }
}

void CRemoteLoginList::setEditing(bool on)
{
    editing = on;
    if (UIWidgetTableButton::Item* item = topBar.findItem("MODE_CHANGE"))
        topBar.setItemIcon(item->key, on ? "ICON_WIN_CLOSE" : "ICON_SETUP");
    // Rows can be dragged only in edit mode; moveItem then applies the new order.
    dragEnabled = on;
    buildPanel();
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
    update();
}

void CRemoteLoginList::onTopButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (item.key == "MODE_CHANGE" && mode == 0)
        setEditing(!editing);
}

void CRemoteLoginList::onPanelButtonClicked(const UIWidgetTableButton::Item& item)
{
    CRemoteLoginDlg* dialog = loginDialog();
    CClientProfile& p = profile();
    if (editing) {
        if (item.key == "P_ADD") {
            auto account = std::make_shared<CRemoteAccount>();
            account->title = CFLanguage::instance().textByKey("ServerListNewAccount");
            account->host = kNewAccountHost;
            account->port = CRemoteAccount::kDefaultPort;
            account->userId = L"user";
            account->password = kNewAccountPassword;
            p.accounts.push_back(account);
            // The new account is selected as the last row: added to three accounts, it gets index
            // 3.
            selectedIndex = static_cast<int>(p.accounts.size()) - 1;
            if (dialog) {
                dialog->changed = true;
                dialog->chosenAccount = account;
            }
            // The recount comes first, so that maxScrollOffset includes the new row and the list
            // scrolls right to its end.
            syncRowCount();
            scrollOffset = maxScrollOffset;
        } else if (item.key == "P_DEL") {
            if (selectedIndex < 0 || selectedIndex >= static_cast<int>(p.accounts.size()))
                return;
            if (showMessageBoxStyled(
                    kMessageBoxOkCancel, CFLanguage::instance().textByKey("MsgAccountDelete"))
                != kMessageBoxIdOk)
                return;
            p.accounts.erase(p.accounts.begin() + selectedIndex);
            if (dialog) {
                // The dialog must not go on holding a deleted account as its choice. The selection
                // is cleared too, since the following rows move up by one.
                dialog->chosenAccount = nullptr;
                dialog->changed = true;
            }
            selectedIndex = -1;
        }
        syncRowCount();
        return;
    }
    if (!dialog)
        return;
    if (item.key == "P_CONN") {
        // The dialog stays open when nothing is selected, so the user can pick a row and try
        // again.
        if (selectedIndex < 0) {
            showMessageBox(CFLanguage::instance().textByKey("MsgAccountNotSelected"));
            rememberSelection();
            return;
        }
        dialog->setSelectedAccount(selectedIndex);
        rememberSelection();
        dialog->connectSelected();
    } else if (item.key == "P_CANCEL") {
        // The highlighted row is remembered even on cancel, and is selected again the next time
        // the list is created.
        rememberSelection();
        dialog->cancelDialog();
    }
}

void CRemoteLoginList::moveItem(int from, int to)
{
    auto& accounts = profile().accounts;
    const int count = static_cast<int>(accounts.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // The selection follows the account, not the row number, so the account is noted before the
    // move and looked up again after it.
    const std::shared_ptr<CRemoteAccount> selected = profile().accountAt(selectedIndex);
    auto moved = accounts[static_cast<std::size_t>(from)];
    accounts.erase(accounts.begin() + from);
    // The target is the account's final index, counted after the removal: moving 0 to 2 turns A,
    // B, C into B, C, A. If B was selected, the selection goes from 1 to 0.
    accounts.insert(accounts.begin() + to, moved);
    selectedIndex = selected ? profile().indexOf(selected.get()) : -1;
    // A new order is a change to save.
    if (CRemoteLoginDlg* dialog = loginDialog())
        dialog->changed = true;
    markAllRowsDirty();
    refreshRows();
    update();
}

void CRemoteLoginList::editAccount(int index)
{
    const std::shared_ptr<CRemoteAccount> account = profile().accountAt(index);
    if (!account)
        return;
    auto* owner = dynamic_cast<UIDialog*>(parentWidget());
    update();
    if (owner)
        owner->suspendHoverTracking(true);
    // The form runs its own modal loop, so the list takes no input and its owner tracks no hover
    // until it closes. Both are switched back on whether or not the form was accepted.
    inputEnabled = false;
    const QRectF cell = cellRect(index);
    // The form works on a copy, so a cancelled edit leaves the account as it was. An accepted one
    // is written into the same object, which other holders of the pointer then see.
    CRemoteAccount fields = *account;
    const bool accepted = accountEditForm()(*this,
        UIRect::fromXYWH(static_cast<int>(cell.x()), static_cast<int>(cell.y()),
            static_cast<int>(cell.width()), static_cast<int>(cell.height())),
        fields);
    if (accepted) {
        *account = fields;
        markRowDirty(index);
        refreshRows();
    }
    inputEnabled = true;
    if (owner)
        owner->suspendHoverTracking(false);
    update();
}

bool runAccountEditPopover(UIWidget& list, const UIRect& cell, CRemoteAccount& fields)
{
    static constexpr const wchar_t* kPortRow = L"PORT";
    const float s = RES->scale();
    UIPopoverDataInputDialog form(&list, static_cast<int>(300 * s));
    form.addTextItem(L"TITLE", CFLanguage::instance().textByKey("ServerEditTitle"), fields.title);
    form.addTextItem(L"ADDR", CFLanguage::instance().textByKey("ServerEditAddress"), fields.host);
    form.addIntItem(kPortRow, CFLanguage::instance().textByKey("ServerEditPort"), fields.port);
    form.addTextItem(L"ID", CFLanguage::instance().textByKey("ServerEditUserId"), fields.userId);
    // The password row is built by hand to give it the masked kind; the other rows use the form's
    // helpers.
    UIPopoverDataInputItem password;
    password.kind = UIPopoverDataInputDialog::kPassword;
    password.key = L"PW";
    password.caption = CFLanguage::instance().textByKey("ServerEditPassword");
    password.value = fields.password;
    form.addItem(password);
    form.addYesNoItem(L"IFRAME", CFLanguage::instance().textByKey("ServerEditIFrameOnly"), fields.iFrameOnlyLive);
    form.addPlainItem(UIPopoverDataInputDialog::kCancelOk);
    // The account file has no escape for its separator, a line break, a comment or a joined line.
    for (UIPopoverDataInputItem& row : form.rows)
        if (row.key == L"TITLE" || row.key == L"ADDR" || row.key == L"ID")
            row.removedStrings = unstorableAccountTexts();
    form.setAnchor(UIPopoverDialog::kSideRight, cell, false);
    // The fields are written only after OK; on any other result they stay as passed in.
    if (form.DoModal() != UIDialog::kIdOk)
        return false;
    // Filtering the rows is not enough, as the text must also be trimmed and a lone "^" emptied.
    // For example, " a:b " is stored as "ab".
    fields.title = storableAccountText(form.textValue(L"TITLE"));
    fields.host = storableAccountText(form.textValue(L"ADDR"));
    fields.port = form.intValue(kPortRow);
    fields.userId = storableAccountText(form.textValue(L"ID"));
    // Taken as typed, without the filter, because toConfigLine encrypts the password before
    // writing it.
    fields.password = form.textValue(L"PW");
    fields.iFrameOnlyLive = form.yesNoValue(L"IFRAME");
    return true;
}
