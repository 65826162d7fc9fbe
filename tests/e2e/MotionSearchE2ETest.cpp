// The motion search against zynsim's motion channel: a still scene in which a box moves inside
// known rectangles during known seconds, searched over request 49.
#include "E2eSupport.h"

#include "app/shell/CAppContext.h"
#include "app/shell/CRemoteAccount.h"
#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "events/MTEventToolDlg.h"
#include "server/MTDataCodes.h"
#include "video/CVideoDecoderFFMPEG.h"
#include "video/CVideoDecoderPool.h"
#include "playback/PlaybackModule.h"
#include "playback/TimebeltTestSupport.h"
#include "events/MTEventSearchDlg.h"
#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchSessionStore.h"
#include "shapes/UIShapeDrawer.h"
#include "support/SearchResultRows.h"
#include "SimTimeline.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace e2e;

namespace
{

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The first recorded stretch of at least `length` seconds, searching back from the end.
std::int64_t recordedStretch(const sim::Timeline& timeline, int channel, std::int64_t length)
{
    for (std::int64_t end = timeline.now() - 60; end > timeline.now() - 48 * 3600; end -= 600) {
        const auto spans = timeline.spans(channel, end - 3600, end);
        for (const sim::Span& span : spans)
            if (span.end - span.start >= length + 20)
                return span.start + 10;
    }
    return 0;
}

// A stretch of at least `length` seconds with no recording, between two recorded ones.
std::int64_t unrecordedStretch(const sim::Timeline& timeline, int channel, std::int64_t length)
{
    for (std::int64_t t = timeline.now() - 48 * 3600; t < timeline.now() - 60; t += 30)
        if (!timeline.isRecorded(channel, t)) {
            const auto next = timeline.nextRecorded(channel, t);
            if (next && *next - t >= length + 20 && timeline.isRecorded(channel, t - 30))
                return t + 10;
        }
    return 0;
}

// The session folders of both servers' hosts, emptied: each test starts without sessions.
void removeSearchFolders()
{
    std::wstring programFolder, dataFolder;
    appFolders(programFolder, dataFolder, CSetupData::kFolderName);
    for (const wchar_t* host : { L"127.0.0.1", L"localhost" }) {
        std::error_code ignored;
        std::filesystem::remove_all(nativePath(dataFolder + L"Search-" + host), ignored);
    }
}

// One recorded 320 x 240 H.264 channel at 5 pictures a second; the start of a recorded stretch
// of two minutes (0 when there is none).
std::int64_t useMotionChannel(sim::SimOptions& o)
{
    o.media = true;
    o.channels.resize(1);
    o.groups.clear();
    o.mediaOptions.fps = 5;
    o.formats = { { sim::VideoCodec::H264, 34, 0, 0, sim::AudioCodec::None } };
    return recordedStretch(sim::Timeline(o.seed, 1, o.now), 0, 120);
}

class MotionSearchE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        removeSearchFolders();
        belttest::loadTheme(1.0f); // the theme and texts the dialog shows
        sim::SimOptions o = options();
        t0 = useMotionChannel(o);
        ASSERT_NE(t0, 0);
        o.mediaOptions.motion[0] = { { 20, 40, 100, 80, { { t0 + 10, t0 + 12 } } },
            { 200, 120, 100, 80, { { t0 + 30, t0 + 31 }, { t0 + 60, t0 + 60 } } } };
        tune(o);
        startSim(o);
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));

        store.reloadSearchSessions();
        session = store.currentSession();
        session->channel = 0;
        addRegion(10, 30, 120, 100);  // around the first mover
        addRegion(190, 110, 120, 100); // around the second
        addRegion(140, 0, 40, 40);     // where nothing moves
    }
    void addRegion(int x, int y, int w, int h)
    {
        auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
        shape->x = float(x) / kWidth;
        shape->y = float(y) / kHeight;
        shape->w = float(w) / kWidth;
        shape->h = float(h) / kHeight;
        store.findOrAddSearchRoi(shape, true);
    }
    // How a derived fixture's server streams differ.
    virtual void tune(sim::SimOptions&) { }
    std::vector<MTEventSearchData> results() const { return zyntest::searchRows(engine.results()); }
    bool runSearch(std::int64_t from, std::int64_t to)
    {
        session->time0 = from;
        session->time1 = to;
        if (!store.startSearch(0))
            return false;
        return pumpUntil([&] { return !engine.isBusy(); }, 120000);
    }

    // A search started from the dialog's start button, until the dialog is idle again; the
    // message boxes it showed meanwhile.
    std::vector<std::wstring> searchFromDialog(std::int64_t from, std::int64_t to)
    {
        session->time0 = from;
        session->time1 = to;
        MTEventSearchDlg dialog(nullptr, &store);
        EXPECT_TRUE(dialog.Create());
        boxes->clear();
        dialog.onWidgetClicked(dialog.startButton.get());
        EXPECT_EQ(dialog.uiState(), MTEventSearchDlg::kSearching);
        EXPECT_TRUE(pumpUntil([&] { return !engine.isBusy() && dialog.uiState() == MTEventSearchDlg::kIdle; }, 120000));
        zyntest::pumpEvents(50);
        return boxes->texts();
    }

    std::int64_t t0 = 0;
    MTEventSearchEngineMotionDetection engine;
    MTEventSearchSessionStore store { [this] { return &engine; } };
    std::shared_ptr<MTEventSearchSession> session;
};

} // namespace

TEST_F(MotionSearchE2E, OneResultPerScheduledMotionInItsRegion)
{
    ASSERT_TRUE(runSearch(t0, t0 + 70));
    EXPECT_FALSE(engine.lastRunFailed());
    EXPECT_EQ(engine.takeResultState(), MTEventSearchEngine::kResultsWritten);
    EXPECT_FLOAT_EQ(engine.progress(), 100.0f);
    const auto got = results();
    ASSERT_EQ(got.size(), 3u);
    const std::tuple<int, std::int64_t, int> want[] = { { 0, t0 + 10, 2 }, { 1, t0 + 30, 1 }, { 1, t0 + 60, 0 } };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].channel, 0);
        EXPECT_EQ(got[i].region, std::get<0>(want[i]));
        EXPECT_EQ(got[i].start, std::get<1>(want[i]));
        EXPECT_EQ(got[i].duration, std::get<2>(want[i]));
        EXPECT_GE(got[i].maximum, got[i].minimum);
        EXPECT_GE(got[i].minimum, 100);
    }
    // The run's file holds the same records.
    MTEventSearchResultPages file;
    file.load(session->resultFilePath());
    EXPECT_EQ(file.total(), 3);
    // Request 49 asked for exactly the session's range.
    EXPECT_TRUE(sim->log().waitFor([&](const sim::LogEntry& e) { return e.header[0] == 49; }, 1000));
}

// Grey from the decoded luma plane, expanded to full range, finds what grey from the converted
// colour picture finds: the same results, counts within a few pixels.
TEST_F(MotionSearchE2E, LumaPlaneGreyFindsWhatTheColourPictureFinds)
{
    std::vector<MTEventSearchData> found[2];
    for (const bool luma : { false, true }) {
        engine.setGreyFromLuma(luma);
        ASSERT_TRUE(runSearch(t0, t0 + 70));
        found[luma ? 1 : 0] = results();
    }
    ASSERT_EQ(found[0].size(), 3u);
    ASSERT_EQ(found[1].size(), found[0].size());
    for (std::size_t i = 0; i < found[0].size(); ++i) {
        SCOPED_TRACE(i);
        const MTEventSearchData &colour = found[0][i], &grey = found[1][i];
        EXPECT_EQ(grey.region, colour.region);
        EXPECT_EQ(grey.start, colour.start);
        EXPECT_EQ(grey.duration, colour.duration);
        EXPECT_EQ(grey.peakOffset, colour.peakOffset);
        EXPECT_NEAR(grey.maximum, colour.maximum, colour.maximum / 50 + 2);
        EXPECT_NEAR(grey.minimum, colour.minimum, colour.minimum / 50 + 2);
    }
}

// The dialog tells a search over a range without recordings apart from one that found no
// motion, and says nothing after a whole search.
TEST_F(MotionSearchE2E, TheDialogSaysWhenTheRangeHoldsNoRecordings)
{
    const sim::Timeline timeline(options().seed, 1, kNow);
    const std::int64_t gap = unrecordedStretch(timeline, 0, 60);
    ASSERT_NE(gap, 0);
    const std::wstring noRecording = shownText("SearchNoRecordingMessage");
    ASSERT_NE(noRecording, L"SearchNoRecordingMessage");

    EXPECT_EQ(searchFromDialog(gap, gap + 60), std::vector<std::wstring>({ noRecording }));
    EXPECT_EQ(engine.lastRunEnd(), MTEventSearchEngine::kRunEndNoRecordings);
    EXPECT_FALSE(engine.lastRunFailed());
    EXPECT_TRUE(results().empty());

    EXPECT_EQ(searchFromDialog(t0 + 20, t0 + 30), std::vector<std::wstring>());
    EXPECT_EQ(engine.lastRunEnd(), MTEventSearchEngine::kRunEndComplete);
    EXPECT_EQ(results().size(), 1u);
}

TEST_F(MotionSearchE2E, PacketAtTheEndIsSearchedTheNextEndsTheRun)
{
    ASSERT_TRUE(runSearch(t0 + 20, t0 + 30));
    const auto got = results();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].region, 1);
    EXPECT_EQ(got[0].start, t0 + 30);
    EXPECT_EQ(got[0].duration, 0);
}

TEST_F(MotionSearchE2E, StopMidRunReturnsAndWritesThePartialFile)
{
    std::atomic<int> progressCalls { 0 };
    engine.setProgressCallback([&](std::uint64_t) { ++progressCalls; });
    session->time0 = t0;
    session->time1 = t0 + 110;
    ASSERT_TRUE(store.startSearch(0));
    ASSERT_TRUE(pumpUntil([&] { return progressCalls.load() > 0; }));
    engine.stopSearch();
    EXPECT_FALSE(engine.isBusy());
    engine.setProgressCallback({});
    EXPECT_TRUE(std::filesystem::exists(nativePath(session->resultFilePath())));
    EXPECT_LT(engine.progress(), 100.0f);
}

// A server whose playback streams run on past the asked end and never send the end packet: the
// run itself ends at the first packet after the range.
class MotionSearchPastEndE2E : public MotionSearchE2E
{
protected:
    void tune(sim::SimOptions& o) override { o.mediaOptions.playbackPastEnd = true; }
};

TEST_F(MotionSearchPastEndE2E, PacketAtTheEndIsSearchedTheNextEndsTheRun)
{
    std::atomic<std::int64_t> last { 0 };
    engine.setProgressCallback([&](std::uint64_t time) { last = std::int64_t(time); });
    ASSERT_TRUE(runSearch(t0 + 20, t0 + 30));
    engine.setProgressCallback({});
    EXPECT_FALSE(engine.lastRunFailed());
    EXPECT_EQ(last.load(), t0 + 30); // the packets of TIME1 went through, none later
    EXPECT_FLOAT_EQ(engine.progress(), 100.0f);
    const auto got = results();
    ASSERT_EQ(got.size(), 1u); // the mover at t0 + 60 was streamed past the end but not searched
    EXPECT_EQ(got[0].region, 1);
    EXPECT_EQ(got[0].start, t0 + 30);
    EXPECT_EQ(got[0].duration, 0);
}

// Stopping while the server still streams returns without waiting for the stream, and the results
// found so far are in the run's file.
TEST_F(MotionSearchPastEndE2E, StopMidRunReturnsAndWritesThePartialFile)
{
    std::atomic<std::int64_t> last { 0 };
    engine.setProgressCallback([&](std::uint64_t time) { last = std::int64_t(time); });
    session->time0 = t0;
    session->time1 = t0 + 110;
    ASSERT_TRUE(store.startSearch(0));
    ASSERT_TRUE(pumpUntil([&] { return last.load() >= t0 + 20; }, 120000));
    engine.stopSearch();
    EXPECT_FALSE(engine.isBusy());
    engine.setProgressCallback({});
    EXPECT_LT(engine.progress(), 100.0f);
    EXPECT_FALSE(engine.lastRunFailed());
    MTEventSearchResultPages file;
    file.load(session->resultFilePath());
    EXPECT_EQ(file.total(), int(results().size()));
    for (const MTEventSearchData& r : results())
        EXPECT_LT(r.start, t0 + 60); // nothing from past the stop
}

// What each decode call of a run's decoder was given: the first bytes and the length.
class RecordingDecoder : public CVideoDecoderFFMPEG
{
public:
    using Inputs = std::vector<std::string>;
    explicit RecordingDecoder(std::shared_ptr<Inputs> inputs)
        : m_inputs(std::move(inputs))
    {
    }
    AVFrame* decodeRaw(const std::uint8_t* data, int length) override
    {
        note(data, length);
        return CVideoDecoderFFMPEG::decodeRaw(data, length);
    }
    std::uint8_t* decode(const std::uint8_t* data, int length, bool convert) override
    {
        note(data, length);
        return CVideoDecoderFFMPEG::decode(data, length, convert);
    }

private:
    void note(const std::uint8_t* data, int length)
    {
        std::lock_guard lock(m_lock);
        m_inputs->push_back(std::to_string(length) + ":"
            + std::string(reinterpret_cast<const char*>(data), std::size_t(std::clamp(length, 0, 64))));
    }
    std::mutex m_lock;
    std::shared_ptr<Inputs> m_inputs;
};

// Recordings with B-frames: the decoder holds pictures back to reorder them.
class MotionSearchBFramesE2E : public MotionSearchE2E
{
protected:
    void tune(sim::SimOptions& o) override { o.mediaOptions.recordedBFrames = 2; }
};

// A packet that gives no picture yet is not fed again: each packet goes into the decoder once,
// in stream order, and the motion is still found.
TEST_F(MotionSearchBFramesE2E, EachPacketGoesIntoTheDecoderOnce)
{
    int codec = 0;
    for (int code = 0; code < 256 && codec == 0; ++code)
        if (const char* name = videoCodecCodeToCodecName(std::uint8_t(code)); name && std::string(name) == "h264")
            codec = videoCodecCodeToAVCodecId(std::uint8_t(code));
    ASSERT_NE(codec, 0);
    auto inputs = std::make_shared<RecordingDecoder::Inputs>();
    auto& pool = CVideoDecoderPool::instance();
    // A decoder that took B-frames keeps their reorder delay after a flush: none of this key
    // goes back to later tests.
    struct EmptyKey {
        CVideoDecoderPool& pool;
        int codec;
        ~EmptyKey()
        {
            while (pool.idleCount(codec, kWidth, kHeight, 0) > 0)
                pool.acquire(codec, kWidth, kHeight, 0).reset();
        }
    } emptyKey { pool, codec };
    pool.release(pool.acquire(codec, kWidth, kHeight, 0)); // the pool keeps decoders of this key
    auto decoder = std::make_unique<RecordingDecoder>(inputs);
    ASSERT_TRUE(decoder->open(codec, kWidth, kHeight));
    pool.release(std::move(decoder)); // the run takes the one returned last
    for (const bool luma : { true, false }) {
        SCOPED_TRACE(luma ? "grey from the luma plane" : "grey from the colour picture");
        engine.setGreyFromLuma(luma);
        inputs->clear();
        ASSERT_TRUE(runSearch(t0, t0 + 20));
        ASSERT_GE(inputs->size(), 50u); // 5 pictures a second
        for (std::size_t i = 1; i < inputs->size(); ++i)
            EXPECT_NE((*inputs)[i], (*inputs)[i - 1]) << "packet " << i << " fed twice";
        const auto got = results();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].region, 0);
        EXPECT_NEAR(got[0].start, t0 + 10, 1); // a picture comes out with a later packet's time
    }
}

// A stream that breaks off mid-range ends the run as failed; what came before it is kept.
class MotionSearchDroppedE2E : public MotionSearchE2E
{
protected:
    void tune(sim::SimOptions& o) override { o.mediaOptions.playbackDropAfterS = 20; }
};

TEST_F(MotionSearchDroppedE2E, DroppedStreamIsReportedAndTheFirstMotionKept)
{
    const std::wstring lost = shownText("SearchStreamLostMessage");
    ASSERT_NE(lost, L"SearchStreamLostMessage");
    EXPECT_EQ(searchFromDialog(t0, t0 + 70), std::vector<std::wstring>({ lost }));
    EXPECT_EQ(engine.lastRunEnd(), MTEventSearchEngine::kRunEndFailed);
    EXPECT_TRUE(engine.lastRunFailed());
    EXPECT_LT(engine.progress(), 100.0f);
    const auto got = results();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].region, 0);
    EXPECT_EQ(got[0].start, t0 + 10);
    EXPECT_EQ(got[0].duration, 2);
    MTEventSearchResultPages file;
    file.load(session->resultFilePath());
    EXPECT_EQ(file.total(), 1);
}

namespace
{

std::string fileBytes(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(nativePath(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Two servers, the second reached as "localhost": the live window goes from A to B and back,
// as the server button does, with the program's own session store and engine.
class MotionSearchServersE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        removeSearchFolders();
        sim::SimOptions o = options();
        t0 = useMotionChannel(o);
        ASSERT_NE(t0, 0);
        sim::SimOptions b = o; // the same recordings; B's mover is outside the region searched
        o.mediaOptions.motion[0] = { { 20, 40, 100, 80, { { t0 + 10, t0 + 12 } } } };
        b.mediaOptions.motion[0] = { { 200, 120, 100, 80, { { t0 + 10, t0 + 12 } } } };
        startSim(o);
        b.loginPort = 0;
        simB = std::make_unique<sim::SimServer>(b);
        std::string error;
        ASSERT_TRUE(simB->start(&error)) << error;

        AppModules modules;
        installEventWindows(modules);
        installPlayback(modules);
        installMotionSearch(modules);
        CAppContext::start(modules);
        accountB = std::make_shared<CRemoteAccount>();
        accountB->title = L"second";
        accountB->host = L"localhost";
        accountB->port = simB->loginPort();
        accountB->userId = L"admin";
        accountB->password = L"1234";
        live = livePageForSim(modules);
        accountA = CClientProfile::instance().currentAccount;
        live->connectServer();
        ASSERT_TRUE(live->connected);
        store = MTEventSearchSessionStore::current();
        ASSERT_NE(store, nullptr);
        engine = store->engine();
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        if (engine)
            engine->stopSearch();
        if (live)
            live->platform::Window::close();
        live.reset();
        CAppContext::teardown();
        CClientProfile::instance().currentAccount = nullptr;
        if (simB)
            simB->stop();
        SimFixture::TearDown();
    }

    // Changes the server as the server list does, and waits for the new one's setup.
    void switchTo(const std::shared_ptr<CRemoteAccount>& account, const std::string& host)
    {
        live->nextAccount = account;
        live->disconnectServer();
        ASSERT_TRUE(pumpUntil([&] {
            return live->connected && CSetupData::current()->serverHost == host;
        }, 60000));
    }

    // The store's sessions as the dialog reads them when it opens.
    std::shared_ptr<MTEventSearchSession> openSessions()
    {
        store->reloadSearchSessions();
        return store->currentSession();
    }

    // The current session searches channel 0 around the mover over [t0, t0 + 30].
    void search(const std::shared_ptr<MTEventSearchSession>& session)
    {
        session->channel = 0;
        if (session->regionCount() == 0) {
            auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
            shape->x = 10.0f / kWidth, shape->y = 30.0f / kHeight;
            shape->w = 120.0f / kWidth, shape->h = 100.0f / kHeight;
            store->findOrAddSearchRoi(shape, true);
        }
        session->time0 = t0;
        session->time1 = t0 + 30;
        ASSERT_TRUE(store->startSearch(0));
        ASSERT_TRUE(pumpUntil([&] { return !engine->isBusy(); }, 120000));
        session->save();
    }

    static std::vector<std::wstring> names(const MTEventSearchSessionStore& s)
    {
        std::vector<std::wstring> out;
        for (const auto& one : s.sessions())
            out.push_back(one->name);
        return out;
    }

    std::int64_t t0 = 0;
    std::unique_ptr<sim::SimServer> simB;
    std::shared_ptr<CRemoteAccount> accountA, accountB;
    std::unique_ptr<CDlgMainLive> live;
    MTEventSearchSessionStore* store = nullptr;
    MTEventSearchEngine* engine = nullptr;
};

} // namespace

TEST_F(MotionSearchServersE2E, EachServerKeepsItsOwnSessionsAndResultFiles)
{
    const auto onA = openSessions();
    ASSERT_NE(onA, nullptr);
    EXPECT_NE(onA->folder.find(L"Search-127.0.0.1/"), std::wstring::npos);
    search(onA);
    ASSERT_EQ(engine->results().total(), 1);
    const std::wstring fileA = onA->resultFilePath();
    const std::string bytesA = fileBytes(fileA);
    ASSERT_FALSE(bytesA.empty());

    switchTo(accountB, "localhost");
    const auto onB = openSessions();
    ASSERT_NE(onB, nullptr);
    EXPECT_NE(onB->folder.find(L"Search-localhost/"), std::wstring::npos);
    EXPECT_EQ(names(*store), std::vector<std::wstring>({ onB->name })); // a new session, none of A's
    EXPECT_EQ(onB->channel, -1);
    EXPECT_EQ(engine->results().total(), 0); // A's results are not shown for B
    search(onB);
    EXPECT_EQ(engine->results().total(), 0); // nothing moves in B's region
    EXPECT_TRUE(std::filesystem::exists(nativePath(onB->resultFilePath())));
    EXPECT_EQ(fileBytes(fileA), bytesA) << "B's search wrote into A's result file";

    switchTo(accountA, "127.0.0.1");
    const auto back = openSessions();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(names(*store), std::vector<std::wstring>({ onA->name }));
    EXPECT_EQ(back->channel, 0);
    EXPECT_EQ(back->regionCount(), 1);
    EXPECT_EQ(engine->results().total(), 1); // A's own results, read from A's file
    EXPECT_EQ(fileBytes(fileA), bytesA);
}
