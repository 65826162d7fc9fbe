// The engine without a server: target names and the job each one starts, the stamp and progress
// arithmetic, the tracking run's box and failure rules, and how each job ends when the server
// cannot be reached.
#include "ExportMediaTestSupport.h"

#include "core/CFEncoding.h"
#include "core/CFMessageBox.h"
#include "export/ExportObjectTracker.h"
#include "export/ExportVideoEngine.h"
#include "shapes/UIShapeDrawer.h"
#include "support/MessageBoxSupport.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace exporttest;
namespace fs = std::filesystem;

namespace
{

// The counters are atomic so that the engine may call from a thread of its own while the test
// reads them. lastEnd starts as Finished, so a Failed can only come from a call.
class Delegate : public ExportVideoEngineAnalyzeDelegate
{
public:
    void onAnalyzeFrame(std::uint8_t*, int, int, std::int64_t, std::uint16_t) override { ++frames; }
    void onAnalyzeFinished(ExportTrackingEnd end) override
    {
        finishedCalls++;
        lastEnd = end;
    }
    std::atomic<int> frames { 0 };
    std::atomic<int> finishedCalls { 0 };
    std::atomic<ExportTrackingEnd> lastEnd { ExportTrackingEnd::Finished };
};

bool waitIdle(ExportVideoEngine& engine)
{
    // Events are pumped during the wait instead of blocking this thread, so that anything posted
    // to it can still run.
    return zyntest::pumpUntil([&] { return !engine.isBusy(); }, 30000);
}

} // namespace

TEST(ExportVideoEngineNames, TargetAndCaptionPaths)
{
    const struct {
        const wchar_t* target;
        const wchar_t* cleaned;
        const wchar_t* captions;
    } cases[] = { { L"/out/clip#1!$.mp4", L"/out/clip1.mp4", L"/out/clip1.mp4.srt" },
        { L"/o#ut/a$b/c!.mkv", L"/o#ut/a$b/c.mkv", L"/o#ut/a$b/c.mkv.srt" }, { L"clip$.avi", L"clip.avi", L"clip.avi.srt" },
        { L"/out/clip", L"/out/clip", L"/out/clip.srt" }, { L"/out.d/clip", L"/out.d/clip", L"/out.d/clip.srt" } };
    // The characters #, ! and $ are taken out of the file name only; the folders of /o#ut/a$b/
    // stay as they are. The caption path appends .srt to the whole cleaned path, behind any
    // extension.
    for (const auto& c : cases) {
        EXPECT_EQ(ExportVideoEngine::cleanTargetPath(c.target), c.cleaned);
        EXPECT_EQ(ExportVideoEngine::subtitlePathFor(c.cleaned), c.captions);
    }
}

// Each packet stands at its own elapsed time: the second frame of 25 fps at 0.040 s.
TEST(ExportVideoEngineTimes, StampsAreElapsedTimes)
{
    ExportStampClock clock;
    constexpr std::int64_t t = 1711879200;
    const struct {
        std::int64_t seconds;
        std::uint16_t ms;
        std::uint64_t stamp;
    } cases[] = { { t, 900, 0 }, { t, 940, 400 }, { t + 1, 100, 2000 }, { t + 1, 100, 2000 }, { t + 3, 900, 30000 },
        { t, 800, 0 } };
    // Stamps count tenths of a millisecond from the first packet: 940 - 900 ms gives 400, and a
    // packet 200 ms after the first gives 2000. A packet from before the first one gets 0 and does
    // not move the origin, which still reads 900 afterwards.
    for (const auto& c : cases)
        EXPECT_EQ(clock.stamp(c.seconds, c.ms), c.stamp) << c.ms;
    EXPECT_EQ(clock.firstTime(), t);
    EXPECT_EQ(clock.firstMilliseconds(), 900);
}

TEST(ExportVideoEngineTimes, ProgressOfAPacket)
{
    // Fractions are cut, not rounded: 4.99 s of 10 s is 49.9 and gives 49. Times outside the range
    // are held at 0 or 100, and a range of no length gives 100 instead of dividing by zero.
    const struct {
        std::int64_t seconds;
        std::uint16_t ms;
        std::int64_t start, end;
        int progress;
    } cases[] = { { 100, 0, 100, 110, 0 }, { 104, 990, 100, 110, 49 }, { 105, 0, 100, 110, 50 },
        { 130, 0, 100, 110, 100 }, { 100, 500, 100, 100, 100 }, { 99, 0, 100, 110, 0 },
        { 100 + 3 * 3600, 0, 100, 100 + 4 * 3600, 75 } };
    for (const auto& c : cases)
        EXPECT_EQ(ExportVideoEngine::progressAt(c.seconds, c.ms, c.start, c.end), c.progress) << c.seconds << "." << c.ms;
}

TEST(ExportTracking, BoxesAndTrackerChoice)
{
    const cv::Rect2d box = initialTrackBox(1920, 1080, 0.5f, 0.25f, 0.25f, 0.1f, 0.1f);
    // The fractions apply to the frame scaled by 0.5, which is 960 x 540: 0.25 * 960 = 240, 0.25 *
    // 540 = 135, and a tenth of each side gives 96 x 54. Drawing multiplies by 2, the inverse, to
    // return to full-size pixels.
    EXPECT_EQ(box, cv::Rect2d(240, 135, 96, 54));
    EXPECT_EQ(drawnTrackBox(box, 2.0f), cv::Rect(480, 270, 192, 108));
    // Ties go to the even integer.
    EXPECT_EQ(drawnTrackBox(cv::Rect2d(0.25, 0.75, 1.25, 1.75), 2.0f), cv::Rect(0, 2, 2, 4));
    // A number outside the known types, above or below, falls back to 2.
    const struct {
        int type, used;
    } types[] = { { 9, 2 }, { -1, 2 }, { 7, 7 }, { 0, 0 }, { 5, 5 } };
    for (const auto& t : types)
        EXPECT_EQ(ExportObjectTracker::normalisedType(t.type), t.used);
    // 9 is in this list because create accepts an unknown number as well and still returns a
    // tracker.
    for (int type : { 0, 1, 2, 3, 4, 6, 7, 9 })
        EXPECT_NE(ExportObjectTracker::create(type, L"/nonexistent"), nullptr) << type;
    // GOTURN runs a network loaded from model files, so without them create returns null, which
    // the caller has to expect.
    EXPECT_EQ(ExportObjectTracker::create(ExportObjectTracker::kGoturn, L"/nonexistent"), nullptr);
}

TEST(ExportTracking, FailThresholdLetsThresholdPlusOneFailuresPass)
{
    // Threshold 5: six failures in a row keep the run, the seventh ends it; a success resets.
    int failCount = 0;
    // The count goes in by reference and each call adds one failure to it. Setting it back to 0
    // after a tracked frame is left to the caller.
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(trackingFailureEnds(failCount, 5)) << i;
    EXPECT_TRUE(trackingFailureEnds(failCount, 5));
    failCount = 0;
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(trackingFailureEnds(failCount, 5));
    failCount = 0; // a tracked frame
    EXPECT_FALSE(trackingFailureEnds(failCount, 5));
}

// Without a server every job ends at once, with the words the user sees and no file left
// under a final name (a raw copy keeps its empty dump, as a refused range does).
class EngineOffline : public ::testing::Test
{
protected:
    void SetUp() override
    {
        boxes = std::make_shared<zyntest::RecordingMessageBoxes>();
        // The recorder takes the place of real message boxes, which would wait for a user.
        setMessageBoxSink(boxes);
        folder = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        clip->startTime = 1711879200;
        clip->endTime = clip->startTime + 10;
        // The probe captures this, and the engine is a single instance that outlives the fixture,
        // so TearDown has to take the probe out again.
        engine().setFreeSpaceProbe([this](const std::wstring&) { return freeMb.load(); });
    }
    void TearDown() override
    {
        setMessageBoxSink(nullptr);
        engine().setFreeSpaceProbe({});
        fs::remove_all(folder);
    }
    static ExportVideoEngine& engine() { return ExportVideoEngine::instance(); }
    std::wstring path(const char* name) const { return utf8ToWide((folder / name).string()); }

    std::shared_ptr<zyntest::RecordingMessageBoxes> boxes;
    fs::path folder;
    std::shared_ptr<ExportVideoClip> clip = std::make_shared<ExportVideoClip>();
    std::atomic<std::int64_t> freeMb { 1000 };
};

TEST_F(EngineOffline, EachTargetStartsItsJobAndEndsWithItsWords)
{
    // The rows share one engine and their order counts: dump.v expects the clip.srt that the row
    // before it left behind. A small .v selects the raw copy, whereas export.V counts as a
    // transcode into an unsupported format.
    const struct {
        const char* target;
        bool subtitles;
        int mode;
        const char* cleaned;
        const char* captions;
        const wchar_t* message;
        const char* leftFile;
    } cases[] = {
        { "clip#1!$.mp4", true, ExportVideoEngine::Transcode, "clip1.mp4", "clip1.mp4.srt", L"Encoder generation failed", nullptr },
        { "export.V", false, ExportVideoEngine::Transcode, "export.V", "", L"Unsupported format", nullptr },
        { "clip", true, ExportVideoEngine::Transcode, "clip", "clip.srt", L"Unsupported format", nullptr },
        { "dump.v", true, ExportVideoEngine::RawCopy, "dump.v", "clip.srt", nullptr, "dump.v" },
        { "clip.mkv", false, ExportVideoEngine::Transcode, "clip.mkv", "", L"Encoder generation failed", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        boxes->clear();
        engine().startExport(clip, path(c.target), c.subtitles, 5);
        // The mode and both paths are settled before startExport returns, so they can be read
        // without waiting for the job.
        EXPECT_EQ(engine().mode(), c.mode);
        EXPECT_EQ(engine().targetPath(), path(c.cleaned));
        // A raw copy keeps the previous caption path; it never writes one.
        EXPECT_EQ(engine().subtitlePath(), *c.captions ? path(c.captions) : std::wstring());
        ASSERT_TRUE(waitIdle(engine()));
        EXPECT_EQ(boxes->texts(), c.message ? std::vector<std::wstring> { c.message } : std::vector<std::wstring> {});
        EXPECT_FALSE(engine().succeeded());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, c.leftFile ? std::vector<std::string> { c.leftFile } : std::vector<std::string> {});
        if (c.leftFile)
            EXPECT_EQ(fs::file_size(folder / c.leftFile), 0u);
        // Each row lists the whole folder, so a dump left by this one has to go before the next.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

TEST_F(EngineOffline, TooLittleFreeSpaceRefusesATranscodeBeforeAnythingExists)
{
    // One below the limit of 500, so the refusal is tested right at its edge.
    freeMb = 499;
    engine().startExport(clip, path("clip.mp4"), true, 5);
    ASSERT_TRUE(waitIdle(engine()));
    EXPECT_TRUE(engine().diskFull());
    ASSERT_EQ(boxes->texts().size(), 1u);
    EXPECT_NE(boxes->texts()[0].find(utf8ToWide(folder.string())), std::wstring::npos) << wideToUtf8(boxes->texts()[0]);
    EXPECT_TRUE(fs::is_empty(folder));
    // 500 passes the check and goes on to the (unreachable) server.
    freeMb = 500;
    boxes->clear();
    engine().startExport(clip, path("clip.mp4"), true, 5);
    ASSERT_TRUE(waitIdle(engine()));
    // The flag describes the latest export: the refusal above does not stick to this one.
    EXPECT_FALSE(engine().diskFull());
    EXPECT_EQ(boxes->texts(), std::vector<std::wstring> { L"Encoder generation failed" });
}

TEST_F(EngineOffline, TrackingWithoutServerOrTrackerFailsOnce)
{
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    ASSERT_TRUE(shape);
    shape->setBounds(0.25f, 0.25f, 0.1f, 0.1f);
    for (int type : { ExportObjectTracker::kKcf, ExportObjectTracker::kGoturn }) {
        // A new delegate for each type starts its counts at 0. The engine gets a plain pointer to
        // it, so the run has to be idle before the delegate goes out of scope.
        Delegate delegate;
        engine().startTracking(clip, shape, clip->startTime + 2, 0, type, 0.5f, 5, &delegate);
        ASSERT_TRUE(waitIdle(engine()));
        // A run that never got a frame still reports its end, exactly once, and leaves the shape
        // neither hidden nor timed.
        EXPECT_EQ(delegate.finishedCalls.load(), 1) << type;
        EXPECT_EQ(delegate.lastEnd.load(), ExportTrackingEnd::Failed);
        EXPECT_EQ(delegate.frames.load(), 0);
        EXPECT_FALSE(shape->hidden);
        EXPECT_FALSE(shape->timed);
    }
}
