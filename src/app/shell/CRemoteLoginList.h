#pragma once
// The server list: one row per saved account (rows are the profile's list itself, not a copy).
// Mode 0 fills the login dialog: select and connect, or, in edit mode, add, delete, edit and
// reorder. Mode 1 fills the server change popover: one click chooses.
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <functional>
#include <memory>

class CRemoteAccount;
class CRemoteLoginDlg;
class UIDialog;

// Runs the edit form of one account, anchored to a cell of the list; true (with the typed
// fields in `fields`) when it ended with OK.
using AccountEditForm = std::function<bool(UIWidget& list, const UIRect& cell, CRemoteAccount& fields)>;
// The form the program uses; tests replace it.
AccountEditForm& accountEditForm();
// The toolkit's form popover (title, address, port, user id, password, I-frame only).
bool runAccountEditPopover(UIWidget& list, const UIRect& cell, CRemoteAccount& fields);

class CRemoteLoginList : public UIWidgetTableStyleSubDlg
{
public:
    static constexpr const wchar_t* kNewAccountHost = L"192.168.0.100";
    static constexpr const wchar_t* kNewAccountPassword = L"pw";

    CRemoteLoginList();

    void setMode(int newMode);
    void renderItem(Row& row) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onItemDoubleClicked(int index, QPoint pointInCell) override;
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override;
    void onTopButtonClicked(const UIWidgetTableButton::Item& item) override;
    void moveItem(int from, int to) override;

    void editAccount(int index);
    void setEditing(bool on);
    // The rows follow the profile's list (after a load, an add or a delete).
    void syncRowCount();

    bool editing = false;
    int selectedIndex = -1;
    int mode = 0;

protected:
    void afterCreate() override;

private:
    CRemoteLoginDlg* loginDialog() const;
    void buildPanel();
    void rememberSelection() const;
    void selectRow(int index);
};
