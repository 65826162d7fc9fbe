#pragma once
// The simulator's media plane: synthetic channels and the stream requests that carry them: the
// live stream (17 on a fresh connection), the single frame (48), the playback stream (49) and the
// preview frames (50). Each channel's picture loop is encoded once (or loaded from a disk cache)
// and then only copied out, so serving many channels costs little CPU.
//
// Connection handling belongs to the caller: it accepts, reads the 4-byte request header, and
// hands the socket to serve() on a thread of its own. serve() reads the request body, writes the
// reply and returns when the stream ends, the peer goes away or `stop` turns true; the caller then
// closes the socket.
#include "MotionScene.h"
#include "TestPattern.h"

#include <array>
#include <functional>
#include <map>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim
{

class Timeline;
class LiveStreams;
struct MediaLoop;

// Codec bytes as they travel in byte 20 of a stream packet.
// RawThermal80 and RawThermal160: a thermal sensor's raw values (ThermalScene), 80 x 60 and
// 160 x 120, resolution codes 254 and 255. XarDual: a dual thermal camera's H.264, its picture
// showing the scene (ThermalScene::drawView).
enum class VideoCodec : std::uint8_t {
    Mpeg4 = 1,
    H264 = 2,
    Hevc = 3,
    XarDual = 253,
    RawThermal80 = 254,
    RawThermal160 = 255
};
// Raw thermal frames gone wrong: a row short, a row long, a byte short, or the other raw kind's
// codec and resolution bytes over the right payload.
enum class RawFault : std::uint8_t { None, Short, Long, Odd, Mismatched };
// RawPcm and RawPcmAlt carry signed 16-bit little-endian samples as they are.
enum class AudioCodec : std::uint8_t {
    None = 0,
    RawPcm = 1,
    RawPcmAlt = 2,
    Mulaw = 3,
    Alaw = 4,
    Aac = 5,
    Mp2 = 6
};

struct ChannelFormat {
    VideoCodec codec = VideoCodec::H264;
    // A resolution code of the stream packet; 0 sends `width` x `height` with every key frame.
    std::uint8_t resolutionCode = 18;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    AudioCodec audio = AudioCodec::None;
    // The mono sound's packets carry a stereo format code (cameras that announce what they lack).
    bool audioStereoCode = false;
    // Thermal: the scene's spot temperatures, and (dual cameras) a raw 160 x 120 (80 x 60 with
    // `smallSensor`) sensor packet of frame type 255 after every video frame.
    double thermalHot = 100.0;
    double thermalCold = -10.0;
    bool thermalSensor = false;
    bool smallSensor = false;
    RawFault rawFault = RawFault::None;
    // Not 0: video packets carry this codec byte, one no client decoder knows, over `codec`'s data.
    std::uint8_t unknownCodecByte = 0;
    // AAC as many cameras send it: 48 kHz stereo; and without ADTS headers in the payloads.
    bool aacStereo48k = false;
    bool aacRaw = false;
    bool operator==(const ChannelFormat&) const = default;
};

// The codec byte a channel's video packets carry.
inline bool isRawThermal(VideoCodec codec)
{
    return codec == VideoCodec::RawThermal80 || codec == VideoCodec::RawThermal160;
}
inline std::uint8_t wireCodecByte(const ChannelFormat& format)
{
    if (format.rawFault == RawFault::Mismatched && isRawThermal(format.codec))
        return std::uint8_t(format.codec == VideoCodec::RawThermal80 ? VideoCodec::RawThermal160 : VideoCodec::RawThermal80);
    return format.unknownCodecByte ? format.unknownCodecByte : std::uint8_t(format.codec);
}
constexpr std::uint8_t kUnknownCodecByte = 9;

// The format channel `index` gets unless told otherwise: a mix of codecs, sizes and audio.
ChannelFormat defaultChannelFormat(int index);

// Header bytes that live packets carry: PTZ preset (255 none), rotation, flags, tile state.
struct LiveMarks {
    std::uint8_t preset = 255;
    std::uint8_t rotation = 0;
    std::uint8_t flags = 0;
    std::uint8_t tileState = 1; // bit 0: the stream has video (a working camera)
};

// How a live stream ends when told to drop: at a packet boundary, in the middle of a packet, or
// after a header whose length no client should accept.
enum class DropKind { Clean, MidPacket, OversizedLength };

// Where encoded loops are kept between runs: $ZYNSIM_CACHE, else $XDG_CACHE_HOME/zynsim, else
// ~/.cache/zynsim.
std::string defaultMediaCacheDir();

struct MediaOptions {
    int fps = 25; // key frame at the start of every second
    int loopSeconds = 10; // length of each channel's picture loop
    std::string cacheDir; // encoded loops are kept here between runs; empty: no cache
    std::string x264Preset = "veryfast";
    // Closer to a real camera: H.264 at this rate in kbit/s (0: constant quality, about 2 Mbit/s
    // at 1080p), live frames sent up to this many ms late and in bursts of this many frames.
    int h264Kbps = 0;
    int liveJitterMs = 0;
    int liveBurstFrames = 1;
    // Live H.264 as cameras send it: a key frame every this many frames from the loop's start
    // (0: at every second, as recorded streams always have), and this many B-frames in a row.
    int liveKeyFrames = 0;
    int liveBFrames = 0;
    // Recorded H.264 with this many B-frames in a row (key frames stay at every second).
    int recordedBFrames = 0;
    // Motion channels by channel index: their recorded streams show these regions' movers.
    std::map<int, std::vector<MotionRegion>> motion;
    // The clock live streams keep to, in milliseconds since 1970 (empty: the wall clock). A test
    // that sets its own moves it by hand and lets the streams act on it with settleLive().
    std::function<std::int64_t()> liveClockMs;
    // Playback streams (49) go on past the asked end, as far as the recordings go, and then wait
    // until the client closes (no time-0 packet).
    bool playbackPastEnd = false;
    // Playback streams (49) end abruptly, without the time-0 packet, once this many seconds from
    // their start were sent (0: never).
    int playbackDropAfterS = 0;
};

class MediaServer
{
public:
    explicit MediaServer(const Timeline& timeline, MediaOptions options = {});
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Encodes (or loads) one loop per channel, channel index = position. Channels encode in
    // parallel. False, with a text, when an encoder cannot be opened.
    bool prepare(const std::vector<ChannelFormat>& formats, std::string* error = nullptr);
    int channelCount() const;
    const MediaOptions& options() const { return m_options; }

    // True for the request codes serve() answers on a fresh connection: 17, 48, 49 and 50.
    static bool handles(std::uint8_t requestCode);
    // Hears the body of a 48, 49 or 50 request once it is read (the request log).
    using BodySink = std::function<void(const std::vector<std::uint8_t>& body)>;
    void serve(int fd, const std::array<std::uint8_t, 4>& header, const std::atomic<bool>& stop,
        const BodySink* bodySink = nullptr);
    void serveLive(int fd, const std::array<std::uint8_t, 4>& header, const std::atomic<bool>& stop);
    void serveFrame(int fd, const std::array<std::uint8_t, 4>& header, const std::atomic<bool>& stop);
    void servePlayback(int fd, const std::array<std::uint8_t, 4>& header, const std::atomic<bool>& stop);
    void servePreview(int fd, const std::array<std::uint8_t, 4>& header, const std::atomic<bool>& stop);

    // Commands, from any thread. They act on the channel's live streams (a format change also on
    // what its recorded streams send from then on).
    bool changeFormat(int channel, const ChannelFormat& format, std::string* error = nullptr);
    void setMarks(int channel, const LiveMarks& marks);
    void stall(int channel, int milliseconds); // live streams send nothing for a while (live clock)
    void drop(int channel, DropKind kind); // open live streams end abruptly
    void setVideoLost(int channel, bool lost); // status packets "no video" instead of video
    void setAudioStopped(int channel, bool stopped); // one "audio stopped" packet, then no audio
    void setBursty(int channel, int burstMs); // live video in bursts every burstMs (0: even)
    // A PTZ camera turned to `view`: its live streams show that view from their next key frame.
    bool setPtzView(int channel, const PtzView& view, std::string* error = nullptr);
    // A thermal channel: a single frame asked with the analyser flag carries a second packet.
    void setThermal(int channel, bool thermal);
    // Recorded frames of a channel (48, 49, 50) carry this rotation code (0 none, 1 to 3).
    void setRecordedRotation(int channel, std::uint8_t rotation);
    // Preview replies (50) hold back after their k-th packet for the time given (k 0: never).
    void stallPreviewAfter(int packets, int milliseconds);
    // Recorded streams go over gaps without the time-0 packet that marks them.
    void setQuietGaps(bool quiet);
    // The channel's recordings take this format from the recorded second (UTC) on, up to its next
    // change (the same for every request: a camera that was reconfigured then). Every recorded
    // request (48, 49, 50) follows it; a change at a second already set replaces it.
    bool setRecordedChange(int channel, std::int64_t second, const ChannelFormat& format, std::string* error = nullptr);

    // With a hand-moved live clock: returns once the live streams sent what is due by the clock
    // now; false when that takes longer than timeoutMs (a hang).
    bool settleLive(int timeoutMs = 30000);

    // The loop a channel serves now (tests and tools read frames from it).
    std::shared_ptr<const MediaLoop> loop(int channel) const;
    // The loop that recorded the channel's `second`, after the changes set.
    std::shared_ptr<const MediaLoop> recordedLoop(int channel, std::int64_t second) const;

    // The bodies of the recorded-stream requests served so far (48, 49 and 50), for tests.
    struct RecordedRequest {
        std::uint8_t code = 0;
        int channel = 0;
        std::int64_t start = 0; // 48: the frame's time
        std::int64_t end = 0;
        std::uint8_t flag = 0; // 48: the analyser-packet flag
        std::vector<std::int32_t> offsets; // 50: the offsets asked, in order
    };
    std::vector<RecordedRequest> recordedRequests() const;

private:
    struct Channel;
    Channel* channel(int index) const;

    const Timeline& m_timeline;
    MediaOptions m_options;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Channel>> m_channels;
    std::vector<RecordedRequest> m_recordedRequests; // m_mutex
    std::vector<bool> m_thermal; // m_mutex
    std::vector<std::uint8_t> m_rotation; // m_mutex; recorded frames' rotation code per channel
    LiveMarks recordedMarks(int index) const;
    std::atomic<bool> m_quietGaps { false };
    std::atomic<int> m_previewStallAfter { 0 };
    std::atomic<int> m_previewStallMs { 0 };
    std::unique_ptr<LiveStreams> m_live; // one pacing thread for every live stream
};

} // namespace sim
