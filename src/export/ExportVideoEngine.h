#pragma once
// The process-wide video export engine: one worker thread ("VideoExport") running one job at a
// time: a transcoding export into AVI, MP4 or MKV, a raw copy of the stream into a ".v" dump, or
// an object tracking run for the shape editor. The UI thread starts a job only while the engine
// is idle and reads the results once it is idle again; the flags they share are atomics.
#include "export/CMediaFileWriter.h"
#include "export/CVideoEncoder.h"
#include "export/ExportVideoClip.h"
#include "core/CFThread.h"
#include "platform/WindowMessages.h"
#include "server/MTData.h"
#include "video/audio/AudioDecoder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CVideoDecoder;
class MTSocket;
class UIShapeDrawer;

// How a tracking run ended: to its end (or where the tracker lost the shape), by a cancel, or
// failed (no server, no tracker, or a tracker that refused the box).
enum class ExportTrackingEnd { Finished, Cancelled, Failed };

// Called on the engine's thread: each tracked frame (the picture with the box drawn in, valid
// only during the call) and once at the end of a tracking run, never after the delegate was
// detached.
class ExportVideoEngineAnalyzeDelegate
{
public:
    virtual ~ExportVideoEngineAnalyzeDelegate() = default;
    virtual void onAnalyzeFrame(std::uint8_t* pixels, int width, int height, std::int64_t time, std::uint16_t millisecond) = 0;
    virtual void onAnalyzeFinished(ExportTrackingEnd end) = 0;
};

// The stamps of written video packets, in 1/10000 s from the first one: each packet's own
// elapsed time (the writer keeps them strictly rising in the container's units).
class ExportStampClock
{
public:
    void reset() { *this = ExportStampClock(); }
    std::uint64_t stamp(std::int64_t seconds, std::uint16_t milliseconds);
    std::int64_t firstTime() const { return m_firstTime; }
    std::uint16_t firstMilliseconds() const { return m_firstMs; }
    bool started() const { return !m_first; }

private:
    bool m_first = true;
    std::int64_t m_firstTime = 0;
    std::uint16_t m_firstMs = 0;
};

class ExportVideoEngine
{
public:
    enum Mode { Transcode = 0, RawCopy = 1, Tracking = 2 };
    static constexpr int kStartFreeMegabytes = 500;
    static constexpr int kRunningFreeMegabytes = 100;
    static constexpr int kDefaultTracker = 2;

    static ExportVideoEngine& instance();
    // The engine when instance() has made it, else null (the exit step makes none).
    static ExportVideoEngine* existing();
    ExportVideoEngine();
    ~ExportVideoEngine();
    ExportVideoEngine(const ExportVideoEngine&) = delete;
    ExportVideoEngine& operator=(const ExportVideoEngine&) = delete;

    // A target ending in ".v" is a raw copy, any other a transcoding export. Busy on return.
    // When the job has ended (idle again), `onEnd` is posted to the window's UI-thread queue.
    void startExport(std::shared_ptr<ExportVideoClip> clip, const std::wstring& targetPath, bool includeSubtitle,
        int presetIndex, platform::WindowHandle endWindow = 0, std::function<void()> onEnd = {});
    void startTracking(std::shared_ptr<ExportVideoClip> clip, std::shared_ptr<UIShapeDrawer> shape,
        std::int64_t startTime, std::uint16_t startMillisecond, int trackerType, float shrinkFactor, int failThreshold,
        ExportVideoEngineAnalyzeDelegate* delegate);

    bool isBusy() const { return m_busy.load(); }
    void cancel() { m_running.store(false); }
    // The run calls the delegate no more once this returns (a caller that stops waiting for a
    // run that does not end detaches before it goes).
    void detachAnalyzeDelegate(ExportVideoEngineAnalyzeDelegate* delegate);
    // Cancels a running job and waits for the engine to be idle; false when it was not within
    // timeoutMs (the exit step then goes on without it).
    bool cancelAndWait(int timeoutMs);
    int progress() const { return m_progress.load(); }
    bool oldestFileDeleted() const { return m_oldestFileDeleted.load(); }
    bool formatChanged() const { return m_formatChanged.load(); }
    bool diskFull() const { return m_diskFull.load(); }
    // The last job wrote its file completely (the dialogs report completion only then).
    bool succeeded() const { return m_succeeded.load(); }
    // The last export's stream broke off short of its range: the file holds what came, from
    // writtenFrom to writtenTo (ms since 1970; both the range's start when nothing came).
    bool incomplete() const { return m_incomplete.load(); }
    std::int64_t writtenFrom() const { return m_writtenFrom.load(); }
    std::int64_t writtenTo() const { return m_writtenTo.load(); }
    std::int64_t rangeStart() const { return m_rangeStart; }
    std::int64_t rangeEnd() const { return m_rangeEnd.load(); }
    int mode() const { return m_mode; }
    const std::wstring& targetPath() const { return m_targetPath; }
    const std::wstring& subtitlePath() const { return m_subtitlePath; }

    // Free megabytes of the file system holding the path's folder; 0 when unknown.
    static std::int64_t freeDiskMegabytes(const std::wstring& path);
    // Tests give the free space of their choosing.
    using FreeSpaceProbe = std::function<std::int64_t(const std::wstring& path)>;
    void setFreeSpaceProbe(FreeSpaceProbe probe) { m_freeSpace = std::move(probe); }

    // "#", "!" and "$" removed from the file name (folders keep them).
    static std::wstring cleanTargetPath(const std::wstring& path);
    // The path followed by ".srt": the captions follow their video's name, extension and all.
    static std::wstring subtitlePathFor(const std::wstring& targetPath);
    // Percentage of the range a packet stands at, 0..100; 100 for a range of no duration.
    static int progressAt(std::int64_t seconds, std::uint16_t milliseconds, std::int64_t rangeStart, std::int64_t rangeEnd);

private:
    friend class ExportTranscodeJob;
    friend class ExportTrackingJob;

    void dispatch();
    bool runTranscode();
    bool runRawCopy();
    bool runTracking();
    bool requestRange(MTSocket& socket);
    bool probeStream();
    void releaseDecoder();
    void setProgress(std::int64_t seconds, std::uint16_t milliseconds);
    std::int64_t freeMegabytes() const;
    void showNotEnoughDiskSpace() const;
    // The packet's picture size: from its resolution code, or the size after the header.
    static void packetSize(const MTData& packet, int& width, int& height);
    // The video packet's picture size is not the one probed.
    bool sizeDiffers(const MTData& packet) const;
    std::int64_t offsetOf(const MTData& packet) const;

    CFThread m_worker;
    FreeSpaceProbe m_freeSpace;

    // Job record: written while idle, read by the worker.
    int m_mode = Transcode;
    std::shared_ptr<ExportVideoClip> m_clip;
    std::wstring m_targetPath;
    std::wstring m_subtitlePath;
    int m_presetIndex = CVideoEncoder::kDefaultPreset;
    std::int64_t m_rangeStart = 0;
    std::atomic<std::int64_t> m_rangeEnd { 0 };
    std::uint16_t m_rangeStartMs = 0;
    std::int64_t m_endOffsetMs = 0;
    std::shared_ptr<UIShapeDrawer> m_trackedShape;
    int m_trackerType = kDefaultTracker;
    float m_shrinkFactor = 1.0f;
    int m_failThreshold = 10;
    std::mutex m_delegateLock; // m_analyzeDelegate and the calls into it
    ExportVideoEngineAnalyzeDelegate* m_analyzeDelegate = nullptr;
    platform::WindowHandle m_endWindow = 0;
    std::function<void()> m_onEnd;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_busy { false };

    // Stream state.
    std::uint8_t m_videoCodec = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::uint8_t m_audioCodec = 0;
    std::uint8_t m_audioFormat = 0;
    bool m_audioEnabled = false;
    int m_sourceFrameRate = 25;
    // The rate as frames in milliseconds, measured over whole groups of pictures.
    int m_rateFrames = 25;
    int m_rateMilliseconds = 1000;
    int m_reorderDepth = 0;
    std::vector<std::uint8_t> m_firstKeyFrame;
    std::unique_ptr<CVideoDecoder> m_decoder;
    std::unique_ptr<CVideoEncoder> m_encoder;
    AudioDecoder m_audioDecoder;
    CMediaFileWriter m_writer;
    MTData& m_packet;
    int m_lastProgress = -1;

    // Results.
    std::atomic<int> m_progress { 0 };
    std::atomic<bool> m_oldestFileDeleted { false };
    std::atomic<bool> m_formatChanged { false };
    std::atomic<bool> m_diskFull { false };
    std::atomic<bool> m_succeeded { false };
    std::atomic<bool> m_incomplete { false };
    std::atomic<std::int64_t> m_writtenFrom { 0 };
    std::atomic<std::int64_t> m_writtenTo { 0 };
};
