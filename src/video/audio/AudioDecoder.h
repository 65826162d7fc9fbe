#pragma once
// FFmpeg audio decoding to interleaved signed 16-bit PCM, scaled by the user's volume. Used by the
// display audio path and by the video export. Every frame a packet yields is kept (the output is
// their concatenation), converted to the output channel count (more channels are down-mixed),
// then multiplied by the gain 2 x volume / 50 (25 is unity, 50 doubles) and clipped.
#include "server/MTData.h"

#include <atomic>
#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

class AudioDecoder
{
public:
    // Stream audio codec bytes (1, 2 raw PCM; 3 mu-law; 4 A-law; 5 AAC in ADTS; 6 MPEG layer 2)
    // to FFmpeg codec ids; 0 for raw PCM and unknown codes.
    static int codecIdForCode(std::uint8_t code);
    static bool isRawPcmCode(std::uint8_t code) { return code == 1 || code == 2; }

    // volume: the process-wide volume; null reads audioVolume().
    explicit AudioDecoder(const std::atomic<int>* volume = nullptr);
    virtual ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // True at once when a context is open for the same three values; else reopens. A failure
    // shows "Codec not found" or "Could not open Codec".
    bool open(int codecId, int channels, int sampleRate);
    void close();
    // Decodes one packet into pcm(); false on a decoder error. A packet without frames is true
    // with an empty output.
    bool decode(const std::uint8_t* data, int length);
    // Raw signed 16-bit little-endian PCM through the same gain.
    void decodePcm16(const std::uint8_t* data, int length, int channels);

    // Channels of the output: 0 keeps the decoded count (at most 2); else that count.
    void setOutputChannels(int channels) { m_outputChannels = channels; }
    // Channel count of the last decoded frame (before any down-mix).
    int channels() const { return m_channels; }
    int outputChannels() const { return m_pcmChannels; }
    const MTData& pcm() const { return m_pcm; }
    AVCodecContext* codecContext() const { return m_context; }
    int codecId() const { return m_codecId; }

    // The volume in force, clamped to 0..100.
    int volume() const;
    // The gain rules, for one sample: 16-bit input is exact, float input truncated.
    static std::int16_t scaleSample16(std::int16_t sample, int volume);
    static std::int16_t scaleSampleFloat(float sample, int volume);

private:
    bool convertFrame(AVFrame* frame);

    const std::atomic<int>* m_volume;
    MTData m_pcm;
    MTData m_packetData;
    int m_channels = 0;
    int m_pcmChannels = 0;
    int m_outputChannels = 0;
    int m_codecId = 0;
    int m_openChannels = 0;
    int m_openRate = 0;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwrContext* m_swr = nullptr;
    // What m_swr was made for.
    int m_swrInFormat = -1, m_swrInChannels = 0, m_swrInRate = 0, m_swrOutChannels = 0;
    std::uint64_t m_swrInLayout = 0;
};
