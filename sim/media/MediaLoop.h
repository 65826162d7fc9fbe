#pragma once
// One channel's encoded loop: `fps` x `loopSeconds` video frames with a key frame at the start of
// every second (a live camera-like loop: every `keyInterval` frames from the loop's start, with
// B-frames), and a loop of audio packets, ready to be copied into stream packets.
#include "MediaServer.h"
#include "TestPattern.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim
{

struct EncodedFrame {
    bool key = false;
    std::vector<std::uint8_t> data;
    int shows = 0; // the loop frame whose picture this is; frames are kept in decoding order
};

struct MediaLoop {
    int channel = 0;
    std::vector<MotionRegion> motion; // a motion channel: loop second r + 1 moves region r
    std::optional<PtzView> view; // a PTZ camera's live picture at this view
    ChannelFormat format;
    int width = 0;
    int height = 0;
    int fps = 25;
    int loopSeconds = 10;
    int keyInterval = 0; // frames from one key frame to the next; 0: one at every second
    int bFrames = 0;
    std::vector<EncodedFrame> video;

    std::uint8_t audioCodec = 0; // 0: the channel has no audio
    std::uint8_t audioFormat = 0;
    int audioRate = 0;
    int samplesPerPacket = 0;
    std::vector<std::vector<std::uint8_t>> audio;

    int frameCount() const { return int(video.size()); }
    // Frame slot n (frames since 1970 at `fps`) shows loop frame n mod frameCount.
    const EncodedFrame& frameAt(std::int64_t slot) const;
    // The frame slot whose time the packet of `slot` carries (differs with B-frames).
    std::int64_t shownSlot(std::int64_t slot) const;
    // The latest slot at or before `slot` that holds a key frame.
    std::int64_t keySlotAtOrBefore(std::int64_t slot) const;
    // Audio packet j (packets since 1970) starts at this many milliseconds since 1970.
    std::int64_t audioTimeMs(std::int64_t j) const;
    // The first audio packet that starts at or after `ms`.
    std::int64_t firstAudioAtOrAfter(std::int64_t ms) const;
    const std::vector<std::uint8_t>& audioAt(std::int64_t j) const;
};

// The loop of `channel` in `format`: from the cache when an identical one is there, else encoded
// now (and cached). `encoderThreads` bounds the threads one encoder may use. `live` asks for the
// live loop, which differs from the recorded one only when liveLoopDiffers().
std::shared_ptr<const MediaLoop> makeMediaLoop(int channel, const ChannelFormat& format,
    const MediaOptions& options, int encoderThreads, std::string* error, bool live = false);
// A PTZ camera's live loop at `view`: one second, never cached, with a key frame every fifth of a
// second so that a stream takes a new view up soon after the camera moved.
std::shared_ptr<const MediaLoop> makePtzViewLoop(
    int channel, const ChannelFormat& format, const MediaOptions& options, const PtzView& view, std::string* error);
bool liveLoopDiffers(const ChannelFormat& format, const MediaOptions& options);

} // namespace sim
