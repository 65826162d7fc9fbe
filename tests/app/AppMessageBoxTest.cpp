// The application's message box: the caller's flags become the dialog's buttons, icon and
// stacking; the button pressed comes back as the identifier callers compare with; a worker's call
// is shown on the UI thread.
#include "app/shell/AppMessageBox.h"
#include "core/CFStringUtil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{

// Holds what the box showed while it was open: the call that shows it returns only after it has
// closed, so the tests compare these fields afterwards.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onTop = false;
    bool modal = false;
    bool onUiThread = false;
    QWindow* owner = nullptr; // the window the box stays above
};

// Waits (on the UI thread's loop) for the box, notes what it shows and presses one button.
void pressWhenShown(QMessageBox::StandardButton press, ShownBox& seen, bool& found)
{
    // Both live on the heap because this function returns before the first tick; the callback
    // frees them on whichever path ends the polling.
    auto* poll = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    // seen and found are captured by reference, so the caller's locals have to outlive the
    // polling.
    QObject::connect(poll, &QTimer::timeout, [=, &seen, &found] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            // Gives up after 20 seconds with found still false, which the caller's
            // ASSERT_TRUE(found) then reports.
            if (clock->elapsed() > 20000) {
                poll->stop();
                // Deletion is put off because the timer is still emitting the signal that runs
                // this lambda.
                poll->deleteLater();
                delete clock;
            }
            return;
        }
        found = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.buttons = box->standardButtons();
        seen.icon = box->icon();
        seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.modal = box->isModal();
        seen.onUiThread = box->thread() == QApplication::instance()->thread();
        seen.owner = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
        // Polling ends before the press: the press closes the box and lets the caller go on, so a
        // later tick could write into locals that are gone.
        poll->stop();
        poll->deleteLater();
        delete clock;
        // button() is null for a button the box does not have; reject() then closes it without a
        // choice, which the Help case below relies on.
        if (QAbstractButton* b = box->button(press))
            b->click();
        else
            box->reject();
    });
    poll->start(10);
}

class AppMessageBoxTest : public ::testing::Test
{
protected:
    void SetUp() override { installAppMessageBox(L"ZYN Client"); }
    void TearDown() override { setMessageBoxSink(nullptr); }
};

TEST_F(AppMessageBoxTest, PlainBoxHasOnlyOkOnTopWithTheApplicationTitle)
{
    ShownBox seen;
    bool found = false;
    // Has to come before the call under test: that call blocks while the box is open, and this
    // timer, run by the box's own loop, is what presses the button.
    pressWhenShown(QMessageBox::Ok, seen, found);
    EXPECT_EQ(showMessageBox(std::wstring(L"The connection to the server was lost.")), kMessageBoxIdOk);
    ASSERT_TRUE(found);
    EXPECT_EQ(seen.caption, "ZYN Client");
    EXPECT_EQ(seen.text, "The connection to the server was lost.");
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(seen.onTop);
    EXPECT_TRUE(seen.modal);
}

TEST_F(AppMessageBoxTest, BoxBelongsToTheWindowThatAsked)
{
    // Whether a dialog of the program or its main window asks, the box is that window's own, so
    // that a click on the window never buries the box under it.
    QWidget main;
    // A child on the stack is declared after its parent, so it is destroyed first and the parent
    // does not delete it too.
    QWidget dialog(&main, Qt::Dialog);
    // The main window asks first, then the dialog with the main window still shown, so the second
    // round tells the active window apart from the main one.
    for (QWidget* asking : { &main, &dialog }) {
        asking->show();
        asking->activateWindow();
        QElapsedTimer clock;
        clock.start();
        // The window system grants activation later, so events run until it arrives, for at most
        // 20 seconds.
        while (QApplication::activeWindow() != asking && clock.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(QApplication::activeWindow(), asking);
        ShownBox seen;
        bool found = false;
        pressWhenShown(QMessageBox::Ok, seen, found);
        showMessageBox(std::wstring(L"The export has finished."));
        ASSERT_TRUE(found);
        ASSERT_NE(seen.owner, nullptr);
        EXPECT_EQ(seen.owner, asking->windowHandle());
    }
}

TEST_F(AppMessageBoxTest, StyledBoxesAnswerWithTheButtonPressed)
{
    struct Case {
        std::uint32_t style;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {
        { kMessageBoxOkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon, QMessageBox::Cancel,
            kMessageBoxIdCancel },
        { kMessageBoxOkCancel | kMessageBoxIconQuestion, QMessageBox::Ok | QMessageBox::Cancel,
            QMessageBox::Question, QMessageBox::Ok, kMessageBoxIdOk },
        { kMessageBoxYesNo | kMessageBoxIconExclamation, QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning,
            QMessageBox::No, kMessageBoxIdNo },
        { kMessageBoxYesNo | kMessageBoxIconError, QMessageBox::Yes | QMessageBox::No, QMessageBox::Critical,
            QMessageBox::Yes, kMessageBoxIdYes },
        { kMessageBoxOk | kMessageBoxIconInformation, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok,
            kMessageBoxIdOk },
        // Closed without a button: the answer that declines.
        { kMessageBoxOkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon, QMessageBox::Help,
            kMessageBoxIdCancel },
    };
    // Second row as an example: OkCancel with the question icon shows Ok and Cancel under the
    // Question icon, Ok is pressed, and the call returns kMessageBoxIdOk.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ShownBox seen;
        bool found = false;
        pressWhenShown(c.press, seen, found);
        EXPECT_EQ(showMessageBoxStyled(c.style, std::wstring(L"Delete the account?")), c.answer);
        ASSERT_TRUE(found);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.caption, "ZYN Client");
        // Only the caller's flags: no stacking asked, none given.
        EXPECT_FALSE(seen.onTop);
    }
}

TEST_F(AppMessageBoxTest, WorkerCallIsShownOnTheUiThreadAndWaitsForItsAnswer)
{
    ShownBox seen;
    bool found = false;
    pressWhenShown(QMessageBox::Cancel, seen, found);
    std::atomic<int> answer { 0 };
    std::atomic<bool> done { false };
    std::thread worker([&] {
        answer = showMessageBoxStyled(kMessageBoxOkCancel, std::wstring(L"Stop the search?"));
        // Set after the answer is stored, so once the loop below sees it, answer can be read.
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    // This thread has to keep running events: the worker waits for a box shown here, so joining at
    // once would leave each waiting for the other.
    while (!done && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    ASSERT_TRUE(found);
    EXPECT_TRUE(seen.onUiThread);
    EXPECT_EQ(seen.text, "Stop the search?");
    EXPECT_EQ(answer.load(), kMessageBoxIdCancel);
}

TEST_F(AppMessageBoxTest, WorkerNoticeDoesNotHoldTheWorker)
{
    // The UI thread is busy (here: joining the worker) while the worker tells something.
    std::atomic<int> answer { 0 };
    std::thread worker([&] { answer = showMessageBox(std::wstring(L"Incorrect buffer length")); });
    // No events run during the join, so it can only return if the plain notice gives the worker
    // its OK before the box is shown.
    worker.join();
    EXPECT_EQ(answer.load(), kMessageBoxIdOk);
    ShownBox seen;
    bool found = false;
    pressWhenShown(QMessageBox::Ok, seen, found);
    QElapsedTimer clock;
    clock.start();
    // The notice was left waiting for this thread; running events now shows it, and the poll timer
    // presses its button.
    while (!found && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(found);
    EXPECT_EQ(seen.text, "Incorrect buffer length");
    EXPECT_TRUE(seen.onUiThread);
    QApplication::processEvents();
}

} // namespace
