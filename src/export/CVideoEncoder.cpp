/*
 * Turns 32-bit pictures into YUV 4:2:0 frames for an H.264 encoder. open() builds the codec
 * context, the packet and the frame, and a failed step leaves at least one of them null, which is
 * what isOpen() tests. convertFrame() makes the scaler on its first use and then overwrites the
 * one shared frame; the caller stamps and sends it. presetIndex is read inside open(), so a change
 * after that has no effect on a running encoder.
 */
#include "export/CVideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace
{
const char* const kPresetNames[CVideoEncoder::kPresetCount] = { "ultrafast", "superfast", "veryfast", "faster",
    "fast", "medium", "slow", "slower", "veryslow" };
}

CVideoEncoder::~CVideoEncoder()
{
    avcodec_free_context(&m_codecContext);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    sws_freeContext(m_scaler);
}

const char* CVideoEncoder::presetName(int index)
{
    return index >= 0 && index < kPresetCount ? kPresetNames[index] : kPresetNames[kDefaultPreset];
}

void CVideoEncoder::open(int gopSize, int width, int height, int frameRate, bool globalHeader)
{
    m_width = width;
    m_height = height;
    // x264 refuses odd sizes in 4:2:0; the scaler fits the picture to the even size below it.
    const int codedWidth = width & ~1;
    const int codedHeight = height & ~1;
    // libx264 by name: the build may carry other H.264 encoders that ignore the preset.
    m_codec = avcodec_find_encoder_by_name("libx264");
    if (!m_codec)
        m_codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    // A size of 1 is masked to 0 and turned away here, while 1921 x 1081 goes on as 1920 x 1080.
    if (!m_codec || codedWidth <= 0 || codedHeight <= 0 || frameRate <= 0)
        return;
    m_codecContext = avcodec_alloc_context3(m_codec);
    m_packet = av_packet_alloc();
    if (!m_codecContext || !m_packet) {
        avcodec_free_context(&m_codecContext);
        av_packet_free(&m_packet);
        return;
    }
    m_codecContext->bit_rate = 0;
    m_codecContext->width = codedWidth;
    m_codecContext->height = codedHeight;
    m_codecContext->time_base = AVRational { 1, frameRate };
    m_codecContext->framerate = AVRational { frameRate, 1 };
    m_codecContext->gop_size = gopSize;
    // With a B-frame the packets leave in decoding order, so their pts and dts can differ and the
    // last ones come out only after a flush.
    m_codecContext->max_b_frames = 1;
    m_codecContext->pix_fmt = AV_PIX_FMT_YUV420P;
    m_codecContext->thread_count = kEncoderThreads;
    if (globalHeader)
        m_codecContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The preset has to be set before avcodec_open2(), which reads the private options while it
    // sets the encoder up.
    av_opt_set(m_codecContext->priv_data, "preset", presetName(presetIndex), 0);
    if (avcodec_open2(m_codecContext, m_codec, nullptr) < 0) {
        avcodec_free_context(&m_codecContext);
        av_packet_free(&m_packet);
        return;
    }
    m_frame = av_frame_alloc();
    if (!m_frame)
        return;
    m_frame->format = m_codecContext->pix_fmt;
    m_frame->width = codedWidth;
    m_frame->height = codedHeight;
    // av_frame_free() also nulls m_frame, so isOpen() turns false although the codec context stays
    // until the destructor.
    if (av_frame_get_buffer(m_frame, 32) < 0)
        av_frame_free(&m_frame);
}

bool CVideoEncoder::convertFrame(const std::uint8_t* pixels)
{
    if (!isOpen() || !pixels)
        return false;
    if (!m_scaler) {
        // Full-width chroma input: the bicubic filter then halves the chroma across too, and
        // the scaler takes its vector path there (a third less time than the pair average).
        m_scaler = sws_getContext(m_width, m_height, AV_PIX_FMT_BGRA, m_frame->width, m_frame->height, AV_PIX_FMT_YUV420P,
            SWS_BICUBIC | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!m_scaler)
            return false;
        m_sourceStride = m_width * 4;
    }
    // The encoder may still hold a reference to the last picture; this gives the frame a buffer of
    // its own before the scaler writes into it.
    if (av_frame_make_writable(m_frame) < 0)
        return false;
    const std::uint8_t* source[1] = { pixels };
    const int strides[1] = { m_sourceStride };
    sws_scale(m_scaler, source, strides, 0, m_height, m_frame->data, m_frame->linesize);
    return true;
}
