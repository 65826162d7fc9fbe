// Recorded video from a hostile server through a playback channel: the stream of request 49 paced
// against the playback clock (asking again when it falls behind), or the single-frame reply of
// request 48 with its optional second packet. The first byte picks the path and the sound
// (bit 0 single frame, bit 1 sound on this channel); the rest is what the server answers. The
// clock runs on its own: each reading moves it on, slowly at first and then ever faster, and a
// bound on the readings ends the session, so no packet time can hold the target.
#include "StreamFuzzSink.h"

#include "platform/Clock.h"
#include "server/MTDataHeader.h"
#include "video/stream/CVideoDispenser.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int kSteadyReadings = 200; // readings at kStepUs each (four seconds of recording)
constexpr int kMaxReadings = 300; // then the session ends
constexpr std::int64_t kStepUs = 20'000;
constexpr std::int64_t kLastBeltSecond = 4'102'444'800; // 2100-01-01

std::atomic<CVideoDispenserItem*> g_item { nullptr };
std::atomic<int> g_readings { 0 };
std::int64_t g_nowUs = 1'000'000;
std::int64_t g_stepUs = kStepUs;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    CSetupData::publish(fuzz::oneChannelSetup(0.0f));
    platform::Clock::setSource([] {
        const int reading = ++g_readings;
        if (reading > kSteadyReadings && g_stepUs < (std::int64_t(1) << 60))
            g_stepUs *= 2;
        if (reading > kMaxReadings)
            if (auto* item = g_item.load())
                item->streaming = false;
        // The clock saturates: a run that reads it long enough stays at the end of time.
        g_nowUs = g_nowUs > INT64_MAX - g_stepUs ? INT64_MAX : g_nowUs + g_stepUs;
        return g_nowUs;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    fuzz::ScriptedPeer::instance().setReply(data + 1, size - 1);
    fuzz::StreamFuzzSink sink(options & 2);
    sink.singleFrames = options & 1;
    auto clock = std::make_shared<CPlaybackClock>();
    CVideoDispenserItem item(CSetupData::current(), 0, &sink, clock, nullptr);
    g_readings = 0;
    g_stepUs = kStepUs;
    g_item = &item;
    clock->restart();
    if (options & 1) {
        item.showFrameAt(1'711'843'200);
    } else {
        // The session starts at the first packet's second, as the time belt asks for it.
        // (kept within the years a belt shows).
        std::int64_t from = 0;
        if (size >= 1 + MTDataHeader::kBytes)
            from = std::clamp<std::int64_t>(MTDataHeader::fromBytes(data + 1).time, 0, kLastBeltSecond);
        item.streaming = true;
        item.playRange(from, from + 3600);
    }
    g_item = nullptr;
    return 0;
}
