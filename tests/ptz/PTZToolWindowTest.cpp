// The PTZ tool window, its pad and zoom bar and its preset table offscreen: synthetic input, a
// hand-driven clock and a fake joystick. Commands are recorded where the window hands them on.
#include "ui/SampleWindows.h"
#include "ui/TableTestSupport.h"
#include "ui/ToolkitTestSupport.h"

#include "core/CFMessageBox.h"
#include "platform/Clock.h"
#include "platform/MouseCapture.h"
#include "ptz/CPTZToolDlg.h"
#include "ptz/PTZPresetTourEditDlg.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

using zyntest::WidgetHost;

namespace {

// Recorded calls are compared with the defaulted equality, so kind and both values must match.
// Callbacks that carry one speed or none leave the rest at zero, which lets a test write Call{'s'}
// or Call{'m'} as the full expected value.
struct Call {
    char kind; // 'p' pan/tilt, 's' stop, 'z' zoom, 'm' manual move
    float a = 0, b = 0;
    bool operator==(const Call&) const = default;
};

// Stands where the window normally sits behind a pad or bar. The raw callbacks stay in calls in
// arrival order, so a test can check either these or the commands they turn into.
class RecordingListener : public PTZAxisListener {
public:
    std::vector<Call> calls;
    void onPanTilt(float x, float y) override { calls.push_back({'p', x, y}); }
    void onPanTiltStop() override { calls.push_back({'s'}); }
    void onZoom(float v) override { calls.push_back({'z', v}); }
    void onManualMove() override { calls.push_back({'m'}); }
    // Replays the recorded callbacks through the session's own conversions, so expectations can be
    // written in command units. A stop becomes pan/tilt 102 with both speeds zero, and a manual
    // move adds nothing because it has no command of its own.
    std::vector<PTZCommand> records() const
    {
        std::vector<PTZCommand> out;
        for (const Call& c : calls)
            if (c.kind == 'p')
                out.push_back(PTZSession::panTiltCommand(c.a, c.b));
            else if (c.kind == 's')
                out.push_back(PTZCommand::make(102, 0, 0));
            else if (c.kind == 'z')
                out.push_back(PTZSession::zoomCommand(c.a));
        return out;
    }
};

// A 200 x 200 pad in the host, reporting to the listener.
std::shared_ptr<CPTZTwoAxisCtrl> padIn(WidgetHost& host, PTZAxisListener& listener, int left = 10)
{
    // The size fixes the arithmetic of the pad tests: the centre is at 100, 100 and the usable
    // radius is (200 - 4) / 2 - 8 = 90 pixels, so a press at x = 145 means a pan of 45 / 90 = 0.5.
    auto pad = host.place(std::make_shared<CPTZTwoAxisCtrl>(), left, 10, 200, 200);
    pad->listener = &listener;
    return pad;
}

// A stick whose range and position are plain fields. Tests change them between polls, and the
// window sees the new values at its next caps or read call.
class FakeJoystick : public platform::Joystick {
public:
    platform::JoystickCaps range{0, 65535, 0, 65535};
    platform::JoystickState state{32767, 32767, 32767, 0};
    // Returned by both calls as their success flag. The output structure is filled in either way,
    // so a caller has to look at the result and not only at the values.
    bool plugged = true;
    bool caps(platform::JoystickCaps& c) override
    {
        c = range;
        return plugged;
    }
    bool read(platform::JoystickState& s) override
    {
        s = state;
        return plugged;
    }
};

// The window with its speed hand-overs recorded instead of queued.
class RecordingToolDlg : public CPTZToolDlg {
public:
    using CPTZToolDlg::CPTZToolDlg;
    // Only the pan/tilt and zoom hand-overs are replaced, so what the joystick poll decides can be
    // read here without a command reaching the session. A pad release still goes through the
    // window's own stop handling.
    std::vector<Call> calls;
    void onPanTilt(float x, float y) override { calls.push_back({'p', x, y}); }
    void onZoom(float v) override { calls.push_back({'z', v}); }
};

// Answers a message box at once with OK, so code that would wait for the user carries on and an
// offscreen test cannot block on it.
class RecordingBoxes : public CFMessageBoxSink {
public:
    std::vector<std::wstring> texts;
    // Runs after the text is stored and before the box is answered, the moment at which a real box
    // would be on screen. A test uses it to look at the window's state at that point.
    std::function<void()> onShow;
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        if (onShow)
            onShow();
        return kMessageBoxIdOk;
    }
};

// Gives each test three channels of which only channel 1 has PTZ, a preset manager for that
// channel, and a recording message box sink.
class PtzWindow : public zyntest::ToolkitTest {
protected:
    void SetUp() override
    {
        zyntest::ToolkitTest::SetUp();
        auto setup = std::make_shared<CSetupData>();
        for (int i = 0; i < 3; ++i) {
            auto d = std::make_shared<CSetupDevice>();
            d->channelIndex = i;
            d->ptzProtocol = i == 1 ? 1 : 0;
            setup->channels.push_back(d);
        }
        // The channels have to be published before a window opens one, since openChannel accepts
        // or refuses a channel by this setup.
        CSetupData::publish(setup);
        manager = std::make_shared<PTZPresetMngr>();
        // Presets 1, 2 and 7 leave a gap on purpose, so row index, preset number and preset count
        // cannot be mistaken for one another. The tour stays 10 s on preset 1 and 20 s on preset
        // 2, 30 s in all, and does not use preset 7.
        manager->parseText(L"P1:Gate\nP2:Yard\nP7:Dock\nEY\nT1/10\nT2/20");
        list = std::make_shared<PTZPresetMngrList>();
        // The position in the list is the channel number, so the manager sits at index 1 and its
        // neighbours have no presets.
        list->replace({nullptr, manager, nullptr});
        boxes = std::make_shared<RecordingBoxes>();
        setMessageBoxSink(boxes);
    }
    void TearDown() override
    {
        // The sink and the setup are global, so both are taken back here before the toolkit's own
        // teardown. Otherwise the next test would start with this one's state.
        setMessageBoxSink(nullptr);
        CSetupData::clearServerSetup();
        zyntest::ToolkitTest::TearDown();
    }

    // Builds the window as a child of a page that must already be created. The caller owns the
    // result and should declare it after the page, so that it is destroyed first while the page
    // still exists.
    std::unique_ptr<RecordingToolDlg> makeWindow(SamplePage& page)
    {
        auto joystickOwned = std::make_unique<FakeJoystick>();
        // The window takes ownership of the stick. This plain pointer is kept so the test can
        // still move it, and it is valid only as long as the window lives.
        joystick = joystickOwned.get();
        auto tool = std::make_unique<RecordingToolDlg>(&page, session, *list, std::move(joystickOwned));
        page.addSubDialog(tool.get());
        EXPECT_TRUE(tool->Create());
        // No server here: the worker is stopped, so showing the window opens no connection.
        session.requestStop();
        // Plays the owner's part in closing: it counts the request and hides the window. The
        // window itself is captured as a raw pointer because the unique_ptr is moved out to the
        // caller on return.
        tool->closeControl = [this, t = tool.get()] {
            ++closes;
            t->hide();
        };
        return tool;
    }

    // The window shown docked on channel 1 of a created page.
    std::unique_ptr<RecordingToolDlg> openDocked(SamplePage& page)
    {
        // The page is created here, so a test using this helper passes in a page that has not been
        // created yet.
        EXPECT_TRUE(page.Create());
        auto tool = makeWindow(page);
        EXPECT_TRUE(tool->openChannel(1));
        // The docked rectangle is given in unscaled units and multiplied by the theme scale, so
        // the same layout proportions hold at 1.0 and 1.5.
        const float s = RES->scale();
        tool->showDocked(QRect(500, 60, int(200 * s), int(600 * s)));
        return tool;
    }

    // The windows are locals of the test bodies and refer to this session and to the preset list,
    // so they are gone before these members are destroyed.
    PTZSession session;
    std::shared_ptr<PTZPresetMngr> manager;
    std::shared_ptr<PTZPresetMngrList> list;
    std::shared_ptr<RecordingBoxes> boxes;
    FakeJoystick* joystick = nullptr;
    int closes = 0;
};

// ---- pad and zoom bar ------------------------------------------------------------------------

TEST_F(PtzWindow, PadAndBarTurnPositionsIntoSpeeds)
{
    WidgetHost host(400, 300);
    ASSERT_TRUE(host.Create());
    RecordingListener listener;
    auto pad = padIn(host, listener);
    auto bar = host.place(std::make_shared<CPTZOneAxisCtrl>(), 10, 230, 180, 30);
    bar->listener = &listener;

    pad->pressAt({145, 100});
    pad->moveTo({145, 10});
    pad->moveTo({199, 199}); // far out: clamped
    pad->moveTo({199, 199}); // no change: nothing
    // With a radius of 90, x = 145 gives 45 / 90 = 0.5, sent as 500, and y = 10 is a full 90
    // pixels above the centre, sent as tilt +1000. The point 199, 199 lies 99 pixels out on each
    // axis, so it is limited to 1000 and -1000.
    EXPECT_EQ(listener.records(), (std::vector<PTZCommand>{PTZCommand::make(102, 500, 0),
                                                           PTZCommand::make(102, 500, 1000),
                                                           PTZCommand::make(102, 1000, -1000)}));
    // One manual move for the press and one for each of the two moves that changed the position.
    // The repeated last point adds none.
    EXPECT_EQ(std::count(listener.calls.begin(), listener.calls.end(), Call{'m'}), 3);

    listener.calls.clear();
    pad->release();
    EXPECT_EQ(listener.records(), (std::vector<PTZCommand>{PTZCommand::make(102, 0, 0)}));
    EXPECT_TRUE(pad->animating);

    listener.calls.clear();
    bar->pressAt({165, 15});
    bar->moveTo({90, 15});
    bar->moveTo({91, 15});
    bar->release();
    // The bar is 180 x 30, so its knob travels (180 - 30) / 2 = 75 pixels to each side of 90. A
    // press at 165 gives 75 / 75 = 1000, and one pixel off the centre gives 1 / 75, sent as 13.
    // Unlike the pad, the bar stops by sending zoom speed zero.
    EXPECT_EQ(listener.records(), (std::vector<PTZCommand>{PTZCommand::make(103, 1000, 0), PTZCommand::make(103, 0, 0),
                                                           PTZCommand::make(103, 13, 0), PTZCommand::make(103, 0, 0)}));

    // A horizontal drag sends a new pan speed at every pixel.
    WidgetHost host2(400, 300);
    ASSERT_TRUE(host2.Create());
    RecordingListener l2;
    auto pad2 = padIn(host2, l2);
    pad2->pressAt({100, 100});
    for (int x = 101; x <= 110; ++x)
        pad2->moveTo({x, 100});
    // Ten and not eleven: the press lands exactly on the centre, where the speed is already zero,
    // so only the ten moves report. Each pixel is 1 / 90 of full speed, about 11 command units.
    EXPECT_EQ(std::count_if(l2.calls.begin(), l2.calls.end(), [](const Call& c) { return c.kind == 'p'; }), 10);
}

// A release stops the camera whenever the knob was off the centre on either axis.
TEST_F(PtzWindow, PadReleaseStopsAfterAMoveOnEitherAxis)
{
    struct Case {
        const char* name;
        std::vector<QPoint> moves; // pad coordinates; the centre is at 100, 100
        bool stop;
    };
    // In the last case the move back to the centre has already brought the speed to zero, so the
    // release has nothing left to stop.
    const Case cases[] = {
        {"pan only", {{145, 100}}, true},
        {"tilt only", {{100, 40}}, true},
        {"both", {{150, 40}}, true},
        {"out and back to the centre", {{145, 100}, {100, 100}}, false},
    };
    for (const Case& c : cases) {
        WidgetHost host(400, 300);
        ASSERT_TRUE(host.Create());
        RecordingListener listener;
        auto pad = padIn(host, listener);
        pad->pressAt({100, 100});
        for (QPoint m : c.moves)
            pad->moveTo(m);
        // Drops what the press and the moves reported, so the comparison below sees only the calls
        // made by the release. The stop has to be the single call, not merely one among others.
        listener.calls.clear();
        pad->release();
        EXPECT_EQ(listener.calls == std::vector<Call>{{'s'}}, c.stop) << c.name;
    }
}

TEST_F(PtzWindow, KnobReturnsInFiftyMillisecondsIgnoringInput)
{
    platform::ManualClock clock;
    WidgetHost host(400, 300);
    ASSERT_TRUE(host.Create());
    RecordingListener listener;
    auto pad = padIn(host, listener);
    pad->pressAt({145, 100});
    pad->release();
    listener.calls.clear();
    // Moving the clock fires no timer, so each step of the return is driven by calling onTimer by
    // hand afterwards.
    clock.advanceMs(25);
    pad->pressAt({10, 10}); // ignored while sliding back
    pad->onTimer(CPTZAxisCtrl::kTimerReturn);
    EXPECT_TRUE(pad->animating);
    // The stored position stays at the released 0.5 during the slide. Only the return factor
    // shrinks, here to about half at 25 of 50 ms, and the position becomes zero when the slide
    // ends.
    EXPECT_FLOAT_EQ(pad->x, 0.5f);
    EXPECT_NEAR(pad->returnFactor(), 0.5f, 0.01f);
    clock.advanceMs(24);
    pad->onTimer(CPTZAxisCtrl::kTimerReturn);
    EXPECT_TRUE(pad->animating);
    clock.advanceMs(1);
    pad->onTimer(CPTZAxisCtrl::kTimerReturn);
    // The return runs up to but not including 50 ms: at 49 ms it is still sliding, at 50 ms it is
    // over and its timer is removed. No speed is reported on the way, as the stop was already sent
    // at the release.
    EXPECT_FALSE(pad->animating);
    EXPECT_EQ(pad->x, 0.0f);
    EXPECT_FALSE(pad->hasTimer(CPTZAxisCtrl::kTimerReturn));
    EXPECT_TRUE(listener.calls.empty());

    // Leaving a centred control starts the return but sends nothing.
    pad->moveTo({500, 500});
    EXPECT_TRUE(pad->animating);
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(PtzWindow, DisabledControlsAndEmptyRangesSendNothing)
{
    WidgetHost host(400, 300);
    ASSERT_TRUE(host.Create());
    RecordingListener listener;
    auto pad = host.place(std::make_shared<CPTZTwoAxisCtrl>(), 10, 10, 200, 200);
    // Width equals height, so the knob's travel of width minus height is zero. The control has to
    // skip the division and keep its value at zero.
    auto flat = host.place(std::make_shared<CPTZOneAxisCtrl>(), 10, 230, 30, 30); // no travel
    // The radius is (20 - 4) / 2 - 8 = 0, so no position can be turned into a speed, even for a
    // press in the corner.
    auto tiny = host.place(std::make_shared<CPTZTwoAxisCtrl>(), 220, 10, 20, 20); // no radius
    pad->listener = flat->listener = tiny->listener = &listener;
    pad->inputEnabled = false;
    pad->pressAt({145, 100});
    flat->pressAt({29, 15});
    tiny->pressAt({19, 19});
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(flat->value, 0.0f);
}

// ---- the window ---------------------------------------------------------------------------------

TEST_F(PtzWindow, DockingAndModes)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto tool = makeWindow(page);
    ASSERT_TRUE(tool->openChannel(1));
    // A refused channel leaves the open one in place: the window shown afterwards still lists the
    // three presets of channel 1. Channel 300 lies beyond the three published ones.
    EXPECT_FALSE(tool->openChannel(0)); // no PTZ
    EXPECT_FALSE(tool->openChannel(300));
    tool->showDocked(QRect(500, 60, 200, 600));
    EXPECT_TRUE(tool->isShown());
    EXPECT_TRUE(tool->pad->isVisible() && tool->zoomBar->isVisible() && tool->presetTable->isVisible());
    EXPECT_FALSE(tool->ptzModeButton->isVisible() || tool->presetsModeButton->isVisible());
    // Stacked with a margin of 10 at the sides: the pad ends at 220, the bar runs from 230 to 260,
    // and the table starts at 270 and takes the 310 pixels down to 580.
    EXPECT_EQ(tool->pad->geometry(), QRect(10, 40, 180, 180));
    EXPECT_EQ(tool->zoomBar->geometry(), QRect(10, 230, 180, 30));
    EXPECT_EQ(tool->presetTable->geometry(), QRect(10, 270, 180, 600 - 290));
    EXPECT_EQ(tool->presetTable->itemCount, 3);
    zyntest::renderToPng(tool.get(), "ptz-docked");

    tool->docked = false;
    tool->floatRect = UIRect::fromXYWH(page.windowRect().left + 40, page.windowRect().top + 60, 1, 1);
    tool->fitToOwner(page.width(), page.height());
    tool->onDockChanged(false);
    EXPECT_TRUE(tool->ptzModeButton->isVisible() && tool->presetsModeButton->isVisible());
    EXPECT_TRUE(tool->pad->isVisible());
    EXPECT_FALSE(tool->presetTable->isVisible());
    // Floating, the window shows either the controls or the presets, and these two buttons choose
    // which. The handler is called directly, so no mouse input is needed.
    tool->onWidgetClicked(tool->presetsModeButton.get());
    EXPECT_FALSE(tool->pad->isVisible() || tool->zoomBar->isVisible());
    EXPECT_TRUE(tool->presetTable->isVisible());
    EXPECT_EQ(tool->presetTable->geometry().topLeft(), QPoint(10, 40));
    EXPECT_TRUE(tool->presetsModeButton->selected);
    EXPECT_FALSE(tool->ptzModeButton->selected);
    zyntest::renderToPng(tool.get(), "ptz-floating-presets");

    // Docked, both parts are shown whatever the mode, but the chosen mode is remembered: undocking
    // again brings back the presets and not the pad.
    tool->onDockChanged(true);
    EXPECT_TRUE(tool->pad->isVisible() && tool->presetTable->isVisible());
    EXPECT_FALSE(tool->presetsModeButton->isVisible());
    tool->onDockChanged(false);
    EXPECT_FALSE(tool->pad->isVisible());
    EXPECT_TRUE(tool->presetTable->isVisible());

    tool->onWidgetClicked(tool->closeButton.get());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(tool->isShown());
}

TEST_F(PtzWindow, JoystickDeadZoneFirstPollAndButtons)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto tool = makeWindow(page);
    joystick->state.x = 60000; // held off-centre before the window shows
    tool->openChannel(1);
    tool->showDocked(QRect());
    ASSERT_TRUE(tool->joystickPresent);
    // The centre is the middle of the reported range, 65535 / 2 = 32767, and not where the stick
    // happens to be. Taking the current 60000 as centre would make a stick held at opening read as
    // neutral.
    EXPECT_EQ(tool->joystickCentreX, 32767u);
    EXPECT_TRUE(tool->hasTimer(CPTZToolDlg::kTimerJoystick));
    // The first poll only takes note of the stick's position. A stick already held aside when the
    // window appears must not move the camera.
    tool->onTimer(CPTZToolDlg::kTimerJoystick);
    EXPECT_TRUE(tool->calls.empty());

    struct Step {
        std::uint32_t x, y, buttons;
        std::vector<Call> expected;
    };
    // Each step depends on the one before it, since only a change is reported. The dead zone is a
    // tenth of the half range: 3276 off the centre counts as zero and 3277 passes as it is, 3277 /
    // 32767. Holding a button adds nothing, letting go sends zoom zero, and both buttons together
    // cancel out. That zero is sent although the zoom was already zero, so the button state is
    // what is compared.
    const Step steps[] = {
        {32767 + 3276, 32767, 0, {{'p', 0.0f, -0.0f}}},
        {32767 + 3277, 32767, 0, {{'p', 3277.0f / 32767.0f, -0.0f}}},
        {32767 + 3277, 0, 0, {{'p', 3277.0f / 32767.0f, 1.0f}}},
        {32767 + 3277, 0, 1, {{'z', 1.0f}}},
        {32767 + 3277, 0, 1, {}},
        {32767 + 3277, 0, 0, {{'z', 0.0f}}},
        {32767 + 3277, 0, 3, {{'z', 0.0f}}},
        {32767 + 3277, 0, 2, {{'z', -1.0f}}},
    };
    // The recorded calls are cleared before every poll, so each step is checked by itself while
    // the window keeps its memory of the previous stick state.
    for (const Step& s : steps) {
        tool->calls.clear();
        joystick->state = {s.x, s.y, 32767, s.buttons};
        tool->onTimer(CPTZToolDlg::kTimerJoystick);
        ASSERT_EQ(tool->calls.size(), s.expected.size()) << s.x << " " << s.buttons;
        for (std::size_t i = 0; i < s.expected.size(); ++i) {
            EXPECT_EQ(tool->calls[i].kind, s.expected[i].kind);
            EXPECT_NEAR(tool->calls[i].a, s.expected[i].a, 1e-4);
            EXPECT_NEAR(tool->calls[i].b, s.expected[i].b, 1e-4);
        }
    }
    // The conversion scales to thousandths and turns the tilt round: 3277 / 32767 is sent as 100,
    // and a tilt of 1.0 as -1000.
    EXPECT_EQ(PTZSession::panTiltCommand(tool->calls.empty() ? 0 : 3277.0f / 32767.0f, 1.0f),
              PTZCommand::make(102, 100, -1000));
    // While the tour editor runs the stick is not read.
    tool->onTourEditorOpening();
    tool->calls.clear();
    // A full deflection that would certainly be reported if the stick were read.
    joystick->state.x = 0;
    tool->onTimer(CPTZToolDlg::kTimerJoystick);
    EXPECT_TRUE(tool->calls.empty());
    tool->onTourEditorClosed();

    tool->hide();
    EXPECT_FALSE(tool->hasTimer(CPTZToolDlg::kTimerJoystick));
    // An empty axis range is no joystick.
    joystick->range = {0, 0, 0, 65535};
    // The stick is queried again at each showing, so the changed range takes effect here. The fake
    // still reports success, so it is the zero-width x range alone that rules it out.
    tool->showDocked(QRect());
    EXPECT_FALSE(tool->joystickPresent);
    EXPECT_FALSE(tool->hasTimer(CPTZToolDlg::kTimerJoystick));
}

TEST_F(PtzWindow, NoticesReachTheManagerAndWaitForTheTourEditor)
{
    SamplePage page;
    auto tool = openDocked(page);

    // The notice carries the preset number, and -1 means that the camera stands on none.
    tool->onPtzResult(PTZ_NOTICE_CURRENT_PRESET, 2);
    EXPECT_EQ(manager->current, 2);
    tool->onPtzResult(PTZ_NOTICE_CURRENT_PRESET, -1);
    EXPECT_EQ(manager->current, -1);

    // A text arriving while the tour editor holds the presets waits for it to close.
    tool->onTourEditorOpening();
    session.postNotice(PTZ_NOTICE_PRESET_TEXT, 208, L"P4:Door\nP9:Roof");
    session.postNotice(PTZ_NOTICE_PRESET_LIST, 201, L"5\tHome");
    // Notices are queued, so the event loop has to run before their effect, or here its absence,
    // can be checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->presetCount(), 3);
    tool->onTourEditorClosed();
    // Of the two texts held back, the later one decides: the presets become 5 Home alone. The tour
    // keeps its two steps, as a preset list does not replace it.
    EXPECT_EQ(manager->presets(), (std::vector<PTZPreset>{{5, L"Home"}}));
    EXPECT_EQ(manager->tour()->steps.size(), 2u);

    // A confirmation applies only the change of the command it confirms.
    tool->presetTable->pending = {CPTZPresetTable::Change::Add, 202, -1, 8, L"Eight"};
    // The pending change belongs to command 202, so a confirmation of 205 must leave it waiting
    // and the single preset untouched.
    session.postNotice(PTZ_NOTICE_DONE, 205, L"");
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->presetCount(), 1);
    session.postNotice(PTZ_NOTICE_DONE, 202, L"");
    ASSERT_TRUE(zyntest::pumpUntil([&] { return manager->presetCount() == 2; }));
    EXPECT_EQ(manager->presets()[1], (PTZPreset{8, L"Eight"}));
    EXPECT_EQ(tool->presetTable->pending.change, CPTZPresetTable::Change::None);
}

TEST_F(PtzWindow, RefusalMidEditCancelsTheDialogHidesThenTells)
{
    SamplePage page;
    auto tool = openDocked(page);
    std::vector<std::string> order;
    bool cancelled = false;
    // Takes the place of the modal edit dialog. It registers the callback through which the window
    // can cancel it, then runs the event loop as a dialog would, so the refusal arrives while
    // editPreset is still on the stack. The 5000 limit ends the wait if no cancel comes.
    tool->presetTable->editRunner = [&](CPTZPresetTable& table, int&, std::wstring&, QPoint) {
        table.cancelRunningEdit = [&] {
            cancelled = true;
            order.push_back("cancel");
        };
        session.postNotice(PTZ_NOTICE_REFUSED, 0, L"held by guard");
        zyntest::pumpUntil([&] { return cancelled; }, 5000);
        return !cancelled;
    };
    boxes->onShow = [&] { order.push_back(tool->isShown() ? "box while shown" : "box after hide"); };
    tool->presetTable->editMode = true;
    tool->presetTable->editPreset(0);
    // The order matters: the edit is ended first, then the window is hidden, and only then does
    // the box appear. A box shown earlier would open over a window and dialog that are about to
    // go.
    EXPECT_EQ(order, (std::vector<std::string>{"cancel", "box after hide"}));
    EXPECT_EQ(boxes->texts, (std::vector<std::wstring>{L"held by guard"}));
    EXPECT_FALSE(tool->presetTable->editMode);
    EXPECT_EQ(closes, 1);
}

// The panel's "Edit tour" runs the editor centred on the page, not on the narrow tool window.
TEST_F(PtzWindow, TourEditorOpensCentredOnThePage)
{
    SamplePage page;
    auto tool = openDocked(page);
    page.show();
    CPTZPresetTable& table = *tool->presetTable;
    table.editMode = true;
    QWidget* parent = nullptr;
    QRect placed;
    // Serves as context for the two timers below. When it is destroyed at the end of the test, a
    // timer that has not fired is dropped, so the late one cannot run with references to dead
    // locals.
    QObject steps;
    // Runs from a timer inside the editor's own event loop, since the click below does not return
    // until the editor closes. Parent and position are copied before OnOK, while the editor is
    // still there to ask.
    auto closeEditors = [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* editor = dynamic_cast<PTZPresetTourEditDlg*>(w); editor && editor->isVisible()) {
                parent = editor->parentWidget();
                placed = editor->geometry();
                editor->OnOK();
            }
    };
    QTimer::singleShot(200, &steps, closeEditors);
    QTimer::singleShot(5000, &steps, closeEditors); // a late window must not hang the test
    UIWidgetTableButton::Item tourButton;
    tourButton.key = "P_TOUR";
    table.onPanelButtonClicked(tourButton);
    EXPECT_EQ(parent, page.window());
    const QPoint pageCentre = page.mapToGlobal(page.rect().center());
    EXPECT_NEAR(placed.center().x(), pageCentre.x(), 2);
    EXPECT_NEAR(placed.center().y(), pageCentre.y(), 2);
}

TEST_F(PtzWindow, PresetTableProposalsAndRows)
{
    SamplePage page;
    auto tool = openDocked(page);
    CPTZPresetTable& table = *tool->presetTable;
    // The proposal is the highest number plus one, 7 + 1 = 8, and not the first gap at 3. With no
    // presets left it is 1.
    EXPECT_EQ(table.proposedNumber(), 8);
    table.onTopButtonClicked({});
    EXPECT_TRUE(table.editMode);
    EXPECT_TRUE(tool->presetsTouched());
    // Edit mode adds the "+" row below the three presets. The same button leaves the mode again
    // and takes the row away.
    EXPECT_EQ(table.itemCount, 4);
    EXPECT_TRUE(table.panel.visible);
    zyntest::renderToPng(tool.get(), "ptz-table-edit");
    table.onTopButtonClicked({});
    EXPECT_EQ(table.itemCount, 3);
    EXPECT_EQ(table.panel.message, L"Tour: 2 (30s)");
    manager->current = 1;
    table.reloadRows();
    zyntest::renderToPng(tool.get(), "ptz-table-normal");

    // Edit dialog proposals: a "+" row after 1, 2, 7 offers 8 and "Preset Title". The table,
    // which holds the mouse while the pointer is over it, lets go so the dialog gets the input.
    int seenNumber = 0;
    std::wstring seenTitle;
    // Starts as the table and not as null, so a null afterwards can only come from the runner
    // having looked at the capture.
    QWidget* heldDuringEdit = &table;
    table.editRunner = [&](CPTZPresetTable&, int& number, std::wstring& title, QPoint) {
        seenNumber = number;
        seenTitle = title;
        heldDuringEdit = platform::captureWindow();
        // The runner answers as cancelled, so the proposals can be looked at row after row without
        // changing the presets.
        return false;
    };
    table.editMode = true;
    table.setCapture();
    table.editPreset(3);
    EXPECT_EQ(heldDuringEdit, nullptr);
    EXPECT_EQ(seenNumber, 8);
    EXPECT_EQ(seenTitle, L"Preset Title");
    table.editPreset(1);
    EXPECT_EQ(seenNumber, 2);
    EXPECT_EQ(seenTitle, L"Yard");
    // A number the table would not offer: if it is still there afterwards, the runner was not
    // called.
    seenNumber = -5;
    table.editPreset(5); // beyond the "+" row
    EXPECT_EQ(seenNumber, -5);

    manager->clearPresets();
    EXPECT_EQ(table.proposedNumber(), 1);
}

// Deleting or renumbering a preset that a tour step uses is refused with a message; the others
// are not.
TEST_F(PtzWindow, TourUseIsCheckedWithThePresetsOwnNumber)
{
    SamplePage page;
    auto tool = openDocked(page);
    CPTZPresetTable& table = *tool->presetTable;
    struct Case {
        const char* name;
        int row, number; // -1: delete
        bool refused;
    };
    // Rows 0, 1 and 2 hold presets 1, 2 and 7, and the tour uses 1 and 2. Row 1 is preset 2, so a
    // check by row index would look up the wrong preset. Keeping the number while editing the
    // title is allowed even for a preset in the tour, since its steps still find it.
    const Case cases[] = {
        {"delete preset 1, in the tour", 0, -1, true},
        {"delete preset 7, not in the tour", 2, -1, false},
        {"renumber preset 2, in the tour", 1, 9, true},
        {"retitle preset 2", 1, 2, false},
        {"renumber preset 7", 2, 8, false},
    };
    table.editMode = true;
    for (const Case& c : cases) {
        // All cases share one table, so the message of an earlier refusal has to be cleared or it
        // would count for the next case.
        table.indicatorVisible = false;
        table.indicator.text.clear();
        table.editRunner = [&](CPTZPresetTable&, int& number, std::wstring&, QPoint) {
            number = c.number;
            return true;
        };
        table.editPreset(c.row);
        EXPECT_EQ(table.indicatorVisible, c.refused) << c.name;
        EXPECT_EQ(table.indicator.text, c.refused ? L"Delete tour first" : L"") << c.name;
    }
}

// A window opened before the connect's preset load has landed shows the presets once it lands.
TEST_F(PtzWindow, PresetsLoadedAfterOpeningReachTheTable)
{
    // Empties the list before the window opens. The channel can still be opened, because that
    // depends on the published setup and not on loaded presets.
    list->replace({});
    SamplePage page;
    auto tool = openDocked(page);
    CPTZPresetTable& table = *tool->presetTable;
    ASSERT_EQ(table.manager, nullptr);
    ASSERT_EQ(table.itemCount, 0);
    // The flags ask for channel 1 only, and the loader gives no text for the others. The result is
    // not applied at once, so the test runs the event loop until the list counts one applied load.
    list->loadAll({false, true, false}, [](int channel) -> std::optional<std::wstring> {
        if (channel != 1)
            return std::nullopt;
        return L"P3:Dock\nP4:Gate\nP9:Roof\n";
    });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return list->loadsApplied() == 1; }));
    EXPECT_EQ(table.manager, list->managerFor(1));
    EXPECT_EQ(table.itemCount, 3);
    ASSERT_NE(table.manager, nullptr);
    EXPECT_EQ(table.manager->presets()[2], (PTZPreset{9, L"Roof"}));

    // A window on a channel without presets stays empty; one that has a manager keeps it.
    const auto kept = table.manager;
    // The list now holds a different manager for channel 1, but the table already has one and must
    // not be switched to it.
    list->replace({nullptr, std::make_shared<PTZPresetMngr>(), nullptr});
    EXPECT_EQ(table.manager, kept);
}

} // namespace

namespace {

// The docked window at both scales with the pad and the bar dragged half way: the knobs are
// drawn where the positions put them.
TEST_F(PtzWindow, KnobsMidDragAtBothScales)
{
    // The theme is loaded before the page and window are built, so that they are laid out at the
    // scale being tested.
    for (const float scale : {1.0f, 1.5f}) {
        loadShippedTheme(scale);
        SamplePage page;
        auto tool = openDocked(page);
        const float s = RES->scale();
        CPTZTwoAxisCtrl& pad = *tool->pad;
        const int w = pad.width(), h = pad.height();
        ASSERT_EQ(w, int(180 * s));
        // The same radius as for input: at scale 1.0 the pad is 180 wide, so (180 - 4) / 2 - 8 =
        // 80, and the press 40 pixels right of the centre gives 0.5. Rounding up keeps it from
        // falling short of half.
        const float r = float(std::min(w, h) - 4) * 0.5f - 8.0f;
        pad.pressAt({w / 2 + int(std::ceil(r / 2)), h / 2});
        CPTZOneAxisCtrl& bar = *tool->zoomBar;
        // Half way to the left: (180 - 30) / 4 is 37 in whole pixels, of a travel of 75, so the
        // value is about -0.49. The right half of the bar stays free of the knob.
        bar.pressAt({bar.width() / 2 - (bar.width() - bar.height()) / 4, bar.height() / 2});
        const QString tag = scale == 1.0f ? "1.0" : "1.5";
        zyntest::renderToPng(tool.get(), "ptz-docked-mid-drag-" + tag);

        const QImage padPicture = zyntest::renderToPng(&pad, "ptz-pad-mid-drag-" + tag);
        // The drawn radius is larger than the input radius: at scale 1.0 it is (180 - 4) / 2 - 2 =
        // 86 against 80. The knob is therefore drawn 43 pixels from the centre for a press at 40,
        // and looking under the pointer would sample beside its middle.
        const float R = (float(std::min(w, h)) - s * 4) * 0.5f - s * 2;
        const QColor knob = padPicture.pixelColor(w / 2 + int(pad.x * R), h / 2);
        const QColor centre = padPicture.pixelColor(w / 2 - int(R / 2), h / 2);
        EXPECT_NEAR(knob.red(), 0x80, 12) << scale;
        EXPECT_NEAR(knob.green(), 0x80, 12) << scale;
        EXPECT_GT(std::abs(centre.red() - 0x80), 40) << scale; // the circle, not a knob
        const QImage barPicture = zyntest::renderToPng(&bar, "ptz-bar-mid-drag-" + tag);
        const float bw = float(bar.width()) - s * 4, bh = float(bar.height()) - s * 4;
        // The drawn knob follows the same rule inside a 2 pixel border: at scale 1.0 the inner
        // size is 176 x 26, so the knob lies about 37 pixels left of 88. The last check samples
        // the mirrored spot on the right, where only the track may show.
        const int knobX = int(bw / 2 + float(int((bw - bh) * bar.value * 0.5f)));
        EXPECT_NEAR(barPicture.pixelColor(knobX, bar.height() / 2).red(), 0x80, 12) << scale;
        EXPECT_GT(std::abs(barPicture.pixelColor(int(bw / 2 + (bw - bh) * 0.25f), bar.height() / 2).red() - 0x80), 20)
            << scale;
    }
}

} // namespace
