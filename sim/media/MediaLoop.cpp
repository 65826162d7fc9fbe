/*
 * Builds the repeating video and audio of one channel and maps unbounded slot and packet numbers
 * onto it. makeLoop first settles rate, size, key-frame spacing and audio layout in a MediaLoop,
 * since the encoders, the order check and the cache key all read them from there. It then takes
 * the encoded data from the cache or runs encodeVideo and encodeAudio and stores the result. Fresh
 * and cached H.264, HEVC and MPEG-4 video both have to pass soundOrder before the loop takes it
 * over. Callers get the loop as const and use the lookup methods to find the frame or audio packet
 * for a moment in time.
 */
#include "MediaLoop.h"
#include "MediaPackets.h"
#include "ThermalScene.h"

#include "SimPacket.h"
#include "TestPattern.h"
#include "VDump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace sim
{

// The double modulo keeps the index in range for negative slots as well: with 250 frames, slot -1
// gives -1, then 249, and slot 251 gives 1. The loop must hold at least one frame, or this divides
// by zero.
const EncodedFrame& MediaLoop::frameAt(std::int64_t slot) const
{
    std::int64_t n = frameCount();
    return video[std::size_t(((slot % n) + n) % n)];
}

// Finds the slot at which the current pass of the loop began and adds the frame number the packet
// shows. With 250 frames and slot 252 the base is 250; if packet 2 shows frame 4, the result is
// 254.
std::int64_t MediaLoop::shownSlot(std::int64_t slot) const
{
    std::int64_t n = frameCount();
    std::int64_t base = slot - ((slot % n) + n) % n;
    return base + frameAt(slot).shows;
}

std::int64_t MediaLoop::keySlotAtOrBefore(std::int64_t slot) const
{
    // One full loop backwards is enough, because the frames repeat after that. With a key frame
    // every 25 frames and no B-frames, slot 30 steps back to 25.
    for (std::int64_t s = slot; s > slot - frameCount(); --s) {
        if (frameAt(s).key)
            return s;
    }
    return slot; // every loop starts with a key frame: not reached
}

std::int64_t MediaLoop::audioTimeMs(std::int64_t j) const
{
    // Computed from the packet number each time rather than by adding durations, so rounding never
    // builds up: 1024 samples at 48000 Hz start at 0, 21, 42 and 64 ms. Needs a channel with
    // audio, since audioRate is otherwise zero.
    return j * samplesPerPacket * 1000 / audioRate;
}

std::int64_t MediaLoop::firstAudioAtOrAfter(std::int64_t ms) const
{
    // ceil(ms * rate / (1000 * samplesPerPacket)), then step over rounding of audioTimeMs.
    std::int64_t per = 1000LL * samplesPerPacket;
    // Adding per - 1 turns the truncating division into rounding up. At 48000 Hz with 1024
    // samples, 22 ms gives 2079999 / 1024000 = 2, and packet 2 starts at 42 ms.
    std::int64_t j = (ms * audioRate + per - 1) / per;
    while (j > 0 && audioTimeMs(j - 1) >= ms)
        --j;
    while (audioTimeMs(j) < ms)
        ++j;
    return j;
}

const std::vector<std::uint8_t>& MediaLoop::audioAt(std::int64_t j) const
{
    // Audio wraps at its own packet count, independently of the video frames, so the two loops
    // need not be equally long. It must not be empty.
    std::int64_t n = std::int64_t(audio.size());
    return audio[std::size_t(((j % n) + n) % n)];
}

namespace
{

std::string averr(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Returns false so that a caller can report and leave in one statement; a null error pointer just
// drops the text.
bool fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// libavcodec objects released on every path.
struct CodecContext {
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Each of these calls accepts a pointer to null, so an object that allocate left half filled
    // is released as well.
    ~CodecContext()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }
    const AVCodec* allocate(const char* encoderName, std::string* error);
};

// On failure returns null with the error set, and leaves whatever was already allocated to the
// destructor. The returned codec is a static description owned by libavcodec and must not be
// freed.
const AVCodec* CodecContext::allocate(const char* encoderName, std::string* error)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    if (!codec) {
        fail(error, std::string("no encoder ") + encoderName);
        return nullptr;
    }
    ctx = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!ctx || !frame || !packet) {
        fail(error, "out of memory");
        return nullptr;
    }
    return codec;
}

// Moves every packet the encoder has ready into `out`.
bool drain(CodecContext& c, std::vector<EncodedFrame>& out, std::string* error)
{
    for (;;) {
        int r = avcodec_receive_packet(c.ctx, c.packet);
        // EAGAIN means the encoder wants another frame first, EOF that it has been flushed and is
        // empty. Both are the normal end of a drain, not errors.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return fail(error, "encoding failed: " + averr(r));
        // The bytes are copied because the unref below gives up the packet's buffer. For video the
        // pts is the loop frame number set in encodeVideo; encodeAudio ignores this field.
        out.push_back({ (c.packet->flags & AV_PKT_FLAG_KEY) != 0,
            std::vector<std::uint8_t>(c.packet->data, c.packet->data + c.packet->size), int(c.packet->pts) });
        av_packet_unref(c.packet);
    }
}

// Every loop frame shown exactly once, in decoding order: a key frame exactly where the loop's
// key-frame interval puts one, and no packet that needs a later one (closed groups).
bool soundOrder(const MediaLoop& loop, const std::vector<EncodedFrame>& frames)
{
    const int count = loop.fps * loop.loopSeconds;
    // Must resolve a zero interval the same way as encodeVideo, or correctly placed key frames
    // would be rejected.
    const int keyInterval = loop.keyInterval > 0 ? loop.keyInterval : loop.fps;
    if (int(frames.size()) != count)
        return false;
    std::vector<bool> shown(std::size_t(count), false);
    int lastKey = -1;
    for (const EncodedFrame& f : frames) {
        // With the count already equal, refusing out-of-range and repeated numbers proves that no
        // frame is missing. The key flag must match in both directions: at an interval of 5, frame
        // 10 has to be a key frame and frame 11 must not be.
        if (f.shows < 0 || f.shows >= count || shown[std::size_t(f.shows)] || f.key != (f.shows % keyInterval == 0))
            return false;
        shown[std::size_t(f.shows)] = true;
        // A delta frame shown before the latest key frame but decoded after it would be lost to a
        // viewer who starts at that key frame.
        if (f.key)
            lastKey = f.shows;
        else if (f.shows < lastKey)
            return false;
    }
    // Without B-frames, decoding order and display order are the same, so each packet's index must
    // equal the frame it shows.
    return frames.front().key && (loop.bFrames > 0 || std::all_of(frames.begin(), frames.end(),
        [&](const EncodedFrame& f) { return &f - frames.data() == f.shows; }));
}

// Draws and encodes all frames of the loop. loop.video is replaced only at the very end, so a
// failure leaves it as it was.
bool encodeVideo(MediaLoop& loop, const MediaOptions& options, int threads, std::string* error)
{
    const bool h264 = loop.format.codec == VideoCodec::H264 || loop.format.codec == VideoCodec::XarDual;
    const char* name = h264 ? "libx264"
        : loop.format.codec == VideoCodec::Hevc              ? "libx265"
                                                             : "mpeg4";
    CodecContext c;
    const AVCodec* codec = c.allocate(name, error);
    if (!codec)
        return false;
    const int fps = loop.fps;
    const int keyInterval = loop.keyInterval > 0 ? loop.keyInterval : fps;
    c.ctx->width = loop.width;
    c.ctx->height = loop.height;
    // One tick per frame, which lets the frame number itself serve as pts and come back unchanged
    // on the packet.
    c.ctx->time_base = { 1, fps };
    c.ctx->framerate = { fps, 1 };
    c.ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // The same value as longest and shortest distance pins the key frames to a fixed grid.
    c.ctx->gop_size = keyInterval;
    c.ctx->keyint_min = keyInterval;
    c.ctx->max_b_frames = loop.bFrames;
    c.ctx->thread_count = threads;
    char params[256];
    switch (loop.format.codec) {
    case VideoCodec::H264:
    case VideoCodec::XarDual:
        // Annex B with the parameter sets in front of every IDR frame, which libx264 does as long
        // as no global header is asked for.
        av_opt_set(c.ctx->priv_data, "preset", options.x264Preset.c_str(), 0);
        if (options.h264Kbps > 0) {
            // A camera's rate control: an average rate with a bounded peak.
            c.ctx->bit_rate = std::int64_t(options.h264Kbps) * 1000;
            // For 4000 kbit/s this is an average of 4000000 bit/s, a peak of 6000000 and a buffer
            // of 4000000 bits, one second at the average rate.
            c.ctx->rc_max_rate = c.ctx->bit_rate * 3 / 2;
            c.ctx->rc_buffer_size = int(c.ctx->bit_rate);
        } else {
            // With the pattern's grain this gives about 2 Mbit/s at 1080p, as a camera might send.
            av_opt_set(c.ctx->priv_data, "crf", "22", 0);
        }
        av_opt_set_int(c.ctx->priv_data, "forced-idr", 1, 0);
        // Closed groups without B-pyramids: every packet decodes with what came before it.
        std::snprintf(params, sizeof params, "scenecut=0:keyint=%d:min-keyint=%d:bframes=%d:b-pyramid=none",
            keyInterval, keyInterval, loop.bFrames);
        av_opt_set(c.ctx->priv_data, "x264-params", params, 0);
        break;
    case VideoCodec::Hevc:
        av_opt_set(c.ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c.ctx->priv_data, "crf", "30", 0);
        av_opt_set_int(c.ctx->priv_data, "forced-idr", 1, 0);
        // B-frames are fixed at zero here, which agrees with makeLoop: it sets bFrames for H.264
        // alone. Repeated headers put the parameter sets at each key frame, so a stream can be
        // joined there.
        std::snprintf(params, sizeof params,
            "keyint=%d:min-keyint=%d:scenecut=0:bframes=0:open-gop=0:repeat-headers=1:"
            "log-level=error:pools=%d:frame-threads=1",
            keyInterval, keyInterval, threads);
        av_opt_set(c.ctx->priv_data, "x265-params", params, 0);
        break;
    case VideoCodec::Mpeg4:
        // Selects a constant quantiser instead of a bit rate. The value is in lambda units, hence
        // the conversion, and is handed over again with each frame below.
        c.ctx->flags |= AV_CODEC_FLAG_QSCALE;
        c.ctx->global_quality = FF_QP2LAMBDA * 5;
        break;
    }
    int r = avcodec_open2(c.ctx, codec, nullptr);
    if (r < 0)
        return fail(error, std::string("cannot open ") + name + ": " + averr(r));

    c.frame->format = AV_PIX_FMT_YUV420P;
    c.frame->width = loop.width;
    c.frame->height = loop.height;
    if ((r = av_frame_get_buffer(c.frame, 0)) < 0)
        return fail(error, "frame buffer: " + averr(r));

    std::vector<EncodedFrame> packets;
    const int frames = fps * loop.loopSeconds;
    for (int f = 0; f < frames; ++f) {
        // The encoder may still hold a reference to the previous picture. This call then gives the
        // frame a buffer of its own, so drawing does not alter a picture waiting to be encoded.
        if ((r = av_frame_make_writable(c.frame)) < 0)
            return fail(error, "frame buffer: " + averr(r));
        YuvPlanes planes { c.frame->data[0], c.frame->data[1], c.frame->data[2], c.frame->linesize[0],
            c.frame->linesize[1] };
        // The order is a priority: a PTZ view wins over the thermal scene, that over motion
        // regions, and the test pattern is used when none applies.
        if (loop.view)
            drawPtzView(planes, loop.width, loop.height, { loop.channel, f, fps }, *loop.view);
        else if (loop.format.codec == VideoCodec::XarDual) {
            const ThermalScene scene { loop.format.thermalHot, loop.format.thermalCold };
            const int sensorWidth = loop.format.smallSensor ? 80 : 160;
            scene.drawView(planes.y, planes.yStride, loop.width, loop.height, f, sensorWidth, sensorWidth * 3 / 4);
            // 128 is the neutral chroma value, so the thermal picture comes out grey. Each chroma
            // plane has half the width and height, and the stride may exceed the visible width.
            for (int y = 0; y < loop.height / 2; ++y) {
                std::fill_n(planes.u + std::ptrdiff_t(y) * planes.uvStride, loop.width / 2, std::uint8_t(128));
                std::fill_n(planes.v + std::ptrdiff_t(y) * planes.uvStride, loop.width / 2, std::uint8_t(128));
            }
        } else if (loop.motion.empty())
            drawTestPattern(planes, loop.width, loop.height, { loop.channel, f, fps });
        else
            drawMotionScene(planes, loop.width, loop.height, loop.motion, f / fps, f % fps, fps);
        c.frame->pts = f;
        // Forces a key frame on the grid that soundOrder checks; elsewhere the encoder picks the
        // type itself.
        c.frame->pict_type = f % keyInterval == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        c.frame->quality = c.ctx->global_quality; // the fixed quantiser of MPEG-4 comes from the frame
        if ((r = avcodec_send_frame(c.ctx, c.frame)) < 0)
            return fail(error, "encoding failed: " + averr(r));
        if (!drain(c, packets, error))
            return false;
    }
    // A null frame starts the flush. Without it, pictures held back for reordering or lookahead
    // would never come out and the packet count would fall short.
    avcodec_send_frame(c.ctx, nullptr);
    if (!drain(c, packets, error))
        return false;

    if (!soundOrder(loop, packets))
        return fail(error, std::string(name) + " gave " + std::to_string(packets.size()) + " packets for "
                + std::to_string(frames) + " frames or put a key frame elsewhere");
    loop.video = std::move(packets);
    return true;
}

// The position in the table is the value the ADTS header carries, so the order of the entries must
// not change: 48000 gives 3 and 16000 gives 8. An unlisted rate gives -1, which makeLoop's two AAC
// rates never do.
int adtsRateIndex(int rate)
{
    static constexpr int kRates[]
        = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };
    for (int i = 0; i < int(std::size(kRates)); ++i) {
        if (kRates[i] == rate)
            return i;
    }
    return -1;
}

std::vector<std::uint8_t> withAdtsHeader(const std::vector<std::uint8_t>& raw, int rate, int channels)
{
    // The length field counts the header's seven bytes too and is spread over three bytes. For 100
    // raw bytes it is 107: the top two bits are 0, the middle byte is 13 and the low three bits
    // are 3, making out[5] 0x7F.
    std::size_t length = raw.size() + 7;
    std::vector<std::uint8_t> out(length);
    int index = adtsRateIndex(rate);
    out[0] = 0xFF;
    out[1] = 0xF1; // MPEG-4, layer 0, no CRC
    // For 16000 Hz mono this is 0x40 | 0x20 = 0x60. The channel count straddles two bytes, its
    // upper bit here and its lower two at the top of the next.
    out[2] = std::uint8_t((1 << 6) | (index << 2) | ((channels >> 2) & 1)); // AAC LC
    out[3] = std::uint8_t(((channels & 3) << 6) | ((length >> 11) & 3));
    out[4] = std::uint8_t((length >> 3) & 0xFF);
    out[5] = std::uint8_t(((length & 7) << 5) | 0x1F);
    out[6] = 0xFC;
    std::copy(raw.begin(), raw.end(), out.begin() + 7);
    return out;
}

// The beep of every channel: 0.3 of full scale for the first 0.15 s of each second.
double beepAt(const MediaLoop& loop, std::int64_t sample)
{
    // Channels 0 to 7 get different pitches, 440 Hz to 825 Hz, then they repeat. The time comes
    // from the running sample number, so the wave continues smoothly across packets.
    const double pitch = 440.0 + 55.0 * (loop.channel % 8);
    const double t = double(sample) / loop.audioRate;
    return std::fmod(t, 1.0) < 0.15 ? 0.3 * std::sin(2 * M_PI * pitch * t) : 0.0;
}

bool makeRawPcm(MediaLoop& loop)
{
    const int per = loop.samplesPerPacket;
    // Rounds to the nearest whole number of packets: 10 s at 8000 Hz with 320 samples each gives
    // 250.
    const int count = int(std::lround(double(loop.loopSeconds) * loop.audioRate / per));
    loop.audio.clear();
    for (int j = 0; j < count; ++j) {
        std::vector<std::uint8_t> packet(std::size_t(per) * 2);
        for (int i = 0; i < per; ++i) {
            // Samples are stored as 16-bit values, low byte first. Going through the unsigned type
            // keeps the bits of negative samples while they are split: 9830 is 0x2666 and becomes
            // 0x66, 0x26.
            const auto v = std::uint16_t(std::int16_t(beepAt(loop, std::int64_t(j) * per + i) * 32767));
            packet[std::size_t(2 * i)] = std::uint8_t(v & 0xFF);
            packet[std::size_t(2 * i + 1)] = std::uint8_t(v >> 8);
        }
        loop.audio.push_back(std::move(packet));
    }
    return true;
}

bool encodeAudio(MediaLoop& loop, std::string* error)
{
    // Raw PCM needs no encoder, so these formats skip libavcodec entirely.
    if (loop.format.audio == AudioCodec::RawPcm || loop.format.audio == AudioCodec::RawPcmAlt)
        return makeRawPcm(loop);
    const bool aac = loop.format.audio == AudioCodec::Aac;
    const bool mp2 = loop.format.audio == AudioCodec::Mp2;
    const char* name = aac                       ? "aac"
        : mp2                                    ? "mp2"
        : loop.format.audio == AudioCodec::Mulaw ? "pcm_mulaw"
                                                 : "pcm_alaw";
    CodecContext c;
    const AVCodec* codec = c.allocate(name, error);
    if (!codec)
        return false;
    c.ctx->sample_rate = loop.audioRate;
    // The AAC encoder takes floats with one plane per channel, the others 16-bit integers; the
    // sample loop below writes the matching layout.
    c.ctx->sample_fmt = aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
    const int channels = aac && loop.format.aacStereo48k ? 2 : 1;
    av_channel_layout_default(&c.ctx->ch_layout, channels);
    c.ctx->bit_rate = aac || mp2 ? 32000 : 0;
    c.ctx->time_base = { 1, loop.audioRate };
    int r = avcodec_open2(c.ctx, codec, nullptr);
    if (r < 0)
        return fail(error, std::string("cannot open ") + name + ": " + averr(r));

    // Must equal the frame size the encoder expects, 1024 for AAC and 1152 for MP2, which is what
    // makeLoop sets. The G.711 encoders accept any count.
    const int per = loop.samplesPerPacket;
    const int count = int(std::lround(double(loop.loopSeconds) * loop.audioRate / per));
    std::vector<EncodedFrame> packets;
    for (int j = 0; j < count; ++j) {
        // Drops the previous buffer, which the encoder may still be using, and also clears the
        // fields. They therefore have to be set again before a new buffer can be sized from them.
        av_frame_unref(c.frame);
        c.frame->format = c.ctx->sample_fmt;
        c.frame->sample_rate = loop.audioRate;
        c.frame->nb_samples = per;
        av_channel_layout_copy(&c.frame->ch_layout, &c.ctx->ch_layout);
        if ((r = av_frame_get_buffer(c.frame, 0)) < 0)
            return fail(error, "audio buffer: " + averr(r));
        for (int i = 0; i < per; ++i) {
            double s = beepAt(loop, std::int64_t(j) * per + i);
            if (aac)
                for (int ch = 0; ch < channels; ++ch)
                    reinterpret_cast<float*>(c.frame->data[ch])[i] = float(s);
            else
                reinterpret_cast<std::int16_t*>(c.frame->data[0])[i] = std::int16_t(s * 32767);
        }
        // Counted in samples, because the time base is one sample.
        c.frame->pts = std::int64_t(j) * per;
        if ((r = avcodec_send_frame(c.ctx, c.frame)) < 0)
            return fail(error, "audio encoding failed: " + averr(r));
        if (!drain(c, packets, error))
            return false;
    }
    // Brings out what the encoder still holds. AAC may yield more packets than frames sent, which
    // is fine because audioAt wraps at the actual number.
    avcodec_send_frame(c.ctx, nullptr);
    if (!drain(c, packets, error))
        return false;
    loop.audio.clear();
    for (auto& p : packets) {
        // The encoder delivers bare AAC frames; the header is added unless the format asks for
        // them raw.
        if (aac && !loop.format.aacRaw)
            loop.audio.push_back(withAdtsHeader(p.data, loop.audioRate, channels));
        else
            loop.audio.push_back(std::move(p.data));
    }
    if (loop.audio.empty())
        return fail(error, "audio encoder gave nothing");
    return true;
}

// Part of every cache key: raise it whenever the picture or the encoder settings change.
constexpr int kLoopRecipe = 5;

// Lists the settings that shape the encoded result, including the libavcodec version, so a library
// change leads to a fresh encode. Motion regions and PTZ views are not in it, which is why
// makeLoop keeps such loops out of the cache.
std::string cacheKey(const MediaLoop& loop, const MediaOptions& options)
{
    char key[256];
    std::snprintf(key, sizeof key,
        "zynsim-loop %d ch=%d codec=%d res=%d %dx%d audio=%d/%d/%d/%d/%d fps=%d loop=%d key=%d b=%d x264=%s kbps=%d "
        "lavc=%u scene=%g/%g/%d",
        kLoopRecipe, loop.channel, int(loop.format.codec), loop.format.resolutionCode, loop.width,
        loop.height, int(loop.format.audio), int(loop.format.audioStereoCode), int(loop.format.aacStereo48k),
        int(loop.format.aacRaw), loop.audioRate, loop.fps,
        loop.loopSeconds, loop.keyInterval, loop.bFrames, options.x264Preset.c_str(), options.h264Kbps,
        avcodec_version(), loop.format.thermalHot, loop.format.thermalCold, int(loop.format.smallSensor));
    return key;
}

// The hash only names the file. Two keys with the same hash are told apart by loadCached, which
// compares the full key stored inside.
std::string cachePath(const std::string& dir, const std::string& key)
{
    std::uint64_t h = 1469598103934665603ULL; // FNV-1a
    for (unsigned char ch : key)
        h = (h ^ ch) * 1099511628211ULL;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.v", static_cast<unsigned long long>(h));
    return (std::filesystem::path(dir) / name).string();
}

// The cache file is a ".v" dump: a data packet holding the key, the video frames in decoding
// order (time = the frame number shown), then the audio packets (time = packet number).
bool loadCached(MediaLoop& loop, const std::string& path, const std::string& key)
{
    // Reads into local vectors and moves them into the loop only after all checks pass, so on
    // false the loop is untouched and makeLoop can go on to encode.
    VDumpReader reader;
    if (!reader.open(path))
        return false;
    DumpPacket p;
    if (reader.next(p) != VDumpReader::Result::Packet || p.header.frameType != kFrameData
        || std::string(p.payload.begin(), p.payload.end()) != key)
        return false;
    std::vector<EncodedFrame> video;
    std::vector<std::vector<std::uint8_t>> audio;
    VDumpReader::Result r;
    while ((r = reader.next(p)) == VDumpReader::Result::Packet) {
        if (p.header.frameType == kFrameAudio)
            audio.push_back(std::move(p.payload));
        else
            video.push_back({ p.header.frameType == kFrameKey, std::move(p.payload), int(p.header.time) });
    }
    // Reading must have stopped at the proper end, not at an error. The last test refuses a file
    // that has audio when the format has none, or lacks it when the format needs it.
    if (r != VDumpReader::Result::End || !soundOrder(loop, video)
        || (loop.format.audio != AudioCodec::None) != !audio.empty())
        return false;
    loop.video = std::move(video);
    loop.audio = std::move(audio);
    return true;
}

// Saving is best effort: any failure just returns, and the loop in memory stays usable.
void saveCached(const MediaLoop& loop, const std::string& path, const std::string& key)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    VDumpWriter writer;
    if (!writer.open(path))
        return;
    // One packet object serves all writes, so a field not set again keeps its earlier value.
    // loadCached depends only on frame type, time and payload.
    DumpPacket p;
    p.header.frameType = kFrameData;
    p.payload.assign(key.begin(), key.end());
    bool ok = writer.write(p);
    for (std::size_t f = 0; ok && f < loop.video.size(); ++f) {
        p.header.frameType = loop.video[f].key ? kFrameKey : kFrameDelta;
        p.header.codec = std::uint8_t(loop.format.codec);
        p.header.format = loop.format.resolutionCode;
        p.header.time = loop.video[f].shows;
        p.width = std::uint16_t(loop.width);
        p.height = std::uint16_t(loop.height);
        p.payload = loop.video[f].data;
        ok = writer.write(p);
    }
    for (std::size_t j = 0; ok && j < loop.audio.size(); ++j) {
        p.header.frameType = kFrameAudio;
        p.header.codec = loop.audioCodec;
        p.header.format = loop.audioFormat;
        p.header.time = std::int64_t(j);
        p.payload = loop.audio[j];
        ok = writer.write(p);
    }
    // Committed only after each write succeeded; the first failure ends both loops above.
    if (ok)
        writer.commit();
}

} // namespace

// Live key-frame spacing and B-frames apply to H.264 alone; for other codecs makeLoop ignores
// these options.
bool liveLoopDiffers(const ChannelFormat& format, const MediaOptions& options)
{
    return format.codec == VideoCodec::H264 && (options.liveKeyFrames > 0 || options.liveBFrames > 0);
}

namespace
{

// Returns null with the error set on failure. The view pointer is null for everything but a PTZ
// picture, and the view is copied, so it need not outlive the call.
std::shared_ptr<const MediaLoop> makeLoop(int channel, const ChannelFormat& format, const MediaOptions& options,
    int encoderThreads, std::string* error, bool live, const PtzView* view)
{
    auto loop = std::make_shared<MediaLoop>();
    loop->channel = channel;
    loop->format = format;
    loop->fps = options.fps;
    loop->loopSeconds = options.loopSeconds;
    if (view) {
        loop->view = *view;
        loop->loopSeconds = 1;
        // At 25 frames a second this is 5. The lower bound matters below 5 frames a second, where
        // the division gives 0 and would mean one key frame per second.
        loop->keyInterval = std::max(1, options.fps / 5);
    } else if (const auto motion = options.motion.find(channel); motion != options.motion.end()) {
        loop->motion = motion->second;
        // One second more than there are regions, because region r moves in second r + 1: two
        // regions make a loop of three seconds.
        loop->loopSeconds = 1 + int(motion->second.size());
    }
    if (live && liveLoopDiffers(format, options)) {
        loop->keyInterval = options.liveKeyFrames;
        loop->bFrames = std::clamp(options.liveBFrames, 0, 4);
    } else if (!live && format.codec == VideoCodec::H264) {
        loop->bFrames = std::clamp(options.recordedBFrames, 0, 4);
    }
    // Leaves before the size checks, the audio setup and the cache, none of which raw frames use.
    // Each frame is a key frame shown at its own position, so slot lookups work as for encoded
    // video.
    if (isRawThermal(format.codec)) {
        // Raw sensor frames need no encoding: every one stands alone.
        const bool small = format.codec == VideoCodec::RawThermal80;
        loop->width = small ? 80 : 160;
        loop->height = small ? 60 : 120;
        loop->format.resolutionCode = rawThermalCode(format, small);
        loop->format.audio = AudioCodec::None;
        loop->fps = ThermalScene::kFps;
        loop->loopSeconds = ThermalScene::kLoopSeconds;
        for (int n = 0; n < ThermalScene::kFrames; ++n)
            loop->video.push_back({ true, rawThermalPayload(format, n, loop->width, loop->height), n });
        return loop;
    }
    // Replaces the configured rate and length, even those set for motion above, because
    // appendThermalSensor picks its frame by the same kFps.
    if (format.codec == VideoCodec::XarDual) {
        // The picture moves with the sensor packets, frame for frame.
        loop->fps = ThermalScene::kFps;
        loop->loopSeconds = ThermalScene::kLoopSeconds;
    }
    if (format.resolutionCode != 0) {
        resolutionSize(format.resolutionCode, loop->width, loop->height);
    } else {
        loop->width = format.width;
        loop->height = format.height;
    }
    // Odd sizes are refused because the chroma planes have half the width and height. The OR has
    // its lowest bit set when either value is odd, so 1281x720 fails.
    if (loop->width < 16 || loop->height < 16 || loop->width > 8192 || loop->height > 8192
        || (loop->width | loop->height) & 1) {
        fail(error, "no picture size for this format");
        return nullptr;
    }
    if (options.fps < 1 || options.fps > 60 || options.loopSeconds < 1 || options.loopSeconds > 600
        || loop->keyInterval < 0 || loop->keyInterval > options.fps * options.loopSeconds) {
        fail(error, "frame rate or loop length out of range");
        return nullptr;
    }
    if (format.audio != AudioCodec::None) {
        loop->audioCodec = std::uint8_t(format.audio);
        const bool framed = format.audio == AudioCodec::Aac || format.audio == AudioCodec::Mp2;
        const bool stereo48k = format.audio == AudioCodec::Aac && format.aacStereo48k;
        loop->audioRate = stereo48k ? 48000 : framed ? 16000 : 8000;
        // A packet lasts 64 ms for AAC at 16000 Hz, 72 ms for MP2 and 40 ms for the 8000 Hz
        // formats.
        loop->samplesPerPacket = format.audio == AudioCodec::Aac ? 1024
            : format.audio == AudioCodec::Mp2                    ? 1152
                                                                 : 320;
        // audioStereoCode affects only this format byte: encodeAudio produces two channels just
        // for AAC at 48000 Hz.
        loop->audioFormat = audioFormatCode(loop->audioRate, format.audioStereoCode || stereo48k ? 2 : 1);
    }

    // Taken once all fields are final; a field changed after this point would not be reflected in
    // the key.
    std::string key = cacheKey(*loop, options);
    // An empty path switches off both loading and saving.
    std::string path = options.cacheDir.empty() || !loop->motion.empty() || loop->view ? std::string()
                                                                                     : cachePath(options.cacheDir, key);
    if (!path.empty() && loadCached(*loop, path, key))
        return loop;
    if (!encodeVideo(*loop, options, std::max(1, encoderThreads), error))
        return nullptr;
    if (format.audio != AudioCodec::None && !encodeAudio(*loop, error))
        return nullptr;
    // Reached only when video and audio both succeeded, so a partial loop is never stored.
    if (!path.empty())
        saveCached(*loop, path, key);
    return loop;
}

} // namespace

std::shared_ptr<const MediaLoop> makeMediaLoop(int channel, const ChannelFormat& format,
    const MediaOptions& options, int encoderThreads, std::string* error, bool live)
{
    return makeLoop(channel, format, options, encoderThreads, error, live, nullptr);
}

// Encodes with a single thread, unlike makeMediaLoop, whose caller chooses the number.
std::shared_ptr<const MediaLoop> makePtzViewLoop(
    int channel, const ChannelFormat& format, const MediaOptions& options, const PtzView& view, std::string* error)
{
    return makeLoop(channel, format, options, 1, error, false, &view);
}

} // namespace sim
