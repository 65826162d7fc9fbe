#pragma once
// Every live stream of the simulator is paced by one thread: it wakes when the next frame of any
// stream is due, appends what is due to each stream and sends it without blocking. Waking once
// per frame for all streams, not once per packet per stream, is what keeps many channels cheap.
// A reader that falls behind loses frames and picks up again at the next key frame.
#include "MediaServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim
{

// What a live stream needs to know of its channel, read afresh at every step.
struct LiveChannelState {
    std::shared_ptr<const MediaLoop> loop;
    LiveMarks marks;
    std::chrono::steady_clock::time_point stallUntil {};
    unsigned dropSerial = 0;
    DropKind dropKind = DropKind::Clean;
    bool videoLost = false;
    bool audioStopped = false;
    int burstMs = 0; // above 0: video leaves in bursts, every frame held to the next multiple
};

// Frames leave late by up to jitterMs and in bursts of burstFrames (1: each on time).
struct LivePacing {
    int jitterMs = 0;
    int burstFrames = 1;
};

class LiveStreams
{
public:
    using StateOf = std::function<bool(int channel, LiveChannelState& state)>;

    using Pacing = LivePacing;

    explicit LiveStreams(StateOf stateOf, Pacing pacing = Pacing {});
    ~LiveStreams();
    LiveStreams(const LiveStreams&) = delete;
    LiveStreams& operator=(const LiveStreams&) = delete;

    // Streams `channel` on `fd` from the pacing thread and returns when the stream has ended
    // (peer gone, dropped on command, or `stop` set). The caller keeps and closes fd.
    void serve(int fd, int channel, bool keyFramesOnly, const std::atomic<bool>& stop);

    // When the frame of `slot` (frames since 1970 at `fps`) leaves, in milliseconds since 1970.
    static std::int64_t sendTimeMs(std::int64_t slot, int fps, const Pacing& pacing);

private:
    struct Stream;
    void run();
    bool step(Stream& s, std::int64_t nowMs);
    void wake();

    StateOf m_stateOf;
    Pacing m_pacing;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::vector<Stream*> m_streams;
    std::thread m_thread;
    bool m_quit = false;
    int m_wakePipe[2] = { -1, -1 };
};

} // namespace sim
