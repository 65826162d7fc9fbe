#pragma once
// Paces the live packets of a bursty camera: the receiver pushes them here and the buffer's thread
// releases them one by one, evenly, so that the picture stays about `delay` seconds behind the
// wall clock. A packet leaves only once its successor has arrived.
#include "core/CFThread.h"
#include "server/MTData.h"
#include "server/MTDataBuffer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class MTStreamTimeBuffer
{
public:
    static constexpr int kQueueCapacity = 32;
    static constexpr int kPollMs = 10;

    using ReleaseCallback = std::function<void(int serverId, int channelId, const MTData& packet)>;
    struct WallTime {
        std::int64_t seconds = 0; // since 1970 UTC
        int milliseconds = 0;
    };
    using WallClock = std::function<WallTime()>;

    // Starts the thread "Live:TimeBuffer setupChId=<channelId>". wallClock: null reads the system's.
    MTStreamTimeBuffer(int channelId, float delaySeconds, ReleaseCallback release, WallClock wallClock = {});
    ~MTStreamTimeBuffer();
    MTStreamTimeBuffer(const MTStreamTimeBuffer&) = delete;
    MTStreamTimeBuffer& operator=(const MTStreamTimeBuffer&) = delete;

    // The seconds to wait before releasing a video packet: lag g seconds behind the wall clock
    // with n packets waiting. No packet waiting (a halt emptied the queue) means no wait.
    static float pacingInterval(float delay, float lag, int queued);
    // Lag of the wall clock behind a base time; a clock behind the base gives a huge lag, as the
    // unsigned difference of whole seconds always did.
    static float lagSeconds(const WallTime& now, std::int64_t baseTime, int baseMilliseconds);

    // The owner's side.
    void push(const MTData& packet);
    // Stop taking packets, let a release in progress finish, empty the queue.
    void halt();
    void clearQueue() { m_queue.clear(); }
    std::atomic<bool> takingPackets { false };
    std::atomic<bool> first { true };

    int channelId() const { return m_channelId; }
    float delay() const { return m_delay; }
    int queued() const { return m_queue.used(); }
    std::int64_t baseTime() const { return m_baseTime.load(); }

private:
    void run(CFThread::StopFlag* stop);
    void wait(float seconds, CFThread::StopFlag* stop) const;

    const int m_serverId = -1;
    const int m_channelId;
    const float m_delay;
    ReleaseCallback m_release;
    WallClock m_wallClock;
    std::atomic<std::int64_t> m_baseTime { 0 };
    std::atomic<int> m_baseMilliseconds { 0 };
    MTDataBuffer m_queue;
    MTData m_working;
    CFThread m_thread;
};
