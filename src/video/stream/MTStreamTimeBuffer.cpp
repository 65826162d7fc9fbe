/*
 * Holds live packets in a queue and lets its own thread pass them on in order, spacing video by
 * how far the wall clock is ahead of the previous video packet's time. push fills the queue and
 * sets the first base time; run pops a packet, holds it until a successor is queued, waits out the
 * interval and calls the release callback. halt empties the queue but leaves the thread running.
 */
#include "video/stream/MTStreamTimeBuffer.h"

#include "core/CFStringUtil.h"
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace
{
void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

MTStreamTimeBuffer::WallTime systemWallTime()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return { ms / 1000, int(ms % 1000) };
}
} // namespace

MTStreamTimeBuffer::MTStreamTimeBuffer(
    int channelId, float delaySeconds, ReleaseCallback release, WallClock wallClock)
    : m_channelId(channelId)
    , m_delay(delaySeconds)
    , m_release(std::move(release))
    , m_wallClock(wallClock ? std::move(wallClock) : WallClock(systemWallTime))
    , m_queue(formatString(L"Live:TimeBuf(%4d)", channelId), kQueueCapacity)
{
    m_thread.setJob([this](CFThread::StopFlag* stop) { run(stop); });
    m_thread.start(formatString(L"Live:TimeBuffer setupChId=%d", channelId));
    m_thread.wake();
}

MTStreamTimeBuffer::~MTStreamTimeBuffer()
{
    m_thread.stop();
}

float MTStreamTimeBuffer::pacingInterval(float delay, float lag, int queued)
{
    if (queued <= 0 || lag <= 0.0f)
        return 0.0f;
    // With delay 2, lag 1 and 5 queued the wait is 1 / 5 * 1.1 = 0.22 s, slightly slow so that the
    // lag grows towards the delay. With delay 1 and lag 4 it comes to delay / queued = 0.2 s.
    if (delay > lag)
        return lag / float(queued) * 1.1f;
    return lag / float(queued) * delay / lag;
}

float MTStreamTimeBuffer::lagSeconds(const WallTime& now, std::int64_t baseTime, int baseMilliseconds)
{
    // The base comes from the wire: the difference wraps like the unsigned count it is read as.
    const auto seconds = static_cast<std::uint64_t>(now.seconds) - static_cast<std::uint64_t>(baseTime);
    // Now 100 s 200 ms against base 98 s 700 ms gives 2 - 0.5 = 1.5 s.
    return float(seconds) + float(now.milliseconds - baseMilliseconds) / 1000.0f;
}

void MTStreamTimeBuffer::push(const MTData& packet)
{
    if (first.exchange(false)) {
        m_baseTime = packet.header.time;
        m_baseMilliseconds = packet.header.milliseconds;
    }
    m_queue.push(packet);
}

void MTStreamTimeBuffer::halt()
{
    // push does not read this flag, so the pushing side has to test it. Clearing after the pause
    // also removes a packet pushed just before the flag fell.
    takingPackets = false;
    sleepMs(kPollMs);
    m_queue.clear();
}

void MTStreamTimeBuffer::wait(float seconds, CFThread::StopFlag* stop) const
{
    const std::int64_t start = platform::Clock::nowUs();
    while (!stop->load()) {
        const float elapsed = float(platform::Clock::nowUs() - start) / 1e6f;
        if (elapsed >= seconds)
            return;
        // Sleep 80 % of what is left, so the release lands just after its time.
        const int ms = int((seconds - elapsed) * 800.0f);
        // Less than 2.5 ms left is not slept: 100 ms becomes sleeps of about 80, 16 and 3 ms.
        if (ms < 2)
            return;
        sleepMs(ms);
    }
}

void MTStreamTimeBuffer::run(CFThread::StopFlag* stop)
{
    while (!stop->load()) {
        if (!m_queue.pop(&m_working)) {
            sleepMs(kPollMs);
            continue;
        }
        while (m_queue.used() == 0 && !stop->load())
            sleepMs(kPollMs);
        if (stop->load())
            return;
        if (m_working.header.isVideo()) {
            const float lag = lagSeconds(m_wallClock(), m_baseTime, m_baseMilliseconds);
            wait(pacingInterval(m_delay, lag, m_queue.used()), stop);
            m_baseTime = m_working.header.time;
            m_baseMilliseconds = m_working.header.milliseconds;
        }
        m_release(m_serverId, m_channelId, m_working);
    }
}
