// The motion search dialog offscreen with synthetic input: states and their widgets, start and
// stop, the session table, range inputs and the range bar, region meters, results, the region
// list's edits, the filter popover, and pictures at UI scales 1.0 and 1.5.
#include "EventTestSupport.h"
#include "ui/TableTestSupport.h"
#include "ui/ToolkitTestSupport.h"

#include "app/shell/CAppContext.h"
#include "core/CFAppFolders.h"

#include "core/CFMessageBox.h"
#include "core/CFSharedThread.h"
#include "events/MTEventSearchDlg.h"
#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchFilterDlg.h"
#include "events/MTEventSearchSessionStore.h"
#include "platform/Profile.h"
#include "playback/PlaybackModule.h"
#include "playback/PlayVideoCalendarDataProvider.h"
#include "playback/CExportImageCtrl.h"
#include "shapes/UIShapeDrawer.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "support/TeardownGate.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QColor>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>

namespace
{

constexpr std::int64_t kDay = 1700006400; // a UTC midnight

using Boxes = eventtest::MessageBoxes;

class Engine : public MTEventSearchEngineMotionDetection
{
};

// Compares red, green and blue separately and ignores alpha. With the default tolerance, a pixel
// passes for qRgb(0, 128, 0) when its green is 88 to 168 and its red and blue are at most 40.
bool near(QRgb a, QRgb b, int tolerance = 40)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Gives each test a store with one prepared session, an engine, a private worker and recorded
// message boxes. A test may change the session first and then calls open(), since the dialog reads
// the session and its regions when it is created.
class SearchDialogTest : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        zyntest::ToolkitTest::SetUp();
        eventtest::useUtcServerZone();
        eventtest::publishSetup(3);
        // The sink takes the place of real message boxes: it records the texts and returns the
        // answer a test has set, so no test blocks on a question.
        boxes = std::make_shared<Boxes>();
        setMessageBoxSink(boxes);
        store.reloadSearchSessions();
        session = store.currentSession();
        session->channel = 1;
        // The range is 01:00 to 03:00 with the preview in its middle at 02:00. The expected times,
        // the bar positions and the span in open() are worked out from these three values.
        session->time0 = kDay + 3600;
        session->time1 = kDay + 3 * 3600;
        session->previewTime = kDay + 2 * 3600;
    }
    void TearDown() override
    {
        // The dialog goes first, while the message box sink and the toolkit it uses are still in
        // place.
        dialog.reset();
        setMessageBoxSink(nullptr);
        zyntest::ToolkitTest::TearDown();
    }
    // Adds a region to the current session and returns its shape, which the region shares. The
    // shape is complete before the store gets it; the title belongs to the region and is set
    // afterwards.
    std::shared_ptr<UIShapeDrawer> addRegion(const std::wstring& title, std::int32_t type, float x, float y, float w, float h)
    {
        auto shape = UIShapeDrawer::createOfType(type);
        shape->x = x, shape->y = y, shape->w = w, shape->h = h;
        if (type == UIShapeDrawer::kTypePoly) {
            auto& poly = static_cast<UIShapeDrawerPolygon&>(*shape);
            // The four corners replace the plain rectangle, and the bounds are then computed from
            // them. For x 0.3, y 0.6, w 0.4, h 0.3 they are (0.3, 0.9), (0.5, 0.6), (0.7, 0.81)
            // and (0.54, 0.9).
            poly.vertices = { { x, y + h }, { x + w / 2, y }, { x + w, y + h * 0.7f }, { x + w * 0.6f, y + h } };
            poly.fitBoundsToVertices();
        }
        store.findOrAddSearchRoi(shape, true)->title = title;
        return shape;
    }
    void addThreeRegions()
    {
        addRegion(L"Door", UIShapeDrawer::kTypeRect, 0.1f, 0.15f, 0.25f, 0.35f);
        addRegion(L"", UIShapeDrawer::kTypeOval, 0.5f, 0.2f, 0.3f, 0.3f);
        addRegion(L"Yard", UIShapeDrawer::kTypePoly, 0.3f, 0.6f, 0.4f, 0.3f);
    }
    // Builds the dialog as the type asked for, so a test can open a derived one. A second call
    // while a dialog is open would build the new one before the old one is destroyed; tests that
    // open again reset the member first.
    template <class Dialog = MTEventSearchDlg>
    Dialog& open()
    {
        dialog = std::make_unique<Dialog>(nullptr, &store, &shared);
        // Set before Create(), because creating the dialog already starts a range bar build that
        // asks for spans. The channel is noted so tests can count the requests.
        dialog->spanSource = [this](std::int32_t channel, std::int64_t, std::int64_t, const MTSpanCallback& span) {
            spanChannels.push_back(channel);
            span(kDay + 3600 + 1800, kDay + 2 * 3600); // the range's second quarter
        };
        EXPECT_TRUE(dialog->Create());
        return static_cast<Dialog&>(*dialog);
    }

    std::shared_ptr<Boxes> boxes;
    Engine engine;
    // The store gets the engine through a function that points at the member above. The engine is
    // declared first and so outlives the store.
    MTEventSearchSessionStore store { [this] { return &engine; } };
    std::shared_ptr<MTEventSearchSession> session;
    CFSharedThread shared;
    std::vector<std::int32_t> spanChannels;
    // Declared last and so destroyed first: the dialog holds pointers to the store and the shared
    // thread.
    std::unique_ptr<MTEventSearchDlg> dialog;
};

// Counts the system timer messages the dialog receives.
class CountingDialog : public MTEventSearchDlg
{
public:
    using MTEventSearchDlg::MTEventSearchDlg;
    // Counts the message and then hands it to the base class, so the dialog behaves as it does
    // without the counter.
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override
    {
        systemTimers += id == platform::kMsgSystemTimer ? 1 : 0;
        return MTEventSearchDlg::onMessage(id, wparam, lparam);
    }
    int systemTimers = 0;
};

} // namespace

namespace
{

// Mean HSL lightness from 0 to 255. A null image gives 0, which also keeps the division from
// running with no pixels.
double meanLightness(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    return image.isNull() ? 0 : sum / (image.width() * image.height());
}

} // namespace

TEST_F(SearchDialogTest, StatesShowTheirButtonsAndLockTheInputs)
{
    struct Case {
        MTEventSearchDlg::State state;
        bool start, startEnabled, stop, play, playEnabled, pause, inputs;
    };
    // While previewing, the start button stays visible but disabled, and pause takes the place of
    // play. While searching, stop takes the place of start, and play stays visible but disabled.
    // The last column covers the inputs, which are usable in the idle state.
    const Case cases[] = {
        { MTEventSearchDlg::kIdle, true, true, false, true, true, false, true },
        { MTEventSearchDlg::kPreviewing, true, false, false, false, false, true, false },
        { MTEventSearchDlg::kSearching, false, false, true, true, false, false, false },
    };
    MTEventSearchDlg& d = open();
    // How bright the settings button looks while it can be used.
    d.setUiState(MTEventSearchDlg::kIdle);
    // The idle look is measured as the reference, so the check needs no fixed theme colour: a
    // locked button must fall below 80 % of this value.
    const double usable = meanLightness(d.settingsButton->grab().toImage());
    for (const Case& c : cases) {
        d.setUiState(c.state);
        // A locked button looks faded, not lit up as the current choice of a group.
        const double face = meanLightness(d.settingsButton->grab().toImage());
        if (c.inputs)
            EXPECT_NEAR(face, usable, 1.0) << c.state;
        else
            EXPECT_LT(face, usable * 0.8) << c.state;
        EXPECT_EQ(d.startButton->isVisible(), c.start) << c.state;
        EXPECT_EQ(!d.startButton->isDisabled(), c.startEnabled) << c.state;
        EXPECT_EQ(d.stopButton->isVisible(), c.stop) << c.state;
        EXPECT_EQ(d.playButton->isVisible(), c.play) << c.state;
        EXPECT_EQ(!d.playButton->isDisabled(), c.playEnabled) << c.state;
        EXPECT_EQ(d.pauseButton->isVisible(), c.pause) << c.state;
        // The list type is spelled out because the members point to different widget classes, from
        // which no common type could be deduced.
        for (UIWidget* w : std::initializer_list<UIWidget*> { d.startDate.get(), d.endTime.get(), d.channelList.get(),
                 d.toolBar.get(), d.firstButton.get(), d.previewTime.get(), d.settingsButton.get() })
            EXPECT_EQ(!w->isDisabled(), c.inputs) << c.state;
        EXPECT_EQ(d.sessionTable->inputEnabled, c.inputs);
        EXPECT_EQ(d.roiList->inputEnabled, c.inputs);
        EXPECT_EQ(d.preview->editingEnabled, c.inputs);
    }
}

TEST_F(SearchDialogTest, OpensWithTheToolTheRegionsAskFor)
{
    MTEventSearchDlg& d = open();
    EXPECT_EQ(d.uiState(), MTEventSearchDlg::kIdle);
    EXPECT_EQ(d.preview->currentTool, MTEventSearchDlg::kToolRect); // no region yet
    dialog.reset();
    addRegion(L"Door", UIShapeDrawer::kTypeRect, 0.1f, 0.1f, 0.2f, 0.2f);
    MTEventSearchDlg& again = open();
    EXPECT_EQ(again.preview->currentTool, MTEventSearchDlg::kToolSelect);
    // The regions come onto the canvas once it has no frame fetch going.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return again.preview->shapes.size() == 1u; }));
}

TEST_F(SearchDialogTest, RefusedStartKeepsIdleAndStopAsksFirst)
{
    CountingDialog& d = open<CountingDialog>();
    d.onWidgetClicked(d.startButton.get()); // no region
    // The start with no region leaves one message and no change of state. The play press that
    // follows must leave the dialog idle as well.
    EXPECT_EQ(boxes->texts, std::vector<std::wstring>({ L"No ROIs" }));
    EXPECT_EQ(d.uiState(), MTEventSearchDlg::kIdle);
    d.onWidgetClicked(d.playButton.get());
    EXPECT_EQ(d.uiState(), MTEventSearchDlg::kIdle);

    // The searching state is set by hand, with no run started in the engine. Dialog and result
    // list hold the state separately, so both are set, and both are checked after the cancelled
    // and the confirmed stop.
    d.setUiState(MTEventSearchDlg::kSearching);
    d.resultList->setSearching(true);
    boxes->texts.clear();
    boxes->answer = kMessageBoxIdCancel;
    d.onWidgetClicked(d.stopButton.get());
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_EQ(d.uiState(), MTEventSearchDlg::kSearching);
    EXPECT_TRUE(d.resultList->searching());
    boxes->answer = kMessageBoxIdOk;
    d.onWidgetClicked(d.stopButton.get());
    EXPECT_EQ(d.uiState(), MTEventSearchDlg::kIdle);
    EXPECT_FALSE(d.resultList->searching());
    // Each press posted the system timer message to the dialog first.
    EXPECT_TRUE(zyntest::pumpUntil([&] { return d.systemTimers == 2; })) << d.systemTimers;

    // A run that ended by itself returns the dialog to idle on the next tick, and the canvas
    // fetches the preview time again over the engine's last picture (no server here: the fetch
    // ends in the empty picture).
    // The opening's fetches run on the process's shared worker, one after another: wait them out.
    std::atomic<bool> fetched { false };
    // This is the process-wide worker, not the fixture's own thread. A job posted now runs after
    // the fetches already queued, so its flag shows that they are through.
    CFSharedThread::instance().postJob([&] { fetched = true; });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return fetched.load() && !d.preview->isBusy(); }));
    d.setUiState(MTEventSearchDlg::kPreviewing);
    std::vector<std::uint8_t> frame(64 * 48 * 4, 120);
    d.preview->setImage(frame.data(), 64, 48);
    ASSERT_EQ(d.preview->view().minimumShownSize, QSize(64, 48));
    // The stream time is 30 s past the preview time. The check after the tick therefore shows that
    // the time field went back to the session's preview time and did not keep the stream's.
    d.streamTime = kDay + 2 * 3600 + 30;
    d.onTimer(MTEventSearchDlg::kTimerFollow);
    EXPECT_EQ(d.uiState(), MTEventSearchDlg::kIdle);
    EXPECT_EQ(d.previewTime->time(), session->previewTime);
    EXPECT_TRUE(zyntest::pumpUntil([&] { return d.preview->view().minimumShownSize == QSize(0, 0); }));

    // Closing: none of the three pictures takes another request.
    d.onWidgetClicked(d.closeButton.get());
    session->previewTime += 60;
    d.refreshPictures();
    // With the last request forgotten, a refusal below cannot come from asking for the same frame
    // twice; it must come from the closing.
    d.preview->forgetLastRequest();
    for (CExportImageCtrl* picture : { d.startThumb.get(), d.endThumb.get(), d.preview.get() })
        EXPECT_FALSE(picture->showFrameAt(-1, -1, 1, kDay + 7200 + 5, 0));
}

// The three splitters: the left column grows to the right, the right column grows to the left,
// the session table grows downwards, each at most 100 pixels either way; the profile keeps them.
TEST_F(SearchDialogTest, SplittersMoveTheColumnsAndTheSessionTable)
{
    struct Case {
        const wchar_t* name;
        QPoint drag;
        int left, right, table; // expected change of the left and right columns' widths, the table's height
    };
    // Drags beyond 100 pixels test the limit: -150 on the left handle narrows the column by 100.
    // On the right handle the sign turns round: 30 to the right narrows the column by 30, and -130
    // widens it by 100.
    const Case cases[] = {
        { L"EventSearchDlgHandleLeft", { 40, 0 }, 40, 0, 0 },
        { L"EventSearchDlgHandleLeft", { -150, 0 }, -100, 0, 0 },
        { L"EventSearchDlgHandleRight", { 30, 0 }, 0, -30, 0 },
        { L"EventSearchDlgHandleRight", { -130, 0 }, 0, 100, 0 },
        { L"EventSearchDlgHandleLeftVertical", { 0, -60 }, 0, 0, -60 },
        { L"EventSearchDlgHandleLeftVertical", { 0, 300 }, 0, 0, 100 },
    };
    for (const Case& c : cases) {
        MTEventSearchDlg& d = open();
        d.resize(d.dialogWidth, d.dialogHeight);
        d.updateLayout();
        // The geometry before the drag is the base for the checks below, so the test holds no
        // absolute positions. The resize and layout must come first, or the rectangles would not
        // be those of the shown dialog.
        const QRect table = d.sessionTable->geometry(), regions = d.roiList->geometry();
        const QRect results = d.resultList->geometry(), canvas = d.preview->geometry();
        // The names are compared as std::wstring, because comparing the two literals directly
        // would compare their addresses.
        UIDialogLayoutAdjustHandle* handle = c.name == std::wstring(L"EventSearchDlgHandleLeft") ? d.leftHandle
            : c.name == std::wstring(L"EventSearchDlgHandleRight")                                ? d.rightHandle
                                                                                                  : d.tableHandle;
        ASSERT_NE(handle, nullptr);
        const QPoint from((handle->rect.left + handle->rect.right) / 2, (handle->rect.top + handle->rect.bottom) / 2);
        // In the gap beside its column or below the table.
        if (handle == d.leftHandle)
            EXPECT_TRUE(from.x() > regions.right() && from.x() < canvas.left()) << from.x();
        else if (handle == d.rightHandle)
            EXPECT_TRUE(from.x() > canvas.right() && from.x() < results.left()) << from.x();
        else
            EXPECT_TRUE(from.y() > table.bottom() && from.y() < regions.top()) << from.y();
        zyntest::mouseMove(&d, from);
        zyntest::mousePress(&d, from);
        // The drag goes through a halfway point, so the handle gets more than one move. Sizes must
        // follow the distance from the press: 20 and then 40 ends at 40, not at 60.
        zyntest::mouseMove(&d, from + c.drag / 2);
        zyntest::mouseMove(&d, from + c.drag);
        zyntest::mouseRelease(&d, from + c.drag);
        EXPECT_EQ(d.sessionTable->width(), table.width() + c.left);
        EXPECT_EQ(d.roiList->width(), regions.width() + c.left);
        EXPECT_EQ(d.resultList->width(), results.width() + c.right);
        // The canvas takes up what the two columns gain or lose: 40 more on the left makes it 40
        // narrower, and 30 less on the right makes it 30 wider.
        EXPECT_EQ(d.preview->width(), canvas.width() - c.left - c.right);
        EXPECT_EQ(d.preview->geometry().left(), canvas.left() + c.left);
        EXPECT_EQ(d.sessionTable->height(), table.height() + c.table);
        EXPECT_EQ(d.roiList->geometry().top(), regions.top() + c.table);
        EXPECT_EQ(d.roiList->geometry().bottom(), regions.bottom());
        dialog.reset();
        const int stored = platform::Profile::readInt(L"LayoutAdjustHandle", c.name, 12345);
        // The profile holds the handle's own offset, limited to 100 either way. The right column's
        // change has the opposite sign, so it is subtracted: a drag of 30 gives right = -30 and a
        // stored 30. The default 12345 would show that nothing was written.
        EXPECT_EQ(stored, c.left + c.table - c.right) << std::wstring(c.name).size();
        // Back to 0, so the next case opens with the default layout and later tests don't inherit
        // the offset.
        platform::Profile::writeInt(L"LayoutAdjustHandle", c.name, 0);
    }
}

TEST_F(SearchDialogTest, SessionTableAddsSwitchesAndDeletesOnlyWhenConfirmed)
{
    MTEventSearchDlg& d = open();
    EXPECT_EQ(d.rowCount(d.sessionTable.get()), 2); // one session and the new-session row
    d.onRowClicked(d.sessionTable.get(), 1, -1);
    ASSERT_EQ(store.sessions().size(), 2u);
    EXPECT_EQ(store.currentIndex(), 1);
    EXPECT_EQ(d.channelList->selectedIndex(), -1); // a new session has no channel

    d.onRowClicked(d.sessionTable.get(), 0, -1);
    EXPECT_EQ(store.currentIndex(), 0);
    EXPECT_EQ(d.startTime->time(), kDay + 3600);

    boxes->answer = kMessageBoxIdCancel;
    // The last argument is the column: 0 asks for deletion, while -1 above chose the row. With the
    // answer Cancel both sessions must remain.
    d.onRowClicked(d.sessionTable.get(), 0, 0);
    EXPECT_EQ(store.sessions().size(), 2u);
    d.onRowClicked(d.sessionTable.get(), 0, 3); // elsewhere on the row: nothing asked
    // One text after two clicks: the click in column 0 asked, the click in column 3 did not.
    EXPECT_EQ(boxes->texts, std::vector<std::wstring>({ L"Really" }));
    boxes->answer = kMessageBoxIdOk;
    d.onRowClicked(d.sessionTable.get(), 0, 0);
    EXPECT_EQ(store.sessions().size(), 1u);

    // Channels count from 0 and labels from 1, so channel 2 reads "3) Cam3". The setup has three
    // cameras: -1 means that no channel is chosen, while 3 is a channel without a camera and gets
    // its own text.
    const std::pair<std::int32_t, const wchar_t*> labels[] = {
        { -1, L"Not defined" }, { 0, L"1) Cam1" }, { 2, L"3) Cam3" }, { 3, L"Not defined (camera)" } };
    for (const auto& [channel, text] : labels)
        EXPECT_EQ(MTEventSearchDlg::channelLabel(channel), text);
}

// The session row is a cached picture: an edit of the session through the dialog's inputs paints
// it again with the new channel and times.
TEST_F(SearchDialogTest, SessionRowShowsTheSessionAfterAnEdit)
{
    MTEventSearchDlg& d = open();
    UIWidgetQuickTable& table = *d.sessionTable;
    table.refreshRows();
    ASSERT_NE(table.cachedRow(0), nullptr);
    // Counts the pixels that differ beyond the tolerance of near(), within the area both images
    // share.
    const auto differing = [](const QImage& a, const QImage& b) {
        int count = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y)
            for (int x = 0; x < std::min(a.width(), b.width()); ++x)
                count += near(a.pixel(x, y), b.pixel(x, y)) ? 0 : 1;
        return count;
    };
    // Draws row 0 directly through drawRow, past the table's cache, into an image of the cached
    // row's size and format. This is the reference for what the row should show now.
    const auto paintedNow = [&] {
        UIWidgetTable::Row fresh;
        fresh.index = 0;
        fresh.bitmap = QImage(table.cachedRow(0)->bitmap.size(), table.cachedRow(0)->bitmap.format());
        d.drawRow(&table, fresh);
        return fresh.bitmap;
    };
    const std::function<void()> edits[] = {
        [&] { d.onItemSelected(d.channelList.get(), 2); },
        [&] { d.onDateSelected(d.endDate.get(), kDay + 86400); },
        [&] { d.onTimeChanged(d.startTime.get(), 0, 600, 2); },
    };
    for (std::size_t i = 0; i < std::size(edits); ++i) {
        // The copy keeps the old picture, as the cached row may be painted again or replaced by
        // the edit.
        const QImage before = table.cachedRow(0)->bitmap.copy();
        edits[i]();
        table.refreshRows();
        ASSERT_NE(table.cachedRow(0), nullptr);
        const QImage expected = paintedNow();
        // The first check makes sure that the edit changes the picture at all; without it, a stale
        // cached row could pass the second check. The second then compares the cached row with the
        // fresh drawing.
        EXPECT_GT(differing(before, expected), 10) << "edit " << i << " changes what the row shows";
        EXPECT_LT(differing(table.cachedRow(0)->bitmap, expected), 5) << "edit " << i;
    }
}

TEST_F(SearchDialogTest, RangeInputsKeepTheRangeInOrder)
{
    MTEventSearchDlg& d = open();
    // A start date after the end moves the end up to it, time of day kept.
    d.onDateSelected(d.startDate.get(), kDay + 2 * 86400 + 12 * 3600);
    // The picked value is noon two days later, but only its date counts. The start keeps its
    // 01:00, and the end and the preview, both now before it, move to the same second.
    EXPECT_EQ(session->time0, kDay + 2 * 86400 + 3600);
    EXPECT_EQ(session->time1, session->time0);
    EXPECT_EQ(session->previewTime, session->time0);
    EXPECT_TRUE(session->modified);

    // The range is set back by hand to 01:00 to 03:00, so the following steps start from known
    // values.
    session->time0 = kDay + 3600;
    session->time1 = kDay + 3 * 3600;
    // Only a committed step counts.
    d.onTimeChanged(d.endTime.get(), 0, 600, 1);
    EXPECT_EQ(session->time1, kDay + 3 * 3600);
    // The step of 600 s is added to the present end: 03:00 becomes 03:10. The last argument tells
    // a committed step (2) from one still under way (1).
    d.onTimeChanged(d.endTime.get(), 0, 600, 2);
    EXPECT_EQ(session->time1, kDay + 3 * 3600 + 600);
    // 01:00 plus a step of three hours gives 04:00, past the end at 03:10, so the end moves to
    // 04:00 as well.
    d.onTimeChanged(d.startTime.get(), 0, 3 * 3600, 2); // the start past the end takes the end along
    EXPECT_EQ(session->time0, kDay + 4 * 3600);
    EXPECT_EQ(session->time1, kDay + 4 * 3600);
    session->time0 = kDay + 3600;
    session->time1 = kDay + 3 * 3600 + 600;
    d.onTimeChanged(d.previewTime.get(), kDay, 0, 2); // before the range: clamped
    EXPECT_EQ(session->previewTime, kDay + 3600);
    EXPECT_EQ(d.previewTime->time(), kDay + 3600);

    d.onWidgetClicked(d.lastButton.get());
    EXPECT_EQ(session->previewTime, kDay + 3 * 3600 + 600);
    d.onWidgetClicked(d.firstButton.get());
    EXPECT_EQ(session->previewTime, kDay + 3600);

    d.onItemSelected(d.channelList.get(), 2);
    EXPECT_EQ(session->channel, 2);
    // The channel change also reaches the application's list of calendar channels, from which the
    // date pickers' calendars take the channel to mark.
    EXPECT_EQ(CAppContext::instance().calendarChannels, std::vector<int>({ 2 }));
}

// The date pickers' calendars mark the days the session's channel recorded (7) apart from days
// only other channels recorded (3), from the dialog's opening and after a channel change.
TEST_F(SearchDialogTest, DatePickersMarkTheDaysOfTheSessionsChannel)
{
    AppModules modules;
    installPlayback(modules);
    CAppContext::start(modules);
    // The destructor tears the context down on each way out, including an early return from a
    // failed ASSERT. Declared after the modules, it runs before they are destroyed.
    struct Teardown {
        ~Teardown() { CAppContext::teardown(); }
    } teardown;
    // Channel 0 recorded on day 3, channel 1 on days 5 and 6, channel 2 on day 9.
    const std::vector<std::uint32_t> masks = { 1u << 2, (1u << 4) | (1u << 5), 1u << 8 };
    // The reply holds 16 zero bytes, the channel count as four bytes and then four bytes per mask,
    // in the machine's byte order. The count must match the number of masks.
    std::vector<std::uint8_t> reply(16, 0);
    const std::int32_t count = 3;
    reply.insert(reply.end(), reinterpret_cast<const std::uint8_t*>(&count), reinterpret_cast<const std::uint8_t*>(&count) + 4);
    for (const std::uint32_t m : masks)
        reply.insert(reply.end(), reinterpret_cast<const std::uint8_t*>(&m), reinterpret_cast<const std::uint8_t*>(&m) + 4);
    std::vector<PlayVideoCalendarDataProvider*> providers;
    // Both of the context's calendar providers read the whole reply, so the reading position
    // starts at 0 again for each.
    for (int i = 0; i < 2; ++i) {
        auto* provider = dynamic_cast<PlayVideoCalendarDataProvider*>(CAppContext::instance().calendarProvider(i));
        ASSERT_NE(provider, nullptr);
        std::size_t at = 0;
        std::int64_t first = 0, last = 0;
        ASSERT_TRUE(provider->readReply(
            [&](void* d, std::size_t n) {
                // Refuses a read beyond the end of the reply. The position never passes the size,
                // so the unsigned subtraction cannot wrap.
                if (reply.size() - at < n)
                    return false;
                std::memcpy(d, reply.data() + at, n);
                at += n;
                return true;
            },
            first, last));
        providers.push_back(provider);
    }
    auto marksOf = [](PlayVideoCalendarDataProvider& provider) {
        UICalendarDayMarks marks {};
        provider.fillDayMarks(marks);
        // Marks are indexed by day - 1, so these are days 3, 5, 6 and 9, followed by day 1, on
        // which no channel recorded and which must stay 0.
        return std::vector<int>({ marks[2], marks[4], marks[5], marks[8], marks[0] });
    };
    MTEventSearchDlg& d = open(); // the session's channel is 1
    for (auto* provider : providers)
        EXPECT_EQ(marksOf(*provider), std::vector<int>({ 3, 7, 7, 3, 0 }));
    d.onItemSelected(d.channelList.get(), 2);
    // No new reply is read after the channel change: the providers must work out the marks again
    // from the masks they hold. Days 5 and 6 drop to 3 and day 9 rises to 7.
    for (auto* provider : providers)
        EXPECT_EQ(marksOf(*provider), std::vector<int>({ 3, 3, 3, 7, 0 }));
}

TEST_F(SearchDialogTest, RangeBarMapsTimesAndFollowsTheMouseOnlyWhenIdle)
{
    struct Case {
        std::int64_t time;
        float x;
    };
    // Range 1000 s over a bar of 104 px with a margin of 4: 10 s a pixel.
    const Case cases[] = { { 0, 4 }, { 500, 54 }, { 1000, 104 }, { -100, -6 } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MTEventSearchDlg::barX(c.time, 0, 1000, 104, 4), c.x) << c.time;
    EXPECT_EQ(MTEventSearchDlg::barTime(54, 0, 1000, 104, 4), 500);
    EXPECT_EQ(MTEventSearchDlg::barTime(55.5f, 0, 1000, 104, 4), 515); // truncated
    EXPECT_EQ(MTEventSearchDlg::barTime(500, 0, 1000, 104, 4), 1000);  // clamped
    // With an empty range barTime gives the start and barX, in the next check, gives the margin;
    // neither may divide by the zero length.
    EXPECT_EQ(MTEventSearchDlg::barTime(50, 0, 0, 104, 4), 0);         // empty range
    EXPECT_FLOAT_EQ(MTEventSearchDlg::barX(7, 5, 5, 104, 4), 4);

    MTEventSearchDlg& d = open();
    const float margin = MTEventSearchDlg::kBarMargin * RES->scale();
    const int middle = static_cast<int>(margin + (d.rangeBar->width() - 2 * margin) / 2);
    UIWidgetLabelTable::MouseStatus mouse;
    mouse.point = QPoint(middle, 5);
    mouse.leftDown = true;
    d.setUiState(MTEventSearchDlg::kSearching);
    d.rangeBar->onMouseMove(mouse);
    EXPECT_EQ(session->previewTime, kDay + 2 * 3600);
    d.setUiState(MTEventSearchDlg::kIdle);
    // The left margin is where the range begins, so the same mouse move, now allowed, puts the
    // preview at 01:00.
    mouse.point = QPoint(static_cast<int>(margin), 5);
    d.rangeBar->onMouseMove(mouse);
    EXPECT_EQ(session->previewTime, kDay + 3600);
    EXPECT_EQ(d.previewTime->time(), kDay + 3600);
}

TEST_F(SearchDialogTest, RangeBarShowsTheSpansAndAClosedDialogIsLeftAlone)
{
    MTEventSearchDlg& d = open();
    // The bar is built by a job on the worker thread. The test waits for the first build and then
    // pumps events before it grabs the widget.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.rangeBarBuilds.load() >= 1; }));
    zyntest::pumpEvents(50);
    EXPECT_EQ(spanChannels.front(), 1);
    const QImage bar = d.rangeBar->grab().toImage();
    const int y = bar.height() / 2;
    const float margin = MTEventSearchDlg::kBarMargin * RES->scale();
    const float inner = bar.width() - 2 * margin;
    // The span covers the range's second quarter; the third quarter has none.
    EXPECT_TRUE(near(bar.pixel(static_cast<int>(margin + inner * 0.375f), y), qRgb(0, 128, 0)));
    EXPECT_FALSE(near(bar.pixel(static_cast<int>(margin + inner * 0.625f), y), qRgb(0, 128, 0)));

    // A job still queued when the dialog goes does nothing.
    const int built = d.rangeBarBuilds.load();
    // This job blocks the worker until the promise is set, so the rebuild posted next stays in the
    // queue while the dialog is destroyed. The reset must return without waiting for that queued
    // job, since the gate opens only after it.
    std::promise<void> release;
    auto gate = release.get_future().share();
    shared.postJob([gate] { gate.wait(); });
    d.rebuildRangeBar();
    dialog.reset();
    release.set_value();
    // A marker job behind the others: once it has run, the rebuild's job has had its turn too.
    std::promise<void> done;
    shared.postJob([&] { done.set_value(); });
    done.get_future().wait();
    // A build asks for spans once, so an unchanged number of requests shows that the queued job
    // did not touch the span source of the closed dialog.
    EXPECT_EQ(spanChannels.size(), static_cast<std::size_t>(built));
}

// The dialog goes while its range-bar job runs on the worker, held in the span request: it waits
// for the job, which finishes its picture before anything of the dialog is freed.
TEST_F(SearchDialogTest, TheDialogGoesWhileItsRangeBarJobIsInFlight)
{
    zyntest::TeardownGate gate;
    // Built by hand and not through open(), because the span source with the gate must be in place
    // before Create() starts the job.
    dialog = std::make_unique<MTEventSearchDlg>(nullptr, &store, &shared);
    std::atomic<int> asked { 0 };
    dialog->spanSource = [&](std::int32_t, std::int64_t, std::int64_t, const MTSpanCallback& span) {
        ++asked;
        gate.pass();
        span(kDay + 3600 + 1800, kDay + 2 * 3600);
    };
    ASSERT_TRUE(dialog->Create());
    ASSERT_TRUE(gate.reached());
    // The job has reached the gate and is inside the span request, which uses locals of this test
    // and state of the dialog. The gate must have opened by the time the reset returns.
    dialog.reset();
    EXPECT_TRUE(gate.opened());
    std::promise<void> done;
    shared.postJob([&] { done.set_value(); });
    done.get_future().wait();
    // The marker job has run behind whatever was still queued, so a count of one shows that no
    // second request came after the dialog was gone.
    EXPECT_EQ(asked.load(), 1);
}

// A range over two midnights: a tick at each, in the outline's colour, from the top line to the
// bottom one; nothing between them.
TEST_F(SearchDialogTest, RangeBarTicksEveryMidnightInTheRange)
{
    // The range runs 36 hours, from 18:00 on the day before to 06:00 on the day after. The
    // midnights lie 6 and 30 hours in, at one sixth and five sixths of the bar.
    session->time0 = kDay - 6 * 3600;
    session->time1 = kDay + 30 * 3600;
    session->previewTime = kDay + 12 * 3600;
    MTEventSearchDlg& d = open();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.rangeBarBuilds.load() >= 1; }));
    zyntest::pumpEvents(50);
    const QImage bar = d.rangeBar->grab().toImage();
    const float margin = MTEventSearchDlg::kBarMargin * RES->scale();
    const int top = static_cast<int>(margin);
    const QRgb outline = bar.pixel(top, bar.height() / 2); // the left border
    // 30 % of the bar is about 04:48 on the first day, clear of both ticks and of the recorded
    // span from 01:30 to 02:00, so the pixel shows the plain background.
    const QRgb back = bar.pixel(static_cast<int>(bar.width() * 0.3f), bar.height() / 2);
    ASSERT_FALSE(near(outline, back));
    for (const std::int64_t midnight : { kDay, kDay + 86400 }) {
        // barX takes the position of the right end and not the full width, so the right margin
        // comes off first.
        const int x = static_cast<int>(
            MTEventSearchDlg::barX(midnight, session->time0, session->time1, bar.width() - margin, margin));
        for (const int y : { top + 2, bar.height() / 2, bar.height() - top - 3 })
            EXPECT_TRUE(near(bar.pixel(x, y), outline)) << midnight << " at y " << y;
        // Three pixels beside the tick the background must be back, which limits the width of the
        // tick.
        EXPECT_TRUE(near(bar.pixel(x + 3, bar.height() / 2), back)) << midnight;
    }
    // Noon of the first day: no tick.
    const int noon = static_cast<int>(
        MTEventSearchDlg::barX(kDay + 12 * 3600 + 1800, session->time0, session->time1, bar.width() - margin, margin));
    EXPECT_TRUE(near(bar.pixel(noon, bar.height() / 2), back));
}

TEST_F(SearchDialogTest, MeterFillsHalfAtTheThreshold)
{
    struct Case {
        std::int32_t count, threshold;
        float fill;
    };
    // The fill is width * count / (2 * threshold), held between 0 and the width: 50 of 100 gives
    // 15 of 60, and 400 of 100 stops at 60. With threshold 0 a single changed pixel fills the
    // meter and a count of 0 leaves it empty, without a division by zero.
    const Case cases[] = { { 0, 100, 0 }, { 50, 100, 15 }, { 100, 100, 30 }, { 400, 100, 60 }, { 1, 0, 60 },
        { 0, 0, 0 }, { -3, 10, 0 } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(MTEventSearchDlg::meterFill(c.count, c.threshold, 60), c.fill) << c.count << "/" << c.threshold;
}

TEST_F(SearchDialogTest, ChosenResultMovesThePreviewAndSelectsItsRegion)
{
    addThreeRegions();
    MTEventSearchDlg& d = open();
    // Region 2 with a start at 02:01:40, a duration of 20 s and its peak 5 s in. The preview goes
    // to the peak, start + 5, and not to the start.
    const MTEventSearchData result { 1, 2, kDay + 7200 + 100, 20, 5, 100, 300 };
    d.selectSearchResult(d.resultList.get(), &result);
    EXPECT_EQ(session->previewTime, kDay + 7200 + 105);
    EXPECT_EQ(d.previewTime->time(), kDay + 7200 + 105);
    EXPECT_EQ(d.roiList->selectedRow, 2);
    EXPECT_EQ(d.preview->selectedShape, session->regions[2]->shape);

    const MTEventSearchData late { 1, 9, kDay + 5 * 3600, 3, 0, 100, 100 }; // region since deleted
    // The selection is cleared first, so the row of -1 below shows that the result of region 9,
    // which does not exist, selected nothing.
    d.roiList->selectShape(nullptr);
    d.selectSearchResult(d.resultList.get(), &late);
    EXPECT_EQ(session->previewTime, kDay + 3 * 3600); // clamped into the range
    EXPECT_EQ(d.roiList->selectedRow, -1);

    // The second number comes from the engine's results and the first from the count passed in.
    // Without a filter the title shows one number; with the filter active it shows 1 of 2.
    engine.results().append(result);
    engine.results().append(late);
    d.updateResultCount(d.resultList.get(), 2);
    EXPECT_EQ(d.resultTitle, L"Search Result (2)");
    session->filterActive = true;
    d.updateResultCount(d.resultList.get(), 1);
    EXPECT_EQ(d.resultTitle, L"Search Result (1/2)");
}

TEST_F(SearchDialogTest, ShrinkSettingKeepsTheUsableRange)
{
    MTEventSearchDlg& d = open();
    // 7 and 0 are brought to the limits 1.0 and 0.1, while text that is no number gives 0.5.
    const std::pair<const wchar_t*, float> cases[] = { { L"0.25", 0.25f }, { L"7", 1.0f }, { L"0", 0.1f }, { L"abc", 0.5f } };
    for (const auto& [text, shrink] : cases) {
        std::wstring typed = text;
        // Stands in for the question to the user. The text is captured by value, so the function
        // stays valid after this turn of the loop.
        d.askShrink = [typed](MTEventSearchDlg&) { return std::optional<std::wstring>(typed); };
        // 0.75 is none of the expected results, so a case cannot pass with the value left as it
        // was.
        session->shrink = 0.75f;
        session->modified = false;
        d.onWidgetClicked(d.settingsButton.get());
        EXPECT_FLOAT_EQ(session->shrink, shrink) << std::string(typed.begin(), typed.end());
        EXPECT_TRUE(session->modified);
    }
    // An empty optional means cancelled, which differs from text that cannot be read: the session
    // stays unmodified.
    d.askShrink = [](MTEventSearchDlg&) { return std::optional<std::wstring>(); }; // cancelled
    session->modified = false;
    d.onWidgetClicked(d.settingsButton.get());
    EXPECT_FALSE(session->modified);
}

TEST_F(SearchDialogTest, ClosingSavesAndTakesTheMetersOff)
{
    addThreeRegions();
    MTEventSearchDlg& d = open();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.preview->shapes.size() == 3u; }));
    // The callbacks draw the meters for the open dialog. The shapes belong to the session and
    // outlive it, so a callback left behind would call into a destroyed dialog; the loop after the
    // reset checks that none remains.
    for (const auto& region : session->regions)
        EXPECT_TRUE(region->shape->hasDrawCallback());
    // Marked as modified by hand, so that closing has something to save.
    session->modified = true;
    d.onWidgetClicked(d.closeButton.get());
    dialog.reset();
    for (const auto& region : session->regions)
        EXPECT_FALSE(region->shape->hasDrawCallback());
    EXPECT_TRUE(std::filesystem::exists(nativePath(session->settingsFilePath())));
}

TEST_F(SearchDialogTest, RegionListEditsAndDeletes)
{
    addThreeRegions();
    MTEventSearchROIList list(&store);
    zyntest::WidgetHost host(220, 300);
    // The host wants a shared_ptr, but the list lives on the stack, hence the deleter that does
    // nothing. The host is declared after the list and so is destroyed before it.
    auto shown = host.place(std::shared_ptr<MTEventSearchROIList>(&list, [](auto*) {}), 0, 0, 200, 300);
    ASSERT_TRUE(host.Create());
    list.selectShape(session->regions[1]->shape);
    EXPECT_EQ(list.selectedRow, 1);

    struct Edit {
        const wchar_t* key;
        const wchar_t* text;
        bool finished;
        std::int32_t threshold, interval;
    };
    // The edits build on each other on region 1, so a row also shows that the other value stayed.
    // The 2 in the first row is the interval a new region starts with. Text that is no number
    // gives the threshold 0.
    const Edit edits[] = {
        { L"THRESHOLD", L"250", false, 250, 2 },
        { L"INTERVAL", L"0", false, 250, 0 }, // taken as typed while typing
        { L"INTERVAL", L"0", true, 250, 1 },  // at least one second once done
        { L"THRESHOLD", L"x", true, 0, 1 },
    };
    for (const Edit& e : edits) {
        if (e.finished)
            list.onEditFinished(nullptr, e.key, e.text);
        else
            list.onEditChanged(nullptr, e.key, e.text);
        EXPECT_EQ(session->regions[1]->threshold, e.threshold) << e.key;
        EXPECT_EQ(session->regions[1]->interval, e.interval) << e.key;
    }

    // Deleting the last row moves the selection up; cancelling changes nothing.
    struct Told : MTEventSearchROIListDelegate {
        std::vector<std::shared_ptr<UIShapeDrawer>> selected;
        void selectRoi(const std::shared_ptr<UIShapeDrawer>& s) override { selected.push_back(s); }
        void deleteRoi(const std::shared_ptr<UIShapeDrawer>& s) override { store->removeSearchRoi(s); }
        MTEventSearchSessionStore* store = nullptr;
    } told;
    told.store = &store;
    list.setDelegate(&told);
    list.selectShape(session->regions[2]->shape);
    const float s = RES->scale();
    // The trash symbol is found by position: 12 scaled pixels in from the right edge and 12 below
    // the middle of the cell. The point is relative to the clicked row, so row 2 needs no offset.
    const QPoint trash(list.width() - static_cast<int>(12 * s), list.cellHeight / 2 + static_cast<int>(12 * s));
    boxes->answer = kMessageBoxIdCancel;
    list.onItemClicked(2, trash);
    EXPECT_EQ(session->regionCount(), 3);
    boxes->answer = kMessageBoxIdOk;
    // Kept before the deletion, as it is the region that must be selected afterwards: row 2 goes
    // and the selection moves to row 1.
    const auto second = session->regions[1]->shape;
    list.onItemClicked(2, trash);
    EXPECT_EQ(session->regionCount(), 2);
    EXPECT_EQ(list.selectedRow, 1);
    EXPECT_EQ(told.selected.back(), second);
    EXPECT_EQ(boxes->texts.back(), L"Really Delete?");

    // A drag moves the region and the selection with it.
    list.moveItem(1, 0);
    // The region moved from row 1 to row 0 in the session itself, not just in the list, and the
    // selected row followed it.
    EXPECT_EQ(session->regions[0]->shape, second);
    EXPECT_EQ(list.selectedRow, 0);
}

TEST_F(SearchDialogTest, FilterPopoverSwitchesFollowTheRegionsAndOkSaves)
{
    addThreeRegions();
    MTEventSearchFilterDlg popover(nullptr, &store);
    ASSERT_TRUE(popover.Create());
    EXPECT_EQ(popover.rowCount(popover.roiTable.get()), 3);
    // Column 0 holds the tick. The first ticked region switches the region filter on, and taking
    // off the last one switches it off, so an active region filter has at least one region.
    popover.onRowClicked(popover.roiTable.get(), 1, 0);
    EXPECT_TRUE(session->useChosenRegions);
    EXPECT_TRUE(popover.roiCheck->ticked);
    popover.onRowClicked(popover.roiTable.get(), 1, 0); // the last checked one off
    EXPECT_FALSE(session->useChosenRegions);
    EXPECT_FALSE(popover.roiCheck->ticked);
    // Moving the slider sets the value and also switches its filter on, so the user need not tick
    // the box first.
    popover.onSliderChanged(popover.minDurationSlider.get(), 0, 7.0f);
    EXPECT_TRUE(session->useMinDuration);
    EXPECT_TRUE(popover.minDurationCheck->ticked);
    EXPECT_EQ(session->minDuration, 7);
    popover.onWidgetClicked(popover.okButton.get());
    EXPECT_TRUE(session->filterActive);
    EXPECT_TRUE(std::filesystem::exists(nativePath(session->settingsFilePath())));

    // Undone when the popover does not end with OK.
    store.backupSearchFilter();
    // Changed directly on the session, after the backup. The restore must bring back both the
    // number and its switch.
    session->minDuration = 15;
    session->useMinDuration = false;
    store.restoreSearchFilter();
    EXPECT_EQ(session->minDuration, 7);
    EXPECT_TRUE(session->useMinDuration);
}

// What the user changed reaches the session's file: each region tick, with the region filter
// already on, and the edits of a session left for a new one.
TEST_F(SearchDialogTest, RegionTicksAndEditsOfALeftSessionAreSaved)
{
    addThreeRegions();
    session->save();
    // Loads a separate session object from the file, so the checks see what was written and not
    // what is in memory.
    auto stored = [&] { return MTEventSearchSession::load(session->folder, session->name); };
    // A new popover for each run, closed with OK. Its ticks start from the session's state, so the
    // second run adds region 3 to region 1 and the third takes region 1 off.
    auto runPopover = [&](std::initializer_list<int> rows) {
        MTEventSearchFilterDlg popover(nullptr, &store);
        ASSERT_TRUE(popover.Create());
        for (int row : rows)
            popover.onRowClicked(popover.roiTable.get(), row, 0);
        popover.onWidgetClicked(popover.okButton.get());
    };
    runPopover({ 0 }); // the region filter goes on with region 1
    runPopover({ 2 }); // stays on: region 3 added
    auto file = stored();
    ASSERT_EQ(file->regionCount(), 3);
    EXPECT_TRUE(file->useChosenRegions);
    EXPECT_EQ(std::vector<bool>({ file->regionChecked(0), file->regionChecked(1), file->regionChecked(2) }),
        std::vector<bool>({ true, false, true }));
    runPopover({ 0 }); // still on with region 3: region 1 taken off
    file = stored();
    EXPECT_EQ(std::vector<bool>({ file->regionChecked(0), file->regionChecked(1), file->regionChecked(2) }),
        std::vector<bool>({ false, false, true }));

    MTEventSearchDlg& d = open();
    d.onItemSelected(d.channelList.get(), 2);
    d.onRowClicked(d.sessionTable.get(), 1, -1); // the "+" row
    ASSERT_EQ(store.sessions().size(), 2u);
    EXPECT_EQ(store.currentIndex(), 1);
    // The fixture's pointer still refers to the session that was left. Its file must hold channel
    // 2 although nothing but the click on the new-session row could have saved it.
    EXPECT_EQ(stored()->channel, 2);
}

class SearchDialogPictures : public SearchDialogTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(SearchDialogPictures, IdlePreviewingSearchingAndAResult)
{
    const float scale = GetParam();
    // The theme is loaded before the dialog is created, because widgets and pictures take their
    // sizes from its scale.
    loadShippedTheme(scale);
    addThreeRegions();
    engine.results().append({ 1, 0, kDay + 3600 + 600, 12, 3, 120, 480 });
    engine.results().append({ 1, 2, kDay + 3600 + 2400, 4, 1, 90, 150 });
    MTEventSearchDlg& d = open();
    d.resize(d.dialogWidth, d.dialogHeight);
    // A grey picture with a lighter block, as a decoded frame.
    std::vector<std::uint8_t> frame(640 * 360 * 4, 90);
    for (int y = 100; y < 200; ++y)
        for (int x = 100; x < 220; ++x)
            std::fill_n(&frame[(y * 640 + x) * 4], 3, 200);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.preview->shapes.size() == 3u && d.rangeBarBuilds.load() >= 1; }));
    d.preview->setImage(frame.data(), 640, 360);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.preview->hasPicture(); }));
    const QString suffix = QString::number(scale);
    zyntest::pumpEvents(100);
    const QImage idle = zyntest::renderToPng(&d, "search-dialog-idle-" + suffix);
    // The title bar and the body in their theme colours.
    EXPECT_TRUE(near(idle.pixel(10, static_cast<int>(10 * scale)), RES->color("SUBDLG_TITLE_BG"), 12));
    EXPECT_EQ(d.roiList->itemCount, 3);

    // Counts as a run would leave them, so that the region meters have something to show in the
    // previewing picture.
    session->regions[0]->count = 260;
    session->regions[1]->count = 40;
    d.setUiState(MTEventSearchDlg::kPreviewing);
    d.streamTime = kDay + 2 * 3600;
    d.preview->update();
    zyntest::pumpEvents(150);
    zyntest::renderToPng(&d, "search-dialog-previewing-" + suffix);

    d.setUiState(MTEventSearchDlg::kSearching);
    // 02:30 is three quarters of the way from 01:00 to 03:00, so the sample at a quarter of the
    // bar's width lies inside the part already searched.
    d.streamTime = kDay + 2 * 3600 + 1800;
    d.rangeBar->update();
    zyntest::pumpEvents(100);
    const QImage searching = zyntest::renderToPng(&d, "search-dialog-searching-" + suffix);
    // Progress: translucent orange over the bar up to the stream time.
    const QPoint bar = d.rangeBar->mapTo(&d, QPoint(d.rangeBar->width() / 4, d.rangeBar->height() / 2));
    const QRgb progress = searching.pixel(bar);
    EXPECT_GT(qRed(progress), qBlue(progress) + 40);

    d.setUiState(MTEventSearchDlg::kIdle);
    d.resultList->reload();
    // Row 0 is the result of region 2, which was appended second and starts later than that of
    // region 0.
    d.resultList->onItemClicked(0, {});
    zyntest::pumpEvents(100);
    zyntest::renderToPng(&d, "search-dialog-result-" + suffix);
    EXPECT_EQ(d.selectedResult->region, 2);

    MTEventSearchFilterDlg popover(nullptr, &store);
    popover.shapesLock = &d.preview->shapesLock; // as the dialog opens it
    ASSERT_TRUE(popover.Create());
    zyntest::pumpEvents(50);
    zyntest::renderToPng(&popover, "search-filter-popover-" + suffix);
    // The dialog goes before the theme returns to scale 1.0, as it was laid out for the other
    // scale. The theme is shared through RES, so the next tests need it back.
    dialog.reset();
    loadShippedTheme(1.0f);
}

INSTANTIATE_TEST_SUITE_P(Scales, SearchDialogPictures, ::testing::Values(1.0f, 1.5f));
