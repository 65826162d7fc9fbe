// The motion search against zynsim's motion channel: a still scene in which a box moves inside
// known rectangles during known seconds, searched over request 49.
#include "E2eSupport.h"

#include "core/CFAppFolders.h"
#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchSessionStore.h"
#include "shapes/UIShapeDrawer.h"
#include "support/SearchResultRows.h"
#include "SimTimeline.h"

#include <atomic>
#include <filesystem>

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

class MotionSearchE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sim::SimOptions o = options();
        o.media = true;
        o.channels.resize(1);
        o.groups.clear();
        o.mediaOptions.fps = 5;
        o.formats = { { sim::VideoCodec::H264, 34, 0, 0, sim::AudioCodec::None } }; // 320 x 240
        const sim::Timeline timeline(o.seed, 1, o.now);
        t0 = recordedStretch(timeline, 0, 120);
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

// A stream that breaks off mid-range ends the run as failed; what came before it is kept.
class MotionSearchDroppedE2E : public MotionSearchE2E
{
protected:
    void tune(sim::SimOptions& o) override { o.mediaOptions.playbackDropAfterS = 20; }
};

TEST_F(MotionSearchDroppedE2E, DroppedStreamIsReportedAndTheFirstMotionKept)
{
    ASSERT_TRUE(runSearch(t0, t0 + 70));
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
