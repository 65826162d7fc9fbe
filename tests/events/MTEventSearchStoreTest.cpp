/*
 * Tests the store that owns the list of search sessions, together with the motion detection engine
 * that runs a search and holds its results. The fixture publishes a setup that points at a local
 * server which gives no reply, replaces message boxes with a recorder and gives the store a clock
 * the tests can set. Most tests first call reloadSearchSessions, which fills the list for the
 * current server host, and then change the current session and look at the store, the engine and
 * the files. The last test checks the wiring through the application context instead.
 */
#include "EventTestSupport.h"

#include "app/shell/CAppContext.h"
#include "core/CFAppFolders.h"
#include "core/CFMessageBox.h"
#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchSessionStore.h"
#include "shapes/UIShapeDrawer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{

namespace fs = std::filesystem;

using RecordingSink = eventtest::MessageBoxes;

// A loopback port that accepts connections and never answers.
class SilentServer
{
public:
    // Binds to port 0, so the system picks a free port and getsockname reads it back. accept is
    // not called: the system completes connections from the listen queue, so a client connects and
    // then waits for data that does not come.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 4);
        // Goes in as the size of the buffer and comes back as the size of the address.
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int port = 0;

private:
    int m_fd = -1;
};

// Polls every 5 ms until the condition holds and returns false once the time is up. The steady
// clock keeps the limit right when the system time changes.
template <typename Condition> bool waitFor(Condition condition, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Fixture for the store tests. The order of the members matters: the store's callbacks point to
// engine and now, so both are declared before it and destroyed after it.
class SearchStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        eventtest::useUtcServerZone();
        // The setup has three channels, 0 to 2, which the channel check of startSearch relies on.
        auto setup = eventtest::publishSetup(3);
        setup->serverHost = "127.0.0.1";
        setup->serverPort = server.port;
        setMessageBoxSink(sink);
    }
    // Removes the recorder so that later tests do not report into this one's list.
    void TearDown() override { setMessageBoxSink(nullptr); }

    // Asks afresh on each call, so the result follows the setup published last.
    std::wstring folder() const { return searchSessionFolder(); }

    eventtest::ScopedUserFolder home;
    SilentServer server;
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    MTEventSearchEngineMotionDetection engine;
    // The store reads this through its clock callback, so a test moves time by changing the
    // number.
    std::int64_t now = 1772359200; // 2026-03-01 10:00:00 UTC
    MTEventSearchSessionStore store { [this] { return &engine; }, [this] { return now; } };
};

TEST_F(SearchStoreTest, FolderIsPerServerHostAsASafeName)
{
    const std::string base = home.path();
    EXPECT_EQ(folder(), std::wstring(base.begin(), base.end()) + L"Search-127.0.0.1/");
    auto setup = eventtest::publishSetup(1);
    setup->serverHost = "../../etc";
    // The host becomes part of a folder name, so its slashes and dots must not form a step up to a
    // parent folder.
    EXPECT_EQ(folder().find(L"/../"), std::wstring::npos);
    EXPECT_NE(folder().find(L"Search-"), std::wstring::npos);
}

TEST_F(SearchStoreTest, EmptyFolderGivesOneSavedSessionNamedByLocalTime)
{
    store.reloadSearchSessions();
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.currentIndex(), 0);
    // Without an existing session the reload makes one, named after the clock in server time, and
    // writes its settings file at once.
    EXPECT_EQ(store.currentSession()->name, L"20260301-100000");
    EXPECT_EQ(store.currentSession()->channel, -1);
    EXPECT_EQ(store.currentSession()->time0, now);
    EXPECT_TRUE(fs::exists(nativePath(folder() + L"20260301-100000.ini")));
    EXPECT_FALSE(store.needsReload());
    // Not read again until marked.
    store.newSearchSession();
    store.reloadSearchSessions();
    EXPECT_EQ(store.sessions().size(), 2u);
}

// Another server's setup: its own folder is read at the next use, marked or not, and the
// first server's sessions come back with it.
TEST_F(SearchStoreTest, AnotherServersSessionsAreReadFromItsOwnFolder)
{
    store.reloadSearchSessions();
    const auto first = store.currentSession();
    first->channel = 2;
    // The session has to be on disk, since switching servers drops the list and coming back reads
    // the folder again.
    first->save();
    auto other = eventtest::publishSetup(3);
    other->serverHost = "10.0.0.9";
    store.reloadSearchSessions();
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_NE(store.currentSession()->name, L"");
    // Both servers' sessions are made in the same second and may share a name, so the folder tells
    // them apart.
    EXPECT_NE(store.currentSession()->folder, first->folder);
    EXPECT_EQ(store.currentSession()->folder, folder());
    EXPECT_EQ(store.currentSession()->channel, -1);
    auto back = eventtest::publishSetup(3);
    back->serverHost = "127.0.0.1";
    back->serverPort = server.port;
    store.reloadSearchSessions();
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.currentSession()->name, first->name);
    EXPECT_EQ(store.currentSession()->channel, 2);
}

TEST_F(SearchStoreTest, SessionsMadeInOneSecondGetDistinctNames)
{
    store.reloadSearchSessions();
    store.newSearchSession();
    store.newSearchSession();
    ASSERT_EQ(store.sessions().size(), 3u);
    // The first session has the bare time as its name, and the count starts at 2 for the next one
    // in that second.
    EXPECT_EQ(store.sessions()[1]->name, L"20260301-100000-2");
    EXPECT_EQ(store.sessions()[2]->name, L"20260301-100000-3");
    EXPECT_EQ(store.currentIndex(), 2);
    // Reading the folder again still gives three, which shows that each session has its own file.
    store.markForReload();
    store.reloadSearchSessions();
    EXPECT_EQ(store.sessions().size(), 3u);
}

TEST_F(SearchStoreTest, DeletingSessionsLoadsTheCurrentOnesResults)
{
    store.reloadSearchSessions();
    auto first = store.currentSession();
    // A separate set of pages writes the file, so the engine can know of the record only by
    // loading it.
    MTEventSearchResultPages written;
    written.append({ 0, 0, 500, 1, 0, 1, 1 });
    ASSERT_TRUE(written.save(first->resultFilePath()));
    // A minute later the new session gets a name of its own without a count, and its results are
    // empty.
    now += 60;
    store.newSearchSession();
    EXPECT_EQ(engine.results().total(), 0);
    // Removes the newer session, which is the current one. The first becomes current again, and
    // its one stored result is loaded into the engine.
    store.deleteSearchSession(1);
    EXPECT_EQ(store.currentSession(), first);
    EXPECT_EQ(engine.results().total(), 1);
    store.deleteSearchSession(5); // no such index: nothing happens
    EXPECT_EQ(store.sessions().size(), 1u);
    // Deleting the last one replaces it with a new one; its files are gone.
    const auto iniPath = nativePath(first->settingsFilePath());
    store.deleteSearchSession(0);
    // The clock was moved, so the replacement has another name. In the same second it could take
    // the old name and put the file back.
    EXPECT_FALSE(fs::exists(iniPath));
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_NE(store.currentSession(), first);
    EXPECT_EQ(engine.results().total(), 0);
}

TEST_F(SearchStoreTest, StartChecksInOrder)
{
    store.reloadSearchSessions();
    auto session = store.currentSession();
    // Each row breaks one condition and meets the others, so the message shows which check refused
    // the start.
    struct Case {
        std::int32_t channel;
        bool region;
        std::int64_t time1;
        const wchar_t* message;
    };
    const Case cases[] = {
        { -1, true, now + 10, L"No channel" },
        { 7, true, now + 10, L"No channel" }, // not in the setup's three channels
        { 1, false, now + 10, L"No ROIs" },
        { 1, true, now, L"No time range" },
    };
    for (const Case& c : cases) {
        // The rows share one session, so the region added for an earlier row has to go.
        session->regions.clear();
        session->channel = c.channel;
        if (c.region)
            store.findOrAddSearchRoi(UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect), true);
        session->time0 = now;
        session->time1 = c.time1;
        // Leaves just the message of this start to be counted.
        sink->texts.clear();
        EXPECT_FALSE(store.startSearch(0));
        ASSERT_EQ(sink->texts.size(), 1u);
        EXPECT_EQ(sink->texts[0], c.message);
    }
    // This store has no engine and has loaded no session; the missing session must be told before
    // the engine is needed.
    MTEventSearchSessionStore none { [] { return nullptr; } };
    sink->texts.clear();
    EXPECT_FALSE(none.startSearch(0));
    EXPECT_EQ(sink->texts, std::vector<std::wstring> { L"No session" });
}

TEST_F(SearchStoreTest, RunningSearchRefusesASecondAndStopWakesTheSocket)
{
    store.reloadSearchSessions();
    auto session = store.currentSession();
    session->channel = 1;
    session->time0 = now;
    session->time1 = now + 3600;
    store.findOrAddSearchRoi(UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect), true);
    MTEventSearchResultPages old;
    // An earlier result, written to the session's file and loaded by selecting the session again.
    // It serves to show that a run without answers does not wipe it.
    old.append({ 1, 0, now + 5, 2, 0, 3, 3 });
    ASSERT_TRUE(old.save(session->resultFilePath()));
    store.selectSearchSession(0);
    ASSERT_EQ(engine.results().total(), 1);

    ASSERT_TRUE(store.startSearch(0));
    EXPECT_TRUE(engine.isBusy());
    // The refused start tells the user and leaves the running search alone. The one recorded text
    // also shows that the first start gave no message.
    EXPECT_FALSE(store.startSearch(0));
    EXPECT_EQ(sink->texts, std::vector<std::wstring> { L"Already backup started" });
    // While the run owns the store, a session change does not reload it.
    store.selectSearchSession(0);

    // The server never answers: stop returns without waiting out the read's time-out.
    const auto before = std::chrono::steady_clock::now();
    // Blocks until the run has ended, so the engine must not be busy on the next line.
    engine.stopSearch();
    EXPECT_FALSE(engine.isBusy());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    // Nothing came: the old results and file stay, and the list is told the run ended.
    EXPECT_EQ(engine.results().total(), 1);
    // Loads from disk into separate pages, so the engine's own copy cannot hide a file that was
    // emptied.
    MTEventSearchResultPages reread;
    reread.load(session->resultFilePath());
    EXPECT_EQ(reread.total(), 1);
    EXPECT_EQ(engine.takeResultState(), MTEventSearchEngine::kResultsWritten);
}

TEST_F(SearchStoreTest, FailedConnectIsToldNotShownAsDone)
{
    auto setup = eventtest::publishSetup(3);
    setup->serverHost = "127.0.0.1";
    setup->serverPort = 1; // nothing listens
    store.reloadSearchSessions();
    auto session = store.currentSession();
    session->channel = 0;
    session->time0 = now;
    session->time1 = now + 60;
    store.findOrAddSearchRoi(UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect), true);
    // Starting succeeds because the connection is made later, during the run; the failure shows in
    // lastRunFailed and not in this result.
    ASSERT_TRUE(store.startSearch(0));
    ASSERT_TRUE(waitFor([&] { return !engine.isBusy(); }));
    EXPECT_TRUE(engine.lastRunFailed());
    // A failed run must not leave a result file that would look like a finished search without
    // hits.
    EXPECT_FALSE(fs::exists(nativePath(session->folder + session->name + L".d")));
}

TEST_F(SearchStoreTest, PreviewTimeAndFilterCopy)
{
    store.reloadSearchSessions();
    auto session = store.currentSession();
    session->time0 = 100;
    session->time1 = 50;
    // The end at 50 is first raised to the start at 100, and then 500 is cut to that end. The
    // later 150 lies within 100 to 200 and is kept.
    store.setSearchPreviewTime(500);
    EXPECT_EQ(session->time1, 100);
    EXPECT_EQ(session->previewTime, 100);
    session->time1 = 200;
    store.setSearchPreviewTime(150);
    EXPECT_EQ(session->previewTime, 150);
    EXPECT_TRUE(session->modified);

    // More regions than the old fixed copy of 128 flags.
    for (int i = 0; i < 200; ++i)
        store.findOrAddSearchRoi(UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect), true)->checked = i % 2;
    session->useMinDuration = true;
    session->minDuration = 4;
    store.applySearchFilter();
    EXPECT_TRUE(store.isSearchFilterActive());
    // Copies the conditions and the regions' checks. The lines below change both, so the restore
    // has to bring both back.
    store.backupSearchFilter();
    for (auto& roi : session->regions)
        roi->checked = false;
    session->useMinDuration = false;
    session->useChosenRegions = true;
    store.restoreSearchFilter();
    EXPECT_TRUE(session->useMinDuration);
    EXPECT_FALSE(session->useChosenRegions);
    // Odd regions were checked, so 199 and 198 show that the restore keeps each flag with its
    // region, up to the last one.
    EXPECT_TRUE(session->region(199)->checked);
    EXPECT_FALSE(session->region(198)->checked);

    // The installed filter follows the session that is current when it runs.
    engine.results().append({ 0, 0, 1, 2, 0, 1, 1 });
    EXPECT_EQ(engine.results().rowCount(), 0); // 2 s is below the minimum of 4
    session->useMinDuration = false;
    // Applying again is what works out the active flag and the rows from the changed conditions.
    // With both conditions off, the 2-second record is back.
    store.applySearchFilter();
    EXPECT_FALSE(store.isSearchFilterActive());
    EXPECT_EQ(engine.results().rowCount(), 1);
}

TEST_F(SearchStoreTest, RegionsFoundAddedAndRemovedByShape)
{
    store.reloadSearchSessions();
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeOval);
    // With false as the second argument the call only looks, and a shape without a region gives
    // null.
    EXPECT_EQ(store.findOrAddSearchRoi(shape, false), nullptr);
    MTEventSearchROI* roi = store.findOrAddSearchRoi(shape, true);
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(roi->threshold, 100);
    EXPECT_EQ(roi->interval, 2);
    // The defaults are put into the shape's properties too, where they travel when the session is
    // saved.
    EXPECT_EQ(shape->properties.ints["THRESHOLD"], 100);
    // The region is found by its shape, so asking again gives the same one and adds no duplicate.
    EXPECT_EQ(store.findOrAddSearchRoi(shape, true), roi);
    EXPECT_EQ(store.findOrAddSearchRoi(nullptr, true), nullptr);
    store.removeSearchRoi(shape);
    EXPECT_EQ(store.currentSession()->regionCount(), 0);
}

} // namespace

namespace
{

TEST(MotionSearchModule, FillsTheContextsEngineAndStore)
{
    AppModules modules;
    // The modules have to be filled before the context starts, as start takes them to set up the
    // engine and store.
    installMotionSearch(modules);
    CAppContext::start(modules);
    auto* store = MTEventSearchSessionStore::current();
    ASSERT_NE(store, nullptr);
    EXPECT_NE(dynamic_cast<MTEventSearchEngineMotionDetection*>(CAppContext::instance().searchEngine()), nullptr);
    // The store and the context must share one engine, or a search started through the store would
    // not show in the context's busy state.
    EXPECT_EQ(store->engine(), CAppContext::instance().searchEngine());
    EXPECT_FALSE(CAppContext::instance().isSearchBusy());
    EXPECT_EQ(CAppContext::instance().searchEngine()->progressPercent(), 0);
    // Undoes the process-wide context so that tests run afterwards do not find it.
    CAppContext::teardown();
}

} // namespace
