// The playback page offscreen with its real belt, display, lists, preview strip and bookmark list
// and no server: what the page's flows do to the layout, the belt, the clock, the export calls,
// the preview and the bookmarks.
#include "playback/CDlgMainPlayVideo.h"

#include "TimebeltTestSupport.h"
#include "app/ChannelListTestSupport.h"
#include "app/shell/CClientProfile.h"
#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "platform/Profile.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTCommandHeader.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "playback/MTTimebeltSlim.h"
#include "playback/PlaybackSearch.h"
#include "ui/UIToolDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetContainer.h"
#include "video/DisplayTestSupport.h"
#include "support/TeardownGate.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QRect>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

class Boxes : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        return kMessageBoxIdOk;
    }
    std::vector<std::wstring> texts;
};

// An event window without a table: the page docks, floats and loads for it.
class FakeEventTool : public UIToolDialog
{
public:
    using UIToolDialog::UIToolDialog;
    void onToolShown() override { }
    void onToolHidden() override { }
    void onDockChanged(bool) override { }
};

class FakeEventWindow : public PlayEventToolWindow
{
public:
    explicit FakeEventWindow(UIDialog* owner)
        : tool(owner)
    {
    }
    UIToolDialog* dialog() override { return &tool; }
    void setDelegate(MTEventToolDlgDelegate*) override { }
    void setTableDelegate(MTEventTableDelegate*) override { }
    void loadFilter(const std::wstring&) override { }
    void resetFilter() override { }
    void refilter() override { }
    void setEvents(CFData*, const std::optional<MTEventItem>&, bool) override { }
    void setListMode(int mode) override { modes.push_back(mode); }
    int listMode() const override { return modes.empty() ? 0 : modes.back(); }
    std::vector<int> modes;
    FakeEventTool tool;
};

class PlaybackPageTest : public zyntest::UserFolderTest
{
protected:
    void SetUp() override
    {
        zyntest::UserFolderTest::SetUp();
        belttest::useBerlinServerZone();
        boxes = std::make_shared<Boxes>();
        setMessageBoxSink(boxes);
        // The bookmark file goes to this test's own folder.
        profile = std::make_unique<CClientProfile>(
            L"/nonexistent/", (QString::fromLocal8Bit(qgetenv("ZYNCLIENT_HOME")) + "/").toStdWString());
        CClientProfile::setInstance(profile.get());
    }
    void TearDown() override
    {
        page.reset();
        setScreenInfoForTesting(nullptr);
        setMessageBoxSink(nullptr);
        CClientProfile::setInstance(nullptr);
        profile.reset();
        CSetupData::clearServerSetup();
        chlisttest::loadTheme(1.0f);
        zyntest::UserFolderTest::TearDown();
    }

    template <class Page = CDlgMainPlayVideo>
    void makePage(float scale = 1.0f, const std::string& fixture = "channels-gaps.ini", bool debugMode = false)
    {
        page.reset();
        chlisttest::loadTheme(scale);
        const std::string folder = fixture.rfind("playback/", 0) == 0 ? "/tests/fixtures/" : "/tests/fixtures/app/";
        const std::string path = chlisttest::sourceDir() + folder + fixture;
        auto setup = CSetupData::loadServerSetup(std::wstring(path.begin(), path.end()));
        setup->base.debugMode = debugMode;
        CSetupData::publish(setup);
        PlaybackExport calls;
        calls.imageFromTile = [this](QWidget*, CVideoDisplayCtrl*, int channel) { exportedChannels.push_back(channel); };
        page = std::make_unique<Page>(nullptr, calls,
            [](UIDialog* owner) -> std::unique_ptr<PlayEventToolWindow> { return std::make_unique<FakeEventWindow>(owner); });
        screen = { QSize(int(1200 * scale), int(860 * scale)), 96 };
        setScreenInfoForTesting(&screen);
        ASSERT_TRUE(page->Create());
        page->show();
        zyntest::pumpEvents(20);
        settleBelt();
        boxes->texts.clear(); // what the setup fixture had to say
    }

    void pick(const std::vector<int>& channels)
    {
        page->plainList->selectChannels(channels);
        page->selectionChanged(page->plainList.get());
        settleBelt();
    }
    // The belt's fetch ends by placing the cursor; tests place it after that.
    void settleBelt()
    {
        ASSERT_TRUE(zyntest::pumpUntil([&] {
            return !page->timebelt->loadingSpans() && page->timebelt->readyCount() >= page->timebelt->fetchCount();
        }));
    }
    // Polls, without running the page's messages, until the belt's fetch has ended.
    void waitUntilLoaded()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (page->timebelt->loadingSpans() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(page->timebelt->loadingSpans());
    }
    // The tile shows a decoded picture, as if a stream had delivered it.
    static void givePicture(VideoDisplayItem* tile)
    {
        ASSERT_NE(tile, nullptr);
        const videotest::Encoded encoded = displaytest::encodeChannel(3, 2, 320, 180, 10);
        ASSERT_FALSE(encoded.frames.empty());
        tile->announceFormat(encoded.codecId, 320, 180);
        for (const auto& packet : displaytest::packetsOf(encoded))
            tile->push(*packet, false);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return tile->hasPicture(); }));
    }
    void key(int code)
    {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        page->PreTranslateMessage(page.get(), &press);
    }
    // A click on the list's "+" where it is drawn.
    void pressPlus()
    {
        MTTimebeltBookmarkList& list = *page->bookmarkList;
        const UIWidgetTableButton::Item* plus = list.panel.findItem("P_NEW");
        ASSERT_NE(plus, nullptr);
        const QPoint p((plus->rect.left + plus->rect.right) / 2, (plus->rect.top + plus->rect.bottom) / 2);
        ASSERT_TRUE(list.rect().contains(p));
        zyntest::mouseMove(&list, p);
        zyntest::mouseClick(&list, p);
        QApplication::processEvents();
    }

    std::shared_ptr<Boxes> boxes;
    std::unique_ptr<CClientProfile> profile;
    ScreenInfo screen;
    std::unique_ptr<CDlgMainPlayVideo> page;
    std::vector<int> exportedChannels;
};

TEST_F(PlaybackPageTest, ChannelCountsChooseTheTileLayoutAndTheBeltRow)
{
    makePage();
    struct Case {
        std::vector<int> channels;
        int division, beltRow;
    };
    const std::vector<Case> cases = {
        { { 0, 1, 2, 3, 4 }, 3, -1 },
        { { 6 }, 1, 0 },
        { { 0, 1 }, 2, -1 },
        { { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 4, -1 },
    };
    for (const Case& c : cases) {
        pick(c.channels);
        EXPECT_EQ(page->division, c.division) << c.channels.size();
        EXPECT_EQ(page->displayCtrl->renderer.layoutCode, c.division) << c.channels.size();
        EXPECT_EQ(page->timebelt->selectedRow, c.beltRow) << c.channels.size();
        EXPECT_EQ(page->timebelt->channelList, std::vector<std::int32_t>(c.channels.begin(), c.channels.end()));
        EXPECT_EQ(page->dispenser.selectedCount(), int(c.channels.size()));
    }
}

TEST_F(PlaybackPageTest, AnEmptyListPlaysNothing)
{
    makePage();
    pick({});
    page->playFrom(page->dayStart + 3600);
    EXPECT_FALSE(page->dispenser.playing());
    EXPECT_FALSE(page->hasTimer(CDlgMainPlay::kTimerPlayClock));
}

// The live page asks this through the page's base before destroying it: afterwards no tile's
// render pass may reach the page as its event store.
TEST_F(PlaybackPageTest, DetachedWorkersLeaveNoTileReadingThePage)
{
    makePage();
    int tiles = 0;
    for (auto& tile : page->displayCtrl->tiles)
        if (tile) {
            ++tiles;
            EXPECT_NE(tile->eventStore.load(), nullptr);
        }
    ASSERT_GT(tiles, 0);
    static_cast<CDlgMain&>(*page).detachWorkers();
    for (auto& tile : page->displayCtrl->tiles)
        if (tile)
            EXPECT_EQ(tile->eventStore.load(), nullptr);
}

// The page goes (disconnect, server change, exit) while a job of its own still runs on another
// thread, held at a gate there: the page waits for it, so the job never writes into what the
// page has freed (the thread sanitizer's check).
TEST_F(PlaybackPageTest, ThePageGoesWhileEachOfItsJobsIsInFlight)
{
    struct Job {
        const char* name;
        std::uint8_t command;
        std::size_t requestBytes;
        std::function<std::string(const std::string&)> reply;
        std::function<void(CDlgMainPlayVideo&)> start;
    };
    const std::vector<Job> jobs = {
        { "calendar month", REQ_RECORDING_RANGE, 4 + 16,
            [](const std::string&) {
                // A recorded range, four channels' day masks.
                std::string reply(16, '\0');
                const std::int32_t count = 4;
                reply.append(reinterpret_cast<const char*>(&count), sizeof count);
                reply.append(4 * sizeof(std::uint32_t), '\x7F');
                return reply;
            },
            [](CDlgMainPlayVideo& page) { page.calendar->showMonth(belttest::berlin(2024, 2, 10, 12)); } },
        // The belt's fetch thread, asking the page for the spans of new channels.
        { "belt spans", REQ_RECORDING_SPANS, 4, [](const std::string&) { return std::string(); },
            [](CDlgMainPlayVideo& page) {
                page.plainList->selectChannels({ 1, 2 });
                page.selectionChanged(page.plainList.get());
            } },
        // The day's events for the event window, on the shared worker.
        { "day events", REQ_DAY_DATA, 4, [](const std::string&) { return std::string(); },
            [](CDlgMainPlayVideo& page) { page.showEventTool(); } },
    };
    for (const Job& job : jobs) {
        makePage();
        zyntest::TeardownGate gate;
        zyntest::GatedPeer peer(gate, job.command, job.requestBytes, job.reply);
        const std::string path = chlisttest::sourceDir() + "/tests/fixtures/app/channels-gaps.ini";
        auto setup = CSetupData::loadServerSetup(std::wstring(path.begin(), path.end()));
        setup->serverHost = "127.0.0.1";
        setup->serverPort = peer.port();
        setup->sessionIndex = 0;
        CSetupData::publish(setup);
        CSetupData::setConnected(true);
        job.start(*page);
        ASSERT_TRUE(gate.reached()) << job.name;
        page.reset();
        gate.open();
        CSetupData::setConnected(false);
    }
}

// The search dialog's canvas fits and draws the region's shape on a thread of its own under its
// own lock while the page's display shows the chosen result: the display's render pass draws a
// copy of its own, never the shape the canvas works on (the thread sanitizer's check).
TEST_F(PlaybackPageTest, TheDisplayDrawsItsOwnCopyOfTheSearchRegion)
{
    makePage();
    auto region = std::make_shared<UIShapeDrawerRectangle>();
    region->setBounds(0.2f, 0.2f, 0.4f, 0.4f);
    const SearchResultPlay result { 1, page->dayStart + 10 * 3600, 30, 45, 0, region };
    page->playSearchResult(&result);
    settleBelt();
    givePicture(page->displayCtrl->selectedTile);
    std::atomic<bool> closed { false };
    platform::CriticalSection canvasLock;
    std::thread canvasPass([&] {
        while (!closed.load(std::memory_order_relaxed)) {
            platform::ScopedLock guard(canvasLock);
            region->fitToPicture(D2DRectF { 0, 0, 320, 180 }, D2DRectF { 0, 0, 1, 1 });
        }
    });
    for (int pass = 0; pass < 3; ++pass) {
        const std::uint64_t asked = page->displayCtrl->requestRedraw();
        EXPECT_TRUE(zyntest::pumpUntil([&] { return page->displayCtrl->drawnRequest() >= asked; }));
    }
    closed.store(true, std::memory_order_relaxed);
    canvasPass.join();
    platform::ScopedLock l(page->displayCtrl->lock);
    const auto& overlay = page->displayCtrl->viewState.searchOverlay;
    ASSERT_TRUE(overlay && overlay->shape);
    EXPECT_NE(overlay->shape, region);
    EXPECT_EQ(overlay->shape->toRecordString(), region->toRecordString());
}

TEST_F(PlaybackPageTest, WithoutGroupsTheGroupedButtonSaysSoAndChangesNothing)
{
    makePage();
    pick({ 1, 2 });
    page->onWidgetClicked(page->groupedListButton.get());
    EXPECT_EQ(boxes->texts, std::vector<std::wstring>({ L"No group defined" }));
    EXPECT_FALSE(page->groupedMode);
    EXPECT_EQ(*page->channels, std::vector<int>({ 1, 2 }));
}

TEST_F(PlaybackPageTest, GroupedModePlaysTheGroupsChannelsWithoutMissingMembers)
{
    makePage(1.0f, "playback/group-missing-member.ini");
    const auto setup = CSetupData::current();
    ASSERT_EQ(setup->groups.size(), 1u);
    ASSERT_EQ(setup->groups[0]->members, std::vector<std::int32_t>({ 2, -1, 0 }));
    page->onWidgetClicked(page->groupedListButton.get());
    ASSERT_TRUE(page->groupedMode);
    page->onGroupSelected(false, 0, -1);
    // The member without a channel is neither asked for nor played; the rest ascend.
    EXPECT_EQ(*page->channels, std::vector<int>({ 0, 2 }));
    EXPECT_EQ(page->timebelt->channelList, std::vector<std::int32_t>({ 0, 2 }));
    EXPECT_EQ(page->dispenser.selectedCount(), 2);
    page->onWidgetClicked(page->plainListButton.get());
    EXPECT_FALSE(page->groupedMode);
    EXPECT_EQ(page->channels, &page->plainList->selectedChannels());
}

// A server nine hours east of UTC, without daylight saving: its day never begins when Berlin's does.
static bool setTokyoServerZone()
{
    CFTimeZone::Zone z;
    z.standardName = z.daylightName = L"JST";
    z.table.entries = { { 0, 0, -540, 0 }, { CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, -540, 0 } };
    const std::vector<std::uint8_t> block = CFTimeZone::encodeServerZoneBlock(z);
    return CFTimeZone::instance().setServerZone(block.data(), block.size());
}

TEST_F(PlaybackPageTest, AServerWhoseDayDiffersShowsItsOwnDay)
{
    makePage();
    ASSERT_TRUE(setTokyoServerZone());
    page->resetForServer();
    page->onActivatePage();
    settleBelt();
    MTTimebelt& belt = *page->timebelt;
    CFZonedTime start;
    start.utcSeconds = std::uint64_t(page->dayStart);
    start.update();
    EXPECT_EQ(start.serverTime.hour, 0);
    EXPECT_EQ(page->dayEnd - page->dayStart, 86400);
    // The belt shows the server's day, not the one kept from before the connect, and with no
    // recordings its cursor rests at the day's noon.
    EXPECT_EQ(belt.viewDayStart, page->dayStart);
    EXPECT_EQ(belt.viewDayEnd, page->dayEnd);
    EXPECT_EQ(belt.cursorTime, page->dayStart + 12 * 3600);
}

TEST_F(PlaybackPageTest, ACalendarDayKeepsTheBeltsPlaceInTheDay)
{
    makePage();
    pick({ 0 });
    const std::int64_t day = belttest::berlin(2024, 3, 20);
    page->onDateSelected(page->calendar.get(), day + 12 * 3600);
    page->timebelt->setZoom(4.0f);
    const std::int64_t offset = page->timebelt->viewDayStart - page->dayStart;
    page->onDateSelected(page->calendar.get(), belttest::berlin(2024, 3, 22, 12));
    EXPECT_EQ(page->dayStart, belttest::berlin(2024, 3, 22));
    EXPECT_EQ(page->timebelt->viewDayStart - page->dayStart, offset);
    // The 23-hour day of the change to summer time.
    page->onDateSelected(page->calendar.get(), belttest::berlin(2024, 3, 31, 12));
    EXPECT_EQ(page->dayEnd - page->dayStart, 23 * 3600);
}

TEST_F(PlaybackPageTest, SpeedsClockAndExport)
{
    makePage();
    pick({ 2, 5 });
    page->timebelt->speeds.parse(L"1/10,1,4,16");
    struct Case {
        float speed;
        float selected;
        int period;
    };
    for (const Case& c : std::vector<Case> { { 0.1f, 0.1f, 1000 }, { 4.0f, 4.0f, 25 }, { 16.0f, 16.0f, 6 },
             { 3.0f, 1.0f, 100 } }) {
        page->setPlaySpeed(c.speed);
        EXPECT_FLOAT_EQ(page->timebelt->speeds.currentSpeed(), c.selected) << c.speed;
        EXPECT_EQ(page->clockPeriodMs(), c.period) << c.speed;
        EXPECT_FLOAT_EQ(page->dispenser.clock().speed(), c.speed);
        EXPECT_EQ(page->displayCtrl->audioAllowed.load(), c.speed == 1.0f);
    }

    // A tick with the clock stopped leaves the clock stopped and the belt where it was.
    const std::int64_t cursor = page->timebelt->cursorTime;
    page->clockTick();
    EXPECT_EQ(page->timebelt->cursorTime, cursor);
    EXPECT_FALSE(page->hasTimer(CDlgMainPlay::kTimerPlayClock));

    // Export in play mode names the channel shown at the page index; in a preview mode none.
    page->onTileClicked(1);
    ASSERT_EQ(page->division, 1);
    page->exportImage();
    page->timebelt->controlMode = 1;
    page->exportImage();
    page->timebelt->controlMode = 0;
    EXPECT_EQ(exportedChannels, std::vector<int>({ 5, -1 }));

    // A server change: the belt takes the new server's speeds, and the clock its normal speed.
    page->setPlaySpeed(4.0f);
    page->resetForServer();
    EXPECT_FLOAT_EQ(page->timebelt->speeds.currentSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(page->dispenser.clock().speed(), 1.0f);
}

// The clock's tick after playback stopped is no played time: the user log gets no
// "Video Played" line of 1970.
TEST_F(PlaybackPageTest, TheTickAfterPlaybackStoppedLogsNoPlayedTime)
{
    makePage();
    pick({ 2 });
    const QString folder = QString::fromLocal8Bit(qgetenv("ZYNCLIENT_HOME")) + "/TickLog/";
    CFLog& log = CFLog::instance();
    log.writer().setFolder(folder.toStdWString());
    log.beginPlayedDay(page->dayStart);
    CDlgMainPlay::lastClockTime = page->dayStart + 3600; // a second played before the stop
    page->clockTick();
    log.beginPlayedDay(page->dayStart); // writes the range played, if any
    log.writeUser(std::wstring(L"after the tick"));
    log.writer().setFolder(L"");
    QString lines;
    QDirIterator files(folder, { "*.log" }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll().mid(2); // after the byte-order mark
        lines += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    EXPECT_TRUE(lines.contains("after the tick"));
    EXPECT_FALSE(lines.contains("Video Played")) << lines.toStdString();
    EXPECT_EQ(CDlgMainPlay::lastClockTime, page->dayStart + 3600);
}

TEST_F(PlaybackPageTest, HoverGoesFromTheListToTheDisplayAndBack)
{
    makePage();
    pick({ 0, 1, 2, 3 });
    // The list's hover lights the channel's tile; the display's hover the channel's row.
    page->plainList->delegate->onChannelHovered(2);
    EXPECT_GE(page->displayCtrl->hoverCode.load(), 0);
    EXPECT_EQ(page->plainList->hoveredId, -1);
    page->plainList->delegate->onChannelHovered(-1);
    EXPECT_EQ(page->displayCtrl->hoverCode.load(), -1);
    // The tile lit is the one the channel stands on in the page's order, whatever its number
    // (channel 3 is number 5, channel 9 number 12).
    struct Case {
        std::vector<int> picked;
        int hovered, code;
    };
    for (const Case& c : { Case { { 0, 1, 2, 3 }, 3, 30 }, Case { { 0, 1, 2, 3 }, 2, 20 }, Case { { 4, 9 }, 9, 10 },
             Case { { 4, 9 }, 4, 0 }, Case { { 4, 9 }, 2, -1 } }) {
        pick(c.picked);
        page->plainList->delegate->onChannelHovered(c.hovered);
        EXPECT_EQ(page->displayCtrl->hoverCode.load(), c.code) << c.hovered;
    }
    page->plainList->delegate->onChannelHovered(-1);
    page->onChannelHovered(3);
    EXPECT_EQ(page->plainList->hoveredId, 3);
    EXPECT_EQ(page->displayCtrl->hoverCode.load(), -1);
    page->onChannelHovered(4000);
    EXPECT_EQ(page->plainList->hoveredId, -1);
}

// Points of the display's 2 x 2 grid, in the order of its slots.
std::vector<QPoint> gridCentres(const CVideoDisplayCtrl& display)
{
    const int w = display.width(), h = display.height();
    return { { w / 4, h / 4 }, { 3 * w / 4, h / 4 }, { w / 4, 3 * h / 4 }, { 3 * w / 4, 3 * h / 4 } };
}

TEST_F(PlaybackPageTest, TheDisplaysHoverMarksTheRowInEitherList)
{
    makePage(1.0f, "playback/group-missing-member.ini");
    CVideoDisplayCtrl& display = *page->displayCtrl;
    pick({ 0, 1, 2 });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !display.renderer.animating; }));
    const std::vector<QPoint> at = gridCentres(display);
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_EQ(display.renderer.tileAt(float(at[slot].x()), float(at[slot].y())), slot);
    page->plainList->pressedId = 1;
    display.handleMouseMove(at[2]);
    EXPECT_EQ(page->plainList->hoveredId, 2);
    EXPECT_EQ(page->plainList->pressedId, -1);
    display.handleMouseMove(at[0]);
    EXPECT_EQ(page->plainList->hoveredId, 0);
    display.handleMouseMove(QPoint(-5, at[0].y()));
    EXPECT_EQ(page->plainList->hoveredId, -1);

    // Grouped: the line "3,9,1" puts channels 2 and 0 on tiles 0 and 2; the list has rows only
    // for those two members, and tile 1 (channel 9 is not in the setup) names no row.
    page->onWidgetClicked(page->groupedListButton.get());
    ASSERT_TRUE(page->groupedMode);
    page->groupedList->setSelection(0, -1, false);
    page->onGroupSelected(false, 0, -1);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !display.renderer.animating; }));
    const MTVideoChannelGroupedList& grouped = *page->groupedList;
    ASSERT_EQ(grouped.sections[0].itemCount, 2);
    struct Case {
        QPoint point;
        int section, row;
    };
    for (const Case& c : std::vector<Case> { { at[2], 0, 1 }, { at[1], -1, -1 }, { at[0], 0, 0 },
             { QPoint(-5, 5), -1, -1 } }) {
        display.handleMouseMove(c.point);
        EXPECT_EQ(grouped.hit.section, c.section) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(grouped.hit.item, c.row) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(grouped.hit.cell != nullptr, c.row >= 0) << c.point.x() << "," << c.point.y();
    }
    // And back: the list's second row lights the third tile.
    page->groupedList->delegate->onGroupMemberHovered(0, 1);
    EXPECT_EQ(display.hoverCode.load(), 20);
    page->groupedList->delegate->onGroupMemberHovered(-1, -1);
    EXPECT_EQ(display.hoverCode.load(), -1);
}

// The handle above the belt's row: dragged up, the row grows and the docked event window gives up
// as much height, down to 80 pixels; it never goes below its start. The profile keeps the offset.
TEST_F(PlaybackPageTest, TheBeltRowFollowsItsDragHandleWithinItsLimits)
{
    struct Case {
        float scale;
        int drag; // downwards, unscaled
        int grown; // unscaled
    };
    for (const Case& c : std::vector<Case> { { 1.0f, -30, 30 }, { 1.0f, -200, 80 }, { 1.0f, 40, 0 },
             { 1.5f, -200, 80 } }) {
        makePage(c.scale);
        page->showEventTool();
        page->updateLayout();
        ASSERT_NE(page->timebeltHandle, nullptr);
        UIToolDialog& tool = *page->eventTool->dialog();
        ASSERT_TRUE(tool.isDocked());
        const int row = page->bottomRow->nodeHeight, belt = page->timebelt->height();
        const int display = page->displayCtrl->height(), events = tool.dockedRect.height();
        const UIRect r = page->timebeltHandle->rect;
        // Centred in the gap between the display and the belt.
        const int middle = (r.top + r.bottom) / 2;
        EXPECT_GT(middle, page->displayCtrl->geometry().bottom());
        EXPECT_LT(middle, page->bottomRow->nodeRect.top);
        EXPECT_EQ((r.left + r.right) / 2, page->bottomRow->nodeRect.left + page->bottomRow->nodeWidth / 2);
        const QPoint from((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const QPoint to = from + QPoint(0, int(float(c.drag) * c.scale));
        zyntest::mouseMove(page.get(), from);
        zyntest::mousePress(page.get(), from);
        zyntest::mouseMove(page.get(), (from + to) / 2);
        zyntest::mouseMove(page.get(), to);
        zyntest::mouseRelease(page.get(), to);
        const int grown = int(float(c.grown) * c.scale);
        EXPECT_EQ(page->bottomRow->nodeHeight, row + grown) << c.drag << " " << c.scale;
        EXPECT_EQ(page->timebelt->height(), belt + grown) << c.drag << " " << c.scale;
        EXPECT_EQ(page->displayCtrl->height(), display - grown) << c.drag << " " << c.scale;
        EXPECT_EQ(tool.dockedRect.height(), events - grown) << c.drag << " " << c.scale;
        EXPECT_EQ(tool.height(), events - grown) << c.drag << " " << c.scale;
        page.reset();
        EXPECT_EQ(platform::Profile::readInt(L"LayoutAdjustHandle", L"BasicDlgPlayVideoTimebelt", 1), -grown);
        platform::Profile::writeInt(L"LayoutAdjustHandle", L"BasicDlgPlayVideoTimebelt", 0);
    }
}

// A page whose span fetch waits at a gate the test opens.
class GatedSpansPage : public CDlgMainPlayVideo
{
public:
    using CDlgMainPlayVideo::CDlgMainPlayVideo;
    ~GatedSpansPage() override
    {
        open(true);
        timebelt->stopThreads();
    }
    bool queryTimebeltRangeInfo(TimebeltSpanPool&, const std::vector<std::int32_t>&, std::int64_t, std::int32_t,
        std::int32_t, TimebeltSpanBlocks&, const std::atomic<bool>& stop) override
    {
        while (!opened.load() && !stop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return false;
    }
    void open(bool o) { opened = o; }
    std::atomic<bool> opened { true };
};

TEST_F(PlaybackPageTest, AJumpWaitsForTheBeltsSpansAtMostAHundredPauses)
{
    makePage<GatedSpansPage>();
    auto& gated = static_cast<GatedSpansPage&>(*page);
    const std::int64_t t = belttest::berlin(2024, 3, 20, 9);
    int pauses = 0;

    // A fetch that never ends: 100 pauses, then the zoom and the cursor all the same.
    gated.open(false);
    page->beltWaitPause = [&] { ++pauses; };
    page->goTo({ 2, { 2 }, t, 4.0f });
    EXPECT_EQ(pauses, 100);
    EXPECT_TRUE(page->timebelt->loadingSpans());
    EXPECT_EQ(page->timebelt->channelList, std::vector<std::int32_t>({ 2 }));
    EXPECT_EQ(page->timebelt->cursorTime, t);
    EXPECT_FLOAT_EQ(page->timebelt->zoom(), 4.0f);

    // A fetch that ends during the third pause ends the wait there.
    pauses = 0;
    page->beltWaitPause = [&] {
        if (++pauses != 3)
            return;
        gated.open(true);
        waitUntilLoaded();
    };
    gated.open(false);
    page->playChannelAt(t + 60, 4);
    EXPECT_EQ(pauses, 3);
    EXPECT_FALSE(page->timebelt->loadingSpans());
    EXPECT_EQ(page->timebelt->channelList, std::vector<std::int32_t>({ 4 }));
    EXPECT_EQ(page->timebelt->cursorTime, t + 60);
}

TEST_F(PlaybackPageTest, TheDebugCycleRunsOnlyInDebugModeOnTheShownPage)
{
    makePage();
    EXPECT_FALSE(page->hasTimer(CDlgMainPlayVideo::kTimerDebugCycle));
    key(Qt::Key_1);
    EXPECT_FALSE(page->debugCycleOn);

    makePage(1.0f, "channels-gaps.ini", true);
    EXPECT_TRUE(page->hasTimer(CDlgMainPlayVideo::kTimerDebugCycle));
    key(Qt::Key_1);
    ASSERT_TRUE(page->debugCycleOn);
    const std::int64_t now = belttest::berlin(2024, 3, 20, 15);
    const std::int64_t dayBefore = page->dayStart;
    // Another page in front: the cycle waits.
    CDlgMain::shownMainPage = nullptr;
    page->runDebugCycle(now);
    page->runDebugCycle(now + 1);
    EXPECT_EQ(page->debugStep, 0);
    EXPECT_EQ(page->dayStart, dayBefore);
    key(Qt::Key_1);
    EXPECT_FALSE(page->debugCycleOn);
    key(Qt::Key_1);
    CDlgMain::shownMainPage = page.get();
    struct Restore {
        ~Restore() { CDlgMain::shownMainPage = nullptr; }
    } restore;

    pick({ 3, 5, 6 });
    page->beltWaitPause = [&] { waitUntilLoaded(); };
    // Each step, and when the next may run.
    struct Step {
        std::int64_t at; // seconds after now
        int step; // the step that runs next
        std::function<void()> check;
    };
    const std::vector<Step> steps = {
        { 0, 1, [] { } },
        { 0, 1, [] { } }, // before its time: nothing
        { 1, 2,
            [&] {
                EXPECT_EQ(page->dayStart, belttest::berlin(2024, 3, 20));
                EXPECT_EQ(page->calendar->selectedDate.utcSeconds, std::uint64_t(belttest::berlin(2024, 3, 20, 12)));
            } },
        { 2, 3, [&] { EXPECT_EQ(page->timebelt->cursorTime, now + 2 - 10); } },
        { 6, 3, [] { } },
        { 7, 4,
            [&] {
                EXPECT_EQ(page->division, 1);
                EXPECT_EQ(page->pageIndex, 0);
                EXPECT_EQ(page->savedDivision, 2);
                EXPECT_EQ(page->displayCtrl->renderer.layoutCode, 1);
                // The first channel's tile alone, with a picture to preview.
                givePicture(page->displayCtrl->selectedTile);
            } },
        { 8, 5,
            [&] {
                EXPECT_EQ(page->timebelt->controlMode, 1);
                EXPECT_TRUE(page->previewCtrl->isVisible());
                EXPECT_EQ(page->previewCtrl->channel, 0);
            } },
        { 12, 5, [&] { EXPECT_EQ(page->timebelt->controlMode, 1); } }, // the preview stays 5 s
        { 13, 6,
            [&] {
                EXPECT_EQ(page->timebelt->controlMode, 0);
                EXPECT_FALSE(page->previewCtrl->isVisible());
                EXPECT_EQ(page->division, 2);
                EXPECT_EQ(page->savedDivision, 1);
                EXPECT_EQ(page->savedPageIndex, 0);
                EXPECT_EQ(page->debugTile, 1);
            } },
        { 14, 1, [] { } },
    };
    for (const Step& step : steps) {
        page->runDebugCycle(now + step.at);
        EXPECT_EQ(page->debugStep, step.step) << step.at;
        step.check();
    }
    // Tile after tile, back to the first after the last channel.
    for (const auto& [tile, start] : std::vector<std::pair<int, int>> { { 2, 15 }, { 0, 29 } }) {
        for (const int at : { 0, 1, 6, 7, 12 })
            page->runDebugCycle(now + start + at);
        EXPECT_EQ(page->debugStep, 6);
        EXPECT_EQ(page->debugTile, tile);
        page->runDebugCycle(now + start + 13);
    }
}

struct GeometryCase {
    float scale;
    bool docked, shown;
    int eventTableWidth;
    int expectedPanel; // unscaled
};

TEST_F(PlaybackPageTest, GeometryAtBothScales)
{
    for (const float scale : { 1.0f, 1.5f }) {
        makePage(scale);
        pick({ 0, 1, 2, 3 });
        zyntest::pumpEvents(50);
        const int beltHeight = int(float(RES->intValue("PLAY_TIMEBELT_HEIGHT", 100)) * scale);
        const int listWidth = int(float(RES->intValue("PLAY_CHANNEL_LIST_WIDTH", 200)) * scale);
        const QRect belt = page->timebelt->geometry();
        const QRect left(page->leftColumn->nodeRect.left, page->leftColumn->nodeRect.top, page->leftColumn->nodeWidth,
            page->leftColumn->nodeHeight);
        EXPECT_EQ(belt.height(), beltHeight) << scale;
        EXPECT_EQ(left.width(), listWidth) << scale;
        EXPECT_EQ(left.left(), int(5 * scale)) << scale;
        // The belt spans the page below the upper row, 5 from either side.
        EXPECT_EQ(belt.left(), int(5 * scale)) << scale;
        EXPECT_NEAR(belt.right(), page->width() - int(5 * scale) - 1, 1) << scale << " " << page->width();
        EXPECT_NEAR(belt.bottom(), page->height() - int(5 * scale) - 1, 1) << scale << " " << page->height();
        EXPECT_EQ(page->eventPanel->nodeWidth, 0) << scale;
        EXPECT_FALSE(page->eventPanel->visible);

        // Docked, the event window takes EVENT_TABLE_WIDTH x s beside the display; floating, none.
        page->showEventTool();
        page->updateLayout();
        const int eventWidth = int(float(CSetupData::current()->base.eventTableWidth) * scale);
        EXPECT_EQ(page->eventPanel->nodeWidth, eventWidth) << scale;
        EXPECT_TRUE(page->eventPanel->visible);
        EXPECT_EQ(page->displayCtrl->nodeRect.right + int(4 * scale) + eventWidth, page->eventPanel->nodeRect.right)
            << scale;
        page->eventTool->dialog()->docked = false;
        page->updateLayout();
        EXPECT_EQ(page->eventPanel->nodeWidth, 0) << scale;
        page->eventTool->dialog()->docked = true;
        page->updateLayout();
        page->timebelt->requestRedraw(true);
        const std::uint64_t serial = page->timebelt->requestSerial();
        ASSERT_TRUE(zyntest::pumpUntil([&] { return page->timebelt->renderedSerial() >= serial; }));
        zyntest::pumpEvents(200);
        zyntest::renderToPng(page.get(), scale == 1.0f ? "playback-page-1.0" : "playback-page-1.5");
    }
}

TEST_F(PlaybackPageTest, APreviewFromATileTakesTheDisplaysPlaceStepsAndGivesItBack)
{
    makePage();
    pick({ 3 });
    ASSERT_EQ(page->division, 1);
    const std::int64_t t = page->dayStart + 10 * 3600;
    page->timebelt->setCursorTime(t);
    CVideoPreviewCtrl& strip = *page->previewCtrl;

    // A tile without a picture has nothing to preview.
    page->onTileAction(3, 3);
    EXPECT_EQ(page->timebelt->controlMode, 0);
    EXPECT_FALSE(strip.isVisible());
    EXPECT_FALSE(page->plainList->previewMode);

    VideoDisplayItem* tile = page->displayCtrl->selectedTile;
    givePicture(tile);
    const QImage shown = tile->sourceSizePicture(nullptr, nullptr).convertToFormat(QImage::Format_RGB32);
    page->onTileAction(3, 3);
    ASSERT_EQ(page->timebelt->controlMode, 1);
    EXPECT_TRUE(strip.isVisible());
    EXPECT_FALSE(page->displayCtrl->isVisible());
    EXPECT_EQ(strip.geometry(), page->displayCtrl->geometry());
    EXPECT_TRUE(page->plainList->previewMode);
    EXPECT_TRUE(page->timebelt->paused());
    // A fresh profile: 36 cells a second apart about the cursor, the centre cell selected.
    EXPECT_EQ(strip.channel, 3);
    EXPECT_EQ(strip.startTime, t - 18);
    EXPECT_EQ(strip.selectedIndex, 18);
    EXPECT_EQ(page->timebelt->previewStart, t - 18);
    {
        // The tile's picture opens the strip.
        CFScopedLock hold(strip.lock);
        ASSERT_TRUE(strip.largeReady && strip.largeBitmap);
        ASSERT_EQ(strip.largeBitmap->size(), shown.size());
        const QPoint centre(160, 90);
        const QColor a = strip.largeBitmap->pixelColor(centre), b = shown.pixelColor(centre);
        EXPECT_NEAR(a.red(), b.red(), 2);
        EXPECT_NEAR(a.green(), b.green(), 2);
        EXPECT_NEAR(a.blue(), b.blue(), 2);
    }

    // The arrows and the belt's buttons page a row of six at a time.
    struct Step {
        std::function<void()> act;
        std::int64_t start;
    };
    for (const Step& step : std::vector<Step> { { [&] { key(Qt::Key_Right); }, t - 12 },
             { [&] { page->showNextPreview(); }, t - 6 }, { [&] { key(Qt::Key_Left); }, t - 12 },
             { [&] { page->showPreviousPreview(); }, t - 18 } }) {
        step.act();
        EXPECT_EQ(strip.startTime, step.start);
        strip.killTimer(CVideoPreviewCtrl::kTimerPage);
    }
    // A layout from the belt centres its time.
    page->setPreviewLayout(5, 25, t);
    EXPECT_EQ(strip.startTime, t - 60);
    EXPECT_EQ(strip.selectedIndex, 12);

    page->leavePreview();
    EXPECT_EQ(page->timebelt->controlMode, 0);
    EXPECT_TRUE(page->displayCtrl->isVisible());
    EXPECT_FALSE(strip.isVisible());
    EXPECT_FALSE(page->plainList->previewMode);
    EXPECT_EQ(page->plainList->selection.highlightedChannel, 3);
    {
        CFScopedLock hold(strip.lock);
        EXPECT_EQ(strip.largeBitmap, nullptr);
        EXPECT_TRUE(strip.items.empty());
    }
}

TEST_F(PlaybackPageTest, PlayFromThePreviewPlaysTheChosenTimeInTheDisplay)
{
    makePage();
    pick({ 2 });
    const std::int64_t t = page->dayStart + 8 * 3600;
    page->timebelt->setCursorTime(t);
    givePicture(page->displayCtrl->selectedTile);
    page->onTileAction(2, 3);
    ASSERT_EQ(page->timebelt->controlMode, 1);
    page->previewCtrl->zoomRect = { 0.25, 0.25, 0.75, 0.75 };
    page->timebelt->previewFocusTime = t + 7;
    page->closePreview();
    EXPECT_EQ(page->timebelt->controlMode, 0);
    EXPECT_EQ(page->timebelt->cursorTime, t + 7);
    EXPECT_FALSE(page->timebelt->paused());
    EXPECT_FLOAT_EQ(page->displayCtrl->renderer.zoomRect.left, 0.25f);
    EXPECT_FLOAT_EQ(page->displayCtrl->renderer.zoomRect.bottom, 0.75f);
    EXPECT_FALSE(page->plainList->previewMode);
    // The display comes back a moment later, with the clock running.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return page->displayCtrl->isVisible(); }));
    EXPECT_FALSE(page->previewCtrl->isVisible());
    EXPECT_TRUE(page->hasTimer(CDlgMainPlay::kTimerPlayClock));
    page->stopPlayback();
}

TEST_F(PlaybackPageTest, PlusBookmarksWhatThePageShowsAndTheBookmarkTakesThePageBack)
{
    makePage();
    const float s = 1.0f;
    page->showBookmarkList(true);
    ASSERT_TRUE(page->bookmarkList->isVisible());
    EXPECT_FALSE(page->bookmarkList->needsReload);
    EXPECT_EQ(page->bookmarkList->width(), int(float(RES->intValue("PLAY_CHANNEL_LIST_WIDTH", 200)) * s));
    EXPECT_EQ(page->bookmarkList->geometry().right() + int(4 * s) + 1, page->timebelt->geometry().left());
    const QString file = QString::fromStdWString(bookmarkFilePath());

    // Nothing selected: nothing to bookmark, nothing written.
    pick({});
    pressPlus();
    EXPECT_TRUE(page->bookmarkList->store.items.empty());
    EXPECT_FALSE(QFile::exists(file));

    const std::int64_t day = belttest::berlin(2024, 3, 20);
    page->onDateSelected(page->calendar.get(), day + 12 * 3600);
    pick({ 1, 4 });
    // The fetch's end (no server: no spans) recentres the belt; the cursor is set after it.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !page->timebelt->loadingSpans(); }));
    zyntest::pumpEvents(50);
    page->timebelt->setZoom(4.0f);
    const float zoom = page->timebelt->zoom();
    page->timebelt->setCursorTime(day + 9 * 3600 + 30);
    pressPlus();
    ASSERT_EQ(page->bookmarkList->store.items.size(), 1u);
    const MTBookmarkItem& mark = *page->bookmarkList->store.items[0];
    EXPECT_EQ(mark.kind, MTBookmarkItem::kKindChannels);
    EXPECT_EQ(mark.ids, std::vector<std::int32_t>({ 1, 4 }));
    EXPECT_EQ(mark.time, day + 9 * 3600 + 30);
    EXPECT_FLOAT_EQ(mark.zoom, zoom);
    EXPECT_TRUE(QFile::exists(file));
    zyntest::pumpEvents(100);
    zyntest::renderToPng(page.get(), "playback-page-bookmarks");

    // Elsewhere on another day, the bookmark's row takes the page back.
    page->onDateSelected(page->calendar.get(), belttest::berlin(2024, 3, 25, 12));
    pick({ 6 });
    page->timebelt->setZoom(1.0f);
    page->bookmarkList->onItemClicked(0, QPoint(5, 5));
    EXPECT_EQ(page->dayStart, day);
    EXPECT_EQ(*page->channels, std::vector<int>({ 1, 4 }));
    EXPECT_EQ(page->timebelt->channelList, std::vector<std::int32_t>({ 1, 4 }));
    EXPECT_EQ(page->timebelt->cursorTime, day + 9 * 3600 + 30);
    EXPECT_FLOAT_EQ(page->timebelt->zoom(), zoom);
    EXPECT_EQ(page->division, 2);

    // Showing again keeps what the list holds; a server change has it read the file again.
    ASSERT_TRUE(QFile::remove(file));
    page->showBookmarkList(false);
    page->showBookmarkList(true);
    EXPECT_EQ(page->bookmarkList->store.items.size(), 1u);
    page->resetForServer();
    EXPECT_TRUE(page->bookmarkList->needsReload);
    page->showBookmarkList(true);
    EXPECT_TRUE(page->bookmarkList->store.items.empty());
}

TEST_F(PlaybackPageTest, AGroupBookmarkNeedsAGroupAndOpensIt)
{
    makePage(1.0f, "playback/group-missing-member.ini");
    page->onWidgetClicked(page->groupedListButton.get());
    ASSERT_TRUE(page->groupedMode);
    MTBookmarkItem item;
    page->groupedList->selectedGroup = -1;
    EXPECT_FALSE(page->redefineBookmark(&item));
    page->groupedList->setSelection(0, -1, false);
    ASSERT_TRUE(page->redefineBookmark(&item));
    EXPECT_EQ(item.kind, MTBookmarkItem::kKindGroup);
    EXPECT_EQ(item.ids, std::vector<std::int32_t>({ 0 }));

    page->onWidgetClicked(page->plainListButton.get());
    ASSERT_FALSE(page->groupedMode);
    page->openBookmark(page->bookmarkList.get(), &item);
    EXPECT_TRUE(page->groupedMode);
    EXPECT_EQ(*page->channels, std::vector<int>({ 0, 2 }));
}

TEST_F(PlaybackPageTest, SearchButtonRunsTheSearchOnceAndAChosenResultPlaysAtItsPeak)
{
    bool open = false;
    std::vector<UIDialog*> runs;
    playbackSearch() = { [&] { return open; }, [&](UIDialog* parent) {
                            EXPECT_FALSE(page->eventToolShown()); // the window makes room for the dialog
                            runs.push_back(parent);
                        } };
    makePage();
    page->resetForServer();
    EXPECT_TRUE(page->eventSearchButton->isVisible());
    page->showEventTool();
    page->onWidgetClicked(page->eventSearchButton.get());
    ASSERT_EQ(runs, std::vector<UIDialog*>({ page.get() }));
    EXPECT_TRUE(page->eventToolShown());
    auto* window = static_cast<FakeEventWindow*>(page->eventTool.get());
    EXPECT_EQ(window->modes, std::vector<int>({ 1 }));
    open = true; // one dialog in the process
    page->onWidgetClicked(page->eventSearchButton.get());
    EXPECT_EQ(runs.size(), 1u);
    playbackSearch() = {};

    const std::int64_t start = page->dayStart + 10 * 3600;
    const SearchResultPlay result { 1, start, 30, 45, 2, std::make_shared<UIShapeDrawerRectangle>() };
    page->playSearchResult(&result);
    EXPECT_EQ(page->searchResult, result);
    {
        // The display draws the result's region over its channel's tile.
        platform::ScopedLock l(page->displayCtrl->lock);
        const auto& overlay = page->displayCtrl->viewState.searchOverlay;
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->channel, 1);
        EXPECT_EQ(overlay->regionIndex, 2);
        EXPECT_EQ(overlay->startSecond, start);
        EXPECT_EQ(overlay->lengthSeconds, 45);
        ASSERT_TRUE(overlay->shape);
        EXPECT_EQ(overlay->shape->toRecordString(), result.shape->toRecordString());
    }
    // The belt highlights it on its channel's row: the channel number - 1.
    ASSERT_TRUE(page->timebelt->eventHighlight);
    EXPECT_EQ(page->timebelt->eventHighlight->channel, CSetupData::current()->channel(1)->channelId - 1);
    EXPECT_EQ(page->timebelt->eventHighlight->startTime, start);
    EXPECT_EQ(page->timebelt->eventHighlight->duration, 45);
    EXPECT_EQ(page->plainList->selectedChannels(), std::vector<int>({ 1 }));
    settleBelt();
    EXPECT_EQ(page->timebelt->channelList, std::vector<std::int32_t>({ 1 }));
    EXPECT_EQ(page->timebelt->cursorTime, start + 30);
    page->playSearchResult(nullptr);
    EXPECT_FALSE(page->searchResult);
    {
        platform::ScopedLock l(page->displayCtrl->lock);
        EXPECT_FALSE(page->displayCtrl->viewState.searchOverlay);
    }
    EXPECT_FALSE(page->timebelt->eventHighlight);
    EXPECT_EQ(page->timebelt->cursorTime, start + 30); // none chosen: nothing moves
    page->stopPlayback();

    makePage();
    EXPECT_FALSE(page->eventSearchButton->isVisible()); // no search module
}

} // namespace
