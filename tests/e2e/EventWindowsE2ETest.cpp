// The event windows against an in-process zynsim: the live page with the real event tool window
// (pushed events newest first, the day loaded at connect, alarms), a day of request 96 in the
// playback store and table, request-48 thumbnails read back through the picture's stamp, and a
// flood of events and statuses while the UI thread is blocked.
#include "E2eSupport.h"
#include "SimEventScript.h"

#include "app/shell/ShellHooks.h"
#include "core/CFLanguage.h"
#include "events/MTEventToolDlg.h"
#include "media/TestPattern.h"
#include "playback/MTEventData.h"
#include "server/MTOneShotRequests.h"
#include "ui/SampleWindows.h"
#include "ui/UIToolDialog.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace e2e;

namespace
{

class SilentAlarm : public MTAlarmSound
{
public:
    std::atomic<int> plays { 0 };
    bool exists(const std::wstring&) override { return true; }
    bool playLooped(const std::wstring&) override { return ++plays > 0; }
    void stop() override { }
};

// The playback page as the live page sees it: it keeps the event handed over.
class PendingEventPage : public CDlgMain, public PlaybackPageOperations
{
public:
    explicit PendingEventPage(QWidget* parent)
        : CDlgMain(parent)
    {
    }
    PlaybackPageOperations* playbackOperations() override { return this; }
    void stopPlayback() override { }
    void resetForServer() override { }
    void playChannelAt(std::int64_t, int) override { }
    void setPendingEvent(const MTEventItem& event) override { pending.push_back(event); }
    std::vector<MTEventItem> pending;
};

class EventWindowsE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        CFLanguage::instance().load("zyn", L"__");
        installEventWindows(modules);
        sound = std::make_shared<SilentAlarm>();
        MTEventAlarmButton::soundFactory() = [this] { return sound; };
        MTEventTable::nowUtc() = [] { return kNow; };
        modules.playbackPageFactory = [this](int, CDlgMain* liveWindow) {
            auto made = std::make_unique<PendingEventPage>(liveWindow);
            playbackPage = made.get();
            return made;
        };
    }
    void TearDown() override
    {
        if (page)
            page->platform::Window::close();
        page.reset();
        CClientProfile::instance().currentAccount = nullptr;
        MTEventAlarmButton::soundFactory() = [] { return std::make_shared<SilentAlarm>(); };
        MTEventTable::nowUtc() = [] { return std::int64_t(std::time(nullptr)); };
        SimFixture::TearDown();
    }

    std::string scriptFile(const std::string& text)
    {
        const auto path = scratch / "events.txt";
        std::ofstream(path) << text;
        return path.string();
    }

    // The live main window, shown, connected to the simulator.
    void connectPage()
    {
        page = livePageForSim(modules);
        page->show();
        page->connectServer();
        ASSERT_TRUE(page->connected);
        tool = dynamic_cast<MTEventToolLiveDlg*>(page->eventTool.get());
        ASSERT_NE(tool, nullptr) << "the page made the events library's window";
    }

    AppModules modules;
    std::shared_ptr<SilentAlarm> sound;
    PendingEventPage* playbackPage = nullptr;
    std::unique_ptr<CDlgMainLive> page;
    MTEventToolLiveDlg* tool = nullptr;
};

std::vector<MTEventItem> recordsOf(const CFData& data)
{
    std::vector<MTEventItem> out(std::size_t(data.length()) / MTEventItem::kBytes);
    std::memcpy(out.data(), data.data(), out.size() * MTEventItem::kBytes);
    return out;
}

} // namespace

TEST_F(EventWindowsE2E, PushesShowNewestFirstOverTheDayAndAlarmsSoundOnTheLivePage)
{
    sim::SimOptions o = options();
    o.eventScript = scriptFile("event type=1 channel=0 code=1 text=\"Door 1\"\n"
                               "event type=11 channel=1 code=2 vid=7\n"
                               "event type=255 channel=600 code=3 text=\"T\xC3\xBCr S\xC3\xBC\x64\"\n"
                               "refresh\n"
                               "wait 100\n"
                               "refresh\n"
                               "wait 60000\n");
    startSim(o);
    connectPage();
    // The day the page loaded at connect (server time of kNow), as the simulator serves it.
    CFData day;
    requestDayEvents(currentServerEndpoint(), 2024, 3, 31, 0, day);
    const std::vector<MTEventItem> dayRecords = recordsOf(day);
    ASSERT_FALSE(dayRecords.empty());

    MTEventTableLive* table = tool->liveTable();
    const std::size_t expected = std::min<std::size_t>(100, dayRecords.size() + 3);
    ASSERT_TRUE(pumpUntil([&] {
        return table->heldRecords().size() == expected && table->rowCount() == int(expected)
            && table->heldRecords().back().code == 3;
    }, 20000)) << table->heldRecords().size() << " held of " << expected << ", newest code "
                << (table->heldRecords().empty() ? -1 : table->heldRecords().back().code) << ", rows "
                << table->rowCount();
    // Newest first: the three pushes, then the day from its last record back. The pushes carry the
    // simulator's clock when the feed began: kNow plus however long a loaded machine took to connect.
    for (int row = 0; row < 3; ++row) {
        const auto record = table->recordAtRow(row);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->code, 3 - row);
        EXPECT_EQ(record->startTime, table->recordAtRow(0)->startTime);
        EXPECT_GE(record->startTime, kNow);
        EXPECT_LE(record->startTime, kNow + 60);
    }
    EXPECT_EQ(table->recordAtRow(0)->textString(), L"T\u00fcr S\u00fcd");
    for (int row = 3; row < int(expected); ++row) {
        const auto record = table->recordAtRow(row);
        ASSERT_TRUE(record);
        EXPECT_TRUE(MTEventTable::sameEvent(*record, dayRecords[dayRecords.size() - std::size_t(row - 2)]))
            << "row " << row;
    }

    // SHOW_EVENT_LIST_ON_EVENT: the window opened docked at the right, the page made room.
    ASSERT_TRUE(pumpUntil([&] { return tool->isToolShown() && page->eventToolOpen; }, 30000));
    EXPECT_TRUE(tool->isDocked());
    EXPECT_TRUE(tool->isVisible());
    const int scale100 = int(RES->scale() * 100);
    EXPECT_EQ(tool->width(), 200 * scale100 / 100);
    EXPECT_EQ(tool->geometry().right() + 1, page->geometry().right() + 1 - 5 * scale100 / 100);
    EXPECT_TRUE(page->toolArea->visible);
    EXPECT_EQ(page->toolArea->nodeWidth, tool->width());

    // Two alarm notices: the sound starts once and keeps playing.
    ASSERT_TRUE(pumpUntil([&] { return tool->alarmButton->playing; }, 30000));
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(sound->plays.load(), 1);
    EXPECT_GT(tool->alarmButton->stopTime, 0) << "ALARM_PLAY_DURATION_SECONDS of the setup";

    // The close button hides the window; the event log button opens it again.
    tool->onWidgetClicked(tool->closeButton.get());
    EXPECT_FALSE(tool->isToolShown());
    EXPECT_FALSE(page->eventToolOpen);
    EXPECT_FALSE(page->toolArea->visible);
    page->onWidgetClicked(page->eventLogButton.get());
    EXPECT_TRUE(tool->isToolShown());
    EXPECT_TRUE(page->toolArea->visible);

    // A first click selects the row, a second on its play icon hands the event to the playback
    // page, which is shown.
    const QRect icon = table->cellElements[0].computed.toQRect();
    table->onItemClicked(1, icon.center());
    ASSERT_NE(playbackPage, nullptr);
    EXPECT_TRUE(playbackPage->pending.empty());
    table->onItemClicked(1, icon.center());
    ASSERT_EQ(playbackPage->pending.size(), 1u);
    EXPECT_EQ(playbackPage->pending[0].code, 2);
    EXPECT_EQ(CDlgMain::shownMainPage, static_cast<CDlgMain*>(playbackPage));
    EXPECT_FALSE(tool->isToolShown()) << "the live page went, its tool window with it";

    page->disconnectServer();
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(EventWindowsE2E, ADayPastSixtyFiveThousandFillsTheStoreAndThePlaybackTable)
{
    sim::SimOptions o = options();
    o.dayEventCount = 70'000;
    startSim(o);
    ASSERT_TRUE(connectSequence(newManager(), "admin", "1234"));

    // Made ahead: 70,000 records can take a loaded machine longer than the receive time-out.
    ASSERT_EQ(sim->recordings().dayEvents(2024, 3, 30).size(), 70'000u * 128);
    MTEventData store;
    CFData reply;
    requestDayEvents(currentServerEndpoint(), 2024, 3, 30, 0, reply);
    ASSERT_EQ(reply.length(), 70'000 * 128);
    store.adopt(reply);
    ASSERT_EQ(store.recordCount(), 70'000u);
    std::size_t indexed = 0;
    for (const auto& [key, cursor] : store.channels)
        indexed += cursor->index.size();
    EXPECT_EQ(indexed, 70'000u);
    ASSERT_NE(store.cursorOf(-1), nullptr) << "channel number 600 has no channel index";
    EXPECT_GT(store.cursorOf(-1)->index.size(), 0u);
    // Record numbers past 65,535 are kept whole.
    EXPECT_GT(store.cursorOf(0)->index.back(), 65'535u);

    SamplePage owner;
    ASSERT_TRUE(owner.Create());
    owner.resize(600, 900);
    auto window = modules.playEventWindowFactory(&owner);
    auto* play = dynamic_cast<MTEventToolPlayDlg*>(window.get());
    ASSERT_NE(play, nullptr);
    owner.addSubDialog(play);
    ASSERT_TRUE(play->Create());
    play->dockConstraints.set({ 1.0, -205 }, UIConstraint::fixed(40), UIConstraint::fixed(200), { 1.0, -100 });
    play->showTool(true);
    owner.updateLayout();

    const std::uint32_t chosen = 68'000;
    const MTEventItem select = *store.recordAt(chosen);
    play->setEvents(&store.records, select, true);
    MTEventTablePlay* table = play->playTable();
    EXPECT_EQ(table->rowCount(), 70'000);
    EXPECT_EQ(table->selectedRow, 70'000 - int(chosen) - 1);
    ASSERT_TRUE(table->recordAtRow(table->selectedRow));
    EXPECT_TRUE(MTEventTable::sameEvent(*table->recordAtRow(table->selectedRow), select));
    // The selected row is in the middle of the view.
    const int first = table->firstVisibleRow();
    EXPECT_LE(first, table->selectedRow);
    EXPECT_GE(first + std::max(1, table->height() / table->rowHeight), table->selectedRow);
    window.reset();
}

TEST_F(EventWindowsE2E, ThumbnailsShowTheRecordedFrameOfTheEventsSecond)
{
    sim::SimOptions o = options();
    o.media = true;
    o.channels = sim::SimOptions::channelsFromKinds("vvvv");
    o.mediaOptions.loopSeconds = 4;
    o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
    o.formats.assign(4, sim::ChannelFormat { sim::VideoCodec::Mpeg4, 0, 640, 360, sim::AudioCodec::None });
    o.recordedRotation = { 0, 1 }; // channel index 1 is mounted turned by 90 degrees
    startSim(o);
    ASSERT_TRUE(connectSequence(newManager(), "admin", "1234"));

    // One image event and one motion event of each of two channels, from the simulator's day.
    CFData day;
    requestDayEvents(currentServerEndpoint(), 2024, 3, 30, 0, day);
    std::vector<MTEventItem> chosen;
    bool image = false, rotated = false, plain = false;
    for (const MTEventItem& e : recordsOf(day)) {
        const bool isImage = e.type == MTEventItem::kImage && !e.active && e.duration >= 2;
        if (isImage && !image)
            image = true;
        else if (!isImage && e.channel == 1 && !rotated)
            rotated = true;
        else if (!isImage && e.channel != 1 && !plain)
            plain = true;
        else
            continue;
        chosen.push_back(e);
    }
    ASSERT_TRUE(image && rotated && plain);
    CFData records;
    records.set(reinterpret_cast<const std::uint8_t*>(chosen.data()), std::int32_t(chosen.size() * 128));

    // The real request-48 source, watched: what it was asked and what it decoded.
    struct Fetched {
        int channel = -1;
        int rotation = -1;
        QImage picture;
    };
    struct Watching : MTEventThumbnailSource {
        std::shared_ptr<MTEventThumbnailSource> real = MTEventTable::serverThumbnailSource();
        std::mutex lock;
        std::map<std::int64_t, Fetched> fetched;
        int fetch(std::int64_t time, int channel, QImage& picture, int& rotation) override
        {
            const int result = real->fetch(time, channel, picture, rotation);
            std::lock_guard<std::mutex> guard(lock);
            fetched[time] = { channel, rotation, picture };
            return result;
        }
    };
    auto source = std::make_shared<Watching>();

    SamplePage owner;
    ASSERT_TRUE(owner.Create());
    owner.resize(600, 900);
    auto window = modules.playEventWindowFactory(&owner);
    auto* play = dynamic_cast<MTEventToolPlayDlg*>(window.get());
    owner.addSubDialog(play);
    ASSERT_TRUE(play->Create());
    play->dockConstraints.set({ 1.0, -205 }, UIConstraint::fixed(40), UIConstraint::fixed(200), { 1.0, -100 });
    play->playTable()->setThumbnailSource(source);
    play->showTool(true);
    owner.updateLayout();
    play->setEvents(&records, std::nullopt, false);

    auto thumbnailOf = [&](const MTEventItem& e) -> std::shared_ptr<const QImage> {
        platform::ScopedLock guard(play->playTable()->ringLock);
        for (const auto& t : play->playTable()->thumbnails)
            if (t.state == MTEventThumbnail::kDone && MTEventTable::sameEvent(t.event, e))
                return t.bitmap;
        return nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] {
        for (const MTEventItem& e : chosen)
            if (!thumbnailOf(e))
                return false;
        return true;
    }, 20000));

    for (const MTEventItem& e : chosen) {
        const bool isImage = e.type == MTEventItem::kImage;
        const std::int64_t second = e.startTime + (isImage ? 1 : 0);
        EXPECT_EQ(MTEventTable::thumbnailTime(e), second);
        std::lock_guard<std::mutex> guard(source->lock);
        ASSERT_TRUE(source->fetched.count(second)) << "asked for the event's second";
        const Fetched& f = source->fetched[second];
        ASSERT_FALSE(f.picture.isNull());
        int frame = -1, channel = -1;
        ASSERT_TRUE(sim::readPatternStamp(f.picture.constBits(), int(f.picture.bytesPerLine()),
            f.picture.width(), f.picture.height(), frame, channel));
        EXPECT_EQ(channel, e.channel);
        EXPECT_EQ(frame, int(second % 4) * 25) << "the key frame of that second";
        EXPECT_EQ(f.rotation, e.channel == 1 ? 1 : 0);
        // Turned by 90 degrees, the picture stands upright in the middle of the thumbnail.
        const auto bitmap = thumbnailOf(e);
        const QRgb background = RES->color("SUBDLG_TABLE_CELL_BG_DARK");
        const bool sidesBare = bitmap->pixel(2, bitmap->height() / 2) == background
            && bitmap->pixel(bitmap->width() - 3, bitmap->height() / 2) == background;
        EXPECT_EQ(sidesBare, e.channel == 1) << "channel " << e.channel;
    }
    window.reset();
}

TEST_F(EventWindowsE2E, AFloodWhileTheUiIsBlockedCostsLittleAndEndsInTheLatestState)
{
    constexpr int kFlood = 60'000, kChannels = 4, kCapacity = 100;
    sim::SimOptions o = options();
    o.eventScript = scriptFile("wait 600000\n"); // the feed stays open; the test floods it
    startSim(o);
    connectPage();
    ASSERT_TRUE(sim->waitForFeeds(1, 60000));
    // What the connect left for the UI thread runs first.
    for (int round = 0; round < 1000 && QCoreApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents); ++round) { }
    MTEventTableLive* table = tool->liveTable();
    auto floodTaken = [&] {
        const auto held = table->heldRecords();
        return !held.empty() && held.back().code == ((kFlood - 1) & 0xFFFF) && held.back().subId == (kFlood - 1) >> 16;
    };
    std::vector<std::uint8_t> flood;
    for (int i = 0; i < kFlood; ++i) {
        const auto event = sim::eventMessage(sim::floodEvent(i, kChannels, sim->nowUtc()));
        const auto status = sim::statusRecord(std::uint16_t(i % kChannels), sim::floodStatusFlags(i, kChannels));
        flood.insert(flood.end(), event.begin(), event.end());
        flood.insert(flood.end(), status.begin(), status.end());
    }
    // The UI thread does nothing while the reader takes the whole flood: it sends it, then waits
    // (however long a loaded machine needs). What the reader left for it must not grow with the
    // flood: one hand-over per kind waits, not one message per event or status.
    ASSERT_EQ(sim->broadcast(flood), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!floodTaken() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(floodTaken()) << "the reader stalls while the UI thread is busy";
    // Hand-overs between threads: messages, jobs and queued calls (not the widgets' own events).
    struct PostedCounter : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            count += e->type() >= QEvent::User || e->type() == QEvent::MetaCall;
            return false;
        }
    } posted;
    QCoreApplication::instance()->installEventFilter(&posted);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::instance()->removeEventFilter(&posted);
    EXPECT_LT(posted.count, 100) << "hand-overs waiting after " << kFlood << " events and statuses";

    ASSERT_TRUE(pumpUntil([&] { return table->rowCount() == kCapacity; }, 30000));
    const std::vector<MTEventItem> held = table->heldRecords();
    ASSERT_EQ(held.size(), std::size_t(kCapacity));
    for (int k = 0; k < kCapacity; ++k) {
        const int i = kFlood - kCapacity + k;
        EXPECT_EQ(held[std::size_t(k)].code, i & 0xFFFF);
        EXPECT_EQ(held[std::size_t(k)].subId, i >> 16);
        const auto row = table->recordAtRow(kCapacity - 1 - k);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->code, i & 0xFFFF) << "newest first";
    }
    for (int c = 0; c < kChannels; ++c) {
        const int last = kFlood - 1 - (kFlood - 1 - c) % kChannels;
        const std::uint8_t flags = sim::floodStatusFlags(last, kChannels);
        EXPECT_TRUE(pumpUntil([&] { return page->displayCtrl->tiles[std::size_t(c)]->channelLampState.load() == flags; }, 30000))
            << "channel " << c << " shows " << int(page->displayCtrl->tiles[std::size_t(c)]->channelLampState.load());
    }
}
