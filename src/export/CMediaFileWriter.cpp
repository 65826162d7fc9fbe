/*
 * Writes camera video, optional audio and timed captions into an AVI, MP4 or MKV file through
 * libavformat. The calls go in order: open, setSourceRate if the rate is known, addVideoStream,
 * addAudioStream, openFile, then packets and captions, and finally finish or abort. Everything is
 * written to part files beside the targets, and finish renames them into place only when the
 * trailer was written and the result is wanted. Video and audio share one clock: the first video
 * packet fixes the AVI zero point and the delay that later audio is shifted by. Payloads go to the
 * muxer through one reused packet, and audio is first assembled in a shared scratch buffer.
 */
#include "export/CMediaFileWriter.h"

#include "core/CFEncoding.h"
#include "core/CFStdioFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <filesystem>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

namespace
{
// The position in this table is the sampling frequency index of AAC headers, so the order must not
// change: 48000 stands at 3, 16000 at 8.
constexpr int kRates[] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };

// Goes through UTF-8 so that removing and renaming use the same file names as fopen and avio_open
// get.
std::filesystem::path fsPath(const std::wstring& path) { return std::filesystem::path(wideToUtf8(path)); }

// The error code overload doesn't throw, which matters because the destructor comes here through
// abort. A file that doesn't exist is no error.
void removeFile(const std::wstring& path)
{
    std::error_code ec;
    std::filesystem::remove(fsPath(path), ec);
}

bool renameOver(const std::wstring& from, const std::wstring& to)
{
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return !ec;
}

// The parameter sets of a key frame, for containers that keep them apart from the packets.
std::vector<std::uint8_t> extractExtradata(const AVCodecParameters* parameters, const std::uint8_t* data, int length)
{
    // Stays empty on every failure, which the caller takes as no parameter sets found.
    std::vector<std::uint8_t> out;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    AVBSFContext* context = nullptr;
    if (!filter || !data || length <= 0 || av_bsf_alloc(filter, &context) < 0)
        return out;
    AVPacket* packet = av_packet_alloc();
    if (packet && avcodec_parameters_copy(context->par_in, parameters) >= 0 && av_bsf_init(context) >= 0
        && av_new_packet(packet, length) >= 0) {
        // The filter takes over a packet with its own buffer, so the caller's bytes are copied
        // into one from av_new_packet.
        std::memcpy(packet->data, data, std::size_t(length));
        // Sending empties the packet, which then receives the filtered result with the parameter
        // sets as side data. That side data belongs to the packet, so it is copied out before the
        // packet is freed.
        if (av_bsf_send_packet(context, packet) >= 0 && av_bsf_receive_packet(context, packet) >= 0) {
            std::size_t size = 0;
            const std::uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &size);
            if (side && size > 0)
                out.assign(side, side + size);
        }
    }
    av_packet_free(&packet);
    av_bsf_free(&context);
    return out;
}

// Replaces the configuration bytes of a stream. They must come from the av_malloc family, because
// libavformat frees them with the stream, and carry zeroed padding that parsers may read past the
// end. The old block is freed first, so the bytes passed in must not point into it. If the
// allocation fails the stream is left with none.
void setExtradata(AVCodecParameters* parameters, const std::uint8_t* bytes, std::size_t size)
{
    av_freep(&parameters->extradata);
    parameters->extradata_size = 0;
    parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!parameters->extradata)
        return;
    std::memcpy(parameters->extradata, bytes, size);
    parameters->extradata_size = int(size);
}
} // namespace

// An export that was never finished leaves no part files behind. The reused packet outlives single
// exports and is freed only here.
CMediaFileWriter::~CMediaFileWriter()
{
    abort();
    av_packet_free(&m_borrowed);
}

// Compares the last three characters without regard to case, so "clip.AVI" gives Avi. Any other
// ending gives None, which makes open fail.
CMediaFileWriter::Container CMediaFileWriter::containerOf(const std::wstring& path)
{
    std::wstring tail = path.size() > 3 ? path.substr(path.size() - 3) : path;
    for (wchar_t& c : tail)
        c = wchar_t(std::towlower(wint_t(c)));
    if (tail == L"avi")
        return Container::Avi;
    if (tail == L"mp4")
        return Container::Mp4;
    if (tail == L"mkv")
        return Container::Mkv;
    return Container::None;
}

// Appends to the whole name, "a.mp4" becoming "a.mp4.part", so the part lies in the target's
// directory and the final rename stays within one file system.
std::wstring CMediaFileWriter::partPath(const std::wstring& path) { return path + L".part"; }

// Drops a running export with its part files, then resets the state for a new one. The media file
// itself is created later, by openFile.
bool CMediaFileWriter::open(const std::wstring& targetPath, const std::wstring& subtitlePath)
{
    abort();
    m_targetPath = targetPath;
    m_subtitlePath = subtitlePath;
    m_container = containerOf(targetPath);
    if (m_container == Container::None)
        return false;
    // AAC stays ADTS-framed in MKV only: MP4 and AVI take raw payloads with their configuration.
    m_adtsEnabled = m_container == Container::Mkv;
    // The format is chosen from the target's name, since the part name has no ending libavformat
    // would know.
    if (avformat_alloc_output_context2(&m_formatContext, nullptr, nullptr, wideToUtf8(targetPath).c_str()) < 0
        || !m_formatContext) {
        m_formatContext = nullptr;
        return false;
    }
    // MKV keeps the ADTS frames as written: the muxer's own conversion would rewrite the track's
    // configuration after the header, past the room it left for it.
    if (m_container == Container::Mkv)
        m_formatContext->flags &= ~AVFMT_FLAG_AUTO_BSF;
    m_subtitleOpen = false;
    // Captions are optional even when asked for: if their file can't be created, open still
    // succeeds and writeSubtitle does nothing.
    if (!subtitlePath.empty()) {
        m_subtitleFile = std::fopen(wideToUtf8(partPath(subtitlePath)).c_str(), "wb");
        m_subtitleOpen = m_subtitleFile != nullptr;
    }
    m_captionNumber = 1;
    m_firstCaption = true;
    // Zero means no measured rate yet; addVideoStream then falls back to the nominal one. For
    // setSourceRate to count in the AVI time base it must be called after open and before
    // addVideoStream.
    m_rateFrames = 0;
    m_rateMilliseconds = 0;
    m_videoStarted = false;
    m_aviZeroStamp = 0;
    m_aviLeadMs = 0;
    m_lastVideoDts = 0;
    m_pcmAudio = false;
    m_pcmSamples = 0;
    m_copiedPackets = 0;
    m_pendingPts = {};
    // One below zero, so the first audio packet may stand at 0.
    m_lastAudioPts = -1;
    return true;
}

bool CMediaFileWriter::addVideoStream(const AVCodecContext* codecContext, double frameRate, int width, int height,
    int sourceFrameRate, const std::uint8_t* keyFrame, int keyFrameLength)
{
    if (!m_formatContext || !codecContext)
        return false;
    m_videoStream = avformat_new_stream(m_formatContext, nullptr);
    if (!m_videoStream)
        return false;
    m_videoStream->id = 0;
    AVCodecParameters* parameters = m_videoStream->codecpar;
    if (avcodec_parameters_from_context(parameters, codecContext) < 0)
        return false;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    // A zero tag lets the muxer pick the one its container uses, where the source's tag might be
    // refused.
    parameters->codec_tag = 0;
    if (width > 0 && height > 0) {
        parameters->width = width;
        parameters->height = height;
    }
    // A decoder context may carry no parameter sets; they are then taken from the key frame,
    // before openFile writes the header that needs them.
    if (parameters->extradata_size == 0 && keyFrame) {
        const std::vector<std::uint8_t> sets = extractExtradata(parameters, keyFrame, keyFrameLength);
        if (!sets.empty())
            setExtradata(parameters, sets.data(), sets.size());
    }
    m_sourceFrameRate = std::max(1, sourceFrameRate);
    if (m_rateFrames <= 0) {
        m_rateFrames = m_sourceFrameRate;
        m_rateMilliseconds = 1000;
    }
    if (m_container == Container::Avi) {
        int num = 0, den = 0;
        // One tick is one frame: 25 frames in 1000 ms give 1000/25000, reduced to 1/25. AVI has a
        // fixed frame rate, so the measured rate decides its playing speed.
        av_reduce(&num, &den, m_rateMilliseconds, std::int64_t(m_rateFrames) * 1000, 1 << 30);
        m_videoStream->time_base = AVRational { num, den };
    } else if (frameRate != 0) {
        const bool mpeg4 = parameters->codec_id == AV_CODEC_ID_MPEG4;
        // At 25 frames a second this is 40/1000 for MPEG-4 and 4004/100100 for the others, both a
        // 25th of a second. The muxer may replace the time base when the header is written, so
        // later code reads it back from the stream.
        m_videoStream->time_base = mpeg4 ? AVRational { int(1000 / frameRate), 1000 } : AVRational { int(100100 / frameRate), 100100 };
    } else {
        m_videoStream->time_base = AVRational { 1, kVideoTimeBase };
    }
    return true;
}

void CMediaFileWriter::setSourceRate(int frames, int milliseconds)
{
    // Ignores empty measurements and anything above 240 frames a second, keeping the rate set
    // before. 25 frames in 1000 ms pass, as 25000 is below 240000; 300 frames in 1000 ms don't.
    if (frames <= 0 || frames > 1000000 || milliseconds <= 0
        || std::int64_t(frames) * 1000 > std::int64_t(milliseconds) * 240)
        return;
    m_rateFrames = frames;
    m_rateMilliseconds = milliseconds;
}

// Only MP4 is asked whether it takes the codec; AVI and MKV are answered with yes for any codec,
// and None with no.
bool CMediaFileWriter::holdsAudio(Container container, int codecId)
{
    if (container != Container::Mp4)
        return container != Container::None;
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    return mp4 && avformat_query_codec(mp4, AVCodecID(codecId), FF_COMPLIANCE_NORMAL) == 1;
}

bool CMediaFileWriter::addAudioStream(const AVCodecContext* codecContext)
{
    if (!m_formatContext || !codecContext)
        return false;
    // Refused before a stream is created, so the export can go on with video alone.
    if (!holdsAudio(m_container, codecContext->codec_id))
        return false;
    m_audioStream = avformat_new_stream(m_formatContext, nullptr);
    if (!m_audioStream)
        return false;
    m_audioStream->id = 1;
    AVCodecParameters* parameters = m_audioStream->codecpar;
    if (avcodec_parameters_from_context(parameters, codecContext) < 0)
        return false;
    parameters->codec_tag = 0;
    m_audioIsAac = parameters->codec_id == AV_CODEC_ID_AAC;
    const bool mulaw = parameters->codec_id == AV_CODEC_ID_PCM_MULAW;
    // G.711 in AVI is timed by counting samples instead of by the clock, which needs a valid rate
    // and channel count to divide by.
    m_pcmAudio = m_container == Container::Avi && (mulaw || parameters->codec_id == AV_CODEC_ID_PCM_ALAW)
        && parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0;
    // The bytes that decode to silence, or nearly so, in mu-law and A-law; zero bytes would be
    // loud in both.
    m_pcmSilence = mulaw ? 0xFF : 0xD5;
    m_audioStream->time_base = AVRational { 1, 1000 };
    if (m_audioIsAac) {
        m_adtsProfile = 2;
        m_adtsChannels = parameters->ch_layout.nb_channels;
        const int index = frequencyIndexOf(parameters->sample_rate);
        if (index >= 0)
            m_adtsFrequencyIndex = index;
        // The AudioSpecificConfig of AAC LC: the containers want it beside raw payloads.
        const std::uint16_t config = std::uint16_t((m_adtsProfile << 11) | (m_adtsFrequencyIndex << 7) | (m_adtsChannels << 3));
        const std::uint8_t bytes[2] = { std::uint8_t(config >> 8), std::uint8_t(config & 0xFF) };
        setExtradata(parameters, bytes, sizeof bytes);
    } else {
        // ADTS framing belongs to AAC; other codecs pass through unframed even in MKV.
        m_adtsEnabled = false;
    }
    return true;
}

// Needs the video stream, while audio is optional. All streams must be added before this, because
// the header describes them.
bool CMediaFileWriter::openFile()
{
    if (!m_formatContext || !m_videoStream)
        return false;
    av_dump_format(m_formatContext, 0, wideToUtf8(m_targetPath).c_str(), 1);
    if (avio_open(&m_formatContext->pb, wideToUtf8(partPath(m_targetPath)).c_str(), AVIO_FLAG_WRITE) < 0) {
        m_formatContext->pb = nullptr;
        return false;
    }
    // Set before the header is written, so that abort removes the part file even if the header
    // fails.
    m_fileOpen = true;
    return avformat_write_header(m_formatContext, nullptr) >= 0;
}

bool CMediaFileWriter::writeVideoPacket(const std::uint8_t* data, int size, std::uint64_t stamp, bool key)
{
    if (!m_fileOpen || !m_videoStream || !data || size <= 0)
        return false;
    AVPacket* packet = borrowedPacket(data, size);
    if (!packet)
        return false;
    // Decoding times: the smallest presentation time not yet used, once `depth` packets are
    // waiting; the first `depth` packets get times one frame apart before the first one.
    const std::int64_t pts = std::int64_t(stamp);
    // One frame's length in stamps: for 25 frames in 1000 ms, a 25th of kStampsPerSecond.
    const std::int64_t step = std::int64_t(kStampsPerSecond) * m_rateMilliseconds / (std::int64_t(m_rateFrames) * 1000);
    if (m_copiedPackets == 0)
        m_firstCopiedPts = pts;
    m_pendingPts.push(pts);
    std::int64_t dts = 0;
    // With depth 1 and presentation times 0, 3, 1, 2 in frame steps, the decoding times come out
    // as -1, 0, 1, 2: rising, and none later than its presentation time. With depth 0 each
    // packet's own time comes straight back.
    if (static_cast<std::int64_t>(m_pendingPts.size()) > m_reorderDepth) {
        dts = m_pendingPts.top();
        m_pendingPts.pop();
    } else {
        dts = m_firstCopiedPts - (m_reorderDepth - m_copiedPackets) * step;
    }
    ++m_copiedPackets;
    placeVideoPacket(packet, pts, dts);
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = m_videoStream->index;
    const bool written = av_write_frame(m_formatContext, packet) >= 0;
    av_packet_unref(packet);
    return written;
}

// AVI counts from the first decoding time, so its first frame lands in slot 0; the other
// containers keep the caller's zero point.
std::int64_t CMediaFileWriter::videoTicks(std::int64_t stamp) const
{
    const AVRational stamps { 1, kStampsPerSecond };
    if (m_container == Container::Avi)
        return av_rescale_q(stamp - m_aviZeroStamp, stamps, m_videoStream->time_base);
    return av_rescale_q(stamp, stamps, m_videoStream->time_base);
}

void CMediaFileWriter::placeVideoPacket(AVPacket* packet, std::int64_t ptsStamp, std::int64_t dtsStamp)
{
    const bool avi = m_container == Container::Avi;
    // Only the first video packet sets the zero point and the sound's delay, so it has to be
    // placed before audio is written for the delay to apply from the start.
    const bool first = !m_videoStarted;
    if (first) {
        m_videoStarted = true;
        m_aviZeroStamp = dtsStamp;
        // The first picture is shown once the reordering delay has passed: the sound waits as long.
        m_aviLeadMs = avi ? std::max<std::int64_t>(0, (ptsStamp - dtsStamp) / 10) : 0;
    }
    std::int64_t dts = videoTicks(dtsStamp);
    // AVI keeps the decoding order only: each frame stands at its decoding slot.
    std::int64_t pts = avi ? dts : videoTicks(ptsStamp);
    // Decoding times must rise strictly. Two stamps that round to the same tick 10 become 10 and
    // 11.
    if (!first && dts <= m_lastVideoDts)
        dts = m_lastVideoDts + 1;
    // Lifting the decoding time may have pushed it past the presentation time, which muxers
    // refuse, so the presentation time follows.
    if (avi || pts < dts)
        pts = std::max(pts, dts);
    m_lastVideoDts = dts;
    packet->pts = pts;
    packet->dts = dts;
    // The last frame lasts as long as a frame of the source (MP4 drops one of no duration).
    packet->duration = avi ? 1
                           : av_rescale_q(m_rateMilliseconds, AVRational { 1, std::max(1, m_rateFrames) * 1000 },
                               m_videoStream->time_base);
}

// There is a single packet for video, audio and silence alike, so a returned one must be written
// and unreferenced before the next is borrowed.
AVPacket* CMediaFileWriter::borrowedPacket(const std::uint8_t* data, int size)
{
    if (!m_borrowed)
        m_borrowed = av_packet_alloc();
    if (!m_borrowed)
        return nullptr;
    // Not reference counted: av_write_frame writes it at once and copies whatever it keeps
    // (a bitstream filter, MKV's held audio), so the caller's bytes need no copy of their own.
    // Each write unreferences it after, so no flag or time carries over to the next payload.
    m_borrowed->data = const_cast<std::uint8_t*>(data);
    m_borrowed->size = size;
    return m_borrowed;
}

// For packets from an encoder, which knows both times, so no reordering is worked out here. The
// packet stays the caller's to release; its times, duration and stream index are overwritten, its
// key flag is kept.
bool CMediaFileWriter::writeEncodedPacket(AVPacket* packet, std::int64_t ptsStamp, std::int64_t dtsStamp)
{
    if (!m_fileOpen || !m_videoStream || !packet)
        return false;
    placeVideoPacket(packet, ptsStamp, dtsStamp);
    packet->stream_index = m_videoStream->index;
    return av_write_frame(m_formatContext, packet) >= 0;
}

// AVI stores no audio times and plays the samples back to back, so missing sound would pull
// everything after it forward. Silence fills the hole up to the elapsed time.
bool CMediaFileWriter::padPcmGap(std::int64_t elapsedMs)
{
    const AVCodecParameters* parameters = m_audioStream->codecpar;
    const int rate = parameters->sample_rate;
    const int channels = parameters->ch_layout.nb_channels;
    // At 8000 Hz, 1000 ms make 8000 samples due. With 6500 written the 1500 missing are tolerated;
    // with 6400 the gap reaches 1600, a fifth of the rate, and is filled.
    const std::int64_t due = elapsedMs * rate / 1000;
    // Packets a little late or early are no gap; a fifth of a second missing is.
    if (due - m_pcmSamples < rate / 5)
        return true;
    // G.711 takes one byte per sample and channel, so bytes divided by channels are samples.
    const std::int64_t perPacket = kScratchBytes / channels;
    while (m_pcmSamples < due) {
        const std::int64_t samples = std::min(perPacket, due - m_pcmSamples);
        const int bytes = int(samples * channels);
        std::fill(m_scratch.begin(), m_scratch.begin() + bytes, m_pcmSilence);
        AVPacket* packet = borrowedPacket(m_scratch.data(), bytes);
        if (!packet)
            return false;
        packet->pts = packet->dts = av_rescale_q(m_pcmSamples, AVRational { 1, rate }, m_audioStream->time_base);
        packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = m_audioStream->index;
        const bool written = av_write_frame(m_formatContext, packet) >= 0;
        av_packet_unref(packet);
        if (!written)
            return false;
        // Counted only after a successful write, so the count matches what the file holds.
        m_pcmSamples += samples;
    }
    return true;
}

bool CMediaFileWriter::writeAudioPacket(const std::uint8_t* payload, int length, std::int64_t elapsedMs)
{
    if (!m_fileOpen || !m_audioStream || !payload || length <= 0)
        return false;
    // Comes before the payload is copied, because the silence is built in the same scratch buffer.
    if (m_pcmAudio && !padPcmGap(elapsedMs + m_aviLeadMs))
        return false;
    int bodyOffset = 0;
    int used = 0;
    std::fill(m_scratch.begin(), m_scratch.end(), 0);
    const int framing = m_audioIsAac ? adtsHeaderLength(payload, length) : 0;
    // A payload that already has its ADTS header goes into MKV unchanged; only a bare one gets a
    // header put in front.
    if (m_audioIsAac && m_adtsEnabled && framing == 0) {
        if (length + kAdtsHeaderBytes > kScratchBytes)
            return false;
        adtsHeader(m_scratch.data(), m_adtsProfile, m_adtsFrequencyIndex, m_adtsChannels, length);
        bodyOffset = kAdtsHeaderBytes;
    } else if (m_audioIsAac && !m_adtsEnabled) {
        // Raw AAC: a header the camera sent is taken off.
        payload += framing;
        length -= framing;
    }
    // Checked again because taking off the header may leave nothing, and because the payload must
    // fit behind a header that was added.
    if (length <= 0 || bodyOffset + length > kScratchBytes)
        return false;
    std::memcpy(m_scratch.data() + bodyOffset, payload, std::size_t(length));
    used = bodyOffset + length;
    AVPacket* packet = borrowedPacket(m_scratch.data(), used);
    if (!packet)
        return false;
    // Times on the video's clock, never going back (the muxers refuse that).
    const std::int64_t pts = std::max(elapsedMs + m_aviLeadMs, m_lastAudioPts + 1);
    m_lastAudioPts = pts;
    packet->pts = packet->dts = av_rescale_q(pts, AVRational { 1, 1000 }, m_audioStream->time_base);
    if (m_pcmAudio) {
        const AVCodecParameters* parameters = m_audioStream->codecpar;
        // The sample count replaces the clock time: at 8000 Hz mono, a 160-byte packet moves the
        // next one by 20 ms, whatever jitter it arrived with.
        packet->pts = packet->dts
            = av_rescale_q(m_pcmSamples, AVRational { 1, parameters->sample_rate }, m_audioStream->time_base);
        m_pcmSamples += used / parameters->ch_layout.nb_channels;
    }
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = m_audioStream->index;
    const bool written = av_write_frame(m_formatContext, packet) >= 0;
    av_packet_unref(packet);
    return written;
}

// Formats seconds as an SRT time, cutting off below a millisecond: 3661.5 gives 01:01:01,500.
std::string CMediaFileWriter::captionTime(float value)
{
    const int s = int(value);
    const int milliseconds = int((value - float(s)) * 1000.0f);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", s / 3600, (s % 3600) / 60, s % 60, milliseconds);
    return text;
}

// Each caption ends where the next begins, so a call writes the caption of the time before it and
// only remembers its own. The first call just sets the zero point.
void CMediaFileWriter::writeSubtitle(std::int64_t seconds, float fraction)
{
    if (!m_subtitleOpen)
        return;
    if (m_firstCaption) {
        m_lastCaptionTime = m_firstCaptionTime = seconds;
        m_lastCaptionFraction = m_firstCaptionFraction = fraction;
        m_captionNumber = 1;
        m_firstCaption = false;
        return;
    }
    // One caption per second is enough, as its text shows whole seconds only.
    if (seconds == m_lastCaptionTime)
        return;
    // Times count from the first caption. First 100 s + 0.5, then 101 s + 0.25: the caption runs
    // from 0 to 0.75 and shows the local time of second 100.
    const float begin = float(m_lastCaptionTime - m_firstCaptionTime) + m_lastCaptionFraction - m_firstCaptionFraction;
    const float end = float(seconds - m_firstCaptionTime) + fraction - m_firstCaptionFraction;
    const std::string text = std::to_string(m_captionNumber) + "\n" + captionTime(begin) + " --> " + captionTime(end)
        + "\n" + wideToUtf8(formatLocalTime(m_lastCaptionTime, L"%Y/%m/%d %H:%M:%S")) + "\n\n";
    // A full disk ends the captions, not the export.
    if (std::fwrite(text.data(), 1, text.size(), m_subtitleFile) != text.size() || std::fflush(m_subtitleFile) != 0) {
        // Closing also clears the file pointer, so later captions are skipped and finish doesn't
        // try to rename a caption file.
        closeSubtitles();
        removeFile(partPath(m_subtitlePath));
    }
    m_lastCaptionTime = seconds;
    m_lastCaptionFraction = fraction;
    ++m_captionNumber;
}

// Returns true only if the media file stands under its target name. With keep false the file is
// closed properly and then deleted, and the result is false.
bool CMediaFileWriter::finish(bool keep)
{
    bool ok = m_fileOpen && av_write_trailer(m_formatContext) >= 0;
    // Read before release, which frees the stream.
    const bool hevc = m_videoStream && m_videoStream->codecpar->codec_id == AV_CODEC_ID_HEVC;
    release();
    const bool hadCaptions = m_subtitleFile != nullptr;
    closeSubtitles();
    // Works on the closed part file, before the rename, so the target appears only in its final
    // state. Its result doesn't decide the export, as files other than AVI are turned down there.
    if (ok && keep && hevc)
        AviHevcTagPatch::apply(partPath(m_targetPath));
    if (!ok || !keep) {
        removeParts();
        return false;
    }
    if (!renameOver(partPath(m_targetPath), m_targetPath)) {
        removeParts();
        return false;
    }
    // Captions that can't be moved into place are dropped; the finished video still counts as
    // success.
    if (hadCaptions && !renameOver(partPath(m_subtitlePath), m_subtitlePath))
        removeFile(partPath(m_subtitlePath));
    return true;
}

void CMediaFileWriter::abort()
{
    // Noted before both are cleared. After finish neither is set, so an abort from the destructor
    // or the next open deletes nothing.
    const bool hadFiles = m_fileOpen || m_subtitleFile;
    release();
    closeSubtitles();
    if (hadFiles)
        removeParts();
}

void CMediaFileWriter::release()
{
    // The next caption, if any, starts a new zero point.
    m_firstCaption = true;
    if (m_formatContext) {
        if (m_formatContext->pb)
            avio_closep(&m_formatContext->pb);
        // Frees the streams too, which is why both stream pointers are cleared below.
        avformat_free_context(m_formatContext);
        m_formatContext = nullptr;
    }
    m_videoStream = nullptr;
    m_audioStream = nullptr;
    m_fileOpen = false;
}

void CMediaFileWriter::closeSubtitles()
{
    if (m_subtitleFile)
        std::fclose(m_subtitleFile);
    m_subtitleFile = nullptr;
    m_subtitleOpen = false;
}

void CMediaFileWriter::removeParts()
{
    // An empty path was never in use; without the check a file named just ".part" would be
    // deleted.
    if (!m_targetPath.empty())
        removeFile(partPath(m_targetPath));
    if (!m_subtitlePath.empty())
        removeFile(partPath(m_subtitlePath));
}

// Writes a seven-byte header without checksum. The frame length includes the header and is spread
// over bytes 3 to 5. For profile 2, index 8, one channel and 200 payload bytes the length is 207,
// giving FF F1 60 40 19 FF FC.
void CMediaFileWriter::adtsHeader(std::uint8_t* out, int profile, int frequencyIndex, int channels, int payloadLength)
{
    const int frameLength = payloadLength + kAdtsHeaderBytes;
    out[0] = 0xFF;
    out[1] = 0xF1;
    out[2] = std::uint8_t((profile - 1) * 64 + frequencyIndex * 4 + channels / 4);
    out[3] = std::uint8_t((channels % 4) * 64 + frameLength / 2048);
    out[4] = std::uint8_t((frameLength / 8) % 256);
    out[5] = std::uint8_t((frameLength % 8) * 32 + 31);
    out[6] = 0xFC;
}

int CMediaFileWriter::frequencyIndexOf(int sampleRate)
{
    for (int i = 0; i < int(std::size(kRates)); ++i)
        if (kRates[i] == sampleRate)
            return i;
    return -1;
}

int CMediaFileWriter::adtsHeaderLength(const std::uint8_t* payload, int length)
{
    // The mask leaves out the MPEG version and checksum bits, so F0, F1, F8 and F9 all match. An
    // MP3 frame starting FF FB doesn't, because its layer bits are set.
    if (!payload || length < kAdtsHeaderBytes || payload[0] != 0xFF || (payload[1] & 0xF6) != 0xF0)
        return 0;
    // A cleared lowest bit means a two-byte checksum follows the header. A header longer than the
    // payload counts as none, so the caller never subtracts more than it has.
    const int headerLength = (payload[1] & 0x01) ? kAdtsHeaderBytes : kAdtsHeaderBytes + 2;
    return headerLength <= length ? headerLength : 0;
}

// Overwrites the codec tags of an AVI in place without changing its size. It patches the first
// stream listed, so the video stream must be added before the audio. A file whose opening chunks
// don't match is left untouched.
bool AviHevcTagPatch::apply(const std::wstring& path)
{
    std::FILE* file = std::fopen(wideToUtf8(path).c_str(), "r+b");
    if (!file)
        return false;
    std::uint8_t riff[12], hdrl[12], avih[64], strl[12], strh[64], strf[48];
    auto is = [](const std::uint8_t* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; };
    bool patched = false;
    if (std::fread(riff, 1, 12, file) == 12 && std::fread(hdrl, 1, 12, file) == 12 && std::fread(avih, 1, 64, file) == 64
        && std::fread(strl, 1, 12, file) == 12 && std::fread(strh, 1, 64, file) == 64 && std::fread(strf, 1, 48, file) == 48
        && is(riff, "RIFF") && is(riff + 8, "AVI ") && is(hdrl, "LIST") && is(hdrl + 8, "hdrl") && is(avih, "avih")
        && is(strl, "LIST") && is(strl + 8, "strl") && is(strh, "strh") && is(strf, "strf")) {
        // After the 8-byte chunk head, the handler follows the 4-byte stream type at 12, and the
        // compression field lies 16 bytes into the bitmap header, at 24. Both have to name the
        // same codec.
        std::memcpy(strh + 12, "HEVC", 4);
        std::memcpy(strf + 24, "HEVC", 4);
        // The stream header starts at byte 100, behind the RIFF head, the list head, the main
        // header and the stream list head. C also demands a seek when a stream changes from
        // reading to writing.
        patched = std::fseek(file, 12 + 12 + 64 + 12, SEEK_SET) == 0 && std::fwrite(strh, 1, 64, file) == 64
            && std::fwrite(strf, 1, 48, file) == 48;
    }
    std::fclose(file);
    return patched;
}
