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
    std::int64_t stallUntilMs = 0; // on the streams' clock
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
    // Milliseconds since 1970: the wall clock unless a test sets one it moves by hand.
    using Clock = std::function<std::int64_t()>;

    explicit LiveStreams(StateOf stateOf, Pacing pacing = Pacing {}, Clock clock = {});
    ~LiveStreams();
    LiveStreams(const LiveStreams&) = delete;
    LiveStreams& operator=(const LiveStreams&) = delete;

    // Streams `channel` on `fd` from the pacing thread and returns when the stream has ended
    // (peer gone, dropped on command, or `stop` set). The caller keeps and closes fd.
    void serve(int fd, int channel, bool keyFramesOnly, const std::atomic<bool>& stop);

    std::int64_t nowMs() const { return m_clock(); }
    // For a clock moved by hand: returns once a pass of the pacing thread that began after the
    // call has ended, so everything due by the clock has gone to the sockets (as far as they
    // take it). False when the thread does not get there within timeoutMs.
    bool settle(int timeoutMs);

    // When the frame of `slot` (frames since 1970 at `fps`) leaves, in milliseconds since 1970.
    static std::int64_t sendTimeMs(std::int64_t slot, int fps, const Pacing& pacing);

private:
    struct Stream;
    void run();
    bool step(Stream& s, std::int64_t nowMs);
    void wake();

    StateOf m_stateOf;
    Pacing m_pacing;
    Clock m_clock;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    std::condition_variable m_passed;
    std::uint64_t m_passesBegun = 0; // m_mutex
    std::uint64_t m_passesEnded = 0; // m_mutex
    std::vector<Stream*> m_streams;
    std::thread m_thread;
    bool m_quit = false;
    int m_wakePipe[2] = { -1, -1 };
};

} // namespace sim
