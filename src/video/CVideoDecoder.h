#pragma once
// A video decoder: one compressed frame in, one 32-bit B, G, R, X picture out (X = 255), at full
// size, at one of two reduced sizes picked from the size of the box that shows it, or as a
// 320-pixel-wide thumbnail. A decoder belongs to one thread at a time; it is not locked.
//
// "Image" below is the first byte of the picture, 4 bytes per pixel, rows of width x 4 bytes; it
// stays valid until the next call on the decoder.
#include <QImage>

#include <climits>
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
class MTData;

class CVideoDecoder
{
public:
    // Pictures and boxes beyond this many pixels a side are refused before anything is allocated.
    static constexpr int kMaxPictureSide = 8192;

    // What the last decode or drain gave: a picture; nothing yet, because the decoder holds
    // pictures back to reorder them (B-frames) and wants more input; or an error (broken data, or
    // a drained decoder that was not flushed).
    enum class Status { Picture, NeedsInput, Error };

    // Scale modes: full size, 960 x 540, 480 x 270.
    static constexpr int kScaleFull = 0;
    static constexpr int kScale960 = 1;
    static constexpr int kScale480 = 2;

    virtual ~CVideoDecoder() = default;

    virtual bool open(int codecId, int width, int height) = 0;
    // Picks the scale mode from the size of the box the picture is shown in (0 x 0: full size).
    virtual void setOutputSize(int boxWidth, int boxHeight);
    virtual void setScaleMode(int mode) = 0;
    virtual void release() { close(); }
    // One compressed frame in; the picture that comes out may belong to an earlier frame when the
    // stream reorders (see status()).
    virtual std::uint8_t* decode(const std::uint8_t* data, int length, bool convert) = 0;
    // Video packets only (key and delta frames); anything else gives null without touching the
    // decoder. The packet's time goes through the decoder with its frame, so the frame time and
    // milliseconds are those of the picture that comes out, not of the packet that went in.
    virtual std::uint8_t* decodeFrame(const MTData& packet, bool convert);
    // At the end of a stream (or before a flush whose pictures are wanted): the pictures the
    // decoder still holds back, one per call, converted as decode() converts; null when none is
    // left. A drained decoder takes packets again after flush().
    virtual std::uint8_t* drain(bool) { return nullptr; }
    // Forgets the held picture, so that the decoder's next owner cannot see it.
    virtual void dropPicture() { }
    virtual std::uint8_t* decodeThumbnail(const std::uint8_t* data, int length) = 0;
    virtual std::uint8_t* decodeNative(const std::uint8_t* data, int length) = 0;
    virtual std::uint8_t* convertNative() = 0;
    virtual std::uint8_t* convertToSourceSize() { return nullptr; }
    // The last converted picture wrapped without a copy (Format_RGB32); null unless converted.
    virtual QImage toImage() const = 0;
    virtual const std::uint8_t* rawPlane(int& lineSize) const
    {
        lineSize = 0;
        return nullptr;
    }
    virtual int outputStride() const { return 0; }
    virtual void flush() = 0;
    virtual AVCodecContext* codecContext() const = 0;
    virtual AVFrame* decodeRaw(const std::uint8_t*, int) { return nullptr; }
    virtual void close() = 0;

    int codecId() const { return m_codecId; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int outputWidth() const { return m_outputWidth; }
    int outputHeight() const { return m_outputHeight; }
    int thumbnailWidth() const { return m_thumbnailWidth; }
    int thumbnailHeight() const { return m_thumbnailHeight; }
    int scaleMode() const { return m_scaleMode; }
    std::uint8_t poolTag() const { return m_poolTag; }
    std::int64_t frameTime() const { return m_frameTime; }
    std::uint16_t frameMilliseconds() const { return m_frameMilliseconds; }
    Status status() const { return m_status; }
    // 1 above 960 x 540 pixels, 3 at or below 480 x 270, else 2.
    int sizeClass() const { return m_sizeClass; }

    static int sizeClassOf(int width, int height);

protected:
    static constexpr std::int64_t kNoTime = INT64_MIN;

    int m_codecId = 0;
    int m_width = 0;
    int m_height = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    int m_thumbnailWidth = 0;
    int m_thumbnailHeight = 0;
    int m_scaleMode = kScaleFull;
    std::uint8_t m_poolTag = 0;
    std::int64_t m_frameTime = 0;
    std::uint16_t m_frameMilliseconds = 0;
    int m_sizeClass = 0;
    Status m_status = Status::NeedsInput;
    // The time of the packet decode() is about to take, in milliseconds; kNoTime for data
    // without a packet header.
    std::int64_t m_inputTime = kNoTime;
};
