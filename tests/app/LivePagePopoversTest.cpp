// The live page's auto-switch popover and the system information dialog, on the shell's windows:
// the interval stays in 1..30 and reaches the profile whether or not switching starts; a click while
// switching stops it without a popover. The dialog's table is a snapshot of the log's ring with the
// newest entry at the bottom, its view comes from the profile's "StatusMode" and goes back there.
#include "ShellWindowsSupport.h"

#include "app/live/CStatusDisplayControl.h"
#include "app/live/CTitleLabelControl.h"
#include "app/live/LiveLayoutAutoSwitchDlg.h"
#include "core/CFLog.h"
#include "core/CFTimeZone.h"
#include "platform/Profile.h"
#include "support/RenderToPng.h"
#include "ui/UIDialogLayoutAdjustHandle.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "ui/controls/UIWidgetLabel.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

using zyntest::clickWidget;
using zyntest::RecordingLiveWindow;
using zyntest::ShellWindowTest;

namespace
{

// Runs act on the dialog once it is up while open() runs; a dialog that never comes does not
// hold the test. True when the dialog was seen.
template <class T>
bool whileShown(QObject* context, const std::function<void(T*)>& act, const std::function<void()>& open)
{
    // 0 waiting, 1 seen, 2 open() is over: a late find does nothing.
    auto state = std::make_shared<int>(0);
    zyntest::whenShown<T>(
        zyntest::visibleTopLevel<T>,
        [state, act](T* dialog) {
            if (!dialog || *state != 0)
                return;
            *state = 1;
            act(dialog);
        },
        context);
    open();
    const bool seen = *state == 1;
    *state = 2;
    if (T* dialog = zyntest::visibleTopLevel<T>())
        dialog->endModal(UIDialog::kIdCancel);
    return seen;
}

// Logging on (a folder of its own) for the life of the scope: only then does the ring fill.
struct LogOn {
    LogOn() { CFLog::instance().writer().setFolder((zyntest::outputFolder() + "/live-log/").toStdWString()); }
    ~LogOn() { CFLog::instance().writer().setFolder(L""); }
};

std::int64_t fixedNow()
{
    return 1'700'000'000;
}

class LivePagePopovers : public ShellWindowTest
{
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        setLiveNowForTesting(fixedNow);
    }
    void TearDown() override
    {
        setLiveNowForTesting(nullptr);
        ShellWindowTest::TearDown();
    }
};

} // namespace

TEST_F(LivePagePopovers, AutoSwitchIntervalStaysInItsRangeAndStartsOnlyWithStart)
{
    struct Case {
        int stored;
        std::vector<int> clicks; // -1 minus, +1 plus
        bool start;
        int interval; // in the popover and the profile afterwards
    } cases[] = {
        { 30, { +1, +1 }, true, 30 }, // plus at 30 does nothing
        { 1, { -1 }, false, 1 }, // minus at 1 does nothing; closed outside: kept, not started
        { 2, { +1, +1, -1 }, false, 3 },
        { 45, { +1 }, true, 3 }, // a stored value outside 1..30 reads as 2
    };
    for (const Case& c : cases) {
        platform::Profile::writeInt(L"General", L"LayoutAutoSwitchInterval", c.stored);
        RecordingLiveWindow live;
        ASSERT_TRUE(live.Create());
        live.show();
        std::wstring shownLabel;
        const bool seen = whileShown<LiveLayoutAutoSwitchDlg>(
            &live,
            [&](LiveLayoutAutoSwitchDlg* popover) {
                for (int click : c.clicks)
                    popover->onWidgetClicked(click < 0 ? popover->minusButton.get() : popover->plusButton.get());
                shownLabel = popover->valueLabel->text;
                if (c.start)
                    popover->onWidgetClicked(popover->startButton.get());
                else
                    popover->endModal(UIDialog::kIdCancel);
            },
            [&] { live.toggleAutoSwitch(); });
        ASSERT_TRUE(seen) << c.stored;
        EXPECT_EQ(shownLabel, std::to_wstring(c.interval) + L" sec") << c.stored;
        EXPECT_EQ(live.autoSwitchInterval, c.interval) << c.stored;
        EXPECT_EQ(platform::Profile::readInt(L"General", L"LayoutAutoSwitchInterval", -1), c.interval);
        EXPECT_EQ(live.autoSwitchOn, c.start) << c.stored;
        EXPECT_EQ(live.autoSwitchButton->toggled(), c.start ? 1 : 0) << c.stored;
        EXPECT_EQ(live.pageDisplay()->renderer.autoSwitchActive, c.start) << c.stored;
        if (c.start) {
            EXPECT_EQ(live.nextAutoSwitchTime, fixedNow() + c.interval);
            // While switching runs a click stops it and opens nothing.
            const bool reopened = whileShown<LiveLayoutAutoSwitchDlg>(
                &live, [](LiveLayoutAutoSwitchDlg*) {}, [&] { live.toggleAutoSwitch(); });
            EXPECT_FALSE(reopened);
            EXPECT_FALSE(live.autoSwitchOn);
            EXPECT_FALSE(live.pageDisplay()->renderer.autoSwitchActive);
        }
        live.closeMainWindow();
    }
}

TEST_F(LivePagePopovers, APopoverGivenAnIntervalOutsideItsRangeStartsEmpty)
{
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    LiveLayoutAutoSwitchDlg popover(live.autoSwitchButton.get());
    popover.setInterval(45);
    popover.setAnchor(UIPopoverDialog::kSideAbove, UIRect { 0, 0, 46, 46 }, false);
    ASSERT_TRUE(popover.Create());
    EXPECT_EQ(popover.interval, 0);
    EXPECT_EQ(popover.valueLabel->text, L"");
    popover.onWidgetClicked(popover.plusButton.get());
    EXPECT_EQ(popover.interval, 1);
    EXPECT_EQ(popover.valueLabel->text, L"1 sec");
    popover.OnDestroy();
    live.closeMainWindow();
}

TEST_F(LivePagePopovers, SystemInformationTableIsTheRingWithTheNewestAtTheBottom)
{
    LogOn on;
    CFLog& log = CFLog::instance();
    for (int i = 0; i < 60; ++i)
        log.write(2, L"line %d", i);
    const int count = log.recentCount();
    ASSERT_GE(count, 60);

    struct Case {
        int storedMode;
        int items;
        bool panel;
    } cases[] = { { 0, count, true }, { 3, 0, false } };
    for (const Case& c : cases) {
        platform::Profile::writeInt(L"General", L"StatusMode", c.storedMode);
        RecordingLiveWindow live;
        ASSERT_TRUE(live.Create());
        live.show();
        {
            CStatusDisplayDlg dialog(&live);
            ASSERT_TRUE(dialog.Create());
            dialog.show();
            ASSERT_TRUE(dialog.list);
            EXPECT_EQ(dialog.list->mode, c.storedMode);
            EXPECT_EQ(dialog.list->itemCount, c.items);
            EXPECT_EQ(dialog.list->panel.visible, c.panel);
            if (c.items > 0) {
                // A snapshot: entries written while it is open do not join it.
                log.write(2, L"late line");
                EXPECT_EQ(dialog.list->itemCount, c.items);
                EXPECT_GT(dialog.list->maxScrollOffset, 0);
                EXPECT_EQ(dialog.list->scrollOffset, dialog.list->maxScrollOffset);
                EXPECT_EQ(dialog.list->entries.back().text, L"line 59");
            }
            dialog.OnDestroy();
        }
        // The view goes back to the profile unchanged.
        EXPECT_EQ(platform::Profile::readInt(L"General", L"StatusMode", -1), c.storedMode);
        live.closeMainWindow();
    }
}

TEST_F(LivePagePopovers, SystemInformationDialogKeepsToNinetyPercentOfALowScreen)
{
    m_screen.size = QSize(800, 600);
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    CStatusDisplayDlg dialog(&live);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.size(), QSize(800, 540));
    dialog.OnDestroy();
    live.closeMainWindow();
}

TEST_F(LivePagePopovers, ASecondClickOnTheStatusLineWhileItsDialogIsOpenDoesNothing)
{
    RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    live.show();
    int mostShown = 0;
    const bool seen = whileShown<CStatusDisplayDlg>(
        &live,
        [&](CStatusDisplayDlg* dialog) {
            EXPECT_TRUE(CStatusDisplayControl::systemInfoOpen);
            // Counts the dialogs on screen, also from inside the modal run of a nested one, and
            // ends any extra one so that the click returns and the count fails the test.
            int ticks = 0;
            QTimer watch;
            watch.setInterval(10);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                ++ticks;
                int shown = 0;
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = dynamic_cast<CStatusDisplayDlg*>(w); d && d->isVisible()) {
                        ++shown;
                        if (d != dialog)
                            d->endModal(UIDialog::kIdCancel);
                    }
                mostShown = std::max(mostShown, shown);
            });
            watch.start();
            clickWidget(live.statusDisplay.get());
            // The modal run holds the live window's input back, so that click may never arrive;
            // the flag is shared by every status line, so hand the control a click directly too.
            QWidget* status = live.statusDisplay.get();
            const QPoint centre = status->rect().center();
            QMouseEvent press(QEvent::MouseButtonPress, centre, status->mapToGlobal(centre), Qt::LeftButton,
                Qt::LeftButton, Qt::NoModifier);
            QMouseEvent release(QEvent::MouseButtonRelease, centre, status->mapToGlobal(centre), Qt::LeftButton,
                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(status, &press);
            QApplication::sendEvent(status, &release);
            // A nested dialog may be shown late in its run: look a few times after the click.
            const int after = ticks;
            EXPECT_TRUE(zyntest::pumpUntil([&] { return ticks >= after + 3; }, 5000));
            watch.stop();
            dialog->onWidgetClicked(dialog->closeButton.get());
        },
        [&] { clickWidget(live.statusDisplay.get()); });
    EXPECT_TRUE(seen);
    // The second click returned at once: no nested dialog.
    EXPECT_EQ(mostShown, 1);
    EXPECT_FALSE(CStatusDisplayControl::systemInfoOpen);
    live.closeMainWindow();
}

// Pictures for a person to look at, at both scales: the system information dialog over a log with
// alerts and lines in the same second, the auto-switch popover and the title label's popover.
TEST_F(LivePagePopovers, PicturesOfTheDialogsAndPopoversAtBothScales)
{
    LogOn on;
    CFLog& log = CFLog::instance();
    for (int i = 0; i < 30; ++i)
        log.write(2, L"Channel %d connected", i % 8 + 1);
    log.write(live::kLogAlert, L"Disk 2 is not answering");
    log.write(2, L"Recording resumed");
    // As the program starts: the server's zone is the viewer's until a server says otherwise.
    CFTimeZone::instance().buildLocalTable(2020, 2035);
    CFTimeZone::instance().useClientZoneForServer();
    for (float scale : { 1.0f, 1.5f }) {
        zyntest::loadShellTheme(scale);
        const QString suffix = QStringLiteral("-%1").arg(scale, 0, 'f', 1);
        RecordingLiveWindow live;
        ASSERT_TRUE(live.Create());
        live.show();
        // The status line with a search running and the pointer over it.
        live.statusDisplay->searchProgress = [] { return std::optional<float>(37.4f); };
        live.statusDisplay->hovered = true;
        zyntest::renderToPng(&live, "live-page-unconnected" + suffix);
        live.statusDisplay->hovered = false;

        {
            CStatusDisplayDlg dialog(&live);
            ASSERT_TRUE(dialog.Create());
            dialog.show();
            EXPECT_EQ(dialog.size(), QSize(int(800 * scale), int(600 * scale)));
            zyntest::renderToPng(&dialog, "live-system-information" + suffix);
            dialog.OnDestroy();
        }
        {
            LiveLayoutAutoSwitchDlg popover(live.autoSwitchButton.get());
            popover.setInterval(5);
            popover.setAnchor(UIPopoverDialog::kSideAbove,
                UIRect { 0, 0, live.autoSwitchButton->nodeWidth, live.autoSwitchButton->nodeHeight }, false);
            ASSERT_TRUE(popover.Create());
            zyntest::renderToPng(&popover, "live-auto-switch" + suffix);
            popover.OnDestroy();
        }
        {
            TitleLabelDlg popover(live.titleLabel.get());
            popover.setAnchor(UIPopoverDialog::kSideBelow,
                UIRect { 0, 0, live.titleLabel->nodeWidth, live.titleLabel->nodeHeight }, false);
            ASSERT_TRUE(popover.Create());
            zyntest::renderToPng(&popover, "live-title-label" + suffix);
            popover.OnDestroy();
        }
        live.closeMainWindow();
    }
}

// The left column follows its drag handle, within the handle's limits, and the profile keeps the
// offset for the next start.
TEST_F(LivePagePopovers, ListColumnFollowsItsDragHandle)
{
    for (int drag : { 60, 300 }) {
        {
            RecordingLiveWindow live;
            ASSERT_TRUE(live.Create());
            live.show();
            ASSERT_NE(live.listColumnHandle, nullptr);
            const int before = live.listArea->nodeWidth;
            const UIRect r = live.listColumnHandle->rect;
            const QPoint from((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            const QPoint to = from + QPoint(drag, 0);
            zyntest::mouseMove(&live, from);
            zyntest::mousePress(&live, from);
            zyntest::mouseMove(&live, from + QPoint(drag / 2, 0));
            zyntest::mouseMove(&live, to);
            zyntest::mouseRelease(&live, to);
            // The handle stops at 100 to the right.
            EXPECT_EQ(live.listArea->nodeWidth, before + std::min(drag, 100)) << drag;
            live.closeMainWindow();
        }
        EXPECT_EQ(platform::Profile::readInt(L"LayoutAdjustHandle", L"BasicDlgLiveVideoChannelList", 0),
            std::min(drag, 100));
        platform::Profile::writeInt(L"LayoutAdjustHandle", L"BasicDlgLiveVideoChannelList", 0);
    }
}
