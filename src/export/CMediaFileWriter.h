#pragma once
// The container file of a video export (AVI, MP4 or MKV through libavformat) with one video and
// at most one audio stream, and the SubRip file beside it with one caption per recorded second.
//
// Nothing is written under the final names while the job runs: the container and the captions
// go to "<name>.part" files that finish() renames over the targets (or removes, for a failed
// job), so a cancelled, failed or killed export never leaves a half-written file named as done.
#include <cstdint>
#include <cstdio>
#include <queue>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;
struct AVRational;

class CMediaFileWriter
{
public:
    enum class Container { None, Avi, Mp4, Mkv };
    static constexpr int kScratchBytes = 2048;
    static constexpr int kAdtsHeaderBytes = 7;
    static constexpr int kStampsPerSecond = 10000;
    static constexpr int kVideoTimeBase = 90000;

    CMediaFileWriter() = default;
    ~CMediaFileWriter();
    CMediaFileWriter(const CMediaFileWriter&) = delete;
    CMediaFileWriter& operator=(const CMediaFileWriter&) = delete;

    // The container named by the last three letters of the path, case ignored; None for others.
    static Container containerOf(const std::wstring& path);
    // The path the file is written under until finish().
    static std::wstring partPath(const std::wstring& path);

    // Checks the extension and prepares the container; creates the caption file (a caption file
    // that cannot be made leaves the export without captions). Nothing is created on false.
    bool open(const std::wstring& targetPath, const std::wstring& subtitlePath);
    Container container() const { return m_container; }
    bool adtsEnabled() const { return m_adtsEnabled; }

    // The video stream, from an encoder's or a decoder's context. frameRate 0: time base
    // 1/90000; AVI counts one tick per frame at the source's rate (setSourceRate, else
    // sourceFrameRate) and places each frame at the tick of its own time: the muxer repeats the
    // previous frame over a gap, so the picture keeps the sound's and the captions' clock.
    // keyFrame: a key frame of the stream, from which copied video gets its parameter sets.
    bool addVideoStream(const AVCodecContext* codecContext, double frameRate, int width, int height,
        int sourceFrameRate, const std::uint8_t* keyFrame = nullptr, int keyFrameLength = 0);
    // The source's rate as `frames` frames in `milliseconds` (12.5 fps: 25 in 2000); taken by
    // the next addVideoStream. Nothing sensible (0, negative, over 240 fps) is ignored.
    void setSourceRate(int frames, int milliseconds);
    // The audio stream from a decoder's context; false when the container refuses the codec.
    bool addAudioStream(const AVCodecContext* codecContext);
    // Whether the container keeps sound of this codec (an AVCodecID): MP4 takes only the codecs
    // of its own tables (G.711 is not one); AVI and MKV take the others too.
    static bool holdsAudio(Container container, int codecId);
    bool hasAudioStream() const { return m_audioStream != nullptr; }
    // Opens the ".part" file and writes the header; false (nothing left behind) on failure.
    bool openFile();

    // A copied packet; stamp in 1/10000 s. True when the container took it. Times written
    // strictly increase in the container's own units: packets of one millisecond (or one tick)
    // are moved on by a tick each.
    bool writeVideoPacket(const std::uint8_t* data, int size, std::uint64_t stamp, bool key);
    // Frames a decoder of the copied stream holds back (B-frames); 0 for streams in display order.
    void setReorderDepth(int frames) { m_reorderDepth = frames < 0 ? 0 : frames; }
    // A packet of the encoder with the stamps (1/10000 s) of the frames its times name.
    bool writeEncodedPacket(AVPacket* packet, std::int64_t ptsStamp, std::int64_t dtsStamp);
    // One audio payload at elapsedMs on the video's clock; framed (ADTS) or raw as the container
    // wants it. False, without writing, for a payload that does not fit the scratch buffer.
    bool writeAudioPacket(const std::uint8_t* payload, int length, std::int64_t elapsedMs);
    // After each written video packet with its time; one caption per recorded second.
    void writeSubtitle(std::int64_t seconds, float fraction);

    // Trailer, HEVC tag patch, files closed; with keep the ".part" files become the targets,
    // else they are removed. False when the trailer or a rename failed (nothing kept then).
    bool finish(bool keep);
    // Releases the container and removes whatever was written.
    void abort();

    const std::wstring& targetPath() const { return m_targetPath; }
    const std::wstring& subtitlePath() const { return m_subtitlePath; }
    int sourceFrameRate() const { return m_sourceFrameRate; }

    // The 7-byte ADTS header (no CRC) of a payload of payloadLength bytes.
    static void adtsHeader(std::uint8_t* out, int profile, int frequencyIndex, int channels, int payloadLength);
    // The MPEG-4 sampling-frequency index of a rate; -1 for a rate outside the table.
    static int frequencyIndexOf(int sampleRate);
    // The bytes of an ADTS header at the start of the payload (7 or 9), 0 when it has none.
    static int adtsHeaderLength(const std::uint8_t* payload, int length);
    // "%02d:%02d:%02d,%03d" of a SubRip time.
    static std::string captionTime(float seconds);

private:
    void release();
    // The one packet every copied payload goes out in, pointing at the payload.
    AVPacket* borrowedPacket(const std::uint8_t* data, int size);
    void closeSubtitles();
    void removeParts();
    // Stamps (1/10000 s) to the video stream's units; AVI counts from the first decoding time.
    std::int64_t videoTicks(std::int64_t stamp) const;
    // Gives the packet its times in the stream's units, decoding times strictly rising.
    void placeVideoPacket(AVPacket* packet, std::int64_t ptsStamp, std::int64_t dtsStamp);
    // AVI keeps G.711 sound as a byte stream without times: a gap is filled with silence so that
    // the sound after it stays at its time. False when a write failed.
    bool padPcmGap(std::int64_t elapsedMs);

    std::wstring m_targetPath;
    std::wstring m_subtitlePath;
    Container m_container = Container::None;
    int m_captionNumber = 1;
    bool m_subtitleOpen = false;
    AVFormatContext* m_formatContext = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    bool m_fileOpen = false;
    std::vector<std::uint8_t> m_scratch = std::vector<std::uint8_t>(kScratchBytes);
    int m_adtsProfile = 2;
    int m_adtsChannels = 0;
    int m_adtsFrequencyIndex = 0;
    bool m_adtsEnabled = false;
    bool m_audioIsAac = false;
    std::FILE* m_subtitleFile = nullptr;
    bool m_firstCaption = true;
    std::int64_t m_lastCaptionTime = 0;
    float m_lastCaptionFraction = 0;
    std::int64_t m_firstCaptionTime = 0;
    float m_firstCaptionFraction = 0;
    int m_sourceFrameRate = 25;
    int m_rateFrames = 0;
    int m_rateMilliseconds = 0;
    // AVI: the stamp of tick 0 (the first decoding time), set by the first video packet.
    bool m_videoStarted = false;
    std::int64_t m_aviZeroStamp = 0;
    // How far the first picture's time lies after tick 0 (reordered streams), in ms.
    std::int64_t m_aviLeadMs = 0;
    std::int64_t m_lastVideoDts = 0;
    bool m_pcmAudio = false;
    std::uint8_t m_pcmSilence = 0;
    std::int64_t m_pcmSamples = 0;
    // Copied packets come in decoding order: their decoding times trail the presentation times
    // by the stream's reordering depth (frames a decoder holds back).
    int m_reorderDepth = 0;
    std::int64_t m_copiedPackets = 0;
    std::int64_t m_firstCopiedPts = 0; // stamp
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> m_pendingPts; // stamps
    std::int64_t m_lastAudioPts = -1;
    AVPacket* m_borrowed = nullptr;
};

// Corrects the four-character codes of the first stream of an AVI file whose video is HEVC;
// a file of any other layout is left untouched.
class AviHevcTagPatch
{
public:
    // True when the file had the AVI layout and was patched.
    static bool apply(const std::wstring& path);
};
