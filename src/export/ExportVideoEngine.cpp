/*
 * Runs one export or tracking job at a time on a worker thread, fed by recorded packets from the
 * server. A start function fills in the job's fields while the engine is idle, sets m_busy last
 * and wakes the worker; dispatch() then runs the job for the mode and clears m_busy when it no
 * longer needs those fields. probeStream() reads the beginning of the range to learn size, codecs
 * and frame rate and to prepare decoder and encoder, while a raw copy writes the packets to disk
 * as they come. Both get their packets through requestRange(), which leaves an open socket only
 * when it succeeds.
 */
#include "export/ExportVideoEngine.h"

#include "core/CFEncoding.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "server/MTCommandHeader.h"
#include "server/MTDataCodes.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"
#include "server/MTSocket.h"
#include "shapes/UIShapeDrawer.h"
#include "video/CVideoDecoderPool.h"

#include <sys/statvfs.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <optional>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace
{
constexpr int kLogExport = 4;
// Codec values that probeStream() treats as thermal pictures, with frames of 80x60 for the small
// and 160x120 for the large one.
constexpr std::uint8_t kThermalSmall = 254;
constexpr std::uint8_t kThermalLarge = 255;
constexpr std::int64_t kLongestFrameGapMs = 2000;
}

// Stamps are in tenths of a millisecond from the first packet, which gets 0. With a first packet
// at 100 s 900 ms, one at 101 s 20 ms gives (1000 + 20 - 900) * 10 = 1200, which is 120 ms. The
// sum is signed because the millisecond part alone can be negative.
std::uint64_t ExportStampClock::stamp(std::int64_t seconds, std::uint16_t milliseconds)
{
    if (m_first) {
        m_firstTime = seconds;
        m_firstMs = milliseconds;
        m_first = false;
        return 0;
    }
    const std::int64_t elapsed = ((seconds - m_firstTime) * 1000 + std::int64_t(milliseconds) - std::int64_t(m_firstMs)) * 10;
    // A packet older than the first (reordered) stands at the first's time.
    return std::uint64_t(std::max<std::int64_t>(0, elapsed));
}

namespace
{
std::atomic<ExportVideoEngine*> s_instance { nullptr };
}

ExportVideoEngine& ExportVideoEngine::instance()
{
    static ExportVideoEngine engine;
    s_instance = &engine;
    return engine;
}

// Null until instance() has run and again once the engine is being destroyed, so asking here never
// starts the worker thread.
ExportVideoEngine* ExportVideoEngine::existing() { return s_instance.load(); }

ExportVideoEngine::ExportVideoEngine()
    : m_packet(MTDataRegistry::get("bufExport:Video"))
{
    // The job ignores the thread's stop flag; a running job is ended through cancel(), so that has
    // to come before stopping the worker.
    m_worker.setJob([this](CFThread::StopFlag*) { dispatch(); });
    m_worker.start(L"VideoExport");
}

ExportVideoEngine::~ExportVideoEngine()
{
    // The pointer is cleared first so that existing() stops handing out an engine that is going
    // away. The job then gets ten seconds to end before the worker is stopped.
    if (s_instance.load() == this)
        s_instance = nullptr;
    cancelAndWait(10000);
    m_worker.stop();
}

void ExportVideoEngine::startExport(std::shared_ptr<ExportVideoClip> clip, const std::wstring& targetPath,
    bool includeSubtitle, int presetIndex, platform::WindowHandle endWindow, std::function<void()> onEnd)
{
    // A call during a job is ignored without a message, and its onEnd is never called. The fields
    // below have no lock: they may be written only while the engine is idle.
    if (m_busy.load() || !clip)
        return;
    m_endWindow = endWindow;
    m_onEnd = std::move(onEnd);
    m_mode = Transcode;
    m_clip = std::move(clip);
    m_rangeStart = m_clip->startTime;
    m_rangeEnd = m_clip->endTime;
    m_rangeStartMs = 0;
    m_endOffsetMs = m_clip->endOffsetMs();
    m_oldestFileDeleted = false;
    m_formatChanged = false;
    m_diskFull = false;
    m_succeeded = false;
    m_incomplete = false;
    // In milliseconds, unlike the range itself; equal ends mean that nothing has been written yet.
    m_writtenFrom = m_writtenTo = m_rangeStart * 1000;
    m_progress = 0;
    m_targetPath = cleanTargetPath(targetPath);
    // Taken from the cleaned path, and the comparison is case-sensitive: "clip.v" is a raw copy,
    // "clip.V" is transcoded.
    const std::size_t dot = m_targetPath.rfind(L'.');
    const std::wstring extension = dot == std::wstring::npos ? m_targetPath : m_targetPath.substr(dot);
    if (extension == L".v")
        m_mode = RawCopy;
    else
        m_subtitlePath = includeSubtitle ? subtitlePathFor(m_targetPath) : std::wstring();
    m_presetIndex = presetIndex;
    // Set before m_busy, because dispatch() starts as soon as it sees the engine busy and a copy
    // loop ends at once while m_running is false.
    m_running = true;
    m_busy = true;
    m_worker.wake();
}

void ExportVideoEngine::startTracking(std::shared_ptr<ExportVideoClip> clip, std::shared_ptr<UIShapeDrawer> shape,
    std::int64_t startTime, std::uint16_t startMillisecond, int trackerType, float shrinkFactor, int failThreshold,
    ExportVideoEngineAnalyzeDelegate* delegate)
{
    if (m_busy.load() || !clip || !shape)
        return;
    {
        std::lock_guard<std::mutex> guard(m_delegateLock);
        m_analyzeDelegate = delegate;
    }
    // Without a window and a callback dispatch() posts nothing at the end of a tracking run.
    m_endWindow = 0;
    m_onEnd = nullptr;
    m_mode = Tracking;
    m_clip = std::move(clip);
    m_rangeStart = startTime;
    m_rangeStartMs = startMillisecond;
    m_rangeEnd = m_clip->endTime;
    // The clip's end offset counts from the clip's start, while packets are measured from the
    // tracking start. With a clip from 100 s, tracking from 130 s and a last mark at 60000 ms, the
    // run ends at 30000. The start's milliseconds stay out of it because offsetOf() counts from
    // the whole second.
    m_endOffsetMs = m_clip->endOffsetMs() - (startTime - m_clip->startTime) * 1000;
    m_trackedShape = std::move(shape);
    {
        // The canvas draws the shape under its lock; the caller holds no lock of its own here, so
        // the delegate's lock above is never taken under the canvas's.
        platform::ScopedLock guard(*m_clip->shapesLock);
        m_trackedShape->baseTime = std::uint64_t(startTime);
    }
    m_trackerType = trackerType;
    m_shrinkFactor = shrinkFactor;
    m_failThreshold = failThreshold;
    m_oldestFileDeleted = false;
    m_formatChanged = false;
    m_progress = 0;
    m_running = true;
    m_busy = true;
    m_worker.wake();
}

// False means the job was still running at the deadline, and a start call would still be ignored.
// It must not be called from the worker, which clears m_busy only after its job has returned.
bool ExportVideoEngine::cancelAndWait(int timeoutMs)
{
    cancel();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_busy.load()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ExportVideoEngine::detachAnalyzeDelegate(ExportVideoEngineAnalyzeDelegate* delegate)
{
    std::lock_guard<std::mutex> guard(m_delegateLock);
    // Compared first, so an owner that detaches late does not remove the delegate of a newer run.
    if (m_analyzeDelegate == delegate)
        m_analyzeDelegate = nullptr;
}

void ExportVideoEngine::dispatch()
{
    // A wake without a job ends here.
    if (!m_busy.load())
        return;
    // No percentage equals -1, so the first setProgress() of a job always stores its value.
    m_lastProgress = -1;
    bool ok = false;
    // A job that throws still leaves the engine idle: the UI waits for that, and a busy engine
    // refuses every later job.
    try {
        switch (m_mode) {
        case Transcode:
            ok = runTranscode();
            break;
        case RawCopy:
            ok = runRawCopy();
            break;
        case Tracking:
            ok = runTracking();
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        CFLog::instance().writeFileOnly(kLogExport, L"Video export job failed: " + utf8ToWide(error.what()));
        // The job may have stopped at any point, so the output, the decoder and the encoder are
        // all given up here and the next job does not meet them half used.
        m_writer.abort();
        releaseDecoder();
        m_encoder.reset();
        ok = false;
    }
    // A tracking run leaves the result of the last export as it was.
    if (m_mode != Tracking)
        m_succeeded = ok;
    // Dropped while still busy; afterwards a new start could already have put its own clip here.
    m_clip.reset();
    // Taken before the engine is idle: the next job's start may replace them at once.
    const platform::WindowHandle endWindow = m_endWindow;
    std::function<void()> onEnd = std::move(m_onEnd);
    m_onEnd = nullptr;
    // From here on another thread may start a job, so the lines below use only the local copies.
    m_busy = false;
    // Posted rather than called, because this runs on the worker and onEnd belongs on the UI
    // thread.
    if (endWindow && onEnd)
        CFSharedThread::instance().postToUiThread(endWindow, std::move(onEnd));
}

std::wstring ExportVideoEngine::cleanTargetPath(const std::wstring& path)
{
    // Folders are the user's choice and exist already; only the file's own name is cleaned.
    const std::size_t slash = path.rfind(L'/');
    // "/a#b/c#1!.mp4" becomes "/a#b/c1.mp4". A path without a slash is all file name and is
    // cleaned from its start.
    std::wstring out = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    for (wchar_t c : path.substr(slash == std::wstring::npos ? 0 : slash + 1))
        if (c != L'#' && c != L'!' && c != L'$')
            out += c;
    return out;
}

std::wstring ExportVideoEngine::subtitlePathFor(const std::wstring& targetPath)
{
    // The video's whole name: "clip.mp4" and "clip.mkv" of one range keep captions of their own.
    return targetPath + L".srt";
}

// For a range from 100 to 300, a packet at 150 s 500 ms gives 50.5 * 100 / 200 = 25.25, so 25. An
// empty range counts as done, which also avoids a division by zero. The clamp covers packets just
// before the start or past the end.
int ExportVideoEngine::progressAt(
    std::int64_t seconds, std::uint16_t milliseconds, std::int64_t rangeStart, std::int64_t rangeEnd)
{
    const std::int64_t duration = rangeEnd - rangeStart;
    if (duration <= 0)
        return 100;
    const float p = (float(seconds - rangeStart) + float(milliseconds) / 1000.0f) * 100.0f / float(duration);
    return std::clamp(int(p), 0, 100);
}

void ExportVideoEngine::setProgress(std::int64_t seconds, std::uint16_t milliseconds)
{
    // The end is read anew for each call because it is atomic and may be changed while the job
    // runs.
    const int p = progressAt(seconds, milliseconds, m_rangeStart, m_rangeEnd.load());
    if (p != m_lastProgress) {
        m_lastProgress = p;
        m_progress = p;
    }
}

// A bare file name is looked up in the current folder. A failed query gives 0, which a caller
// cannot tell from a full disk.
std::int64_t ExportVideoEngine::freeDiskMegabytes(const std::wstring& path)
{
    std::filesystem::path folder = std::filesystem::path(wideToUtf8(path)).parent_path();
    if (folder.empty())
        folder = ".";
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return 0;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. 512000 blocks of
    // 4096 bytes are 2097152000 bytes, and shifting by 20 gives 2000.
    return std::int64_t((unsigned long long)info.f_bavail * info.f_frsize >> 20);
}

// A function set in m_freeSpace answers in place of the disk.
std::int64_t ExportVideoEngine::freeMegabytes() const
{
    return m_freeSpace ? m_freeSpace(m_targetPath) : freeDiskMegabytes(m_targetPath);
}

void ExportVideoEngine::showNotEnoughDiskSpace() const
{
    // The folder stands where the drive letter stood.
    std::wstring folder = utf8ToWide(std::filesystem::path(wideToUtf8(m_targetPath)).parent_path().string());
    std::wstring text = CFLanguage::instance().textByKey("ExportNotEnoughDiskSpace");
    if (text.empty())
        text = L"Not enough disk space on %s";
    // The placeholder is replaced by hand, so a translation without "%s" is shown as it stands
    // instead of being used as a format string.
    const std::size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, folder);
    showMessageBox(text);
}

bool ExportVideoEngine::sizeDiffers(const MTData& packet) const
{
    // Delta frames of a stream that gives its size after the header carry none of their own.
    if (packet.header.format == 0 && !packet.header.hasPictureSize())
        return false;
    int width = 0;
    int height = 0;
    packetSize(packet, width, height);
    return width != m_frameWidth || height != m_frameHeight;
}

// A packet whose header says so carries its own width and height; for the others the header's
// format is a resolution code to be looked up.
void ExportVideoEngine::packetSize(const MTData& packet, int& width, int& height)
{
    if (packet.header.hasPictureSize()) {
        width = packet.width;
        height = packet.height;
    } else {
        resolutionCodeToSize(packet.header.format, width, height);
    }
}

// Counts from the whole second of the range start: with a start at 100 s, a packet at 102 s 40 ms
// is at 2040. A gap packet, whose time is 0, comes out far below zero and so never passes an end
// offset.
std::int64_t ExportVideoEngine::offsetOf(const MTData& packet) const
{
    return (packet.header.time - m_rangeStart) * 1000 + packet.header.milliseconds;
}

// On success the socket stays open at the first packet and the caller closes it; every failure
// closes it here. Only a reply that serves nothing sets m_oldestFileDeleted, so a failed
// connection can be told from it.
bool ExportVideoEngine::requestRange(MTSocket& socket)
{
    const MTServerEndpoint server = currentServerEndpoint();
    if (!socket.connect(server.host, server.port)) {
        socket.close();
        return false;
    }
    // The header takes only the low byte of the channel; the body below carries it whole.
    const MTCommandHeader header = MTCommandHeader::make(REQ_PLAYBACK_STREAM, server.sessionIndex, m_clip->channel & 0xFF, 0);
    MTPlaybackRequest body;
    body.start = m_rangeStart;
    body.end = m_rangeEnd.load();
    body.channel = m_clip->channel;
    body.exportStream = 1;
    // Only tracking can start within a second, so the other modes ask from the full second.
    body.hasMilliseconds = m_mode == Tracking ? 1 : 0;
    body.milliseconds = m_mode == Tracking ? m_rangeStartMs : 0;
    body.wantBlock = 1;
    if (!socket.sendBuffer(&header, sizeof header) || !socket.sendBuffer(&body, sizeof body)) {
        socket.close();
        return false;
    }
    // The whole block has to be taken off the socket though only its first four bytes are used;
    // otherwise the next recvData() would begin in the middle of it.
    std::uint8_t reply[kPlaybackBlockBytes] = {};
    if (!socket.receiveBuffer(reply, sizeof reply)) {
        socket.close();
        return false;
    }
    std::int32_t served = 0;
    std::memcpy(&served, reply, sizeof served);
    if (served == 0) {
        m_oldestFileDeleted = true;
        CFLog::instance().writeFileOnly(kLogExport, std::wstring(L"Oldest File Deleted"));
        socket.close();
        return false;
    }
    return true;
}

void ExportVideoEngine::releaseDecoder()
{
    // The decoder came from the pool and has to go back there. Without one this does nothing, so a
    // new probe and a failed job can both call it.
    if (m_decoder)
        CVideoDecoderPool::instance().release(std::move(m_decoder));
}

// Reads the range through a connection of its own and closes it, so a job has to request the range
// again for its packets. It succeeds only when the first key frame led to a decoder.
bool ExportVideoEngine::probeStream()
{
    MTSocket socket;
    if (!requestRange(socket))
        return false;
    m_audioEnabled = false;
    m_audioCodec = 0;
    m_audioFormat = 0;
    m_videoCodec = 0;
    m_firstKeyFrame.clear();
    m_sourceFrameRate = 25;
    // The rate is also kept as a pair, frames over milliseconds, so that 12.5 fps survives as 25
    // over 2000. These 25 fps stay when nothing usable is measured.
    m_rateFrames = 25;
    m_rateMilliseconds = 1000;
    m_reorderDepth = 0;
    releaseDecoder();
    bool audioSeen = false;
    int keyFrames = 0;
    std::int64_t firstVideoMs = -1;
    // The rate: the frames from the first key frame up to a later one, over their time apart
    // (two groups when the range has them: 12.5 fps alternates groups of 13 and 12 frames).
    // Packet times in decoding order say nothing of it once a stream has B-frames.
    // A gap ends the measure: frames on both sides of it are no frames of one second.
    int videoPackets = 0;
    int groupFrames = 0;
    std::int64_t groupMs = 0;
    std::int64_t latestVideoMs = -1;
    bool measuring = true;
    const std::int64_t rangeEnd = m_rangeEnd.load();
    while (socket.recvData(m_packet)) {
        const MTDataHeader& h = m_packet.header;
        // A gap: the recording goes on after it.
        if (h.time == 0) {
            // A gap before the first key frame does no harm, as counting has not begun.
            measuring = measuring && keyFrames == 0;
            continue;
        }
        // Only when a key frame was already found: if the first one lies at or after the range's
        // end, it is still used.
        if (h.frameType == MTDataHeader::kKeyFrame && h.time >= rangeEnd && keyFrames > 0)
            break;
        if (h.isVideo() && measuring && (keyFrames > 0 || h.frameType == MTDataHeader::kKeyFrame)) {
            const std::int64_t ms = h.time * 1000 + h.milliseconds;
            // A server that marks no gap: two seconds without a picture are one.
            if (latestVideoMs >= 0 && ms - latestVideoMs > kLongestFrameGapMs)
                measuring = false;
        }
        // Asked again because the gap check above may just have ended the measure, and this frame
        // must then not be counted.
        if (h.isVideo() && measuring && (keyFrames > 0 || h.frameType == MTDataHeader::kKeyFrame)) {
            const std::int64_t ms = h.time * 1000 + h.milliseconds;
            if (h.frameType == MTDataHeader::kKeyFrame && keyFrames > 0 && ms > firstVideoMs) {
                // Taken before this key frame is counted, since it belongs to the next group. At
                // 80 ms a frame, groups of 13 and 12 put key frames at 0, 1040 and 2000 ms; the
                // third one sets 25 frames over 2000 ms.
                groupFrames = videoPackets;
                groupMs = ms - firstVideoMs;
            }
            // With B-frames a packet can be older than the one before it, so the latest time is
            // kept rather than the last.
            latestVideoMs = std::max(latestVideoMs, ms);
            ++videoPackets;
        }
        if (h.frameType == MTDataHeader::kAudio && !audioSeen) {
            audioSeen = true;
            m_audioCodec = h.codec;
            m_audioFormat = h.format;
            int rate = 0;
            int channels = 0;
            audioFormatCodeToRate(h.format, rate, channels);
            const int codecId = AudioDecoder::codecIdForCode(h.codec);
            // An unknown codec or format leaves the audio disabled, though its codes are still
            // recorded. Only the first audio packet is looked at.
            if (codecId != 0 && rate > 0 && channels > 0 && m_audioDecoder.open(codecId, channels, rate)) {
                m_audioDecoder.decode(m_packet.data(), m_packet.length());
                m_audioEnabled = true;
            }
        } else if (h.frameType == MTDataHeader::kKeyFrame) {
            if (keyFrames == 0) {
                m_videoCodec = h.codec;
                packetSize(m_packet, m_frameWidth, m_frameHeight);
                firstVideoMs = h.time * 1000 + h.milliseconds;
                // Copied, because the next recvData() reuses the packet.
                m_firstKeyFrame.assign(m_packet.data(), m_packet.data() + m_packet.length());
                const int codecId = videoCodecCodeToAVCodecId(h.codec);
                if (codecId != 0 && m_frameWidth > 0 && m_frameHeight > 0) {
                    m_decoder = CVideoDecoderPool::instance().acquire(codecId, m_frameWidth, m_frameHeight, 0);
                    if (m_decoder) {
                        m_decoder->setOutputSize(0, 0);
                        // Decoded for the stream's parameters only: a copy never converts a
                        // picture, and an export converts from its first frame on.
                        if (h.codec < 253)
                            m_decoder->decode(m_packet.data(), m_packet.length(), false);
                        // The stream's parameter sets tell how many frames arrive before their turn.
                        if (const AVCodecContext* context = m_decoder->codecContext())
                            m_reorderDepth = context->has_b_frames;
                    }
                }
                const bool thermal = h.codec == kThermalSmall || h.codec == kThermalLarge;
                bool shaped = false;
                {
                    // The canvas may be drawing these shapes. They are laid out for the full
                    // picture at scale 1, and only a shape whose geometry really changes is marked
                    // stale.
                    platform::ScopedLock guard(*m_clip->shapesLock);
                    shaped = !m_clip->shapes.empty();
                    for (const auto& shape : m_clip->shapes)
                        if (shape->canvas() != ShapeCanvas { 0, 0, m_frameWidth, m_frameHeight, 1.0f }) {
                            shape->setCanvasGeometry(0, 0, m_frameWidth, m_frameHeight, 1.0f);
                            shape->markStale();
                        }
                }
                // Dropped first so that no encoder of an earlier job stays. A new one is made only
                // when the pictures have to change: shapes to draw in, or thermal data.
                m_encoder.reset();
                if (m_decoder && (shaped || thermal)) {
                    m_encoder = std::make_unique<CVideoEncoder>();
                    if (thermal) {
                        m_encoder->presetIndex = CVideoEncoder::kDefaultPreset;
                        m_frameWidth = h.codec == kThermalLarge ? 160 : 80;
                        m_frameHeight = h.codec == kThermalLarge ? 120 : 60;
                        // With the increment below this makes 2, so a thermal stream is left at
                        // its second key frame instead of its third.
                        keyFrames = 1;
                    } else {
                        m_encoder->presetIndex = m_presetIndex;
                    }
                }
            }
            ++keyFrames;
        }
        // Three key frames enclose two whole groups, enough for the rate.
        if (keyFrames > 2)
            break;
    }
    socket.close();
    if (groupFrames == 0 && videoPackets > 1 && latestVideoMs > firstVideoMs) {
        // No second key frame in the range: the frames seen after the first.
        groupFrames = videoPackets - 1;
        groupMs = latestVideoMs - firstVideoMs;
    }
    // Accepts at most 120 fps. 25 frames within 100 ms would be 250 fps: 25000 exceeds 12000, and
    // the default rate stays.
    if (groupFrames > 0 && groupMs > 0 && std::int64_t(groupFrames) * 1000 <= groupMs * 120) {
        m_rateFrames = groupFrames;
        m_rateMilliseconds = int(std::min<std::int64_t>(groupMs, 1 << 30));
        // The whole number is rounded, so 12.5 fps becomes 13 here while the pair above stays
        // exact.
        m_sourceFrameRate = std::clamp(int(std::lround(groupFrames * 1000.0 / double(groupMs))), 1, 120);
    }
    // Also reached when a key frame came but its codec or size was unknown or the pool gave no
    // decoder. It sets the same flag as a refused range.
    if (!m_decoder) {
        m_oldestFileDeleted = true;
        CFLog::instance().writeFileOnly(kLogExport, std::wstring(L"Video Export Failed : No Video Frame found"));
        return false;
    }
    return true;
}

// Writes to the part path and renames at the end, so the target name appears only once the writing
// is over. Each packet is stored as its header, its picture size where it has one, and its data.
bool ExportVideoEngine::runRawCopy()
{
    const std::string path = wideToUtf8(m_targetPath);
    const std::string part = wideToUtf8(CMediaFileWriter::partPath(m_targetPath));
    std::FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) {
        showMessageBox(std::wstring(L"File open error"));
        return false;
    }
    // A copy does not measure its progress and shows 100 from the start.
    m_progress = 100;
    MTSocket socket;
    bool ok = requestRange(socket);
    bool written = true;
    while (ok && m_running.load()) {
        if (!socket.recvData(m_packet))
            break;
        // A packet exactly at the end offset is still copied.
        if (offsetOf(m_packet) > m_endOffsetMs)
            break;
        std::uint8_t header[MTDataHeader::kBytes];
        m_packet.header.toBytes(header);
        written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
        if (written && m_packet.header.hasPictureSize()) {
            // Low byte first: a width of 640 is written as 128, 2.
            const std::uint8_t size[4] = { std::uint8_t(m_packet.width & 0xFF), std::uint8_t(m_packet.width >> 8),
                std::uint8_t(m_packet.height & 0xFF), std::uint8_t(m_packet.height >> 8) };
            written = std::fwrite(size, 1, sizeof size, file) == sizeof size;
        }
        // A packet without data is stored as its header alone.
        const std::size_t length = std::size_t(m_packet.length());
        if (written && length > 0)
            written = std::fwrite(m_packet.data(), 1, length, file) == length;
        if (!written)
            break;
    }
    socket.close();
    // fclose() stands first so that the file is closed even after a failed write. Buffered data
    // may reach the disk only now, so its result counts as well.
    written = std::fclose(file) == 0 && written;
    std::error_code ec;
    if (!written) {
        // A full disk: nothing is left under either name.
        std::filesystem::remove(part, ec);
        showMessageBox(std::wstring(L"File open error"));
        return false;
    }
    // A refused range still leaves its (empty) file, as a finished copy does.
    std::filesystem::rename(part, path, ec);
    // False after a refused range or a failed rename.
    return ok && !ec;
}
