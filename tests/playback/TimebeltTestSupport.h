#pragma once
// The time belt's tests: a test page standing in for the playback page (it records every
// delegate call, answers the span query from a table and can hold the query on a latch), the
// shipped theme at a chosen scale, and a Berlin server zone.
#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"
#include "playback/MTTimebeltSlim.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace belttest
{

inline void loadTheme(float scale)
{
    const char* dir = std::getenv("ZYN_SOURCE_DIR");
    setenv("ZYNCLIENT_DATA", (std::string(dir ? dir : ".") + "/resources").c_str(), 1);
    CFLanguage::instance().load("zyn", L"en");
    RES->clear();
    startTheme(scale, programFolder());
}

inline bool setBerlinServerZone()
{
    constexpr std::int64_t kJan1 = 1'704'067'200; // 2024-01-01 00:00 UTC
    constexpr std::int64_t kSpring = 1'711'846'800; // 2024-03-31 01:00 UTC, to summer time
    constexpr std::int64_t kAutumn = 1'729'990'800; // 2024-10-27 01:00 UTC, back to winter time
    CFTimeZone::Zone z;
    z.standardName = L"CET";
    z.daylightName = L"CEST";
    const auto key = CFTimeZoneTable::localKey;
    z.table.entries = { { 0, 0, -60, 0 }, { std::uint64_t(kJan1 + 11 * 3600), key(2024, 1, 1, 12, 0, 0), -60, 0 },
        { std::uint64_t(kSpring), key(2024, 3, 31, 12, 0, 0), -60, -60 },
        { std::uint64_t(kAutumn), key(2024, 10, 27, 12, 0, 0), -60, 0 },
        { CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, -60, 0 } };
    const std::vector<std::uint8_t> block = CFTimeZone::encodeServerZoneBlock(z);
    return CFTimeZone::instance().setServerZone(block.data(), block.size());
}

inline void useBerlinServerZone()
{
    ASSERT_TRUE(setBerlinServerZone());
}

// UTC seconds of a Berlin wall-clock time (also before any test has set the zone).
inline std::int64_t berlin(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    setBerlinServerZone();
    CFZonedTime t;
    t.setServerTime(year, month, day, hour, minute, second);
    return std::int64_t(t.utcSeconds);
}

// A day-long latch the query can be held on; opened by the test or by the belt's stop.
struct Latch {
    std::mutex lock;
    std::condition_variable cv;
    bool closed = false;
    bool waiting = false;
    void close()
    {
        std::lock_guard g(lock);
        closed = true;
    }
    void open()
    {
        std::lock_guard g(lock);
        closed = false;
        cv.notify_all();
    }
};

class TestPage : public MTTimebeltDelegate
{
public:
    MTTimebelt* belt = nullptr;
    std::vector<std::string> calls; // UI thread only
    // Spans per channel index as [start, end) UTC pairs; a channel without an entry gets no block.
    std::map<std::int32_t, std::vector<std::pair<std::int64_t, std::int64_t>>> spans; // guarded by spansLock
    std::mutex spansLock;
    Latch latch;
    std::atomic<int> queries { 0 };
    bool reverseOrder = false; // answer the channels last to first, as a server may
    std::atomic<bool> unreachable { false }; // the query reaches no server
    std::int32_t lastBefore = 0, lastAfter = 0; // of the last query (fetch thread, read after a wait)

    void setSpans(std::int32_t channel, std::vector<std::pair<std::int64_t, std::int64_t>> list)
    {
        std::lock_guard g(spansLock);
        spans[channel] = std::move(list);
    }
    std::string last() const { return calls.empty() ? "" : calls.back(); }
    bool called(const std::string& call) const
    {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }

    void seekTo(std::int64_t t) override { calls.push_back("seekTo " + std::to_string(t)); }
    void playFrom(std::int64_t t) override { calls.push_back("playFrom " + std::to_string(t)); }
    void setPlayPosition(std::int64_t t) override
    {
        calls.push_back("setPlayPosition " + std::to_string(t));
        if (belt)
            belt->setCursorTime(t);
    }
    void pausePlayback() override { calls.push_back("pausePlayback"); }
    void resumePlayback(std::int64_t t) override { calls.push_back("resumePlayback " + std::to_string(t)); }
    void stopStreams() override { calls.push_back("stopStreams"); }
    void stepFrame() override { calls.push_back("stepFrame"); }
    void setSlowMode(bool on) override { calls.push_back(std::string("setSlowMode ") + (on ? "1" : "0")); }
    void setPlaySpeed(float speed) override
    {
        calls.push_back("setPlaySpeed " + std::to_string(speed).substr(0, 4));
        if (belt)
            belt->speeds.selectSpeed(speed);
    }
    void closePreview() override { calls.push_back("closePreview"); }
    void showPreviousPreview() override { calls.push_back("showPreviousPreview"); }
    void showNextPreview() override { calls.push_back("showNextPreview"); }
    void setPreviewLayout(std::int32_t interval, std::int32_t count, std::int64_t centre) override
    {
        calls.push_back("setPreviewLayout " + std::to_string(interval) + " " + std::to_string(count) + " "
            + std::to_string(centre));
    }
    void exportImage() override { calls.push_back("exportImage"); }
    void exportVideo(std::int64_t a, std::int64_t b) override
    {
        calls.push_back("exportVideo " + std::to_string(a) + " " + std::to_string(b));
    }
    void redrawHost() override { calls.push_back("redrawHost"); }
    void showBookmarkList(bool show) override { calls.push_back(std::string("showBookmarkList ") + (show ? "1" : "0")); }

    bool queryTimebeltRangeInfo(TimebeltSpanPool& pool, const std::vector<std::int32_t>& channels, std::int64_t,
        std::int32_t before, std::int32_t after, TimebeltSpanBlocks& out, const std::atomic<bool>& stop) override
    {
        {
            std::unique_lock g(latch.lock);
            latch.waiting = latch.closed;
            latch.cv.notify_all();
            while (latch.closed && !stop.load())
                latch.cv.wait_for(g, std::chrono::milliseconds(5));
            latch.waiting = false;
        }
        lastBefore = before;
        lastAfter = after;
        if (unreachable.load())
            return false;
        std::lock_guard g(spansLock);
        std::vector<std::int32_t> order = channels;
        if (reverseOrder)
            std::reverse(order.begin(), order.end());
        for (std::int32_t channel : order) {
            auto found = spans.find(channel);
            if (found == spans.end())
                continue;
            auto block = pool.take();
            block->channelIndex = channel;
            block->deviceNumber = channel;
            for (const auto& [start, end] : found->second)
                block->append(start, end);
            out.push_back(std::move(block));
        }
        ++queries;
        return true;
    }
};

// The slim belt with its subclass calls recorded.
class RecordingBelt : public MTTimebeltSlim
{
public:
    using MTTimebeltSlim::MTTimebeltSlim;
    ~RecordingBelt() override { stopThreads(); }
    std::vector<std::int32_t> custom;
    void customButtonClicked(std::int32_t id) override { custom.push_back(id); }
};

// The belt in a host window at a size, with the shipped theme at a scale.
class TimebeltTest : public zyntest::UserFolderTest
{
protected:
    void SetUp() override
    {
        zyntest::UserFolderTest::SetUp();
        useBerlinServerZone();
        loadTheme(1.0f);
    }
    void TearDown() override
    {
        belt.reset();
        host.reset();
        page.belt = nullptr;
        loadTheme(1.0f);
        zyntest::UserFolderTest::TearDown();
    }

    // Creates the belt (settings applied by configure first) in a host of this size.
    void makeBelt(int width = 800, int height = 140, float scale = 1.0f,
        const std::function<void(MTTimebeltSlim&)>& configure = {})
    {
        belt.reset();
        host.reset();
        loadTheme(scale);
        host = std::make_unique<QWidget>();
        host->resize(width, height);
        belt = std::make_shared<RecordingBelt>(&page);
        page.belt = belt.get();
        if (configure)
            configure(*belt);
        ASSERT_TRUE(belt->createWindow(host.get(), 500));
        belt->setGeometry(0, 0, width, height);
        belt->initialize(0);
        belt->updateLayout();
        host->show();
    }

    // Loads a day with channels and waits for its spans to arrive and be centred on.
    void loadDay(std::int64_t start, std::int64_t end, std::vector<std::int32_t> list)
    {
        channels = std::move(list);
        const int before = belt->readyCount();
        belt->setChannelsAndRange(&channels, nullptr, start, end, true);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return belt->readyCount() > before; }));
    }

    // Waits until the drawer finished a frame after now.
    QImage nextFrame()
    {
        belt->requestRedraw(false);
        const std::uint64_t serial = belt->requestSerial();
        EXPECT_TRUE(zyntest::pumpUntil([&] { return belt->renderedSerial() >= serial; }));
        return belt->frame();
    }

    TestPage page;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<RecordingBelt> belt;
    std::vector<std::int32_t> channels;
};

} // namespace belttest
