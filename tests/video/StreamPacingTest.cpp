// The live pacing buffer, the playback clock and the dispenser's start order: the numbers they
// decide, and the pacing thread's holding and releasing of packets.
#include "platform/Clock.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "video/stream/CPlaybackClock.h"
#include "video/stream/CVideoDispenser.h"
#include "video/stream/MTStreamTimeBuffer.h"

#include <gtest/gtest.h>

#include <limits>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

std::unique_ptr<MTData> packet(std::uint8_t type, std::int64_t time, int ms)
{
    auto p = std::make_unique<MTData>();
    p->header.frameType = type;
    p->header.time = time;
    p->header.milliseconds = std::uint16_t(ms);
    p->header.codec = 2;
    p->header.length = 4;
    const std::uint8_t bytes[4] = { 0, 0, 0, 1 };
    p->set(bytes, 4);
    return p;
}

struct Released {
    std::mutex lock;
    std::vector<std::pair<std::int64_t, std::chrono::steady_clock::time_point>> packets;
    std::size_t count()
    {
        std::lock_guard g(lock);
        return packets.size();
    }
};

bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

} // namespace

TEST(LivePacing, IntervalFollowsDelayLagAndQueue)
{
    struct Case {
        float delay, lag;
        int queued;
        float interval;
    };
    const Case cases[] = {
        { 3.0f, 1.0f, 10, 0.11f }, // behind the target: 10 % slower than even
        { 3.0f, 5.0f, 10, 0.3f }, // past the target: the delay spread over the queue
        { 3.0f, 3.0f, 6, 0.5f },
        { 3.0f, 1.0f, 0, 0.0f }, // a halt emptied the queue: no wait, no division by zero
        { 3.0f, -0.2f, 4, 0.0f }, // a packet newer than the clock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delay << " " << c.lag << " " << c.queued);
        EXPECT_NEAR(MTStreamTimeBuffer::pacingInterval(c.delay, c.lag, c.queued), c.interval, 1e-5f);
    }
    EXPECT_NEAR(MTStreamTimeBuffer::lagSeconds({ 1000, 250 }, 998, 750), 1.5f, 1e-5f);
    EXPECT_GT(MTStreamTimeBuffer::lagSeconds({ 1000, 0 }, 1001, 0), 1e18f) << "a clock behind the packets";
    // A base from the wire at the far end of the range: counted round like any other.
    EXPECT_NEAR(MTStreamTimeBuffer::lagSeconds({ 1000, 0 }, std::numeric_limits<std::int64_t>::min(), 0),
        9.223372e18f, 1e13f);
}

// A hand-driven clock that also counts its readings, so a test knows when the pacing thread has
// looked at the time it was given.
class CountingClock
{
public:
    CountingClock()
    {
        platform::Clock::setSource([this] {
            ++readings;
            return nowUs.load();
        });
    }
    ~CountingClock() { platform::Clock::setSource({}); }
    std::atomic<std::int64_t> nowUs { 1'000'000 };
    std::atomic<int> readings { 0 };
};

TEST(LivePacing, ALonePacketWaitsForItsSuccessorAndDataIsNotPaced)
{
    CountingClock clock;
    Released released;
    // The wall clock stands 1 s after the first packet: every video release waits lag / n x 1.1.
    MTStreamTimeBuffer buffer(
        7, 3.0f,
        [&](int server, int channel, const MTData& p) {
            EXPECT_EQ(server, -1);
            EXPECT_EQ(channel, 7);
            std::lock_guard g(released.lock);
            released.packets.emplace_back(
                p.header.time * 1000 + p.header.milliseconds, std::chrono::steady_clock::now());
        },
        [] {
            return MTStreamTimeBuffer::WallTime { 1001, 0 };
        });
    buffer.takingPackets = true;
    buffer.push(*packet(MTDataHeader::kKeyFrame, 1000, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(released.count(), 0u) << "held until a second packet arrives";
    EXPECT_EQ(clock.readings.load(), 0) << "no wait begins before the successor";
    EXPECT_EQ(buffer.baseTime(), 1000);

    // Its successor is a data packet: the key frame waits 1 s / 1 x 1.1 of the steady clock.
    buffer.push(*packet(MTDataHeader::kData, 1000, 500));
    ASSERT_TRUE(waitFor([&] { return clock.readings.load() >= 1; }, 20000)) << "the wait began";
    clock.nowUs += 1'090'000;
    const int seen = clock.readings.load();
    // Two readings past the advance: the thread saw 1.09 s gone and went on waiting.
    ASSERT_TRUE(waitFor([&] { return clock.readings.load() >= seen + 2 || released.count() > 0; }, 20000));
    EXPECT_EQ(released.count(), 0u) << "released before 1.1 s of waiting";
    clock.nowUs += 20'000;
    ASSERT_TRUE(waitFor([&] { return released.count() >= 1; }, 20000)) << "released once 1.1 s passed";

    // Data packets are not paced: with the clock standing still, the data packet still leaves.
    buffer.push(*packet(MTDataHeader::kData, 1000, 600));
    ASSERT_TRUE(waitFor([&] { return released.count() >= 2; }, 20000));
    {
        std::lock_guard g(released.lock);
        EXPECT_EQ(released.packets[0].first, 1'000'000);
        EXPECT_EQ(released.packets[1].first, 1'000'500);
    }
    EXPECT_EQ(buffer.baseTime(), 1000) << "a data packet does not move the base time";

    buffer.halt();
    EXPECT_EQ(buffer.queued(), 0);
    EXPECT_FALSE(buffer.takingPackets);
}

TEST(LivePacing, TheLagOfEachPacketIsMeasuredFromTheOneReleasedBeforeIt)
{
    // The stream jumps 100 s between its first two packets (a camera's clock set forward). With a
    // delay above every lag each wait is lag / n x 1.1: measured from the packet released last it
    // is a few milliseconds; measured from the first packet it would be 110 s.
    Released released;
    std::atomic<std::int64_t> wallMs { 1'000'020 };
    MTStreamTimeBuffer buffer(
        7, 1000.0f,
        [&](int, int, const MTData& p) {
            std::lock_guard g(released.lock);
            released.packets.emplace_back(
                p.header.time * 1000 + p.header.milliseconds, std::chrono::steady_clock::now());
        },
        [&] {
            const std::int64_t ms = wallMs.load();
            return MTStreamTimeBuffer::WallTime { ms / 1000, int(ms % 1000) };
        });
    buffer.takingPackets = true;
    buffer.push(*packet(MTDataHeader::kKeyFrame, 1000, 0));
    buffer.push(*packet(MTDataHeader::kDeltaFrame, 1100, 0));
    ASSERT_TRUE(waitFor([&] { return released.count() == 1; }, 10000));
    buffer.push(*packet(MTDataHeader::kDeltaFrame, 1100, 40));
    ASSERT_TRUE(waitFor([&] { return released.count() == 2; }, 10000));
    EXPECT_EQ(buffer.baseTime(), 1100);
    // The wall clock now stands 50 ms after the packet released last.
    wallMs = 1'100'050;
    buffer.push(*packet(MTDataHeader::kDeltaFrame, 1100, 80));
    EXPECT_TRUE(waitFor([&] { return released.count() == 3; }, 10000)) << "paced from the first packet";
    std::lock_guard g(released.lock);
    ASSERT_EQ(released.packets.size(), 3u);
    EXPECT_EQ(released.packets[2].first, 1'100'040);
}

TEST(PlaybackClock, PausesResumesAndKeepsItsPlaceWhenTheSpeedChangesWhilePaused)
{
    platform::ManualClock time;
    CPlaybackClock clock;
    clock.restart();
    time.advanceMs(2000);
    EXPECT_FLOAT_EQ(clock.position(), 2.0f);
    clock.pauseAt(0.0f);
    time.advanceMs(5000);
    EXPECT_FLOAT_EQ(clock.position(), 2.0f) << "frozen while paused";
    clock.setSpeed(4.0f);
    EXPECT_FLOAT_EQ(clock.position(), 2.0f) << "a new speed does not move a paused clock";
    EXPECT_FALSE(clock.speedIsOne);
    clock.resume();
    time.advanceMs(500);
    EXPECT_FLOAT_EQ(clock.position(), 4.0f);
    clock.setSpeed(1.0f);
    EXPECT_TRUE(clock.speedIsOne);
    time.advanceMs(1000);
    EXPECT_FLOAT_EQ(clock.position(), 5.0f);
    clock.pauseAt(0.04f); // a single step's length
    EXPECT_FLOAT_EQ(clock.position(), 5.04f);
    clock.resume();
    clock.resume(); // a second resume changes nothing
    time.advanceMs(1000);
    EXPECT_FLOAT_EQ(clock.position(), 6.04f);
}

class DispenserOrder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!previous)
            previous = CSetupData::current();
        auto setup = CSetupData::makeStartup();
        for (int i = 0; i < channels; ++i) {
            auto device = std::make_shared<CSetupDevice>();
            device->channelIndex = i;
            device->channelId = i + 1;
            device->kind = CSetupDevice::kKindDevice;
            setup->channels.push_back(device);
        }
        CSetupData::publish(setup);
    }
    void TearDown() override { CSetupData::publish(previous); }

    int channels = 6;
    std::shared_ptr<const CSetupData> previous;
};

TEST_F(DispenserOrder, TwoOfSixChannelsStartThirtyMillisecondsApart)
{
    unsigned next = 0;
    CVideoDispenser dispenser([&] { return next++; });
    dispenser.createItems();
    ASSERT_EQ(dispenser.itemCount(), 6);
    dispenser.selectChannels({ 2, 5 });
    EXPECT_EQ(dispenser.selectedCount(), 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(dispenser.item(i)->selected.load(), i == 2 || i == 5) << i;
    auto offsets = dispenser.startOffsets();
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<int> { 0, 30 }));

    // Nothing selected: the shuffle of a start has nothing to pick from.
    dispenser.selectChannels({});
    EXPECT_EQ(dispenser.selectedCount(), 0);
    dispenser.seek(1'000'000);
    EXPECT_TRUE(dispenser.startOffsets().empty());
    dispenser.destroyItems();
    EXPECT_EQ(dispenser.itemCount(), 0);
}

TEST_F(DispenserOrder, MoreThanTwoHundredFiftySixChannelsAllGetAnOffset)
{
    channels = 300;
    SetUp();
    CVideoDispenser dispenser([] { return 7u; });
    dispenser.createItems();
    std::vector<int> all(300);
    for (int i = 0; i < 300; ++i)
        all[std::size_t(i)] = i;
    dispenser.selectChannels(all);
    auto offsets = dispenser.startOffsets();
    ASSERT_EQ(offsets.size(), 300u);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets.back(), 299 * 30);
}
