// The event tool windows, the alarm button and the filter popover, each alone with fakes.
#include "EventTestSupport.h"
#include "ui/SampleWindows.h"
#include "ui/TableTestSupport.h"
#include "ui/ToolkitTestSupport.h"

#include "app/live/LiveHooks.h"
#include "events/MTEventFilterDlg.h"
#include "events/MTEventToolDlg.h"
#include "support/RenderToPng.h"

#include "core/CFLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using eventtest::event;
using zyntest::WidgetHost;

namespace
{

// 19676 days of 86400 seconds. The fake clock starts here too, so event times and alarm times in
// these tests share one origin.
constexpr std::int64_t kDay = 1700006400;

// Replaces the audio device: no sound is made, the calls are only counted. `present` and `starts`
// stand for two different failures, a file that is not there and a file that is there but does not
// start.
class FakeSound : public MTAlarmSound
{
public:
    bool present = true;
    bool starts = true; // false: the file cannot be played (broken WAV, no device)
    int plays = 0, stops = 0;
    bool exists(const std::wstring&) override { return present; }
    bool playLooped(const std::wstring&) override
    {
        // Counted before the result is known, so `plays` is the number of attempts and includes
        // those that return false.
        ++plays;
        return starts;
    }
    void stop() override { ++stops; }
};

// Puts a fake sound and a hand-moved clock behind the alarm button through its static hooks, so a
// test can check a 90 second mute without waiting. The base fixture is set up first and torn down
// last.
class EventWindows : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        zyntest::ToolkitTest::SetUp();
        eventtest::useUtcServerZone();
        // Three channels, 0 to 2. The disconnect test relies on this when it compares the whole
        // channel map of a filter.
        setup = eventtest::publishSetup(3);
        sound = std::make_shared<FakeSound>();
        // Each button gets the same fake, so a test can change it or read its counts through
        // `sound` while the button holds it.
        MTEventAlarmButton::soundFactory() = [this] { return sound; };
        // Reads the member at each call: adding to `clock` is enough to move the button's time.
        MTEventAlarmButton::now() = [this] { return clock; };
    }
    void TearDown() override
    {
        // The hook from SetUp captures this fixture, which ends with the test. The one put here
        // captures nothing and makes a new fake for each caller.
        MTEventAlarmButton::soundFactory() = [] { return std::make_shared<FakeSound>(); };
        zyntest::ToolkitTest::TearDown();
    }
    // As the page sets them at connect: the live switch from the setup's flag.
    void alarmSettings(bool enabled, int seconds)
    {
        LiveAlarmSwitches::playAlarmSound = enabled;
        // The copy starts from the setup made in SetUp, not from the one published last, so one
        // call's settings do not carry over into the next. The copy is changed before it is
        // published, and `setup` itself stays as it was.
        auto copy = std::make_shared<CSetupData>(*setup);
        copy->settings.alarmEnablePcSound = enabled;
        copy->settings.alarmPlayDurationSeconds = seconds;
        CSetupData::publish(copy);
    }
    std::shared_ptr<CSetupData> setup;
    std::shared_ptr<FakeSound> sound;
    std::int64_t clock = kDay;
};

class RecordingToolDelegate : public MTEventToolDlgDelegate
{
public:
    int closed = 0;
    // The pointers as they were passed in, null included; the records behind them are not copied,
    // so compare these rather than read through them.
    std::vector<const SearchResultPlay*> results;
    void eventToolClosed(UIToolDialog*) override { ++closed; }
    void playSearchResult(const SearchResultPlay* result) override { results.push_back(result); }
};

// A search result list without a search behind it. It remembers the two handlers the window
// installs, so a test can call them as the list would, and it counts the dialogs it is asked to
// open.
class FakeResults : public MTEventSearchResults
{
public:
    std::shared_ptr<SamplePanel> panel = std::make_shared<SamplePanel>();
    int mode = 0, reloads = 0, dialogs = 0;
    // Runs while openSearchDialog is still on the stack, which is how a press during a modal
    // dialog reaches the window.
    std::function<void()> insideDialog;
    std::shared_ptr<UIWidget> widget() override { return panel; }
    void reload() override { ++reloads; }
    void clearSelection() override { }
    void setSearching(bool) override { }
    void setDisplayMode(int m) override { mode = m; }
    int displayMode() const override { return mode; }
    void setInputEnabled(bool) override { }
    void reloadSessions() override { }
    bool filterActive() const override { return false; }
    bool engineBusy() const override { return false; }
    bool runFilterPopover(UIWidget*) override { return false; }
    void setResultHandler(std::function<void(const SearchResultPlay*)> h) override { handler = std::move(h); }
    void setSearchButtonHandler(std::function<void()> h) override { searchButton = std::move(h); }
    std::function<void(const SearchResultPlay*)> handler;
    std::function<void()> searchButton;
    void openSearchDialog(UIDialog*) override
    {
        // Counted before the nested call, so a dialog opened from inside another would show in the
        // count.
        ++dialogs;
        if (insideDialog)
            insideDialog();
    }
};

// Makes a floating tool window on the page, laid out and ready for clicks. The caller owns it and
// the page gets a plain pointer; the tests declare the page first, so the tool is destroyed before
// it.
template <class Window> std::unique_ptr<Window> makeTool(SamplePage& page)
{
    auto tool = std::make_unique<Window>(&page);
    page.addSubDialog(tool.get());
    EXPECT_TRUE(tool->Create());
    tool->docked = false;
    // Read after Create. The fixed constraints set the size, 198 by 178 for the live window.
    tool->floatConstraints.set(
        {}, {}, UIConstraint::fixed(tool->dialogWidth), UIConstraint::fixed(tool->dialogHeight));
    // Only the position matters here: with a width of 1 in this rectangle the live window still
    // comes out 198 wide.
    tool->floatRect = UIRect::fromXYWH(page.windowRect().left + 40, page.windowRect().top + 60, 1, 1);
    tool->showTool(true);
    // The tests read geometry straight after this call, so the layout has to be done by then.
    page.updateLayout();
    return tool;
}

} // namespace

TEST_F(EventWindows, ToolWindowLayoutAndButtons)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto tool = makeTool<MTEventToolLiveDlg>(page);
    EXPECT_EQ(tool->dialogWidth, 198);
    EXPECT_EQ(tool->dialogHeight, 178);
    const int w = tool->width();
    EXPECT_EQ(w, 198);
    // The buttons stand 24 apart, counted from the right edge: in a window 198 wide they start at
    // 166, 142 and 118.
    EXPECT_EQ(tool->closeButton->geometry().left(), w - 32);
    EXPECT_EQ(tool->modeButton->geometry().left(), w - 56);
    EXPECT_EQ(tool->filterButton->geometry().left(), w - 80);
    // At a height of 178 the table covers 39 to 108 and the alarm button 118 to 168, which leaves
    // a gap of 10 between them and 10 below.
    EXPECT_EQ(tool->table->geometry(), QRect(10, 39, w - 20, tool->height() - 109));
    EXPECT_EQ(tool->alarmButton->geometry(), QRect(10, tool->height() - 60, w - 20, 50));

    RecordingToolDelegate delegate;
    tool->setDelegate(&delegate);
    // Closing is only reported to the delegate. The window object stays, and the mode clicks below
    // still work on it.
    tool->onWidgetClicked(tool->closeButton.get());
    EXPECT_EQ(delegate.closed, 1);

    tool->onWidgetClicked(tool->modeButton.get());
    EXPECT_EQ(tool->table->displayMode(), 1);
    tool->onWidgetClicked(tool->modeButton.get());
    EXPECT_EQ(tool->table->displayMode(), 0);
}

// The popover edits `editFilter`, a copy, and its result decides whether that copy becomes
// `activeFilter`. The popover is replaced by a function that makes the edits and returns the
// result at once, so no modal loop runs.
TEST_F(EventWindows, FilterPopoverResultDecidesWhetherEditsApply)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto tool = makeTool<MTEventToolLiveDlg>(page);
    // Needed before the pushes: a live table whose ring has no size yet drops them.
    tool->liveTable()->sizeRing(10);
    // Durations of 1 and 9 seconds lie on either side of the minimum of 5 used below, so the
    // filter leaves exactly one row.
    tool->addEvent(event(kDay, 1));
    tool->addEvent(event(kDay + 1, 9));
    EXPECT_EQ(tool->table->rowCount(), 2);

    // Dismissed by an outside click: nothing changes.
    tool->runFilterPopover = [](MTEventToolDlg& w) {
        w.table->filterView.editFilter.useMinDuration = true;
        w.table->filterView.editFilter.minDurationSec = 5;
        return UIDialog::kIdCancel;
    };
    tool->onWidgetClicked(tool->filterButton.get());
    EXPECT_FALSE(tool->table->filterView.activeFilter.useMinDuration);
    EXPECT_EQ(tool->table->rowCount(), 2);
    EXPECT_EQ(tool->filterButton->toggled(), 0);

    // Confirmed: assigned and refiltered, the button lit.
    tool->runFilterPopover = [](MTEventToolDlg& w) {
        EXPECT_FALSE(w.table->filterView.editFilter.useMinDuration); // a fresh copy of the active one
        w.table->filterView.editFilter.useMinDuration = true;
        w.table->filterView.editFilter.minDurationSec = 5;
        return UIDialog::kIdOk;
    };
    tool->onWidgetClicked(tool->filterButton.get());
    EXPECT_TRUE(tool->table->filterView.activeFilter.useMinDuration);
    EXPECT_EQ(tool->table->rowCount(), 1);
    EXPECT_EQ(tool->filterButton->toggled(), 1);

    // A reset clears the conditions in force and puts out the button's light in the same step, so
    // the light does not outlast the filter.
    tool->resetFilter();
    EXPECT_EQ(tool->filterButton->toggled(), 0);
    EXPECT_FALSE(tool->table->filterView.activeFilter.anyConditionOn());
}

TEST_F(EventWindows, PlaybackWindowListModeAndOneSearchDialog)
{
    // The window takes ownership through the unique_ptr the factory returns. This plain pointer is
    // for looking in from outside and is good only while the window lives.
    auto fake = new FakeResults;
    MTEventToolPlayDlg::resultListFactory() = [fake] { return std::unique_ptr<MTEventSearchResults>(fake); };
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto tool = makeTool<MTEventToolPlayDlg>(page);
    // The factory would hand the same object to a second window, and both would delete it, so it
    // is taken out as soon as this window has its list.
    MTEventToolPlayDlg::resultListFactory() = nullptr;
    RecordingToolDelegate delegate;
    tool->setDelegate(&delegate);

    // Event mode: the list button does nothing.
    tool->onWidgetClicked(tool->listButton.get());
    EXPECT_EQ(tool->listMode(), 0);
    EXPECT_TRUE(tool->table->isVisible());

    tool->onWidgetClicked(tool->modeButton.get()); // thin event rows
    EXPECT_EQ(tool->table->displayMode(), 1);
    tool->setListMode(1);
    EXPECT_FALSE(tool->table->isVisible());
    EXPECT_TRUE(fake->panel->isVisible());
    // The one mode button serves both lists and shows the mode of the visible one: the result list
    // is still at 0 although the event rows are thin.
    EXPECT_EQ(tool->modeButton->toggled(), 0); // follows the result list
    tool->onWidgetClicked(tool->modeButton.get());
    EXPECT_EQ(fake->mode, 1);
    EXPECT_EQ(tool->table->displayMode(), 1);

    // The search button pressed again while its dialog runs opens no second one.
    fake->insideDialog = [&] { tool->searchButtonPressed(); };
    // The nested press must be refused by the window. If it were let through, each dialog would
    // press again and open another without end.
    tool->searchButtonPressed();
    EXPECT_EQ(fake->dialogs, 1);
    // The list's own search button opens it too.
    fake->insideDialog = nullptr;
    ASSERT_TRUE(fake->searchButton);
    fake->searchButton();
    EXPECT_EQ(fake->dialogs, 2);

    tool->onWidgetClicked(tool->listButton.get());
    EXPECT_EQ(tool->listMode(), 0);
    EXPECT_TRUE(tool->table->isVisible());
    // Back on the event table, the button shows that table's own mode, which was kept at 1 while
    // the result list was in front.
    EXPECT_EQ(tool->modeButton->toggled(), 1);
    // Has to stop the test when it fails, since back() on an empty vector is undefined.
    ASSERT_FALSE(delegate.results.empty());
    EXPECT_EQ(delegate.results.back(), nullptr);
}

// The title band's longest text, in a window of the usual width and a wide one at both scales:
// it ends before the title buttons, whole where there is room, with an ellipsis where not.
TEST_F(EventWindows, ToolWindowTitleEndsBeforeItsButtons)
{
    const std::wstring longest = L"Search results";
    for (const float scale : { 1.0f, 1.5f })
        for (const int width : { 200, 400 }) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " width " << width);
            loadShippedTheme(scale);
            // Published before the window is made, because the window is to be created with this
            // table width.
            auto copy = std::make_shared<CSetupData>(*setup);
            copy->base.eventTableWidth = width;
            CSetupData::publish(copy);
            SamplePage page;
            ASSERT_TRUE(page.Create());
            auto tool = makeTool<MTEventToolPlayDlg>(page);
            // Renders the window with the given title. The title's length is part of the picture's
            // name, so the blank picture and the titled one do not overwrite each other.
            const auto picture = [&](const std::wstring& title) {
                tool->title = title;
                tool->update();
                zyntest::pumpEvents(50);
                return zyntest::renderToPng(tool.get(),
                    QString("event-tool-title-%1-%2-%3").arg(title.size()).arg(width).arg(scale));
            };
            // The two pictures differ only in the title, so the pixels that differ between them
            // are the text, whatever the theme draws behind it.
            const QImage blank = picture(L""), titled = picture(longest);
            const int buttons = tool->filterButton->geometry().left();
            const int band = static_cast<int>(30 * scale);
            // Starts inside out, so that the first differing pixel sets both ends. If there is
            // none, textRight stays at -1 and the check after the loop stops the test.
            int textLeft = titled.width(), textRight = -1;
            for (int y = 0; y < band; ++y)
                for (int x = 0; x < titled.width(); ++x)
                    if (!zyntest::near(titled.pixelColor(x, y), blank.pixelColor(x, y), 30)) {
                        textLeft = std::min(textLeft, x);
                        textRight = std::max(textRight, x);
                    }
            ASSERT_GE(textRight, 0);
            EXPECT_LT(textRight, buttons) << "the title runs under the buttons";
            const QFont* font = tool->titleFont ? tool->titleFont : RES->font(kFontBody, 12, kStyleRegular);
            const double whole = QFontMetricsF(*font).horizontalAdvance(QString::fromStdWString(longest));
            // A title that fits with a margin of 4 scaled pixels must be drawn at nearly its full
            // width. Otherwise the cut text must reach the last quarter of the room: with 100
            // pixels between titleLeft and the buttons, it has to end less than 25 before them.
            if (tool->titleLeft + whole < buttons - 4 * scale)
                EXPECT_GT(textRight - textLeft, whole - 4 * scale) << "room enough, yet cut";
            else
                EXPECT_GT(textRight, buttons - (buttons - tool->titleLeft) / 4) << "the ellipsis uses the room";
        }
}

// Follows one button through playing, muted and ready again. The timer handler is called by hand
// after `clock` is moved, so the result does not depend on real time.
TEST_F(EventWindows, AlarmPlaysSilencesAndCountsDown)
{
    alarmSettings(true, 0);
    WidgetHost host(220, 80);
    auto button = host.place(std::make_shared<MTEventAlarmButton>(), 10, 10, 178, 50);
    ASSERT_TRUE(host.Create());
    host.show();
    ASSERT_TRUE(button->soundAvailable);

    button->onNewAlarm();
    EXPECT_TRUE(button->playing);
    EXPECT_EQ(sound->plays, 1);
    button->onNewAlarm(); // already playing
    EXPECT_EQ(sound->plays, 1);

    // Each click adds 30 seconds of mute, and the first one also stops the sound: three clicks
    // give 90 seconds but a single stop.
    for (int i = 0; i < 3; ++i)
        zyntest::mouseClick(button.get(), QPoint(80, 25));
    EXPECT_FALSE(button->playing);
    EXPECT_EQ(sound->stops, 1);
    EXPECT_EQ(button->muteSeconds, 90);
    EXPECT_EQ(button->countdownText(), L"90 s");
    button->onNewAlarm(); // muted
    EXPECT_FALSE(button->playing);

    // At exactly 90 seconds the mute is not over: the text reads "0 s". It takes one more second
    // for the count to clear and the text to vanish.
    clock += 90;
    button->onTimer(MTEventAlarmButton::kTimerCountdown);
    EXPECT_EQ(button->countdownText(), L"0 s");
    clock += 1;
    button->onTimer(MTEventAlarmButton::kTimerCountdown);
    EXPECT_EQ(button->muteSeconds, 0);
    EXPECT_EQ(button->countdownText(), L"");
    // An alarm plays again once the mute has run out; the one that came during the mute was not
    // kept for later.
    button->onNewAlarm();
    EXPECT_TRUE(button->playing);
}

TEST_F(EventWindows, AlarmEndsAfterTheSetDurationAndAlarmsPushItOut)
{
    alarmSettings(true, 10);
    WidgetHost host(220, 80);
    auto button = host.place(std::make_shared<MTEventAlarmButton>(), 10, 10, 178, 50);
    ASSERT_TRUE(host.Create());
    button->onNewAlarm();
    EXPECT_EQ(button->stopTime, kDay + 10);
    // An alarm during play does not start the sound again but counts the duration anew from its
    // own time: 5 + 10 gives 15, not 10 + 10.
    clock += 5;
    button->onNewAlarm();
    EXPECT_EQ(button->stopTime, kDay + 15);
    // The clock is now at 14, one second short of the stop time. The next step reaches 15, and the
    // sound ends when the stop time is reached, not a second later.
    clock += 9;
    button->onTimer(MTEventAlarmButton::kTimerStopSound);
    EXPECT_TRUE(button->playing);
    clock += 1;
    button->onTimer(MTEventAlarmButton::kTimerStopSound);
    EXPECT_FALSE(button->playing);
}

TEST_F(EventWindows, AlarmWithoutTheFileNeverPlaysButStillCounts)
{
    alarmSettings(true, 0);
    // Without the file the button makes no attempt at all, so `plays` stays 0. A file that exists
    // but does not start is attempted at each alarm.
    sound->present = false;
    WidgetHost host(220, 80);
    auto button = host.place(std::make_shared<MTEventAlarmButton>(), 10, 10, 178, 50);
    ASSERT_TRUE(host.Create());
    host.show();
    button->onNewAlarm();
    EXPECT_FALSE(button->playing);
    EXPECT_EQ(sound->plays, 0);
    // The mute is counted although there was nothing to silence.
    zyntest::mouseClick(button.get(), QPoint(80, 25));
    EXPECT_EQ(button->muteSeconds, 30);
}

TEST_F(EventWindows, FilterPopoverSlidersTickTheirBoxesAndChannelsFollow)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    page.show();
    MTEventFilter filter;
    filter.channels = { { 0, true }, { 1, true }, { 2, false } };
    // The popover writes straight into `filter`, so the checks below read it while the popover is
    // still open. The filter has to outlive the popover.
    MTEventFilterDlg popover(page.buttons[0].get(), &filter);
    popover.setAnchor(UIPopoverDialog::kSideBelow, UIRect::fromXYWH(0, 0, 20, 20), false);
    // Shows that the idle function ran. Without it, a popover that closed early would skip the
    // checks inside and the test would still pass.
    bool checked = false;
    // Queued before DoModal, which does not return until the popover closes: the function runs
    // inside the modal loop.
    zyntest::whenIdle([&] {
        // The duration knob moved (as a drag does): the box ticks.
        auto* slider = popover.minDurationSlider.get();
        // positionOf turns the value 7 into a pixel and setFromPoint turns the pixel back, so the
        // test does not depend on the slider's width.
        slider->setFromPoint(0, static_cast<int>(slider->positionOf(7)));
        EXPECT_TRUE(filter.useMinDuration);
        EXPECT_TRUE(popover.minDurationCheck->ticked);
        EXPECT_EQ(filter.minDurationSec, 7);

        // The hour knobs never cross.
        auto* hours = popover.timeRangeSlider.get();
        hours->setFromPoint(0, static_cast<int>(hours->positionOf(20)));
        // Asks for an end at 8 after the start was moved to 20. The check asks only that start and
        // end stay in order, not which of the two gives way.
        hours->setFromPoint(1, static_cast<int>(hours->positionOf(8)));
        EXPECT_LE(filter.startHour, filter.endHour);
        EXPECT_TRUE(popover.timeRangeCheck->ticked);

        // Unchecking the last checked channels clears the box; checking one ticks it.
        popover.channelTable->onItemClicked(2, {});
        // Channel 2 was the only one unchecked, so all three are checked now. The three clicks
        // that follow uncheck them one by one, and an empty choice means no channel condition
        // rather than a filter that hides everything.
        EXPECT_TRUE(filter.useChannels);
        popover.channelTable->onItemClicked(0, {});
        popover.channelTable->onItemClicked(1, {});
        popover.channelTable->onItemClicked(2, {});
        EXPECT_FALSE(filter.useChannels);
        EXPECT_FALSE(popover.channelsCheck->ticked);
        zyntest::renderToPng(&popover, "events-filter-popover-1.0");
        checked = true;
        // An outside click closes it without "Ok".
        zyntest::mouseClick(&popover, QPoint(-40, -40));
    });
    // The return value belongs to the outside click: anything but Ok, which the tool window takes
    // as a reason to leave its filter alone.
    EXPECT_NE(popover.DoModal(), UIDialog::kIdOk);
    EXPECT_TRUE(checked);
}

// All four combinations of the two flags: the outcome equals the live switch in each, so the
// setup's flag alone neither starts the sound nor prevents it.
TEST_F(EventWindows, AlarmSoundFollowsTheLiveSwitchNotTheSetup)
{
    struct Case {
        bool setupFlag;
        bool liveSwitch; // cleared by the thermal setup dialogs while connected
        bool plays;
    };
    const Case cases[] = { { true, true, true }, { true, false, false }, { false, true, true },
        { false, false, false } };
    for (const auto& c : cases) {
        alarmSettings(c.setupFlag, 0);
        // Set after alarmSettings, which writes the setup's flag into the live switch as well and
        // would undo this.
        LiveAlarmSwitches::playAlarmSound = c.liveSwitch;
        // The fake is shared by all cases, so its count starts over. The button is new in each
        // case and brings no playing state along.
        sound->plays = 0;
        WidgetHost host(220, 80);
        auto button = host.place(std::make_shared<MTEventAlarmButton>(), 10, 10, 178, 50);
        ASSERT_TRUE(host.Create());
        button->onNewAlarm();
        EXPECT_EQ(button->playing, c.plays) << c.setupFlag << c.liveSwitch;
        EXPECT_EQ(sound->plays, c.plays ? 1 : 0) << c.setupFlag << c.liveSwitch;
    }
}

TEST_F(EventWindows, AnAlarmSoundThatCannotPlayShowsIdleAndIsLoggedOnce)
{
    const std::filesystem::path logFolder
        = std::filesystem::temp_directory_path() / ("zyn-alarmlog-" + std::to_string(::getpid()));
    CFLog::instance().writer().setFolder(logFolder.wstring());
    alarmSettings(true, 0);
    WidgetHost host(220, 80);
    auto button = host.place(std::make_shared<MTEventAlarmButton>(), 10, 10, 178, 50);
    ASSERT_TRUE(host.Create());
    host.show();
    // Counts clearly red pixels in a fresh paint of the button. The limits leave out dark or pale
    // reds, so the icon counts and its soft edges mostly do not.
    auto redPixels = [&] {
        const QImage shown = zyntest::paintOf(button.get());
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c(shown.pixel(x, y));
                n += c.red() > 180 && c.green() < 80 && c.blue() < 80 ? 1 : 0;
            }
        return n;
    };
    // The log is one for the whole process and may hold such lines already, so the test compares
    // counts taken before and after.
    auto failureLines = [] {
        int n = 0;
        for (int i = 0; i < CFLog::instance().recentCount(); ++i)
            n += CFLog::instance().recentEntry(i)->text.find(L"alarm sound cannot play") != std::wstring::npos;
        return n;
    };
    // Playing: the red icon.
    button->onNewAlarm();
    ASSERT_TRUE(button->playing);
    EXPECT_GT(redPixels(), 20);
    // Ends the working sound first, since an alarm during play does not call playLooped again and
    // the failure would go unnoticed.
    button->stopSound();

    // A file the sound cannot play: idle, no red, one log line however many alarms.
    sound->starts = false;
    const int before = failureLines();
    button->onNewAlarm();
    button->onNewAlarm();
    // One start that worked and two that failed: a failure leaves the button idle, so the next
    // alarm tries again. Only the log line is held back after the first.
    EXPECT_EQ(sound->plays, 3);
    EXPECT_FALSE(button->playing);
    EXPECT_EQ(redPixels(), 0);
    EXPECT_EQ(failureLines() - before, 1);
    CFLog::instance().writer().setFolder(L"");
    std::filesystem::remove_all(logFolder);
}

// An event chosen elsewhere is listed whatever the filter; closing the window afterwards keeps
// the user's "-play" filter file as the user set it, and the user's next filter is saved.
TEST_F(EventWindows, ASelectedEventKeepsThePlaybackFilterFile)
{
    // Declared before the page and the tool, so it is destroyed after them: a tool still saves its
    // filter when it goes.
    eventtest::ScopedUserFolder folder;
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto tool = makeTool<MTEventToolPlayDlg>(page);
    tool->loadFilter(L"10.0.0.7-play");
    auto applyMinimum = [&](int seconds) {
        // Takes `seconds` by value, because the window keeps this function after applyMinimum has
        // returned.
        tool->runFilterPopover = [seconds](MTEventToolDlg& w) {
            w.table->filterView.editFilter.useMinDuration = true;
            w.table->filterView.editFilter.minDurationSec = seconds;
            return UIDialog::kIdOk;
        };
        // `tool` is captured by reference, so this still presses the right button after a new
        // window has replaced the first.
        tool->onWidgetClicked(tool->filterButton.get());
    };
    applyMinimum(5);
    // Loads the file into a new filter each time, so the checks see what is saved rather than what
    // the window holds in memory.
    auto stored = [] {
        MTEventFilter f;
        f.load(L"10.0.0.7-play");
        return std::pair { f.useMinDuration, f.minDurationSec };
    };
    ASSERT_EQ(stored(), (std::pair { true, 5 }));
    // All three last 1 second, so the minimum of 5 would hide every one. Three rows after the
    // selection prove that the table dropped its filter.
    std::vector<MTEventItem> day = { event(kDay, 1), event(kDay + 60, 1), event(kDay + 120, 1) };
    CFData store;
    store.set(day.data(), static_cast<std::int32_t>(day.size() * MTEventItem::kBytes));
    tool->setEvents(&store, day[1], false);
    EXPECT_EQ(tool->table->rowCount(), 3); // shown though shorter than 5 s
    EXPECT_EQ(stored(), (std::pair { true, 5 }));
    tool->loadFilter(L"10.0.0.7-other"); // leaving the file saves it: still the user's
    EXPECT_EQ(stored(), (std::pair { true, 5 }));
    tool->loadFilter(L"10.0.0.7-play");
    tool->setEvents(&store, day[1], false);
    // The window goes with its filter reset by the selection, and that reset state must not be
    // written over the user's 5 seconds.
    tool.reset(); // closing saves
    EXPECT_EQ(stored(), (std::pair { true, 5 }));

    // A filter the user applies after such a selection is the one saved.
    tool = makeTool<MTEventToolPlayDlg>(page);
    tool->loadFilter(L"10.0.0.7-play");
    tool->setEvents(&store, day[1], false);
    // An applied filter ends that protection: from here on the window's filter is again the
    // user's, and 7 replaces 5 in the file.
    applyMinimum(7);
    tool.reset();
    EXPECT_EQ(stored(), (std::pair { true, 7 }));
}

TEST_F(EventWindows, ADisconnectKeepsTheUsersFilterFile)
{
    eventtest::ScopedUserFolder folder;
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto tool = makeTool<MTEventToolLiveDlg>(page);
    tool->loadFilter(L"10.0.0.7-live");
    tool->runFilterPopover = [](MTEventToolDlg& w) {
        w.table->filterView.editFilter.useMinDuration = true;
        w.table->filterView.editFilter.minDurationSec = 5;
        // A channel choice without its condition switched on. It has to survive the round trip
        // through the file as well, though it filters nothing by itself.
        w.table->filterView.editFilter.channels[1] = false;
        return UIDialog::kIdOk;
    };
    tool->onWidgetClicked(tool->filterButton.get());
    // Saved as applied: a crash before the disconnect loses nothing.
    MTEventFilter saved;
    saved.load(L"10.0.0.7-live");
    EXPECT_TRUE(saved.useMinDuration);
    EXPECT_EQ(saved.minDurationSec, 5);
    // The page's disconnect, then the next connect.
    tool->clearEvents();
    // Clears the filter in force but must leave the file alone, or the load that follows would
    // bring back an empty filter.
    tool->resetFilter();
    EXPECT_EQ(tool->filterButton->toggled(), 0);
    tool->loadFilter(L"10.0.0.7-live");
    // A reference into the table, to be used only before the window is destroyed below.
    const MTEventFilter& f = tool->table->filterView.activeFilter;
    EXPECT_TRUE(f.useMinDuration);
    EXPECT_EQ(f.minDurationSec, 5);
    EXPECT_EQ(f.channels, (std::map<std::int32_t, bool> { { 0, true }, { 1, false }, { 2, true } }));
    // The light follows a filter read from the file just as it follows one applied by hand.
    EXPECT_EQ(tool->filterButton->toggled(), 1);
    // Closing the window saves the same values.
    tool.reset();
    MTEventFilter reread;
    reread.load(L"10.0.0.7-live");
    EXPECT_TRUE(reread.useMinDuration);
    EXPECT_EQ(reread.minDurationSec, 5);
}
