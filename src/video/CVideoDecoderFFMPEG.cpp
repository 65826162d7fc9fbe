/*
 * Sends one compressed frame to the codec, holds the picture that comes out in m_frame and scales
 * it into m_output. The decode calls share decodeOnly(), which drops the held picture before it
 * sends; drain() does the same at the end of a stream, and both take pictures through
 * receivePicture(). m_frameHeld says that m_frame has a picture, m_converted that m_output shows
 * that picture, and toImage() relies on the second. Converting once more needs the held frame, so
 * it has to happen before the next decode, drain or close.
 */
#include "video/CVideoDecoderFFMPEG.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace
{

constexpr AVPixelFormat kOutputFormat = AV_PIX_FMT_BGRA;
// Spare bytes after every picture: vector code in the scaler may touch a little past a row.
constexpr std::size_t kSlackBytes = 64;

bool sizeAllowed(int width, int height)
{
    return width > 0 && height > 0 && width <= CVideoDecoder::kMaxPictureSide
        && height <= CVideoDecoder::kMaxPictureSide;
}

} // namespace

void CVideoDecoderFFMPEG::Scaler::free()
{
    sws_freeContext(context);
    context = nullptr;
    sourceFormat = -1;
    sourceWidth = sourceHeight = targetWidth = targetHeight = 0;
}

bool CVideoDecoderFFMPEG::Image::fit(int width, int height)
{
    if (!sizeAllowed(width, height))
        return false;
    // The side limit keeps this in range: 8192 x 8192 x 4 is 268,435,456 bytes, and a row is at
    // most 32,768.
    const std::size_t need = static_cast<std::size_t>(width) * height * 4 + kSlackBytes;
    if (need > capacity) {
        // The old picture is freed before the new block is allocated, so its pixels are lost and
        // pointers handed out earlier end here. A smaller picture reuses the larger block.
        av_free(data);
        data = static_cast<std::uint8_t*>(av_malloc(need));
        // Capacity 0 after a failed allocation makes the next call try again.
        capacity = data ? need : 0;
        if (!data)
            return false;
    }
    lineSize = width * 4;
    return true;
}

void CVideoDecoderFFMPEG::Image::free()
{
    av_freep(&data);
    capacity = 0;
    lineSize = 0;
}

CVideoDecoderFFMPEG::CVideoDecoderFFMPEG(std::uint8_t poolTag)
{
    m_poolTag = poolTag;
}

CVideoDecoderFFMPEG::~CVideoDecoderFFMPEG()
{
    close();
}

bool CVideoDecoderFFMPEG::open(int codecId, int width, int height)
{
    // Whatever was open goes first, also for the same key: nothing is carried into a fresh open
    // but the scale mode.
    close();
    m_codecId = codecId;
    m_width = width;
    m_height = height;
    m_outputWidth = width;
    m_outputHeight = height;
    m_thumbnailWidth = m_thumbnailHeight = 0; // fixed again at the first thumbnail of this size
    m_packet = av_packet_alloc();
    if (!m_packet || !sizeAllowed(width, height))
        return false;
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec)
        return false;
    m_context = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    if (!m_context || !m_frame)
        return false;
    m_context->width = width;
    m_context->height = height;
    // Raw video carries no format of its own: the thermal sensors send 16-bit grey.
    if (m_context->codec_id == AV_CODEC_ID_RAWVIDEO)
        m_context->pix_fmt = AV_PIX_FMT_GRAY16LE;
    if (avcodec_open2(m_context, codec, nullptr) < 0)
        return false;
    if (!m_output.fit(width, height))
        return false;
    // setScaleMode() chooses by the size class, so the class has to be set first.
    m_sizeClass = sizeClassOf(width, height);
    setScaleMode(m_scaleMode);
    return true;
}

void CVideoDecoderFFMPEG::setScaleMode(int mode)
{
    if (mode < kScaleFull || mode > kScale480)
        return;
    m_outputWidth = m_width;
    m_outputHeight = m_height;
    m_slot = &m_scalers[kScaleFull];
    // A picture that fits 480 x 270 stays at full size, and the request is not stored: scaleMode()
    // keeps its earlier value.
    if (m_width <= 480 && m_height <= 270)
        return;
    m_scaleMode = mode;
    // Pictures are only ever reduced. 1920 x 1080 is class 1 and takes either size; 800 x 450 is
    // 360,000 pixels, class 2, so it stays full size in the 960 mode and shrinks only in the 480
    // mode.
    if (mode == kScale960 && m_sizeClass == 1) {
        m_slot = &m_scalers[kScale960];
        m_outputWidth = 960;
        m_outputHeight = 540;
    } else if (mode == kScale480 && (m_sizeClass == 1 || m_sizeClass == 2)) {
        m_slot = &m_scalers[kScale480];
        m_outputWidth = 480;
        m_outputHeight = 270;
    }
}

bool CVideoDecoderFFMPEG::decodeOnly(const std::uint8_t* data, int length)
{
    dropPicture();
    m_status = Status::Error;
    // The time is taken and cleared ahead of the checks, so a refused packet cannot pass its time
    // on to the next one.
    const std::int64_t time = m_inputTime;
    m_inputTime = kNoTime;
    if (!m_context || !m_packet || !data || length <= 0)
        return false;
    // The codec reads in words past the last byte: hand it a buffer of its own with zeroed padding
    // (reference counted, so it is not copied once more inside).
    if (av_new_packet(m_packet, length) < 0)
        return false;
    std::memcpy(m_packet->data, data, static_cast<std::size_t>(length));
    m_packet->pts = time == kNoTime ? AV_NOPTS_VALUE : time;
    int sent = avcodec_send_packet(m_context, m_packet);
    bool received = false;
    if (sent == AVERROR(EAGAIN)) {
        // Pictures are waiting to come out: take one, then the packet goes in.
        received = receivePicture();
        sent = avcodec_send_packet(m_context, m_packet);
    }
    av_packet_unref(m_packet);
    // A picture taken out above still counts when the second send fails.
    if (sent < 0 && !received)
        return false;
    // When a picture was already taken, no second receive follows: it would overwrite m_frame and
    // lose that picture.
    return received || receivePicture();
}

bool CVideoDecoderFFMPEG::receivePicture()
{
    const int got = avcodec_receive_frame(m_context, m_frame);
    if (got != 0) {
        m_status = got == AVERROR(EAGAIN) ? Status::NeedsInput : Status::Error;
        return false;
    }
    m_frameHeld = true;
    m_status = Status::Picture;
    const std::int64_t time = m_frame->best_effort_timestamp;
    // Without a timestamp the time of the previous picture stays in place.
    if (time != AV_NOPTS_VALUE) {
        // Floor division: times before 1970 keep milliseconds in 0..999.
        const std::int64_t seconds = time / 1000 - (time % 1000 < 0 ? 1 : 0);
        // 1500 gives second 1 and 500 ms; -1 gives second -1 and 999 ms.
        m_frameTime = seconds;
        m_frameMilliseconds = static_cast<std::uint16_t>(time - seconds * 1000);
    }
    return true;
}

void CVideoDecoderFFMPEG::dropPicture()
{
    // The bytes in m_output are left alone; clearing the flag is what makes toImage() return an
    // empty image.
    m_converted = false;
    if (m_frameHeld) {
        av_frame_unref(m_frame);
        m_frameHeld = false;
    }
}

// Scales the held frame into the given buffer and returns its first byte, or null when no frame is
// held or a step fails. It leaves m_converted and the output size to the caller, because the
// buffer need not be m_output.
std::uint8_t* CVideoDecoderFFMPEG::convert(Scaler& scaler, Image& image, int width, int height)
{
    if (!m_frameHeld || !image.fit(width, height))
        return nullptr;
    const int format = m_frame->format;
    if (!scaler.context || scaler.sourceWidth != m_frame->width || scaler.sourceHeight != m_frame->height
        || scaler.sourceFormat != format || scaler.targetWidth != width || scaler.targetHeight != height) {
        // The stored geometry is cleared before the new context is made, so a failure leaves an
        // empty scaler that the next call builds again.
        scaler.free();
        scaler.context = sws_getContext(m_frame->width, m_frame->height, static_cast<AVPixelFormat>(format),
            width, height, kOutputFormat, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler.context)
            return nullptr;
        scaler.sourceWidth = m_frame->width;
        scaler.sourceHeight = m_frame->height;
        scaler.sourceFormat = format;
        scaler.targetWidth = width;
        scaler.targetHeight = height;
    }
    // The output format is packed, so only the first plane is used.
    std::uint8_t* planes[4] = { image.data, nullptr, nullptr, nullptr };
    int lines[4] = { image.lineSize, 0, 0, 0 };
    // sws_scale returns the number of rows written; fewer than asked for counts as a failure.
    if (sws_scale(scaler.context, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, lines)
        != height)
        return nullptr;
    return image.data;
}

std::uint8_t* CVideoDecoderFFMPEG::decode(const std::uint8_t* data, int length, bool convertIt)
{
    if (!decodeOnly(data, length))
        return nullptr;
    return convertHeld(convertIt);
}

std::uint8_t* CVideoDecoderFFMPEG::drain(bool convertIt)
{
    dropPicture();
    m_inputTime = kNoTime;
    if (!m_context) {
        m_status = Status::Error;
        return nullptr;
    }
    if (!m_draining) {
        m_draining = true;
        // A null packet tells the codec that the stream has ended. It is sent once, and m_draining
        // keeps later calls to receiving only.
        avcodec_send_packet(m_context, nullptr);
    }
    if (!receivePicture()) {
        m_status = Status::NeedsInput; // nothing left: flush before the next packet
        return nullptr;
    }
    return convertHeld(convertIt);
}

std::uint8_t* CVideoDecoderFFMPEG::convertHeld(bool convertIt)
{
    // Here the pointer only tells that a picture came out: its pixels are in m_frame, and m_output
    // still has whatever was there before.
    if (!convertIt)
        return m_output.data;
    // A picture of another height needs a decoder opened for it (the owner reopens).
    if (m_frame->height != m_height || !m_slot)
        return nullptr;
    // The scaler takes its source size from the frame itself, so a frame of another width is
    // stretched or squeezed to the output width.
    std::uint8_t* image = convert(*m_slot, m_output, m_outputWidth, m_outputHeight);
    m_converted = image != nullptr;
    return image;
}

std::uint8_t* CVideoDecoderFFMPEG::decodeThumbnail(const std::uint8_t* data, int length)
{
    if (!decodeOnly(data, length))
        return nullptr;
    if (m_thumbnailWidth == 0) {
        m_thumbnailWidth = 320;
        // Multiplying first keeps the ratio in whole numbers: 1920 x 1080 gives 1080 * 320 / 1920
        // = 180. The result is kept until open() resets it.
        m_thumbnailHeight = m_height * 320 / m_width;
    }
    std::uint8_t* image = convert(m_thumbnailScaler, m_output, m_thumbnailWidth, m_thumbnailHeight);
    // The output size has to match what m_output holds, since toImage() wraps the buffer with it.
    // The next decode() scales to this size too, until setScaleMode() sets its own again.
    if (image) {
        m_outputWidth = m_thumbnailWidth;
        m_outputHeight = m_thumbnailHeight;
    }
    m_converted = image != nullptr;
    return image;
}

std::uint8_t* CVideoDecoderFFMPEG::decodeNative(const std::uint8_t* data, int length)
{
    if (!decodeOnly(data, length))
        return nullptr;
    // Uses the size of the decoded frame, which can differ from the size given to open(). Its own
    // scaler spares the ones for the scale modes a rebuild.
    std::uint8_t* image = convert(m_nativeScaler, m_output, m_frame->width, m_frame->height);
    if (image) {
        m_outputWidth = m_frame->width;
        m_outputHeight = m_frame->height;
    }
    m_converted = image != nullptr;
    return image;
}

std::uint8_t* CVideoDecoderFFMPEG::convertNative()
{
    // Works on the frame already held, so no packet is needed, and scales to the size given to
    // open().
    std::uint8_t* image = convert(m_scalers[kScaleFull], m_output, m_width, m_height);
    if (image) {
        m_outputWidth = m_width;
        m_outputHeight = m_height;
    }
    m_converted = image != nullptr;
    return image;
}

std::uint8_t* CVideoDecoderFFMPEG::convertToSourceSize()
{
    if (!m_frameHeld)
        return nullptr;
    // A reduced picture in m_output has to survive this call, so the full-size one goes into a
    // buffer of its own.
    if (m_outputWidth != m_width || m_outputHeight != m_height)
        return convert(m_scalers[kScaleFull], m_sourceImage, m_width, m_height);
    // The output already has the source size; it holds this frame only once converted.
    if (!m_converted)
        m_converted = convert(m_scalers[kScaleFull], m_output, m_width, m_height) != nullptr;
    return m_converted ? m_output.data : nullptr;
}

QImage CVideoDecoderFFMPEG::toImage() const
{
    if (!m_converted)
        return {};
    return QImage(m_output.data, m_outputWidth, m_outputHeight, m_output.lineSize, QImage::Format_RGB32);
}

const std::uint8_t* CVideoDecoderFFMPEG::rawPlane(int& lineSize) const
{
    if (!m_frameHeld) {
        lineSize = 0;
        return nullptr;
    }
    lineSize = m_frame->linesize[0];
    return m_frame->data[0];
}

void CVideoDecoderFFMPEG::flush()
{
    if (!m_context)
        return;
    // This also ends the codec's end-of-stream state. The held frame stays until dropPicture() or
    // the next decode.
    avcodec_flush_buffers(m_context);
    av_packet_unref(m_packet);
    m_draining = false;
    m_status = Status::NeedsInput;
}

AVFrame* CVideoDecoderFFMPEG::decodeRaw(const std::uint8_t* data, int length)
{
    return decodeOnly(data, length) ? m_frame : nullptr;
}

void CVideoDecoderFFMPEG::close()
{
    for (Scaler& s : m_scalers)
        s.free();
    m_nativeScaler.free();
    m_thumbnailScaler.free();
    // It points into m_scalers, whose contexts are gone; null makes convertHeld() refuse until
    // setScaleMode() picks one again.
    m_slot = nullptr;
    m_output.free();
    m_sourceImage.free();
    avcodec_free_context(&m_context);
    av_packet_free(&m_packet);
    // Runs while m_frame still exists, and clears the two flags that would otherwise describe a
    // freed picture.
    dropPicture();
    av_frame_free(&m_frame);
    m_draining = false;
    m_inputTime = kNoTime;
    m_status = Status::NeedsInput;
}
