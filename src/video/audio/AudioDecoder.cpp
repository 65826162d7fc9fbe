/*
 * Turns compressed packets or raw 16-bit samples into interleaved 16-bit sound in m_pcm, with the
 * volume applied. After open(), decode() sends one packet and collects the frames it yields;
 * convertFrame() brings each to the wanted channel count and appends it. decodePcm16() needs no
 * codec and writes its samples directly. Both start by emptying m_pcm, so the samples have to be
 * used before the next call. The sample rate is never changed.
 */
#include "video/audio/AudioDecoder.h"

#include "core/CFSharedValues.h"
#include "core/CFStringUtil.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
constexpr int kPaddingBytes = AV_INPUT_BUFFER_PADDING_SIZE;
constexpr int kMaxOutputChannels = 2;

int clampVolume(int volume)
{
    return std::clamp(volume, 0, 100);
}
} // namespace

int AudioDecoder::codecIdForCode(std::uint8_t code)
{
    // 0 is FFmpeg's "no codec", for which open() finds no decoder.
    switch (code) {
    case 3:
        return AV_CODEC_ID_PCM_MULAW;
    case 4:
        return AV_CODEC_ID_PCM_ALAW;
    case 5:
        return AV_CODEC_ID_AAC;
    case 6:
        return AV_CODEC_ID_MP2;
    default:
        return 0;
    }
}

// The volume is read through this pointer at each conversion, so it has to outlive the decoder.
// Null selects audioVolume().
AudioDecoder::AudioDecoder(const std::atomic<int>* volume)
    : m_volume(volume ? volume : audioVolume())
{
}

AudioDecoder::~AudioDecoder()
{
    close();
    av_packet_free(&m_packet);
}

int AudioDecoder::volume() const
{
    return clampVolume(m_volume->load(std::memory_order_relaxed));
}

std::int16_t AudioDecoder::scaleSample16(std::int16_t sample, int volume)
{
    // Volume 25 leaves a sample as it is: 1000 * 50 / 50 = 1000. At 50 it doubles, and at 100 it
    // is four times as loud, so 10000 would become 40000 and is held at 32767.
    const int g = 2 * clampVolume(volume);
    return std::int16_t(std::clamp(int(sample) * g / 50, -32768, 32767));
}

std::int16_t AudioDecoder::scaleSampleFloat(float sample, int volume)
{
    const double g = 2.0 * clampVolume(volume);
    // The same gain as for integers: 0.5 at volume 25 is 16383.5, cut to 16383. The clamp has to
    // come before the cast, as a value outside 16 bits has no defined result there.
    const double v = std::trunc(double(sample) * (g / 50.0) * 32767.0);
    return std::int16_t(std::clamp(v, -32768.0, 32767.0));
}

// Frees what belongs to one codec setup. The packet stays for the next open(), and the destructor
// frees it.
void AudioDecoder::close()
{
    avcodec_free_context(&m_context);
    av_frame_free(&m_frame);
    swr_free(&m_swr);
    m_swrInFormat = -1;
    m_codecId = 0;
    m_openChannels = 0;
    m_openRate = 0;
}

bool AudioDecoder::open(int codecId, int channels, int sampleRate)
{
    if (m_context && codecId == m_codecId && channels == m_openChannels && sampleRate == m_openRate)
        return true;
    close();
    if (m_packet)
        av_packet_unref(m_packet);
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(codecId));
    if (!codec) {
        showMessageBox(L"Codec not found");
        return false;
    }
    m_context = avcodec_alloc_context3(codec);
    if (!m_context) {
        showMessageBox(L"Could not open Codec");
        return false;
    }
    m_codecId = codecId;
    m_openChannels = channels;
    m_openRate = sampleRate;
    // A count of 0 would give no valid layout. The real count is read from each decoded frame.
    av_channel_layout_default(&m_context->ch_layout, std::max(channels, 1));
    m_context->sample_rate = sampleRate;
    if (avcodec_open2(m_context, codec, nullptr) < 0) {
        showMessageBox(L"Could not open Codec");
        return false;
    }
    return true;
}

bool AudioDecoder::decode(const std::uint8_t* data, int length)
{
    // Emptied ahead of the checks, so a refused packet does not leave the previous one's sound
    // behind.
    m_pcm.setLength(0);
    if (!m_context || !avcodec_is_open(m_context) || length < 0)
        return false;
    // FFmpeg's parsers read past the end in wide words: the copy carries zeroed padding.
    std::uint8_t* copy = m_packetData.reserve(length + kPaddingBytes);
    std::memset(copy, 0, std::size_t(length + kPaddingBytes));
    if (length > 0)
        std::memcpy(copy, data, std::size_t(length));
    m_packetData.setLength(length);
    if (!m_packet && !(m_packet = av_packet_alloc()))
        return false;
    av_packet_unref(m_packet);
    // The packet only points at our buffer and does not own it; the codec makes its own copy of
    // data that is not reference counted.
    m_packet->data = copy;
    m_packet->size = length;
    if (m_frame)
        av_frame_unref(m_frame);
    else if (!(m_frame = av_frame_alloc()))
        return false;
    if (avcodec_send_packet(m_context, m_packet) < 0)
        return false;
    // A packet may yield several frames or none yet. Running out of them is the normal end, so
    // true can come with an empty m_pcm.
    for (;;) {
        const int result = avcodec_receive_frame(m_context, m_frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        const bool converted = convertFrame(m_frame);
        av_frame_unref(m_frame);
        if (!converted)
            return false;
    }
}

bool AudioDecoder::convertFrame(AVFrame* frame)
{
    const int inChannels = frame->ch_layout.nb_channels;
    const int samples = frame->nb_samples;
    // A frame without samples is skipped and is no error.
    if (inChannels <= 0 || samples <= 0)
        return true;
    m_channels = inChannels;
    // Without a requested count, mono stays mono and 5.1 becomes stereo.
    const int outChannels = m_outputChannels > 0 ? m_outputChannels : std::min(inChannels, kMaxOutputChannels);
    // Fewer channels are mixed down by swresample; more are copies of the mixed ones (mono to
    // both sides at full level, where swresample would lower it).
    const int mixChannels = std::min(inChannels, outChannels);
    const auto inFormat = AVSampleFormat(frame->format);
    const bool integer = inFormat == AV_SAMPLE_FMT_S16 || inFormat == AV_SAMPLE_FMT_S16P;
    const AVSampleFormat mixFormat = integer ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    // The count alone is not enough: two layouts with equal counts can place their channels
    // differently and need another mix.
    const std::uint64_t inLayout = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
    if (!m_swr || m_swrInFormat != frame->format || m_swrInChannels != inChannels || m_swrInRate != frame->sample_rate
        || m_swrOutChannels != mixChannels || m_swrInLayout != inLayout) {
        swr_free(&m_swr);
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, mixChannels);
        AVChannelLayout inCopy;
        // Some streams give only a channel count; the mixer needs positions, so the default layout
        // for that count stands in.
        if (av_channel_layout_copy(&inCopy, &frame->ch_layout) < 0 || inCopy.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inCopy, inChannels);
        const int made = swr_alloc_set_opts2(&m_swr, &outLayout, mixFormat, frame->sample_rate, &inCopy, inFormat,
                                             frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inCopy);
        av_channel_layout_uninit(&outLayout);
        // Freeing the half-made mixer leaves null, so the next frame builds it again.
        if (made < 0 || swr_init(m_swr) < 0) {
            swr_free(&m_swr);
            return false;
        }
        m_swrInFormat = frame->format;
        m_swrInChannels = inChannels;
        m_swrInRate = frame->sample_rate;
        m_swrOutChannels = mixChannels;
        m_swrInLayout = inLayout;
    }
    const int sampleBytes = av_get_bytes_per_sample(mixFormat);
    // With equal rates in and out, the frame's sample count is enough room: 1024 stereo float
    // samples take 1024 * 2 * 4 = 8192 bytes.
    std::vector<std::uint8_t> mixed(std::size_t(samples) * std::size_t(mixChannels) * std::size_t(sampleBytes));
    std::uint8_t* outPlanes[1] = { mixed.data() };
    // extended_data also reaches the planes of frames with more than 8 channels, which do not fit
    // in data.
    const int got = swr_convert(m_swr, outPlanes, samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                samples);
    if (got < 0)
        return false;

    const int vol = volume();
    const std::int32_t before = m_pcm.length();
    const std::int32_t added = got * outChannels * 2;
    std::uint8_t* out = m_pcm.reserve(before + added) + before;
    auto* dst = reinterpret_cast<std::int16_t*>(out);
    for (int i = 0; i < got; ++i) {
        for (int c = 0; c < outChannels; ++c) {
            // Output channels past the mixed ones repeat the last. For mono to stereo, frame 5
            // reads sample 5 twice; with 2 mixed and 4 wanted, channels 1, 2 and 3 all read sample
            // 11.
            const int source = i * mixChannels + std::min(c, mixChannels - 1);
            std::int16_t value;
            if (integer) {
                std::int16_t s;
                std::memcpy(&s, mixed.data() + std::size_t(source) * 2, 2);
                value = scaleSample16(s, vol);
            } else {
                float f;
                std::memcpy(&f, mixed.data() + std::size_t(source) * 4, 4);
                value = scaleSampleFloat(f, vol);
            }
            dst[i * outChannels + c] = value;
        }
    }
    m_pcm.setLength(before + added);
    // m_pcmChannels describes the samples in m_pcm, while m_channels keeps the count of the
    // source.
    m_pcmChannels = outChannels;
    return true;
}

void AudioDecoder::decodePcm16(const std::uint8_t* data, int length, int channels)
{
    m_pcm.setLength(0);
    if (!data || length <= 0 || channels <= 0)
        return;
    // Only whole frames are used: 11 bytes of stereo make 11 / 4 = 2 frames, or 8 bytes, and the
    // last 3 are dropped.
    const int frames = length / (2 * channels);
    const int bytes = frames * 2 * channels;
    auto* out = m_pcm.reserve(bytes);
    const int vol = volume();
    for (int i = 0; i < bytes; i += 2) {
        // The low byte comes first whatever the machine's byte order: 0x34, 0x12 is 0x1234. The
        // result is written back the same way.
        const auto s = std::int16_t(std::uint16_t(data[i]) | std::uint16_t(data[i + 1]) << 8);
        const std::int16_t v = scaleSample16(s, vol);
        out[i] = std::uint8_t(std::uint16_t(v) & 0xFF);
        out[i + 1] = std::uint8_t(std::uint16_t(v) >> 8);
    }
    m_pcm.setLength(bytes);
    m_channels = channels;
    m_pcmChannels = channels;
}
