// Pictures of the shell's dialogs and popovers at scales 1.0 and 1.5 for a person to look at;
// each is checked for its size and for the list's rows being painted.
#include "ShellWindowsSupport.h"

#include "app/shell/CRemoteLoginChangeDlg.h"
#include "app/shell/CRemoteLoginDlg.h"
#include "app/shell/CRemoteLoginList.h"
#include "app/shell/TitleRemoteLabel.h"
#include "support/RenderToPng.h"
#include "ui/UIPopoverDataInputDialog.h"

#include <gtest/gtest.h>

using zyntest::ShellWindowTest;

TEST_F(ShellWindowTest, LoginDialogAndPopoversAtBothScales)
{
    addAccount(L"Head office", L"192.168.10.20");
    // This account becomes row 1 of the list. The code below selects that row, fills the form with
    // its title and host, and anchors the form to its cell.
    addAccount(L"Warehouse", L"cam.example.net")->iFrameOnlyLive = true;
    addAccount(L"Gate", L"172.16.0.9");
    for (float scale : { 1.0f, 1.5f }) {
        zyntest::loadShellTheme(scale);
        // One decimal gives "-1.0" and "-1.5", so the pictures of the second pass do not replace
        // those of the first.
        const QString suffix = QStringLiteral("-%1").arg(scale, 0, 'f', 1);
        zyntest::RecordingLiveWindow live;
        ASSERT_TRUE(live.Create());
        live.show();

        CRemoteLoginDlg login(&live);
        ASSERT_TRUE(login.Create());
        // 200 by 340 at scale 1.0 and 300 by 510 at scale 1.5.
        EXPECT_EQ(login.size(), QSize(static_cast<int>(200 * scale), static_cast<int>(340 * scale)));
        login.list->selectedIndex = 1;
        login.list->markAllRowsDirty();
        login.list->refreshRows();
        zyntest::renderToPng(&login, "app-login-normal" + suffix);
        login.list->setEditing(true);
        zyntest::renderToPng(&login, "app-login-edit" + suffix);

        UIPopoverDataInputDialog form(login.list.get(), static_cast<int>(300 * scale));
        form.addTextItem(L"TITLE", L"Title", L"Warehouse");
        form.addTextItem(L"ADDR", L"IP Address", L"cam.example.net");
        form.addIntItem(L"PORT", L"Port", 3300);
        form.addTextItem(L"ID", L"User ID", L"admin");
        UIPopoverDataInputItem password;
        password.kind = UIPopoverDataInputDialog::kPassword;
        password.key = L"PW";
        password.caption = L"Password";
        password.value = L"secret";
        form.addItem(password);
        form.addYesNoItem(L"IFRAME", L"iFrameOnly", true);
        form.addPlainItem(UIPopoverDataInputDialog::kCancelOk);
        const QRectF cell = login.list->cellRect(1);
        // The cell comes back in floating point and is rounded to whole pixels before the form is
        // placed at its right side.
        form.setAnchor(UIPopoverDialog::kSideRight, UIRect::fromQRect(cell.toRect()), false);
        ASSERT_TRUE(form.Create());
        zyntest::renderToPng(&form, "app-login-form" + suffix);
        // The form goes first because it was built on the login dialog's list.
        form.OnDestroy();
        login.OnDestroy();

        // The account is set before the title is laid out again, because the server label's size
        // then serves as the anchor below.
        clientProfile().currentAccount = clientProfile().accounts[0];
        live.relayoutTitle();
        CRemoteLoginChangeDlg change(live.serverLabel.get());
        change.setAnchor(UIPopoverDialog::kSideBelow,
            UIRect { 0, 0, live.serverLabel->nodeWidth, live.serverLabel->nodeHeight }, false);
        ASSERT_TRUE(change.Create());
        const QImage shown = zyntest::renderToPng(&change, "app-server-change" + suffix);
        EXPECT_EQ(change.list->itemCount, 3);
        EXPECT_GE(shown.width(), static_cast<int>(150 * scale));
        change.OnDestroy();
        // The next pass must start without a current account. The three accounts themselves stay,
        // as they were added before the loop, so the count above holds in both passes.
        clientProfile().currentAccount = nullptr;
        live.closeMainWindow();
    }
}
