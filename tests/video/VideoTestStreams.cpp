/*
 * Turns painted or supplied pictures into compressed packets with libavcodec, and reads recorded
 * packets back from fixture files. encodeFrames and encodeNumbered hand a paint callback to the
 * shared encode(), which owns the codec context, the frame and the packet; encodeImages runs its
 * own loop because it converts QImages with libswscale and notes key frames. Whether encoding
 * worked shows in the codec id, which stays 0 when the encoder is missing or does not open.
 * Packets are copied out in the order the encoder delivers them, which is decode order.
 */
#include "VideoTestStreams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace videotest
{

namespace
{

// Encodes `count` pictures painted by paint(frame, index); the packets in decode order with their
// presentation index. The codec id, 0 when the encoder is missing or does not open.
int encode(const char* encoder, int width, int height, int count, int bFrames, AVPixelFormat format,
    const std::function<void(AVFrame*, int)>& paint, std::vector<std::vector<std::uint8_t>>& packets,
    std::vector<std::int64_t>& pts)
{
    // The level is global to the process, so it also holds for libav calls made later by other
    // code.
    av_log_set_level(AV_LOG_ERROR); // no encoder statistics in the test output
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec)
        return 0;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    ctx->width = width;
    ctx->height = height;
    // One time unit is one picture, so a plain picture index can serve as the pts.
    ctx->time_base = { 1, 25 };
    ctx->pix_fmt = format;
    ctx->gop_size = bFrames ? 250 : 25;
    ctx->max_b_frames = bFrames;
    // zerolatency turns B-frames off in x264, so it is set only when none are wanted. Private
    // options have to be in place before avcodec_open2 reads them.
    if (std::string(encoder) == "libx264" && bFrames == 0) {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    } else if (std::string(encoder) == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "superfast", 0);
        // A fixed B-frame pattern makes the reordering predictable: b-adapt=0 stops x264 from
        // choosing fewer B-frames, scenecut=0 stops brightness jumps from starting a new key
        // frame.
        const std::string params = "bframes=" + std::to_string(bFrames) + ":b-adapt=0:scenecut=0";
        av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    }
    // Empties the encoder until it wants more input or has reached its end; both give a nonzero
    // result. The bytes are copied before the unref releases them.
    auto take = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            packets.emplace_back(packet->data, packet->data + packet->size);
            pts.push_back(packet->pts);
            av_packet_unref(packet);
        }
    };
    int codecId = 0;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        frame->format = format;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        for (int i = 0; i < count; ++i) {
            // The encoder may still hold a reference to the picture sent before; this gives the
            // frame its own buffer, so painting cannot alter a queued picture.
            av_frame_make_writable(frame);
            paint(frame, i);
            frame->pts = i;
            avcodec_send_frame(ctx, frame);
            take();
        }
        // A null frame starts flushing. Without it, pictures held back for reordering would be
        // missing at the end.
        avcodec_send_frame(ctx, nullptr);
        take();
        codecId = codec->id;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return codecId;
}

} // namespace

// The painter ignores the index, so the source picture is the same throughout. It writes one byte
// per sample into three planes, which calls for an 8-bit planar YUV format. An unknown format name
// gives an empty result.
Encoded encodeFrames(const char* encoder, int width, int height, int count, const char* pixelFormat)
{
    Encoded out;
    const AVPixelFormat format = av_get_pix_fmt(pixelFormat);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d)
        return out;
    // The shifts give the chroma plane size: 320 x 200 becomes 160 x 100 in yuv420p and stays 320
    // x 200 in yuv444p.
    const int cw = width >> d->log2_chroma_w, ch = height >> d->log2_chroma_h;
    auto paint = [&](AVFrame* frame, int) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = x < width / 2 ? 81 : 41; // red, blue
        }
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                bool left = x < cw / 2;
                frame->data[1][y * frame->linesize[1] + x] = left ? 90 : 240;
                frame->data[2][y * frame->linesize[2] + x] = left ? 240 : 110;
            }
        }
    };
    std::vector<std::int64_t> pts;
    out.codecId = encode(encoder, width, height, count, 0, format, paint, out.frames, pts);
    return out;
}

// The flat grey level identifies a picture after decoding: index 0 has luma 30, index 3 has 75.
// Index 15 reaches 255, the last value that fits a byte.
Numbered encodeNumbered(const char* encoder, int width, int height, int count, int bFrames)
{
    Numbered out;
    auto paint = [&](AVFrame* frame, int index) {
        for (int plane = 0; plane < 3; ++plane) {
            // Chroma planes are half size both ways in yuv420p. Rows are filled singly because
            // linesize may be larger than the visible width.
            const int rows = plane ? height / 2 : height, bytes = plane ? width / 2 : width;
            for (int y = 0; y < rows; ++y)
                std::memset(frame->data[plane] + y * frame->linesize[plane],
                    plane ? 128 : Numbered::lumaOf(index), std::size_t(bytes));
        }
    };
    out.codecId
        = encode(encoder, width, height, count, bFrames, AV_PIX_FMT_YUV420P, paint, out.packets, out.pts);
    return out;
}

// The first picture sets the size for all, so the others must match it. gop must be above 0, as it
// is used as a divisor.
Encoded encodeImages(const char* encoder, const std::vector<QImage>& pictures, int gop)
{
    Encoded out;
    if (pictures.empty())
        return out;
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (!codec)
        return out;
    const int width = pictures.front().width(), height = pictures.front().height();
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = { 1, 25 };
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = gop;
    ctx->max_b_frames = 0;
    ctx->bit_rate = 2'000'000;
    if (std::string(encoder) == "libx264") {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    }
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
        SWS_BICUBIC, nullptr, nullptr, nullptr);
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            out.frames.emplace_back(packet->data, packet->data + packet->size);
            // Pushed together with the packet, so keys[i] belongs to frames[i].
            out.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            av_packet_unref(packet);
        }
    };
    if (sws && avcodec_open2(ctx, codec, nullptr) == 0) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        av_frame_get_buffer(frame, 0);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            // On a little-endian machine RGB32 lies in memory as B, G, R, X, which matches the
            // scaler's BGRA input.
            const QImage rgb = pictures[i].convertToFormat(QImage::Format_RGB32);
            av_frame_make_writable(frame);
            const std::uint8_t* src[1] = { rgb.constBits() };
            const int stride[1] = { int(rgb.bytesPerLine()) };
            sws_scale(sws, src, stride, 0, height, frame->data, frame->linesize);
            frame->pts = std::int64_t(i);
            // Asks for an intra picture at fixed places: with gop 10 at 0, 10 and 20. The others
            // are left to the encoder.
            frame->pict_type = i % std::size_t(gop) == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            avcodec_send_frame(ctx, frame);
            drain();
        }
        avcodec_send_frame(ctx, nullptr);
        drain();
        out.codecId = codec->id;
    }
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

// Reading stops at the first incomplete or oversized packet and keeps those before it; a file that
// does not open gives an empty list.
std::vector<std::unique_ptr<MTData>> readDump(const std::string& fixtureName)
{
    std::vector<std::unique_ptr<MTData>> packets;
    const char* root = std::getenv("ZYN_SOURCE_DIR");
    std::ifstream in(
        std::string(root ? root : ".") + "/tests/fixtures/video/" + fixtureName, std::ios::binary);
    std::uint8_t head[MTDataHeader::kBytes];
    while (in.read(reinterpret_cast<char*>(head), sizeof head)) {
        auto p = std::make_unique<MTData>();
        p->header = MTDataHeader::fromBytes(head);
        if (p->header.hasPictureSize()) {
            std::uint8_t size[4];
            if (!in.read(reinterpret_cast<char*>(size), 4))
                break;
            // Little-endian: bytes 0x40 0x01 give 0x0140, which is 320.
            p->width = std::uint16_t(size[0] | size[1] << 8);
            p->height = std::uint16_t(size[2] | size[3] << 8);
        }
        // Above 16 MiB the length is taken as damaged, before any memory is reserved for it. The
        // limit also keeps the cast to int32 in range.
        if (p->header.length > (16u << 20))
            break;
        const auto length = static_cast<std::int32_t>(p->header.length);
        p->reserve(length);
        if (length && !in.read(reinterpret_cast<char*>(p->data()), length))
            break;
        p->setLength(length);
        packets.push_back(std::move(p));
    }
    return packets;
}

// Expects rows packed without a gap, 4 bytes per pixel. An empty picture counts as opaque.
bool paddingIsOpaque(const std::uint8_t* bgrx, int width, int height)
{
    for (std::int64_t i = 0; i < std::int64_t(width) * height; ++i) {
        if (bgrx[i * 4 + 3] != 255)
            return false;
    }
    return true;
}

} // namespace videotest
