#pragma once
// The FFmpeg decoder: send packet, receive frame, then FFmpeg's bicubic scaler into a packed
// B, G, R, A picture whose alpha is 255, so that it reads as B, G, R, X and wraps into
// QImage::Format_RGB32 as it is.
#include "video/CVideoDecoder.h"

#include <cstddef>

struct AVPacket;
struct SwsContext;

class CVideoDecoderFFMPEG : public CVideoDecoder
{
public:
    explicit CVideoDecoderFFMPEG(std::uint8_t poolTag = 0);
    ~CVideoDecoderFFMPEG() override;
    CVideoDecoderFFMPEG(const CVideoDecoderFFMPEG&) = delete;
    CVideoDecoderFFMPEG& operator=(const CVideoDecoderFFMPEG&) = delete;

    bool open(int codecId, int width, int height) override;
    void setScaleMode(int mode) override;
    std::uint8_t* decode(const std::uint8_t* data, int length, bool convert) override;
    std::uint8_t* drain(bool convert) override;
    void dropPicture() override;
    std::uint8_t* decodeThumbnail(const std::uint8_t* data, int length) override;
    std::uint8_t* decodeNative(const std::uint8_t* data, int length) override;
    std::uint8_t* convertNative() override;
    std::uint8_t* convertToSourceSize() override;
    QImage toImage() const override;
    const std::uint8_t* rawPlane(int& lineSize) const override;
    int outputStride() const override { return m_output.lineSize; }
    void flush() override;
    AVCodecContext* codecContext() const override { return m_context; }
    AVFrame* decodeRaw(const std::uint8_t* data, int length) override;
    void close() override;

private:
    // A scaler remembers what it was made for and is made again when the frame or the target
    // changes, so a conversion never reads or writes with another picture's geometry.
    struct Scaler {
        SwsContext* context = nullptr;
        int sourceWidth = 0, sourceHeight = 0, sourceFormat = -1, targetWidth = 0, targetHeight = 0;
        void free();
    };
    // A picture buffer that grows to fit each conversion.
    struct Image {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
        int lineSize = 0;
        bool fit(int width, int height);
        void free();
    };

    bool decodeOnly(const std::uint8_t* data, int length);
    // Takes the next picture out of the codec into the held frame.
    bool receivePicture();
    // decode()'s conversion of the held frame.
    std::uint8_t* convertHeld(bool convert);
    std::uint8_t* convert(Scaler& scaler, Image& image, int width, int height);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    Scaler* m_slot = nullptr;
    Scaler m_scalers[3]; // full size, 960 x 540, 480 x 270
    Scaler m_nativeScaler;
    Scaler m_thumbnailScaler;
    Image m_output;
    Image m_sourceImage;
    bool m_converted = false;
    bool m_frameHeld = false;
    bool m_draining = false; // the end of the stream was sent; flush() takes packets again
};
