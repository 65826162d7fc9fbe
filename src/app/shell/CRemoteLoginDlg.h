#pragma once
// The login dialog: the server list in its login mode. OK (1) means connect to the chosen
// account, which has then become the current account.
#include "ui/UIDialog.h"
#include "ui/UIDialogGeometry.h"

#include <memory>

class CRemoteAccount;
class CRemoteLoginList;

class CRemoteLoginDlg : public UIDialog
{
public:
    explicit CRemoteLoginDlg(QWidget* parentWindow);

    int OnCreate() override;
    bool OnInitDialog() override;

    void setSelectedAccount(int index);
    // Saves a changed list, makes the chosen account current and ends with OK.
    void connectSelected();
    // Saves a changed list, clears the current account and ends with cancel.
    void cancelDialog();

    std::shared_ptr<CRemoteLoginList> list;
    std::shared_ptr<CRemoteAccount> chosenAccount;
    bool changed = false;

private:
    void endWith(int code, std::shared_ptr<CRemoteAccount> account);
};
