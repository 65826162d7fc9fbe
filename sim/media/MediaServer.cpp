/*
 * Answers media requests by copying ready-made loops to sockets; the loops are made in prepare()
 * and the change commands, so a running stream waits for no encoder. serve() picks a handler by
 * the first header byte: live requests go to the shared LiveStreams object, which fetches channel
 * state through a callback, while the others read a body, log it and build their reply from the
 * Timeline and the loop that recorded the second in question. m_mutex guards the channels, their
 * settings and the request log. Loops are shared and const, so a request keeps the one it took
 * while a command puts another in its place. Until prepare() succeeds there are no channels to
 * serve.
 */
#include "MediaServer.h"

#include "LiveStreams.h"
#include "MediaLoop.h"
#include "MediaPackets.h"
#include "SimPacket.h"
#include "SimTimeline.h"
#include "SimWire.h"
#include "SocketIo.h"

#include <algorithm>
#include <limits>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <sys/socket.h>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

namespace sim
{

namespace
{

constexpr int kBodySilenceMs = 5000;
// Checked before the offsets buffer is sized from the client's count, which keeps that buffer to
// 4096 * 4 = 16384 bytes.
constexpr std::int32_t kMaxPreviewOffsets = 4096;
constexpr std::size_t kPlaybackBlockBytes = 56;
constexpr std::size_t kFrameReplyBytes = 16;
constexpr std::size_t kFrameReplySecondPacketAt = 12; // 2 there: a second packet follows
// Playback asks the timeline for at most this many seconds of spans at a time; the next pass goes
// on where the stretch ended.
constexpr std::int64_t kRecordedChunkS = 3600;

// Empties the buffer whether or not the send worked, so callers append the next packets to the
// same vector without repeating old ones.
bool sendBuffer(int fd, std::vector<std::uint8_t>& buffer, const std::atomic<bool>& stop)
{
    bool ok = sendAll(fd, buffer.data(), buffer.size(), stop);
    buffer.clear();
    return ok;
}

// Recorded seconds [from, to) of a channel: each second's frames from its key frame, with the
// audio packets that start within it, in time order.
bool sendRecorded(int fd, const MediaLoop& loop, std::int64_t from, std::int64_t to,
    std::vector<std::uint8_t>& buffer, const std::atomic<bool>& stop, const LiveMarks& marks)
{
    const bool audio = !loop.audio.empty();
    for (std::int64_t second = from; second < to; ++second) {
        // The range is half open: a packet starting exactly at the next second belongs to that
        // second, so consecutive calls neither repeat nor lose sound.
        std::int64_t j = audio ? loop.firstAudioAtOrAfter(second * 1000) : 0;
        std::int64_t jEnd = audio ? loop.firstAudioAtOrAfter((second + 1) * 1000) : 0;
        for (int k = 0; k < loop.fps; ++k) {
            std::int64_t slot = second * loop.fps + k;
            // At 25 fps, frame 3 of second 10 is slot 253, at 10120 ms. Audio that starts earlier
            // goes out first, audio at the same millisecond after the frame.
            std::int64_t videoMs = slot * 1000 / loop.fps;
            for (; j < jEnd && loop.audioTimeMs(j) < videoMs; ++j)
                appendAudio(buffer, loop, j, marks);
            // In a motion loop the slot still follows the recorded time, but the frame comes from
            // the loop second of the region moving then: for loop second 2 at 25 fps, k = 3 gives
            // frame 53.
            if (loop.motion.empty())
                appendVideo(buffer, loop, slot, marks);
            else
                appendVideoFrame(buffer, loop, slot, motionLoopSecond(loop.motion, second) * loop.fps + k, marks);
        }
        // Sound that starts at or after the last frame's time still belongs to this second.
        for (; j < jEnd; ++j)
            appendAudio(buffer, loop, j, marks);
        // Sending after every second keeps the buffer to one second of packets and ends the work
        // soon after the client leaves or `stop` is set.
        if (!sendBuffer(fd, buffer, stop))
            return false;
    }
    return true;
}

void appendKeyFrameAt(
    std::vector<std::uint8_t>& out, const MediaLoop& loop, std::int64_t second, const LiveMarks& marks)
{
    appendVideo(out, loop, second * loop.fps, marks);
}

} // namespace

// A variable that is set but empty counts as unset. Without any of the three the result is
// /tmp/.cache/zynsim. Only the path is built here; no directory is created.
std::string defaultMediaCacheDir()
{
    if (const char* dir = std::getenv("ZYNSIM_CACHE"); dir && *dir)
        return dir;
    if (const char* dir = std::getenv("XDG_CACHE_HOME"); dir && *dir)
        return std::string(dir) + "/zynsim";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/zynsim";
}

ChannelFormat defaultChannelFormat(int index)
{
    static const ChannelFormat kMix[] = {
        { VideoCodec::H264, 18, 0, 0, AudioCodec::Aac }, // 1920 x 1080
        { VideoCodec::H264, 17, 0, 0, AudioCodec::Mulaw }, // 1280 x 720
        { VideoCodec::Hevc, 21, 0, 0, AudioCodec::None }, // 704 x 480
        { VideoCodec::Mpeg4, 9, 0, 0, AudioCodec::Alaw }, // 640 x 480
        { VideoCodec::H264, 0, 1280, 720, AudioCodec::None }, // size sent with key frames
        { VideoCodec::H264, 35, 0, 0, AudioCodec::None }, // 640 x 360
        { VideoCodec::Hevc, 17, 0, 0, AudioCodec::Aac }, // 1280 x 720
        { VideoCodec::Mpeg4, 8, 0, 0, AudioCodec::Mulaw }, // 352 x 288
    };
    // The table repeats, so channel 9 gets entry 1 again; a negative index gets entry 0.
    return kMix[std::size_t(std::max(0, index)) % std::size(kMix)];
}

// `loop` (of the live state) is what live streams send; recorded streams send `recorded`, which
// is the same loop unless live streams are camera-like.
struct MediaServer::Channel : LiveChannelState {
    std::shared_ptr<const MediaLoop> recorded;
    // Recordings from each second on come from its loop, until the next change.
    std::map<std::int64_t, std::shared_ptr<const MediaLoop>> recordedChanges;
};

namespace
{
// The loop that recorded `second`: the last change at or before it, else the channel's own.
const std::shared_ptr<const MediaLoop>& recordedLoopAt(const std::map<std::int64_t, std::shared_ptr<const MediaLoop>>& changes,
    const std::shared_ptr<const MediaLoop>& base, std::int64_t second)
{
    // With changes at 100 and 200, second 99 gives the base, 150 the loop set at 100, and 200 the
    // one set at 200. The result refers into the caller's map or base, so both must outlive its
    // use.
    auto after = changes.upper_bound(second);
    return after == changes.begin() ? base : std::prev(after)->second;
}
} // namespace

MediaServer::MediaServer(const Timeline& timeline, MediaOptions options)
    : m_timeline(timeline)
    , m_options(std::move(options))
{
    m_live = std::make_unique<LiveStreams>([this](int index, LiveChannelState& state) {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= int(m_channels.size()))
            return false;
        // Copies only the LiveChannelState part, so the caller has a snapshot to use after the
        // lock is released and the recorded loops stay out of it.
        state = *m_channels[std::size_t(index)];
        return true;
    }, LiveStreams::Pacing { m_options.liveJitterMs, m_options.liveBurstFrames }, m_options.liveClockMs);
    // The encoders' statistics would drown the simulator's own output.
    if (av_log_get_level() > AV_LOG_ERROR)
        av_log_set_level(AV_LOG_ERROR);
}

MediaServer::~MediaServer()
{
    // The pacing thread reads the channels: it goes first.
    m_live.reset();
}

// Builds every loop into local vectors without the lock and installs them only when all succeeded,
// so a failure leaves the present channels as they were and reports the lowest failing index. An
// empty list succeeds and leaves no channels.
bool MediaServer::prepare(const std::vector<ChannelFormat>& formats, std::string* error)
{
    const int n = int(formats.size());
    std::vector<std::shared_ptr<const MediaLoop>> loops(formats.size()), liveLoops(formats.size());
    std::vector<std::string> errors(formats.size());
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1.
    const int cores = std::max(1u, std::thread::hardware_concurrency());
    const int workers = std::max(1, std::min(cores, n));
    std::atomic<int> next { 0 };
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            // The atomic counter gives each index to exactly one worker, and a worker writes only
            // the slots of its own index, so the vectors need no lock.
            for (int i; (i = next++) < n;) {
                // Shares the cores among the workers: 16 cores and 4 channels give 4 workers with
                // 4 encoder threads each, 8 cores and 20 channels give 8 workers with 1 each.
                const int threads = std::max(1, cores / workers);
                loops[i] = makeMediaLoop(i, formats[i], m_options, threads, &errors[i]);
                // A second loop is made only where the live one differs; otherwise both pointers
                // share one. If the recorded loop failed, the live one is null too and is not
                // tried.
                liveLoops[i] = loops[i] && liveLoopDiffers(formats[i], m_options)
                    ? makeMediaLoop(i, formats[i], m_options, threads, &errors[i], true)
                    : loops[i];
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < n; ++i) {
        if (!loops[i] || !liveLoops[i]) {
            if (error)
                *error = "channel " + std::to_string(i) + ": " + errors[i];
            return false;
        }
    }
    std::lock_guard lock(m_mutex);
    // The channel objects are new, so earlier marks, stalls and recorded changes do not carry
    // over.
    m_channels.clear();
    for (int i = 0; i < n; ++i) {
        auto c = std::make_unique<Channel>();
        c->recorded = std::move(loops[std::size_t(i)]);
        c->loop = std::move(liveLoops[std::size_t(i)]);
        m_channels.push_back(std::move(c));
    }
    return true;
}

int MediaServer::channelCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_channels.size());
}

// The lock is gone once the pointer is returned, and prepare() replaces the objects. Callers
// therefore use the result only to test that the channel exists and reach its fields under a lock
// of their own.
MediaServer::Channel* MediaServer::channel(int index) const
{
    std::lock_guard lock(m_mutex);
    return index >= 0 && index < int(m_channels.size()) ? m_channels[std::size_t(index)].get() : nullptr;
}

// Gives the recorded loop, not the live one. The returned pointer keeps that loop alive even if
// changeFormat() replaces it meanwhile.
std::shared_ptr<const MediaLoop> MediaServer::loop(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= int(m_channels.size()))
        return nullptr;
    return m_channels[std::size_t(index)]->recorded;
}

bool MediaServer::handles(std::uint8_t code)
{
    return code == 17 || code == 48 || code == 49 || code == 50;
}

namespace
{
// The sink of the request being served on this thread.
thread_local const MediaServer::BodySink* t_bodySink = nullptr;

// Joins the fixed part and the variable part, so the sink hears a preview request as one body in
// one call.
void reportBody(const std::uint8_t* body, std::size_t length, const std::uint8_t* more = nullptr, std::size_t moreLength = 0)
{
    if (!t_bodySink)
        return;
    std::vector<std::uint8_t> all(body, body + length);
    if (more)
        all.insert(all.end(), more, more + moreLength);
    (*t_bodySink)(all);
}
} // namespace

void MediaServer::serve(
    int fd, const std::array<std::uint8_t, 4>& header, const std::atomic<bool>& stop, const BodySink* bodySink)
{
    t_bodySink = bodySink;
    // Clears the sink on every way out, exceptions included. The sink belongs to the caller, and a
    // pointer left behind would be used by the next request handled on this thread.
    struct Reset {
        ~Reset() { t_bodySink = nullptr; }
    } reset;
    switch (header[0]) {
    case 17:
        serveLive(fd, header, stop);
        break;
    case 48:
        serveFrame(fd, header, stop);
        break;
    case 49:
        servePlayback(fd, header, stop);
        break;
    case 50:
        servePreview(fd, header, stop);
        break;
    default:
        break;
    }
}

// The new loops are made before the lock is taken, so streams run on with the old ones meanwhile,
// and a failure changes nothing. A view set by setPtzView() ends here because the live loop is
// replaced. Recorded changes stay and still win from their second on.
bool MediaServer::changeFormat(int index, const ChannelFormat& format, std::string* error)
{
    if (!channel(index)) {
        if (error)
            *error = "no such channel";
        return false;
    }
    // One loop is encoded at a time here, so it may have all the cores.
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    auto loop = makeMediaLoop(index, format, m_options, threads, error);
    auto live = loop && liveLoopDiffers(format, m_options) ? makeMediaLoop(index, format, m_options, threads, error, true)
                                                           : loop;
    if (!loop || !live)
        return false;
    std::lock_guard lock(m_mutex);
    m_channels[std::size_t(index)]->recorded = std::move(loop);
    m_channels[std::size_t(index)]->loop = std::move(live);
    return true;
}

// Replaces the live loop only; recordings keep the unturned picture. The format is copied under
// the lock first, so that the encoding can run without it.
bool MediaServer::setPtzView(int index, const PtzView& view, std::string* error)
{
    ChannelFormat format;
    {
        std::lock_guard lock(m_mutex);
        if (index < 0 || index >= int(m_channels.size()) || !m_channels[std::size_t(index)]->recorded) {
            if (error)
                *error = "no such channel";
            return false;
        }
        format = m_channels[std::size_t(index)]->recorded->format;
    }
    auto live = makePtzViewLoop(index, format, m_options, view, error);
    if (!live)
        return false;
    std::lock_guard lock(m_mutex);
    m_channels[std::size_t(index)]->loop = std::move(live);
    return true;
}

// A playback already running keeps the changes it copied at its start; frame and preview requests
// look them up as they build their reply.
bool MediaServer::setRecordedChange(int index, std::int64_t second, const ChannelFormat& format, std::string* error)
{
    if (!channel(index)) {
        if (error)
            *error = "no such channel";
        return false;
    }
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    auto loop = makeMediaLoop(index, format, m_options, threads, error);
    if (!loop)
        return false;
    std::lock_guard lock(m_mutex);
    m_channels[std::size_t(index)]->recordedChanges[second] = std::move(loop);
    return true;
}

std::shared_ptr<const MediaLoop> MediaServer::recordedLoop(int index, std::int64_t second) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= int(m_channels.size()))
        return nullptr;
    const Channel& c = *m_channels[std::size_t(index)];
    // The helper returns a reference into the channel, but this return copies the pointer while
    // the lock is still held.
    return recordedLoopAt(c.recordedChanges, c.recorded, second);
}

void MediaServer::setMarks(int index, const LiveMarks& marks)
{
    std::lock_guard lock(m_mutex);
    if (Channel* c
        = index >= 0 && index < int(m_channels.size()) ? m_channels[std::size_t(index)].get() : nullptr)
        c->marks = marks;
}

void MediaServer::stall(int index, int milliseconds)
{
    // The clock is read before m_mutex is taken, so LiveStreams is not called while holding the
    // lock its callback needs. At clock 10000, 500 ms gives 10500; a negative length counts as 0.
    // A later call replaces the end time, even with an earlier one.
    const std::int64_t until = m_live->nowMs() + std::max(0, milliseconds);
    std::lock_guard lock(m_mutex);
    if (index >= 0 && index < int(m_channels.size()))
        m_channels[std::size_t(index)]->stallUntilMs = until;
}

bool MediaServer::settleLive(int timeoutMs)
{
    return m_live->settle(timeoutMs);
}

void MediaServer::stallPreviewAfter(int packets, int milliseconds)
{
    // The length is stored before the count, so a preview that sees the new count also finds its
    // length.
    m_previewStallMs = std::max(0, milliseconds);
    m_previewStallAfter = std::max(0, packets);
}

void MediaServer::drop(int index, DropKind kind)
{
    std::lock_guard lock(m_mutex);
    if (index >= 0 && index < int(m_channels.size())) {
        m_channels[std::size_t(index)]->dropKind = kind;
        // The serial makes a second drop of the same kind show as a change, which the kind alone
        // would not.
        ++m_channels[std::size_t(index)]->dropSerial;
    }
}

void MediaServer::setRecordedRotation(int index, std::uint8_t rotation)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= int(m_channels.size()))
        return;
    // The vector grows on first use and keeps the entries it has; recordedMarks() reads an index
    // beyond its end as no rotation.
    m_rotation.resize(m_channels.size(), 0);
    m_rotation[std::size_t(index)] = rotation;
}

// Takes over the rotation alone. The other fields keep their defaults, so marks set for live
// streams do not show up in recorded frames.
LiveMarks MediaServer::recordedMarks(int index) const
{
    std::lock_guard lock(m_mutex);
    LiveMarks marks;
    if (index >= 0 && std::size_t(index) < m_rotation.size())
        marks.rotation = m_rotation[std::size_t(index)];
    return marks;
}

void MediaServer::setThermal(int index, bool thermal)
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= int(m_channels.size()))
        return;
    // vector<bool> packs its flags into shared words, so the lock is needed even when two threads
    // touch different channels.
    m_thermal.resize(m_channels.size(), false);
    m_thermal[std::size_t(index)] = thermal;
}

void MediaServer::setQuietGaps(bool quiet)
{
    // Playback reads this at every gap, so running streams follow the change too.
    m_quietGaps = quiet;
}

void MediaServer::setBursty(int index, int burstMs)
{
    std::lock_guard lock(m_mutex);
    if (index >= 0 && index < int(m_channels.size()))
        m_channels[std::size_t(index)]->burstMs = std::max(0, burstMs);
}

std::vector<MediaServer::RecordedRequest> MediaServer::recordedRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_recordedRequests;
}

void MediaServer::setVideoLost(int index, bool lost)
{
    std::lock_guard lock(m_mutex);
    if (index >= 0 && index < int(m_channels.size()))
        m_channels[std::size_t(index)]->videoLost = lost;
}

void MediaServer::setAudioStopped(int index, bool stopped)
{
    std::lock_guard lock(m_mutex);
    if (index >= 0 && index < int(m_channels.size()))
        m_channels[std::size_t(index)]->audioStopped = stopped;
}

void MediaServer::serveLive(int fd, const std::array<std::uint8_t, 4>& header, const std::atomic<bool>& stop)
{
    // Byte 2 of the header is the channel, and byte 3 is passed on as a yes or no. An unknown
    // channel gets no bytes at all.
    if (channel(header[2]))
        m_live->serve(fd, header[2], header[3] != 0, stop);
}

void MediaServer::serveFrame(int fd, const std::array<std::uint8_t, 4>&, const std::atomic<bool>& stop)
{
    std::uint8_t body[16];
    if (!recvExact(fd, body, sizeof body, stop, kBodySilenceMs))
        return;
    reportBody(body, sizeof body);
    const std::int64_t time = wire::i64At(body, 0);
    const auto index = std::int32_t(wire::u32At(body, 8));
    bool thermal = false;
    {
        std::lock_guard lock(m_mutex);
        // Logged before the channel is looked up, so requests for unknown channels appear in the
        // log although they get no reply.
        m_recordedRequests.push_back({ 48, index, time, 0, body[12] });
        thermal = index >= 0 && std::size_t(index) < m_thermal.size() && m_thermal[std::size_t(index)];
    }
    std::shared_ptr<const MediaLoop> loop = this->loop(index);
    if (!loop)
        return;
    std::vector<std::uint8_t> buffer(kFrameReplyBytes, 0); // byte 12 = 0: no second packet
    // The key frame of the asked second; in a gap the next recorded one, which lies after the
    // asked time, so that a caller showing only frames at or before it shows nothing.
    std::optional<std::int64_t> at = m_timeline.isRecorded(index, time)
        ? std::optional<std::int64_t>(time)
        : m_timeline.nextRecorded(index, time);
    if (at) {
        // The loop is chosen by the second actually sent. If 100 is asked and the next recording
        // starts at 160, the format in force at 160 applies.
        loop = recordedLoop(index, *at);
        appendKeyFrameAt(buffer, *loop, *at, recordedMarks(index));
    } else {
        appendNoRecording(buffer);
    }
    // Needs all three: a recorded picture, a thermal channel and the flag in the request. The
    // reply's leading bytes can still be patched because nothing has been sent yet.
    if (at && thermal && body[12] == 1) {
        // The raw sensor packet the analyser asked for follows the picture.
        buffer[kFrameReplySecondPacketAt] = 2;
        appendThermalSensor(buffer, loop->format, *at * 1000, LiveMarks {});
    }
    sendBuffer(fd, buffer, stop);
}

// Each pass of the loop closes or ends the stream, marks a gap and jumps over it, or sends a
// stretch from one loop. A stretch stops at the end of its span, at a change of loop or at the
// drop point, whichever comes first.
void MediaServer::servePlayback(int fd, const std::array<std::uint8_t, 4>&, const std::atomic<bool>& stop)
{
    std::uint8_t body[32];
    if (!recvExact(fd, body, sizeof body, stop, kBodySilenceMs))
        return;
    reportBody(body, sizeof body);
    const std::int64_t start = wire::i64At(body, 0);
    // `end` is the last second sent, not one past it. It stops short of the current second: with
    // now at 300, an asked end of 500 becomes 299.
    const std::int64_t end
        = m_options.playbackPastEnd ? m_timeline.now() - 1 : std::min(wire::i64At(body, 8), m_timeline.now() - 1);
    // A start of 1000 with 5 seconds gives 1005, so 1000 to 1004 can go out. Without the option
    // the maximum value keeps the later comparisons from ever applying.
    const std::int64_t dropAt = m_options.playbackDropAfterS > 0 ? start + m_options.playbackDropAfterS
                                                                  : std::numeric_limits<std::int64_t>::max();
    const auto index = std::int32_t(wire::u32At(body, 16));
    const bool wantBlock = wire::u32At(body, 24) == 1;
    {
        std::lock_guard lock(m_mutex);
        // Logs the end as asked, before it was limited.
        m_recordedRequests.push_back({ 49, index, start, wire::i64At(body, 8), 0 });
    }
    std::shared_ptr<const MediaLoop> loop = this->loop(index);
    if (!loop)
        return;
    std::map<std::int64_t, std::shared_ptr<const MediaLoop>> changes;
    {
        std::lock_guard lock(m_mutex);
        // A private copy lets a long playback look up loops without the lock and stay with one set
        // of changes throughout.
        changes = m_channels[std::size_t(index)]->recordedChanges;
    }
    const LiveMarks marks = recordedMarks(index);
    std::vector<std::uint8_t> buffer;
    if (wantBlock) {
        // Only the first field means anything to the client: 0 when the asked start lies before the
        // oldest recording still kept.
        buffer.assign(kPlaybackBlockBytes, 0);
        putU32(buffer.data(), start >= m_timeline.firstRecorded() ? 1 : 0);
        if (!sendBuffer(fd, buffer, stop))
            return;
    }

    // Key frames fall on whole seconds, so the key frame at or before the start (with or without
    // its milliseconds, bytes 21 and 22) is the one of the start's own second.
    std::int64_t second = start;
    while (!stop.load()) {
        // Tested before the end, so a drop right after the last second wins: with end 1004 and
        // dropAt 1005 the stream closes without the end packet.
        if (second >= dropAt) {
            sendBuffer(fd, buffer, stop);
            return; // closed without the end packet
        }
        if (second > end) {
            if (!m_options.playbackPastEnd)
                appendNoRecording(buffer);
            break;
        }
        if (!m_timeline.isRecorded(index, second)) {
            std::optional<std::int64_t> next = m_timeline.nextRecorded(index, second);
            // When nothing more is recorded up to `end`, the packet is added even with quiet gaps.
            // The break below then leads to the final send, so this one packet marks both the gap
            // and the end.
            if (!m_quietGaps || !next || *next > end)
                appendNoRecording(buffer);
            if (!next || *next > end)
                break;
            if (!sendBuffer(fd, buffer, stop))
                return;
            second = *next;
            continue;
        }
        // spans() takes a limit one past the last second, hence end + 1. From second 1000 with an
        // end of 11000, this pass asks only up to 4600.
        std::vector<Span> spans
            = m_timeline.spans(index, second, std::min(end + 1, second + kRecordedChunkS));
        // Only the first span is used; a gap behind it is found by the next pass. With no span,
        // one second is sent so that the loop still advances.
        std::int64_t stretchEnd = spans.empty() ? second + 1 : spans.front().end;
        // A stretch never crosses a change: the next second comes from the next loop.
        if (auto next = changes.upper_bound(second); next != changes.end())
            stretchEnd = std::min(stretchEnd, next->first);
        // dropAt lies after `second`, as checked at the top of the loop, so this cannot leave an
        // empty stretch.
        stretchEnd = std::min(stretchEnd, dropAt);
        if (!sendRecorded(fd, *recordedLoopAt(changes, loop, second), second, stretchEnd, buffer, stop, marks))
            return;
        second = stretchEnd;
    }
    // Sends the end packet that was added just before the loop was left.
    if (!sendBuffer(fd, buffer, stop))
        return;
    // Returning right away would let the caller close the socket; the client is left to close
    // first.
    drainUntilClosed(fd, stop);
}

void MediaServer::servePreview(int fd, const std::array<std::uint8_t, 4>&, const std::atomic<bool>& stop)
{
    std::uint8_t body[16];
    if (!recvExact(fd, body, sizeof body, stop, kBodySilenceMs))
        return;
    const std::int64_t start = wire::i64At(body, 0);
    const auto index = std::int32_t(wire::u32At(body, 8));
    const auto count = std::int32_t(wire::u32At(body, 12));
    // The count is signed and must be refused while negative: converted to size_t, -1 would become
    // an enormous length.
    if (count < 0 || count > kMaxPreviewOffsets)
        return;
    std::vector<std::uint8_t> offsets(std::size_t(count) * 4);
    if (!recvExact(fd, offsets.data(), offsets.size(), stop, kBodySilenceMs))
        return;
    reportBody(body, sizeof body, offsets.data(), offsets.size());
    {
        RecordedRequest request { 50, index, start, 0, 0, {} };
        for (std::int32_t i = 0; i < count; ++i)
            request.offsets.push_back(wire::i32At(offsets.data(), 4 * std::size_t(i)));
        std::lock_guard lock(m_mutex);
        m_recordedRequests.push_back(std::move(request));
    }
    std::shared_ptr<const MediaLoop> loop = this->loop(index);
    if (!loop)
        return;
    const LiveMarks marks = recordedMarks(index);
    const int stallAfter = m_previewStallAfter.load();
    std::vector<std::uint8_t> buffer;
    for (std::int32_t i = 0; i < count; ++i) {
        // Offsets are signed: start 1000 with -60 asks for second 940. Every offset gets its
        // answer in the order asked, and a second in a gap gets the no-recording packet instead of
        // the next recorded frame.
        std::int64_t t = start + wire::i32At(offsets.data(), 4 * std::size_t(i));
        if (m_timeline.isRecorded(index, t))
            appendKeyFrameAt(buffer, *recordedLoop(index, t), t, marks);
        else
            appendNoRecording(buffer);
        if (!sendBuffer(fd, buffer, stop))
            return;
        // Comes after the send, so a setting of 3 holds back once the packet for i = 2 is out.
        // Sleeping in 5 ms steps lets `stop` end the wait early.
        if (stallAfter > 0 && i + 1 == stallAfter) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_previewStallMs.load());
            while (!stop.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

} // namespace sim
