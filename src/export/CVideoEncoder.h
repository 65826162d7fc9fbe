#pragma once
// H.264 encoding of the pictures an export draws: libx264 with one of its speed presets, fed
// 32-bit B, G, R, X pictures that are converted to YUV 4:2:0 into one reused frame. The caller
// sends the frame and drains the packets itself (codecContext(), frame(), packet()).
#include <cstdint>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CVideoEncoder
{
public:
    static constexpr int kPresetCount = 9;
    static constexpr int kDefaultPreset = 5;
    // libx264's threads: one, libavcodec's own default, said here so callers can count on it.
    static constexpr int kEncoderThreads = 1;

    CVideoEncoder() = default;
    virtual ~CVideoEncoder();
    CVideoEncoder(const CVideoEncoder&) = delete;
    CVideoEncoder& operator=(const CVideoEncoder&) = delete;

    // "ultrafast" .. "veryslow"; "medium" for an index outside 0..8.
    static const char* presetName(int index);

    // Opens the encoder; a failed step leaves the later members null (isOpen() false).
    // globalHeader: the container wants the parameter sets as extradata (MP4, MKV). Frames
    // are counted in the time base 1/frameRate, which the stream declares.
    void open(int gopSize, int width, int height, int frameRate, bool globalHeader = false);
    bool isOpen() const { return m_codecContext && m_frame && m_packet; }
    // Converts width x height pixels (rows of width x 4 bytes) into frame(); false when the
    // scaler cannot be made or the encoder is not open.
    bool convertFrame(const std::uint8_t* pixels);

    AVCodecContext* codecContext() const { return m_codecContext; }
    AVFrame* frame() const { return m_frame; }
    AVPacket* packet() const { return m_packet; }
    // The size of the pictures taken; the coded size is the even size at or below it.
    int width() const { return m_width; }
    int height() const { return m_height; }

    int presetIndex = kDefaultPreset;

private:
    int m_width = 0;
    int m_height = 0;
    int m_sourceStride = 0;
    SwsContext* m_scaler = nullptr;
    const AVCodec* m_codec = nullptr;
    AVCodecContext* m_codecContext = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};
