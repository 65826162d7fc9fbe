/*
 * Wraps the server list in mode 0 and turns its outcome into the profile's current account. The
 * list reports edits through changed and the selection through setSelectedAccount, then calls
 * connectSelected or cancelDialog; both finish in endWith.
 */
#include "app/shell/CRemoteLoginDlg.h"

#include "app/shell/CClientProfile.h"
#include "app/shell/CRemoteLoginList.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

CRemoteLoginDlg::CRemoteLoginDlg(QWidget* parentWindow)
    : UIDialog(kTemplateId, parentWindow)
{
}

int CRemoteLoginDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    scale = s;
    setFrameStyle(UIDialogGeometry::kFrameSecondary, 0);
    dialogWidth = static_cast<int>(200 * s);
    dialogHeight = static_cast<int>(340 * s);
    resizable = false;
    setCornerRadius(static_cast<int>(36 * s));
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_TITLE_BG");
    titleFill = bodyFill;
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    // An offset of 10 and a size reduced by 20 leave an equal margin on all sides.
    list = makeWidgetAt<CRemoteLoginList>(this, 0, { 0, 10 * s }, { 0, 10 * s }, { 1.0, -20 * s },
        { 1.0, -20 * s }, [](const std::shared_ptr<CRemoteLoginList>& l) { l->setMode(0); });
    addChild(list);
    return 0;
}

bool CRemoteLoginDlg::OnInitDialog()
{
    UIDialog::OnInitDialog();
    // A selection restored by the list is taken over at once, so chosenAccount matches the
    // highlighted row.
    if (list && list->selectedIndex >= 0)
        setSelectedAccount(list->selectedIndex);
    return true;
}

void CRemoteLoginDlg::setSelectedAccount(int index)
{
    chosenAccount = CClientProfile::instance().accountAt(index);
}

void CRemoteLoginDlg::endWith(int code, std::shared_ptr<CRemoteAccount> account)
{
    CClientProfile& profile = CClientProfile::instance();
    // Edits are saved on cancel as well as on OK; cancelling drops only the choice of account.
    if (changed)
        profile.saveAccounts();
    profile.currentAccount = std::move(account);
    endDialog(code);
}

void CRemoteLoginDlg::connectSelected()
{
    endWith(kIdOk, chosenAccount);
}

void CRemoteLoginDlg::cancelDialog()
{
    endWith(kIdCancel, nullptr);
}
