#include "LiveStreams.h"

#include "MediaLoop.h"
#include "MediaPackets.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim
{

namespace
{

constexpr std::int64_t kIdleWakeMs = 50; // stop flags and commands are seen this often
constexpr std::int64_t kAudioLeadMs = 40; // audio goes out with the frame before it
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::int64_t wallClockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void stampNow(PacketHeader& h, std::int64_t nowMs)
{
    h.time = nowMs / 1000;
    h.milliseconds = std::uint16_t(nowMs % 1000);
}

} // namespace

struct LiveStreams::Stream {
    int fd = -1;
    int channel = 0;
    bool keyFramesOnly = false;
    const std::atomic<bool>* stop = nullptr;
    bool ended = false;

    bool started = false;
    unsigned dropSeen = 0;
    std::shared_ptr<const MediaLoop> loop;
    std::int64_t slot = 0; // next video frame, in frames since 1970
    std::int64_t audioIndex = 0; // next audio packet, in packets since 1970
    bool needKey = false; // after a stall, a loss or a slow reader: wait for a key frame
    bool audioStopSent = false;
    bool blocked = false; // the reader did not take everything last time
    std::vector<std::uint8_t> pending;
    std::size_t sent = 0;
    std::int64_t nextDueMs = 0;

    // Sends what is pending without blocking; false when the peer has gone.
    bool flush()
    {
        while (sent < pending.size()) {
            ssize_t n = ::send(fd, pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += std::size_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return true;
            return false;
        }
        pending.clear();
        sent = 0;
        return true;
    }

    void skipToNow(std::int64_t nowMs)
    {
        needKey = true;
        slot = std::max(slot, nowMs * loop->fps / 1000);
        if (!loop->audio.empty())
            audioIndex = loop->firstAudioAtOrAfter(nowMs);
    }
};

LiveStreams::LiveStreams(StateOf stateOf, Pacing pacing, Clock clock)
    : m_stateOf(std::move(stateOf))
    , m_pacing(pacing)
    , m_clock(clock ? std::move(clock) : Clock(wallClockMs))
{
    if (::pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
}

LiveStreams::~LiveStreams()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    for (int fd : m_wakePipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void LiveStreams::wake()
{
    if (m_wakePipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    }
}

void LiveStreams::serve(int fd, int channel, bool keyFramesOnly, const std::atomic<bool>& stop)
{
    Stream s;
    s.fd = fd;
    s.channel = channel;
    s.keyFramesOnly = keyFramesOnly;
    s.stop = &stop;
    {
        std::lock_guard lock(m_mutex);
        if (m_quit)
            return;
        m_streams.push_back(&s);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    wake();
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [&] { return s.ended; });
}

void LiveStreams::run()
{
    pthread_setname_np(pthread_self(), "zynsim live");
    std::vector<pollfd> polls;
    for (;;) {
        std::int64_t wakeAt = 0;
        polls.assign(1, pollfd { m_wakePipe[0], POLLIN, 0 });
        bool idle = false;
        {
            std::lock_guard lock(m_mutex);
            // The clock is read after the pass is counted: settle() knows it saw its time.
            const std::uint64_t pass = ++m_passesBegun;
            const std::int64_t nowMs = m_clock();
            wakeAt = nowMs + kIdleWakeMs;
            bool anyEnded = false;
            for (auto it = m_streams.begin(); it != m_streams.end();) {
                Stream& s = **it;
                if (m_quit || !step(s, nowMs)) {
                    s.ended = true;
                    anyEnded = true;
                    it = m_streams.erase(it);
                    continue;
                }
                wakeAt = std::min(wakeAt, s.nextDueMs);
                if (!s.pending.empty())
                    polls.push_back(pollfd { s.fd, POLLOUT, 0 });
                ++it;
            }
            if (anyEnded)
                m_ended.notify_all();
            m_passesEnded = pass;
            m_passed.notify_all();
            if (m_quit)
                return;
            idle = m_streams.empty() && m_wakePipe[0] >= 0;
        }
        // Without streams the thread sleeps until serve() or the destructor writes to the pipe.
        ::poll(polls.data(), polls.size(),
            idle ? -1 : int(std::clamp<std::int64_t>(wakeAt - m_clock(), 0, kIdleWakeMs)));
        if (polls[0].revents & POLLIN) {
            char drain[64];
            while (::read(m_wakePipe[0], drain, sizeof drain) > 0) { }
        }
    }
}

bool LiveStreams::settle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (m_quit || !m_thread.joinable())
        return !m_quit;
    const std::uint64_t target = m_passesBegun + 1;
    wake();
    return m_passed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_passesEnded >= target; });
}

std::int64_t LiveStreams::sendTimeMs(std::int64_t slot, int fps, const Pacing& pacing)
{
    const int burst = std::max(1, pacing.burstFrames);
    const std::int64_t group = slot / burst;
    std::int64_t at = (group * burst + burst - 1) * 1000 / fps;
    if (pacing.jitterMs > 0) {
        // The same lateness for a frame on every run and every connection.
        std::uint64_t h = std::uint64_t(group) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
        at += std::int64_t(h % std::uint64_t(pacing.jitterMs + 1));
    }
    return at;
}

bool LiveStreams::step(Stream& s, std::int64_t nowMs)
{
    if (s.stop->load())
        return false;
    LiveChannelState state;
    if (!m_stateOf(s.channel, state) || !state.loop)
        return false;

    if (!s.started) {
        // Start with the latest key frame (that of the current second, unless camera-like) and
        // send what is already due at once, so a picture shows without waiting for the next one.
        s.started = true;
        s.dropSeen = state.dropSerial;
        s.loop = state.loop;
        s.slot = s.loop->keySlotAtOrBefore(nowMs * s.loop->fps / 1000);
        s.audioIndex = s.loop->audio.empty() ? 0 : s.loop->firstAudioAtOrAfter(nowMs);
        s.audioStopSent = state.audioStopped;
        PacketHeader h = markedHeader(state.marks);
        stampNow(h, nowMs);
        h.frameType = kFrameStatus;
        h.flags2 = state.videoLost ? 0 : 2;
        appendPacket(s.pending, h, 0, 0, nullptr, 0);
    }
    const MediaLoop* loop = s.loop.get();
    const int fps = loop->fps;

    if (state.dropSerial != s.dropSeen) {
        std::vector<std::uint8_t> last;
        if (state.dropKind == DropKind::MidPacket) {
            appendVideo(last, *loop, s.slot, state.marks);
            last.resize(last.size() / 2);
        } else if (state.dropKind == DropKind::OversizedLength) {
            PacketHeader h = markedHeader(state.marks);
            h.frameType = kFrameDelta;
            h.codec = wireCodecByte(loop->format);
            h.format = loop->format.resolutionCode;
            last.assign(kPacketHeaderBytes + 64, 0);
            writeHeader(h, last.data());
            putU32(last.data() + 4, 0xFFFFFFF0u);
        }
        s.pending.insert(s.pending.end(), last.begin(), last.end());
        // Best effort: what the socket takes now, then the connection ends.
        for (int tries = 0; tries < 20 && s.flush() && !s.pending.empty(); ++tries) {
            pollfd p { s.fd, POLLOUT, 0 };
            ::poll(&p, 1, 10);
        }
        ::shutdown(s.fd, SHUT_RDWR);
        return false;
    }

    if (!s.flush())
        return false;
    if (!s.pending.empty()) {
        s.blocked = true;
        s.nextDueMs = nowMs + kIdleWakeMs;
        return true;
    }
    if (s.blocked) {
        s.blocked = false;
        if (nowMs - s.slot * 1000 / fps > 2 * 1000 / fps)
            s.skipToNow(nowMs);
    }

    if (state.stallUntilMs > nowMs) {
        s.skipToNow(nowMs);
        s.nextDueMs = nowMs + kIdleWakeMs;
        return true;
    }
    if (state.audioStopped && !s.audioStopSent && !loop->audio.empty()) {
        PacketHeader h = markedHeader(state.marks);
        stampNow(h, nowMs);
        h.frameType = kFrameAudio;
        h.codec = loop->audioCodec;
        h.format = loop->audioFormat;
        h.flags2 = 1;
        appendPacket(s.pending, h, 0, 0, nullptr, 0);
    }
    s.audioStopSent = state.audioStopped;

    // Audio may go up to kAudioLeadMs early, with the frame before it.
    auto audioReadyBefore = [&](std::int64_t limitMs) {
        if (loop->audio.empty() || state.audioStopped)
            return false;
        const std::int64_t at = loop->audioTimeMs(s.audioIndex);
        return at - kAudioLeadMs <= nowMs && at < limitMs;
    };
    for (;;) {
        const bool key = loop->frameAt(s.slot).key;
        if (!key && (s.keyFramesOnly || s.needKey || state.videoLost)) {
            ++s.slot;
            continue;
        }
        const std::int64_t videoDue = s.slot * 1000 / fps;
        // The camera-like pacing of every stream (late, in groups of frames), and a channel's own
        // bursts on command: each frame goes out at the later of the two, stamped with its own time.
        // With B-frames a packet can only leave once the later picture it needs was taken.
        std::int64_t sendAt = sendTimeMs(s.slot + loop->bFrames, fps, m_pacing);
        if (state.burstMs > 0)
            sendAt = std::max(sendAt, (videoDue + state.burstMs - 1) / state.burstMs * state.burstMs);
        const bool videoReady = sendAt <= nowMs;
        if (!videoReady && !audioReadyBefore(kNever)) {
            s.nextDueMs = sendAt;
            if (!loop->audio.empty() && !state.audioStopped)
                s.nextDueMs = std::min(s.nextDueMs, loop->audioTimeMs(s.audioIndex) - kAudioLeadMs);
            break;
        }
        while (audioReadyBefore(videoReady ? videoDue : kNever))
            appendAudio(s.pending, *loop, s.audioIndex++, state.marks);
        if (!videoReady)
            continue;
        if (key && state.loop != s.loop) {
            // A new format starts at a key frame of its own: the old loop's key frames and the
            // new one's may meet only once a loop (camera-like key frames are 37 frames apart).
            s.loop = state.loop;
            loop = s.loop.get();
            if (!loop->audio.empty())
                s.audioIndex = loop->firstAudioAtOrAfter(videoDue);
            if (!loop->frameAt(s.slot).key) {
                s.needKey = true;
                continue;
            }
        }
        if (state.videoLost) {
            PacketHeader h = markedHeader(state.marks);
            h.time = videoDue / 1000;
            h.frameType = kFrameStatus;
            h.flags2 = 0;
            appendPacket(s.pending, h, 0, 0, nullptr, 0);
            s.needKey = true;
        } else {
            appendVideo(s.pending, *loop, s.slot, state.marks);
            s.needKey = false;
        }
        ++s.slot;
    }
    return s.flush();
}

} // namespace sim
