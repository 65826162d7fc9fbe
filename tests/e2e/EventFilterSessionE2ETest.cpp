// The live event window across sessions against in-process zynsims: the user's filter file
// through a disconnect and a visit to another server, a day reply held back past a disconnect,
// and thumbnails behind a server that never answers them.
#include "E2eSupport.h"

#include "app/shell/ShellHooks.h"
#include "core/CFLanguage.h"
#include "core/CFSharedThread.h"
#include "events/MTEventToolDlg.h"
#include "server/MTOneShotRequests.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <fstream>

using namespace e2e;

namespace
{

// Says yes to any sound file and to each play call, so alarm events take the playing path without
// needing an audio device.
class QuietAlarm : public MTAlarmSound
{
public:
    bool exists(const std::wstring&) override { return true; }
    bool playLooped(const std::wstring&) override { return true; }
    void stop() override { }
};

// One page is kept for all sessions of a test: connectTo makes it once and later only points it at
// another account. `tool` is a plain pointer into that page and lives no longer than it.
class EventSessionsE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, since it sets up the message box sink and scratch folder. The
        // modules must be filled before connectTo copies them into the page.
        SimFixture::SetUp();
        CFLanguage::instance().load("zyn", L"__");
        installEventWindows(modules);
        MTEventAlarmButton::soundFactory() = [] { return std::make_shared<QuietAlarm>(); };
        MTEventTable::nowUtc() = [] { return kNow; };
        // Each test its own filter files.
        std::filesystem::remove(filterFile(L"127.0.0.1"));
        // The home folder is shared by the whole process and TearDown leaves these files there, so
        // a filter saved by an earlier test would otherwise be loaded at the first connect.
        std::filesystem::remove(filterFile(L"localhost"));
    }
    void TearDown() override
    {
        // The page goes before both simulators stop and before the base clears the server setup it
        // was connected with.
        if (page)
            page->platform::Window::close();
        page.reset();
        CClientProfile::instance().currentAccount = nullptr;
        MTEventTable::nowUtc() = [] { return std::int64_t(std::time(nullptr)); };
        if (other)
            other->stop();
        SimFixture::TearDown();
    }

    static std::filesystem::path filterFile(const std::wstring& host)
    {
        return std::filesystem::path(std::getenv("ZYNCLIENT_HOME")) / (L"eventfilter-" + host + L"-live.ini");
    }
    static std::wstring fileText(const std::filesystem::path& path)
    {
        QFile file(QString::fromStdWString(path.wstring()));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Drops the two leading bytes and reads the rest as two-byte units, so a file of 10 bytes
        // gives 4 characters.
        const QByteArray bytes = file.readAll().mid(2);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2)
            .toStdWString();
    }

    std::unique_ptr<sim::SimServer> startAnother(sim::SimOptions o)
    {
        // Port 0 asks for a free port, so this simulator can run beside the fixture's own.
        o.loginPort = 0;
        auto server = std::make_unique<sim::SimServer>(o);
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        return server;
    }

    // Connects the page (made at the first call) to a server as its first user.
    void connectTo(sim::SimServer& server, const std::wstring& host)
    {
        auto account = std::make_shared<CRemoteAccount>();
        account->title = host;
        account->host = host;
        account->port = server.loginPort();
        account->userId = L"admin";
        account->password = L"1234";
        CClientProfile::instance().currentAccount = account;
        if (!page) {
            page = std::make_unique<CDlgMainLive>();
            page->modules = modules;
            ASSERT_TRUE(page->Create());
            page->resize(1024, 768);
            page->show();
        }
        page->connectServer();
        ASSERT_TRUE(page->connected);
        // Looked up anew after each connect; the cast gives null if the page holds some other kind
        // of event window.
        tool = dynamic_cast<MTEventToolLiveDlg*>(page->eventTool.get());
        ASSERT_NE(tool, nullptr);
    }
    // The Disconnect button's path, then the page's reset after it.
    void disconnect()
    {
        // Both the global setup and the page must report the disconnect. The further 100 ms let
        // events still queued for the UI thread run before a test goes on.
        page->disconnectServer();
        ASSERT_TRUE(pumpUntil([&] { return !CSetupData::connected() && !page->connected; }, 5000));
        pumpUntil([] { return false; }, 100);
    }
    const MTEventFilter& active() const { return tool->table->filterView.activeFilter; }

    AppModules modules;
    std::unique_ptr<sim::SimServer> other;
    std::unique_ptr<CDlgMainLive> page;
    MTEventToolLiveDlg* tool = nullptr;
};

std::string numberedEvents(int count, int pauseMs)
{
    // Codes run from 1 to count and channels go round 0 to 3: the fifth event has code 5 on
    // channel 0. The last wait keeps the feed open, so no end-of-feed message disturbs the test.
    std::string script = "wait 300\n";
    for (int i = 0; i < count; ++i)
        script += "event type=1 channel=" + std::to_string(i % 4) + " code=" + std::to_string(i + 1)
            + "\nwait " + std::to_string(pauseMs) + "\n";
    return script + "wait 60000\n";
}

} // namespace

TEST_F(EventSessionsE2E, TheUsersLiveFilterOutlivesADisconnectAndAnotherServer)
{
    sim::SimOptions a = options();
    // Sixteen channels against B's four: entry 13 exists only on A, so a list cut to B's size
    // would show.
    a.channels = sim::SimOptions::channelsFromKinds("vvvvvvvvvvvvvvvv");
    startSim(a);
    sim::SimOptions b = options();
    b.channels = sim::SimOptions::channelsFromKinds("vvvv");
    other = startAnother(b);

    connectTo(*sim, L"127.0.0.1");
    ASSERT_EQ(active().channels.size(), 16u);
    // Stands in for the user's dialog: it changes the edit copy and answers OK, and the click
    // below has to make that the active filter.
    tool->runFilterPopover = [](MTEventToolDlg& w) {
        w.table->filterView.editFilter.useMinDuration = true;
        w.table->filterView.editFilter.minDurationSec = 5;
        w.table->filterView.editFilter.useChannels = true;
        w.table->filterView.editFilter.channels[13] = false;
        return UIDialog::kIdOk;
    };
    tool->onWidgetClicked(tool->filterButton.get());
    disconnect();
    EXPECT_NE(fileText(filterFile(L"127.0.0.1")).find(L"USE_MIN_DURATION = YES\r\nFILTER_MIN_DURATION_SEC = 5"),
        std::wstring::npos);

    connectTo(*sim, L"127.0.0.1");
    EXPECT_TRUE(active().useMinDuration);
    EXPECT_EQ(active().minDurationSec, 5);
    EXPECT_TRUE(active().useChannels);
    EXPECT_EQ(tool->filterButton->toggled(), 1);
    disconnect();

    // Server B (4 channels) has a file of its own; A's keeps its 16 entries.
    connectTo(*other, L"localhost");
    EXPECT_FALSE(active().anyConditionOn());
    EXPECT_EQ(active().channels.size(), 4u);
    disconnect();
    // Entry 13 is off and its neighbours are on, past the four channels B knows.
    EXPECT_NE(fileText(filterFile(L"127.0.0.1")).find(L"12:1,13:0,14:1,15:1,"), std::wstring::npos)
        << "A's file: " << QString::fromStdWString(fileText(filterFile(L"127.0.0.1"))).toStdString();

    connectTo(*sim, L"127.0.0.1");
    ASSERT_EQ(active().channels.size(), 16u);
    EXPECT_FALSE(active().channels.at(13));
    EXPECT_TRUE(active().channels.at(12));
    EXPECT_TRUE(active().useMinDuration);
}

TEST_F(EventSessionsE2E, ADayReplyHeldBackPastADisconnectShowsNothing)
{
    sim::SimOptions o = options();
    o.dayEventCount = 40;
    o.stallMs = 1200; // inside the client's receive time-out: the reply does come, late
    startSim(o);
    // Only one day request is stalled, so the reconnect further down gets its reply without delay.
    sim->faults().set(96, sim::Fault::Stall, 1);
    connectTo(*sim, L"127.0.0.1");
    // Kept across the disconnect on purpose: the same table must stay empty after the late reply
    // and then fill from the next connection.
    MTEventTableLive* table = tool->liveTable();
    disconnect();
    // Well past the stall: the reply came and was dropped.
    ASSERT_TRUE(pumpUntil([&] { return countLogged([](const sim::LogEntry& e) { return e.code() == 96; }) > 0; }, 5000));
    pumpUntil([] { return false; }, 2500);
    EXPECT_TRUE(table->heldRecords().empty());
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->itemCount, 0);

    // The next connection's own day is taken.
    connectTo(*sim, L"127.0.0.1");
    EXPECT_TRUE(pumpUntil([&] { return table->heldRecords().size() == 40u; }, 10000))
        << table->heldRecords().size();
}

TEST_F(EventSessionsE2E, ThumbnailsBehindAStalledServerStayBoundedAndDayLoadsGoOn)
{
    sim::SimOptions o = options();
    const auto script = scratch / "events.txt";
    // 120 events at 25 ms apart take about 3 s, while each stalled fetch blocks for the whole
    // receive time-out. Wanted thumbnails would pile up if nothing limited them.
    std::ofstream(script) << numberedEvents(120, 25);
    o.eventScript = script.string();
    o.stallMs = 3000; // past the client's receive time-out: each fetch costs that time-out
    o.dayEventCount = 10;
    startSim(o);
    sim->faults().set(48, sim::Fault::Stall);
    connectTo(*sim, L"127.0.0.1");
    MTEventTableLive* table = tool->liveTable();
    ASSERT_TRUE(pumpUntil([&] { return tool->isToolShown(); }, 5000)) << "SHOW_EVENT_LIST_ON_EVENT";
    auto waiting = [&] {
        // The lock is held because the thumbnail ring is also used off the UI thread.
        platform::ScopedLock guard(table->ringLock);
        int n = 0;
        for (const auto& t : table->thumbnails)
            n += t.state == MTEventThumbnail::kWanted ? 1 : 0;
        return n;
    };
    // The inner max avoids a division by zero, and the added row covers one partly in view. A
    // height of 500 with rows of 60 gives 8 + 1 = 9, so at most 12 may wait, or fewer if the
    // table's own limit is lower.
    const int rowsInView = std::max(1, table->height() / std::max(1, table->rowHeight)) + 1;
    int most = 0;
    ASSERT_TRUE(pumpUntil([&] {
        // Sampled on each pass, because the peak comes while events arrive and may be gone by the
        // end.
        most = std::max(most, waiting());
        return table->heldRecords().size() >= 100u && table->heldRecords().back().code == 120;
    }, 20000));
    // The rows in view, one more on each side, and the row being queued before the recycling.
    EXPECT_LE(most, std::min(rowsInView + 3, MTEventTable::kMaxWantedThumbnails));

    // A day load on the shared worker behind the stalled fetches.
    std::atomic<int> dayRecords { -1 };
    // Read here on the UI thread and copied into the job, so the worker does not look up the
    // current connection itself.
    const MTServerEndpoint server = currentServerEndpoint();
    CFSharedThread::instance().postJob([&dayRecords, server] {
        CFData reply;
        requestDayEvents(server, 2024, 3, 30, 0, reply);
        // Records are 128 bytes, so 1280 bytes count as 10. The starting value of -1 tells an
        // unfinished job from an empty reply.
        dayRecords = reply.length() / 128;
    });
    EXPECT_TRUE(pumpUntil([&] { return dayRecords.load() >= 0; }, 15000));
    EXPECT_EQ(dayRecords.load(), 10);
    sim->faults().clear();
}
