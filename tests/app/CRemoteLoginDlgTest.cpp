// The login dialog and the server list driven by synthetic input on the offscreen platform.
#include "AppTestSupport.h"
#include "support/DataInputFormSupport.h"

#include "app/shell/CRemoteLoginDlg.h"
#include "app/shell/CRemoteLoginList.h"
#include "core/CFLanguage.h"
#include "platform/Profile.h"
#include "support/RenderToPng.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using zyntest::ShellTest;

namespace
{

// Fixture that fills the profile with three accounts and drives a real CRemoteLoginDlg inside its
// own modal loop. A test hands its clicks and checks to runDialog as a lambda, then looks at the
// returned result, the profile and the accounts file once the loop has ended.
class LoginDialogTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Row i gets the title "Server i" and port 3300 + i, so a mixed-up row shows in the
        // checks. Row 1 alone has iFrameOnlyLive set.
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
        // Copies the shared pointers, not the accounts. A test can therefore compare by identity
        // after rows move, see edits made through the dialog, and still read an account whose row
        // was deleted.
        originals = clientProfile().accounts;
    }
    void TearDown() override
    {
        // accountEditForm() hands out a replaceable hook, and one test swaps in a stub. Putting
        // the real popover back here keeps that stub out of the tests that follow.
        accountEditForm() = runAccountEditPopover;
        ShellTest::TearDown();
    }

    // Runs the dialog; `steps` runs inside its loop.
    int runDialog(const std::function<void(CRemoteLoginDlg&)>& steps)
    {
        CRemoteLoginDlg dialog(nullptr);
        // The dialog lives on this stack frame, while the inner callback may run after the dialog
        // is gone. QPointer turns null on destruction, so the callback can tell.
        QPointer<CRemoteLoginDlg> guard(&dialog);
        // Has to be queued before DoModal, which does not return until the dialog ends. A failed
        // ASSERT in the steps leaves just that lambda, so the closing callback is still queued and
        // the test cannot hang.
        zyntest::whenIdle([guard, steps] {
            steps(*guard);
            // Whatever the steps left open ends here.
            zyntest::whenIdle([guard] {
                // If the steps already ended the dialog, its own result stands. A return value of
                // -1 therefore means that no button closed it.
                if (guard && guard->isInModalLoop())
                    guard->endModal(-1);
            });
        });
        return dialog.DoModal();
    }
    static QPoint centre(const UIRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    static void clickPanel(CRemoteLoginList& list, const char* key)
    {
        // Panel buttons are not widgets of their own: the click goes to the list at the centre of
        // the item's rectangle. A failed ASSERT returns from this helper but does not stop the
        // calling steps.
        UIWidgetTableButton::Item* item = list.panel.findItem(key);
        ASSERT_NE(item, nullptr) << key;
        zyntest::mouseClick(&list, centre(item->rect));
    }
    static void clickTop(CRemoteLoginList& list)
    {
        ASSERT_FALSE(list.topBar.items.empty());
        UIGr gr(list.width(), list.height());
        // Lays the bar out again so that the item's rectangle is current before the click point is
        // taken from it. Clicking this first item switches edit mode on, and clicking it again
        // switches it off.
        list.topBar.layout(gr);
        zyntest::mouseClick(&list, centre(list.topBar.items[0]->rect));
    }
    static QPoint rowPoint(CRemoteLoginList& list, int index)
    {
        const QRectF cell = list.cellRect(index);
        // 30 pixels in from the left edge and halfway down, which keeps the click away from the
        // drag grip in the bottom-right corner.
        return QPoint(static_cast<int>(cell.x() + 30), static_cast<int>(cell.center().y()));
    }
    bool accountFileExists() const
    {
        return QFile::exists(
            QString::fromStdWString(const_cast<LoginDialogTest*>(this)->clientProfile().accountsFilePath()));
    }

    std::vector<std::shared_ptr<CRemoteAccount>> originals;
};

} // namespace

TEST_F(LoginDialogTest, RememberedRowBeyondTheListSelectsNothingAndConnectAsksForOne)
{
    // Index 5 is out of range for three rows. It must be stored before the dialog is built for the
    // dialog to meet it.
    platform::Profile::writeInt(L"General", L"serverListIdx", 5);
    clientProfile().currentAccount = originals[2];
    // Starts as a real account so that the later null check proves the value came from the dialog.
    std::shared_ptr<CRemoteAccount> chosen = originals[0];
    const int result = runDialog([&](CRemoteLoginDlg& dialog) {
        EXPECT_EQ(dialog.list->selectedIndex, -1);
        chosen = dialog.chosenAccount;
        zyntest::renderToPng(&dialog, "app-login-dialog-1.0");
        clickPanel(*dialog.list, "P_CONN");
        EXPECT_TRUE(dialog.isInModalLoop()); // it stays open
    });
    // Connect without a selection showed a message and left the loop running, so the result is the
    // -1 from runDialog's closing callback.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(chosen, nullptr);
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_EQ(boxes->texts[0], CFLanguage::instance().textByKey("MsgAccountNotSelected"));
    // The stale 5 has been replaced by -1. The default of 99 would show up if the key were
    // missing.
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
    // SetUp put the accounts in memory without saving them, so a file here would mean that
    // connecting had written an unchanged list.
    EXPECT_FALSE(accountFileExists());
}

// The two-step counterpart of the double click: a single click outside edit mode just selects, and
// P_CONN then takes the selected row.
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

// Edit mode: add, edit through the form, a cancelled edit, a confirmed delete; Cancel then saves
// the changed list and clears the current account.
TEST_F(LoginDialogTest, EditModeAddsEditsAndDeletesThenCancelSaves)
{
    // Set so that the null check at the end shows that Cancel cleared it.
    clientProfile().currentAccount = originals[0];
    std::vector<std::wstring> typed;
    const int result = runDialog([&](CRemoteLoginDlg& dialog) {
        CRemoteLoginList& list = *dialog.list;
        clickTop(list);
        ASSERT_TRUE(list.editing);
        EXPECT_TRUE(list.dragEnabled);
        EXPECT_NE(list.panel.findItem("P_ADD"), nullptr);
        zyntest::renderToPng(&dialog, "app-login-dialog-edit-1.0");

        clickPanel(list, "P_ADD");
        ASSERT_EQ(clientProfile().accounts.size(), 4u);
        // Shares ownership with the profile's entry, so the values the form writes later can be
        // read through this pointer.
        const auto added = clientProfile().accounts[3];
        EXPECT_EQ(added->title, L"Untitled");
        EXPECT_EQ(added->port, 3300);
        EXPECT_FALSE(added->iFrameOnlyLive);
        EXPECT_EQ(list.selectedIndex, 3);
        EXPECT_EQ(dialog.chosenAccount, added);
        EXPECT_TRUE(dialog.changed);

        // Edit the new row through the form: ":" cannot be typed into the title.
        zyntest::whenShown<UIPopoverDataInputDialog>(zyntest::openForm, [&](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            zyntest::renderToPng(form, "app-login-edit-form-1.0");
            QLineEdit* title = zyntest::formField<UIWidgetEdit>(form, L"TITLE");
            title->clear();
            // Sent as key presses because setText would bypass a validator on the field. "Yard:
            // east" ends up as "Yard east", with the colon dropped and the space kept.
            QTest::keyClicks(title, QStringLiteral("Yard: east"));
            typed.push_back(title->text().toStdWString());
            zyntest::formField<UIWidgetEdit>(form, L"PORT")->setText(L"4400");
            zyntest::formField<UIWidgetComboBox>(form, L"IFRAME")->setCurrentIndex(0); // Yes
            zyntest::clickAfterRest(zyntest::formButton(form, L"@CONFIRM"));
        });
        // In edit mode a click on a row opens the form, so the handler above must be armed first.
        // The checks below rely on the form being closed by the time the click returns.
        zyntest::mouseClick(&list, rowPoint(list, 3));
        EXPECT_EQ(added->title, L"Yard east");
        EXPECT_EQ(added->port, 4400);
        EXPECT_TRUE(added->iFrameOnlyLive);

        // A cancelled form changes nothing, but selects the row.
        zyntest::whenShown<UIPopoverDataInputDialog>(zyntest::openForm, [&](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            zyntest::formField<UIWidgetEdit>(form, L"TITLE")->setText(L"Never");
            zyntest::clickAfterRest(zyntest::formButton(form, L"@CANCEL"));
        });
        zyntest::mouseClick(&list, rowPoint(list, 0));
        EXPECT_EQ(originals[0]->title, L"Server 0");
        EXPECT_EQ(list.selectedIndex, 0);

        // Delete asks first; OK removes the row and the choice.
        boxes->answers = { kMessageBoxIdOk };
        // The answer must be queued before this click, because the confirmation box is asked
        // during it. Row 0 is the one selected by the cancelled edit above.
        clickPanel(list, "P_DEL");
        ASSERT_EQ(clientProfile().accounts.size(), 3u);
        EXPECT_EQ(clientProfile().accounts[0], originals[1]);
        EXPECT_EQ(list.selectedIndex, -1);
        EXPECT_EQ(dialog.chosenAccount, nullptr);
        // The deleted account is still whole for whoever holds it.
        EXPECT_EQ(originals[0]->title, L"Server 0");

        clickTop(list);
        EXPECT_FALSE(list.editing);
        clickPanel(list, "P_CANCEL");
    });
    // Checked after the loop, which also proves that the form handler ran: otherwise the vector
    // would be empty.
    EXPECT_EQ(typed, std::vector<std::wstring> { L"Yard east" });
    EXPECT_EQ(result, CRemoteLoginDlg::kIdCancel);
    EXPECT_EQ(clientProfile().currentAccount, nullptr);
    ASSERT_TRUE(accountFileExists());
    // Keeps the in-memory accounts so that the list read back from the file can be compared with
    // them field by field.
    const auto saved = clientProfile().accounts;
    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), 3u);
    for (std::size_t i = 0; i < saved.size(); ++i)
        EXPECT_TRUE(clientProfile().accounts[i]->sameFields(*saved[i])) << i;
}

// What the account line cannot hold cannot be typed into the form's texts; the password takes
// anything. Saved and read again, every field is what the form showed.
TEST_F(LoginDialogTest, FormKeepsOutWhatTheLineCannotHoldAndEveryFieldReadsBack)
{
    std::vector<std::wstring> shown;
    runDialog([&](CRemoteLoginDlg& dialog) {
        CRemoteLoginList& list = *dialog.list;
        clickTop(list);
        ASSERT_TRUE(list.editing);
        zyntest::whenShown<UIPopoverDataInputDialog>(zyntest::openForm, [&](UIPopoverDataInputDialog* form) {
            ASSERT_NE(form, nullptr);
            // Each text mixes characters to keep with ones the field must drop. In the title,
            // "###" and both backslashes go while the spaces on either side of "###" stay, giving
            // "Site  2b" with two spaces. The password comes through unchanged.
            const std::pair<const wchar_t*, QString> typing[] = {
                { L"TITLE", QStringLiteral("Site ### 2\\\\b") },
                { L"ADDR", QStringLiteral("host\\") },
                { L"ID", QStringLiteral("op#:##er") },
                { L"PW", QStringLiteral("p###w\\\\:") },
            };
            for (const auto& [key, text] : typing) {
                QLineEdit* edit = zyntest::formField<UIWidgetEdit>(form, key);
                edit->clear();
                QTest::keyClicks(edit, text);
                shown.push_back(edit->text().toStdWString());
            }
            zyntest::clickAfterRest(zyntest::formButton(form, L"@CONFIRM"));
        });
        zyntest::mouseClick(&list, rowPoint(list, 1));
        clickTop(list);
        clickPanel(list, "P_CANCEL");
    });
    EXPECT_EQ(shown, (std::vector<std::wstring> { L"Site  2b", L"host", L"oper", L"p###w\\\\:" }));
    // The same object the form edited, so this checks the step from form to account before the
    // file is involved.
    const CRemoteAccount& edited = *originals[1];
    EXPECT_EQ(edited.title, L"Site  2b");
    EXPECT_EQ(edited.host, L"host");
    EXPECT_EQ(edited.userId, L"oper");
    EXPECT_EQ(edited.password, L"p###w\\\\:");
    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), originals.size());
    for (std::size_t i = 0; i < originals.size(); ++i)
        EXPECT_TRUE(clientProfile().accounts[i]->sameFields(*originals[i])) << i;
}

TEST_F(LoginDialogTest, DeclinedDeleteAndDoubleClickInEditModeChangeNothing)
{
    // Stands in for the form and reports a cancelled edit at once, so row clicks in edit mode open
    // no popover.
    accountEditForm() = [](UIWidget&, const UIRect&, CRemoteAccount&) { return false; };
    runDialog([&](CRemoteLoginDlg& dialog) {
        CRemoteLoginList& list = *dialog.list;
        clickTop(list);
        // Selects row 1 even though the edit is declined, which gives P_DEL a row to ask about.
        zyntest::mouseClick(&list, rowPoint(list, 1));
        boxes->answers = { kMessageBoxIdCancel };
        clickPanel(list, "P_DEL");
        EXPECT_EQ(clientProfile().accounts.size(), 3u);
        // Outside edit mode this would connect and end the dialog. Here the loop must still be
        // running and no current account set.
        zyntest::mouseDoubleClick(&list, rowPoint(list, 2));
        EXPECT_TRUE(dialog.isInModalLoop());
        EXPECT_EQ(clientProfile().currentAccount, nullptr);
    });
}

namespace
{

// Drives the floating cell window of a row drag: through the points, then released.
void dragThrough(UIWidgetTable* table, std::vector<QPoint> path)
{
    // Queued before the mouse press that starts the drag, since the floating window exists only
    // while the drag runs. The path is captured by value because this function returns before the
    // callback runs, and it must not be empty, as the release uses its last point.
    zyntest::whenIdle([table, path] {
        UIWidgetTableDraggingCellDlg* w = table->dragWindow;
        ASSERT_NE(w, nullptr);
        for (const QPoint& g : path) {
            zyntest::setCursorPos(g);
            // The points are global, and the window may move with the cursor, so each one is
            // mapped to window coordinates just before it is sent.
            zyntest::mouseMove(w, w->mapFromGlobal(g));
        }
        zyntest::mouseRelease(w, w->mapFromGlobal(path.back()));
    });
}

} // namespace

// Rows dragged by their grip: the selection stays with its account, and the new order counts as
// a change, so Connect saves it.
TEST_F(LoginDialogTest, DraggedRowsKeepTheSelectedAccountAndAreSaved)
{
    auto extra = std::make_shared<CRemoteAccount>();
    extra->title = L"Server 3";
    clientProfile().accounts.push_back(extra);
    // Added to both lists so that an index into originals still matches the starting row.
    originals.push_back(extra);
    const int result = runDialog([&](CRemoteLoginDlg& dialog) {
        CRemoteLoginList& list = *dialog.list;
        clickTop(list);
        auto drag = [&](int from, int to) {
            const QPoint origin = list.mapToGlobal(QPoint(0, 0));
            const QRectF source = list.cellRect(from);
            const QRectF target = list.cellRect(to);
            // The grip is the cell's bottom-right corner; the drop goes by where that corner is.
            const QPoint grip(
                static_cast<int>(source.right()) - 5, static_cast<int>(source.top()) + list.cellHeight - 5);
            // Same x as the grip, with y in the same place within the target row. If rows were 60
            // high and stacked from 0, the grip of row 0 would be at y 55 and the drop on row 3 at
            // y 235.
            const QPoint drop(grip.x(), static_cast<int>(target.top()) + list.cellHeight - 5);
            zyntest::setCursorPos(origin + grip);
            // The first point is 8 pixels below the grip, a small move before the jump to the
            // target. This must be queued before the press, and the checks after drag() rely on
            // the drop being done when the press returns.
            dragThrough(&list, { origin + grip + QPoint(0, 8), origin + drop });
            zyntest::mousePress(&list, grip);
        };
        // Set directly because a click in edit mode would open the form.
        list.selectedIndex = 0;
        // By original number the order goes from 0 1 2 3 to 1 2 3 0, and the selection follows
        // account 0 from index 0 to 3.
        drag(0, 3);
        EXPECT_EQ(clientProfile().accounts[3], originals[0]);
        EXPECT_EQ(list.selectedIndex, 3);
        EXPECT_TRUE(dialog.changed);

        list.selectedIndex = 1;
        // The order goes from 1 2 3 0 to 1 0 2 3. The selected account 2 was not dragged, but it
        // is pushed from index 1 to 2 and the selection must follow.
        drag(3, 1);
        EXPECT_EQ(clientProfile().accounts[1], originals[0]);
        EXPECT_EQ(clientProfile().accounts[2], originals[2]);
        EXPECT_EQ(list.selectedIndex, 2);

        clickTop(list);
        // The selection was written straight into the list, so the dialog is told of it here
        // before it connects.
        dialog.setSelectedAccount(list.selectedIndex);
        dialog.connectSelected();
    });
    EXPECT_EQ(result, CRemoteLoginDlg::kIdOk);
    EXPECT_EQ(clientProfile().currentAccount, originals[2]);
    // Reads the file back to show that Connect saved the dragged order, not just the order in
    // memory.
    clientProfile().loadAccounts();
    ASSERT_EQ(clientProfile().accounts.size(), 4u);
    EXPECT_EQ(clientProfile().accounts[1]->title, L"Server 0");
    EXPECT_EQ(clientProfile().accounts[2]->title, L"Server 2");
}
