/*
 * Makes the audio test data at run time with libavcodec, so no recorded streams are needed.
 * encodeTone() builds a sine wave, encodes it and returns the packets, with AAC ones given an ADTS
 * header; audioPacket() then wraps such a payload in the MTData that the player's packet buffer
 * takes. On the way back samples16() turns decoded bytes into samples to compare. The calls share
 * no state of their own, though encodeTone() sets FFmpeg's log level for the whole process.
 */
#include "AudioTestStreams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace audiotest
{

namespace
{
int adtsRateIndex(int rate)
{
    const int rates[] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 };
    for (int i = 0; i < 12; ++i)
        if (rates[i] == rate)
            return i;
    return 15;
}

// The header tells a decoder the rate and channel count, which bare AAC packets lack. Its 13-bit
// length counts the 7 header bytes too and is split over three bytes: 200 bytes of data give 207,
// stored as 0, 25 and 7.
Packet withAdts(const std::uint8_t* data, int size, int rate, int channels)
{
    const int length = size + 7;
    const int index = adtsRateIndex(rate);
    Packet out = { 0xFF, 0xF1, std::uint8_t((1 << 6) | (index << 2) | (channels >> 2)),
                   std::uint8_t(((channels & 3) << 6) | (length >> 11)), std::uint8_t((length >> 3) & 0xFF),
                   std::uint8_t(((length & 7) << 5) | 0x1F), 0xFC };
    out.insert(out.end(), data, data + size);
    return out;
}
} // namespace

std::vector<Packet> encodeTone(const char* encoder, int rate, int channels, double amplitude, double hz, int count)
{
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec)
        throw std::runtime_error("no encoder");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = rate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    ctx->sample_fmt = codec->sample_fmts[0];
    ctx->bit_rate = channels * 64000;
    ctx->time_base = { 1, rate };
    if (avcodec_open2(ctx, codec, nullptr) < 0)
        throw std::runtime_error("encoder did not open");
    const bool aac = std::strcmp(encoder, "aac") == 0;
    // PCM encoders take any frame size and report 0; 320 samples are 40 ms at 8 kHz.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 320;
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = frameSize;
    frame->format = ctx->sample_fmt;
    frame->sample_rate = rate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<Packet> out;
    std::int64_t n = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            out.push_back(aac ? withAdts(packet->data, packet->size, rate, channels)
                              : Packet(packet->data, packet->data + packet->size));
            av_packet_unref(packet);
        }
    };
    // Encoders may hold back their first packets, so more frames than count are allowed, up to 32
    // for a count of 6. The encoder is not flushed, and the result can be shorter than asked.
    for (int f = 0; int(out.size()) < count && f < count * 4 + 8; ++f) {
        // The encoder may still hold the buffer of the last frame sent; this gives the frame its
        // own copy before it is overwritten.
        av_frame_make_writable(frame);
        // n runs on across frames, so the tone has no jump in phase at their borders.
        for (int i = 0; i < frameSize; ++i, ++n) {
            const double v = amplitude * std::sin(2.0 * M_PI * hz * double(n) / rate);
            for (int c = 0; c < channels; ++c) {
                switch (ctx->sample_fmt) {
                case AV_SAMPLE_FMT_S16:
                    reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + c] = std::int16_t(v * 32767);
                    break;
                case AV_SAMPLE_FMT_S16P:
                    reinterpret_cast<std::int16_t*>(frame->data[c])[i] = std::int16_t(v * 32767);
                    break;
                case AV_SAMPLE_FMT_FLTP:
                    reinterpret_cast<float*>(frame->data[c])[i] = float(v);
                    break;
                default:
                    reinterpret_cast<float*>(frame->data[0])[i * channels + c] = float(v);
                    break;
                }
            }
        }
        // n already stands past this frame, so its start is one frame back: 0 for the first.
        frame->pts = n - frameSize;
        avcodec_send_frame(ctx, frame);
        drain();
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

int codecIdOf(const char* encoder)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    return codec ? int(codec->id) : 0;
}

std::unique_ptr<MTData> audioPacket(const Packet& payload, std::uint8_t codec, std::uint8_t formatCode, std::uint8_t flags2)
{
    auto p = std::make_unique<MTData>();
    p->header.frameType = MTDataHeader::kAudio;
    p->header.codec = codec;
    p->header.format = formatCode;
    p->header.flags2 = flags2;
    p->header.length = std::uint32_t(payload.size());
    p->set(payload.data(), std::int32_t(payload.size()));
    return p;
}

std::vector<std::int16_t> samples16(const std::uint8_t* bytes, int length)
{
    // An odd last byte is dropped; copying also avoids reading samples from an unaligned address.
    std::vector<std::int16_t> out(std::size_t(length / 2));
    std::memcpy(out.data(), bytes, out.size() * 2);
    return out;
}

} // namespace audiotest
