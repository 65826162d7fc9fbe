// The login dialog and the server list driven by synthetic input on the offscreen platform.
#include "AppTestSupport.h"

#include "app/shell/CRemoteLoginDlg.h"
#include "app/shell/CRemoteLoginList.h"
#include "core/CFLanguage.h"
#include "platform/Profile.h"
#include "support/RenderToPng.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

using zyntest::ShellTest;

namespace
{

class LoginDialogTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        for (int i = 0; i < 3; ++i) {
            auto account = std::make_shared<CRemoteAccount>();
            account->title = L"Server " + std::to_wstring(i);
            account->host = L"10.0.0." + std::to_wstring(i + 1);
            account->port = 3300 + i;
            account->userId = L"admin";
            account->password = L"secret";
            account->iFrameOnlyLive = i == 1;
            clientProfile().accounts.push_back(account);
        }
        originals = clientProfile().accounts;
    }
    void TearDown() override
    {
        accountEditForm() = runAccountEditPopover;
        ShellTest::TearDown();
    }

    // Runs the dialog; `steps` runs inside its loop.
    int runDialog(const std::function<void(CRemoteLoginDlg&)>& steps)
    {
        CRemoteLoginDlg dialog(nullptr);
        QPointer<CRemoteLoginDlg> guard(&dialog);
        zyntest::whenIdle([guard, steps] {
            steps(*guard);
            // Whatever the steps left open ends here.
            zyntest::whenIdle([guard] {
                if (guard && guard->isInModalLoop())
                    guard->endModal(-1);
            });
        });
        return dialog.DoModal();
    }
    static QPoint centre(const UIRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    static void clickPanel(CRemoteLoginList& list, const char* key)
    {
        UIWidgetTableButton::Item* item = list.panel.findItem(key);
        ASSERT_NE(item, nullptr) << key;
        zyntest::mouseClick(&list, centre(item->rect));
    }
    static void clickTop(CRemoteLoginList& list)
    {
        ASSERT_FALSE(list.topBar.items.empty());
        UIGr gr(list.width(), list.height());
        list.topBar.layout(gr);
        zyntest::mouseClick(&list, centre(list.topBar.items[0]->rect));
    }
    static QPoint rowPoint(CRemoteLoginList& list, int index)
    {
        const QRectF cell = list.cellRect(index);
        return QPoint(static_cast<int>(cell.x() + 30), static_cast<int>(cell.center().y()));
    }
    bool accountFileExists() const
    {
        return QFile::exists(
            QString::fromStdWString(const_cast<LoginDialogTest*>(this)->clientProfile().accountsFilePath()));
    }

    std::vector<std::shared_ptr<CRemoteAccount>> originals;
};

// The form popover that is open now, or none.
UIPopoverDataInputDialog* openForm()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* form = dynamic_cast<UIPopoverDataInputDialog*>(w); form && form->isVisible())
            return form;
    }
    return nullptr;
}

} // namespace

TEST_F(LoginDialogTest, RememberedRowBeyondTheListSelectsNothingAndConnectAsksForOne)
{
    platform::Profile::writeInt(L"General", L"serverListIdx", 5);
    clientProfile().currentAccount = originals[2];
    std::shared_ptr<CRemoteAccount> chosen = originals[0];
    const int result = runDialog([&](CRemoteLoginDlg& dialog) {
        EXPECT_EQ(dialog.list->selectedIndex, -1);
        chosen = dialog.chosenAccount;
        zyntest::renderToPng(&dialog, "app-login-dialog-1.0");
        clickPanel(*dialog.list, "P_CONN");
        EXPECT_TRUE(dialog.isInModalLoop()); // it stays open
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(chosen, nullptr);
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_EQ(boxes->texts[0], CFLanguage::instance().textByKey("MsgAccountNotSelected"));
    EXPECT_EQ(platform::Profile::readInt(L"General", L"serverListIdx", 99), -1);
}

TEST_F(LoginDialogTest, DoubleClickConnectsToThatRowWithoutRewritingTheFile)
{
    const int result = runDialog([&](CRemoteLoginDlg& dialog) {
        zyntest::mouseDoubleClick(dialog.list.get(), rowPoint(*dialog.list, 1));
    });
    EXPECT_EQ(result, CRemoteLoginDlg::kIdOk);
    EXPECT_EQ(clientProfile().currentAccount, originals[1]);
    EXPECT_EQ(platform::Profile::readInt(L"General", L"serverListIdx", 99), 1);
    EXPECT_FALSE(accountFileExists());
}

TEST_F(LoginDialogTest, SelectThenConnectUsesTheSelectedRow)
{
    const int result = runDialog([&](CRemoteLoginDlg& dialog) {
        zyntest::mouseClick(dialog.list.get(), rowPoint(*dialog.list, 2));
        EXPECT_EQ(dialog.list->selectedIndex, 2);
        clickPanel(*dialog.list, "P_CONN");
    });
    EXPECT_EQ(result, CRemoteLoginDlg::kIdOk);
    EXPECT_EQ(clientProfile().currentAccount, originals[2]);
}
