// The tracking run: a shape follows the picture region under it from the editor's frame on and
// gets a keyframe per tracked frame.
#include "export/ExportObjectTracker.h"
#include "export/ExportVideoEngine.h"

#include "core/CFEncoding.h"
#include "core/CFLog.h"
#include "platform/KnownFolders.h"
#include "server/MTSocket.h"
#include "shapes/UIShapeDrawer.h"
#include "video/CVideoDecoder.h"

#include <opencv2/imgproc.hpp>

#include <mutex>

namespace
{
constexpr int kLogExport = 4;
}

// State of one tracking run. run() wraps track(), which prepares the shape and tracker;
// streamLoop() then feeds each decoded picture to handleFrame().
class ExportTrackingJob
{
public:
    explicit ExportTrackingJob(ExportVideoEngine& engine)
        : e(engine)
    {
    }
    // Tells the delegate how the run ended, once.
    ExportTrackingEnd run();

private:
    ExportTrackingEnd track();
    ExportTrackingEnd streamLoop();
    // Returns false when the run should end because the tracker has lost its target.
    bool handleFrame(std::uint8_t* picture);
    void notifyFrame(std::uint8_t* picture, std::int64_t seconds, std::uint16_t milliseconds);

    ExportVideoEngine& e;
    std::unique_ptr<ExportObjectTracker> tracker;
    bool firstFrame = true;
    float scale = 1.0f;
    cv::Size trackSize;
    // In pixels of the shrunken picture, not of the full frame.
    cv::Rect2d box;
    int failCount = 0;
    // Whole seconds of the last successful update; becomes the engine's range end when the run is
    // over.
    std::int64_t lastGoodTime = 0;
    std::int64_t startSecond = 0;
    // Milliseconds of the last two pictures, counted from startSecond.
    std::int32_t currentOffset = 0;
    std::int32_t previousOffset = -1;
};

bool ExportVideoEngine::runTracking()
{
    ExportTrackingJob job(*this);
    // A cancelled run counts as a success here; only Failed gives false.
    return job.run() != ExportTrackingEnd::Failed;
}

void ExportTrackingJob::notifyFrame(std::uint8_t* picture, std::int64_t seconds, std::uint16_t milliseconds)
{
    // Held through the whole callback, so code that swaps the delegate under this lock waits for
    // it to return.
    std::lock_guard<std::mutex> guard(e.m_delegateLock);
    if (e.m_analyzeDelegate)
        e.m_analyzeDelegate->onAnalyzeFrame(picture, e.m_frameWidth, e.m_frameHeight, seconds, milliseconds);
}

ExportTrackingEnd ExportTrackingJob::run()
{
    // Stays Failed if track() throws, so the delegate still hears of an end.
    ExportTrackingEnd end = ExportTrackingEnd::Failed;
    try {
        end = track();
    } catch (const std::exception& error) {
        CFLog::instance().writeFileOnly(kLogExport, L"Tracking failed: " + utf8ToWide(error.what()));
    }
    {
        // By now track() has unwound, so the delegate finds the shape visible again and the range
        // end updated.
        std::lock_guard<std::mutex> guard(e.m_delegateLock);
        if (e.m_analyzeDelegate)
            e.m_analyzeDelegate->onAnalyzeFinished(end);
    }
    return end;
}

ExportTrackingEnd ExportTrackingJob::track()
{
    UIShapeDrawer& shape = *e.m_trackedShape;
    tracker = ExportObjectTracker::create(e.m_trackerType, platform::joinPath(platform::dataFolder(), L"goturn"));
    if (!tracker) {
        // Static, so the message is logged once per process, however many runs fail this way.
        static bool logged = false;
        if (!logged)
            CFLog::instance().writeFileOnly(kLogExport, std::wstring(L"Tracker could not be created"));
        logged = true;
        return ExportTrackingEnd::Failed;
    }
    {
        platform::ScopedLock guard(*e.m_clip->shapesLock);
        shape.hidden = true;
    }
    // Every end, a throw included (OpenCV refuses a flat box or one outside the picture), shows
    // the shape again and gives the decoder back.
    struct Restore {
        ExportTrackingJob& job;
        ~Restore()
        {
            job.e.releaseDecoder();
            job.e.m_rangeEnd = job.lastGoodTime;
            platform::ScopedLock guard(*job.e.m_clip->shapesLock);
            job.e.m_trackedShape->hidden = false;
        }
    } restore { *this };
    // Leads from tracker pixels back to full-frame pixels: a shrink factor of 0.5 gives 2.
    scale = 1.0f / e.m_shrinkFactor;
    failCount = 0;
    // Starts at the current range end, so a run without one successful update leaves that end
    // unchanged.
    lastGoodTime = e.m_rangeEnd.load();
    firstFrame = true;
    return streamLoop();
}

ExportTrackingEnd ExportTrackingJob::streamLoop()
{
    MTSocket socket;
    if (!e.probeStream() || !e.requestRange(socket)) {
        e.m_encoder.reset();
        return ExportTrackingEnd::Failed;
    }
    // Tracking draws nothing into a file.
    e.m_encoder.reset();
    // Fractions are cut off: 1366x768 at 0.25 becomes 341x192.
    trackSize = cv::Size(int(float(e.m_frameWidth) * e.m_shrinkFactor), int(float(e.m_frameHeight) * e.m_shrinkFactor));
    const std::int64_t rangeEnd = e.m_rangeEnd.load();
    while (e.m_running.load()) {
        if (!socket.recvData(e.m_packet))
            break;
        const MTDataHeader& h = e.m_packet.header;
        // A gap: the clip goes on after it.
        if (h.time == 0)
            continue;
        // Only a key frame ends the run by this test; other frames past the range end go on until
        // the offset limit below.
        if (h.frameType == MTDataHeader::kKeyFrame && h.time >= rangeEnd)
            break;
        if (!h.isVideo())
            continue;
        // The decoder and trackSize were set up for one codec and one picture size, so a change of
        // either ends the run.
        if (h.codec != e.m_videoCodec || e.sizeDiffers(e.m_packet))
            break;
        const std::int64_t offset = e.offsetOf(e.m_packet);
        if (offset < e.m_rangeStartMs)
            continue;
        if (offset > e.m_endOffsetMs)
            break;
        std::uint8_t* picture = e.m_decoder->decodeFrame(e.m_packet, true);
        // No picture for this packet; progress still moves on by the packet's time.
        if (!picture) {
            e.setProgress(h.time, h.milliseconds);
            continue;
        }
        if (!handleFrame(picture))
            break;
        e.setProgress(h.time, h.milliseconds);
    }
    // Leaving the loop by any break counts as Finished, a failed receive included; Cancelled needs
    // m_running cleared.
    return e.m_running.load() ? ExportTrackingEnd::Finished : ExportTrackingEnd::Cancelled;
}

bool ExportTrackingJob::handleFrame(std::uint8_t* picture)
{
    UIShapeDrawer& shape = *e.m_trackedShape;
    // The picture's own time: with B-frames it may belong to an earlier packet.
    const std::int64_t seconds = e.m_decoder->frameTime();
    const std::uint16_t milliseconds = e.m_decoder->frameMilliseconds();
    // Wraps the decoder's buffer without copying, so the rectangle drawn into bgrx below shows in
    // the picture the delegate gets.
    cv::Mat bgrx(e.m_frameHeight, e.m_frameWidth, CV_8UC4, picture);
    cv::Mat bgr;
    cv::Mat image;
    // A separate copy, which keeps that rectangle out of the tracker's input.
    cv::cvtColor(bgrx, bgr, cv::COLOR_BGRA2BGR);
    cv::resize(bgr, image, trackSize, 0, 0, cv::INTER_LINEAR);
    // The editor's canvas and belt draw the shape under this lock while the run adds keyframes.
    std::unique_lock<platform::CriticalSection> shapeGuard(*e.m_clip->shapesLock, std::defer_lock);
    if (firstFrame) {
        shapeGuard.lock();
        box = initialTrackBox(e.m_frameWidth, e.m_frameHeight, e.m_shrinkFactor, shape.x, shape.y, shape.w, shape.h);
        shapeGuard.unlock();
        // Before the shape changes: a box the tracker refuses leaves the shape as it was.
        tracker->init(image, box);
        shapeGuard.lock();
        shape.makeMovable(std::uint64_t(seconds));
        shape.addKeyframe(seconds, milliseconds);
        shapeGuard.unlock();
        startSecond = seconds;
        currentOffset = milliseconds;
        previousOffset = -1;
        firstFrame = false;
        return true;
    }
    const bool ok = tracker->update(image, box);
    // With a first picture at 12.400 s, startSecond is 12 and currentOffset 400; one at 13.100 s
    // gives 1100.
    const std::int32_t d = std::int32_t((seconds - startSecond) * 1000 + milliseconds);
    if (ok) {
        shapeGuard.lock();
        // Stored as fractions of the picture, so the shrink factor drops out: x = 160 in a width
        // of 640 is 0.25.
        shape.insertKeyframe(seconds, milliseconds, float(box.x / trackSize.width), float(box.y / trackSize.height),
            float(box.width / trackSize.width), float(box.height / trackSize.height));
        if (e.m_running.load())
            cv::rectangle(bgrx, drawnTrackBox(box, scale), cv::Scalar(255, 0, 0, 0), 3, 1, 0);
        lastGoodTime = seconds;
        // A success clears the count, so earlier misses no longer weigh against the threshold.
        failCount = 0;
        // Two pictures in a row share one time. The earlier keyframe moves halfway back to the
        // picture before it: with offsets 1000, 1040 and 1040 it goes to 1020, so the keyframes
        // keep distinct times.
        if (d == currentOffset) {
            const std::int64_t n = shape.keyframeCount();
            if (n >= 2 && shape.keyframeTime(n - 2) == currentOffset)
                shape.setKeyframeTime(n - 2, (previousOffset + currentOffset) / 2);
        }
    } else if (trackingFailureEnds(failCount, e.m_failThreshold)) {
        return false;
    }
    // Released first: the canvas takes its drawing lock before this one.
    if (shapeGuard.owns_lock())
        shapeGuard.unlock();
    notifyFrame(picture, seconds, milliseconds);
    // Shifted after misses too: these follow the pictures, not the keyframes.
    previousOffset = currentOffset;
    currentOffset = d;
    return true;
}
