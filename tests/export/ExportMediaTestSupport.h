/*
 * Draws synthetic pictures, runs them through an encoder and collects the packets, and reads the
 * packets of a written file back through libavformat. encodeFrames draws each picture at the
 * encoder's own size, so the encoder must be opened first. The helpers hand back their results by
 * value and report failure only as an empty or shorter result, so callers check the count.
 */
#pragma once
// Small pictures and streams for the export tests, and the packets of a written file as
// libavformat reads them back.
#include "export/CVideoEncoder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace exporttest
{

// A B, G, R, X picture: left half blue-ish, right half red-ish, a moving green bar.
inline std::vector<std::uint8_t> quadrantPicture(int width, int height, int frame)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
            const bool left = x < width / 2;
            // Two pixels wide in every 16 and one pixel further left each frame: x 16 and 17 in
            // frame 0, x 15 and 16 in frame 1.
            const bool bar = (x + frame) % 16 < 2;
            p[0] = left ? 200 : 30;
            p[1] = bar ? 220 : 40;
            p[2] = left ? 30 : 200;
            p[3] = 255;
        }
    return pixels;
}

struct EncodedPacket {
    std::vector<std::uint8_t> data;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    bool key = false;
};

// Frames through an encoder opened as given; the packets in decoding order, drained.
inline std::vector<EncodedPacket> encodeFrames(CVideoEncoder& encoder, int frames, std::int64_t ptsStep = 1)
{
    std::vector<EncodedPacket> out;
    auto receive = [&] {
        // One picture may yield no packet or several, so read until the encoder has no more to
        // give for now.
        while (avcodec_receive_packet(encoder.codecContext(), encoder.packet()) >= 0) {
            AVPacket* p = encoder.packet();
            // The bytes are copied, because the encoder's one packet is reused for the next.
            out.push_back({ std::vector<std::uint8_t>(p->data, p->data + p->size), p->pts, p->dts,
                (p->flags & AV_PKT_FLAG_KEY) != 0 });
            av_packet_unref(p);
        }
    };
    for (int i = 0; i < frames; ++i) {
        const std::vector<std::uint8_t> picture = quadrantPicture(encoder.width(), encoder.height(), i);
        if (!encoder.convertFrame(picture.data()))
            return out;
        // Set after the conversion and before sending, since the encoder orders pictures by it.
        encoder.frame()->pts = i * ptsStep;
        if (avcodec_send_frame(encoder.codecContext(), encoder.frame()) >= 0)
            receive();
    }
    // A null frame starts the drain; without it the packets still held back would be lost.
    avcodec_send_frame(encoder.codecContext(), nullptr);
    receive();
    return out;
}

struct ReadPacket {
    int stream = 0;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
    // pts and dts count in this unit, which may differ between streams.
    AVRational timeBase { 0, 1 };
    int size = 0;
};

// A file that cannot be opened gives an empty list.
inline std::vector<ReadPacket> readPackets(const std::string& path)
{
    std::vector<ReadPacket> out;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(context, nullptr);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        out.push_back({ packet->stream_index, packet->pts, packet->dts,
            context->streams[packet->stream_index]->time_base, packet->size });
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return out;
}

inline std::filesystem::path scratchFolder(const std::string& name)
{
    // The process id keeps test programs running side by side apart.
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("zyn-export-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string readText(const std::filesystem::path& path)
{
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

} // namespace exporttest
