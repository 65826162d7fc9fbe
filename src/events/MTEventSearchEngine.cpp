/*
 * Streams recorded video from the server and feeds it picture by picture to the motion search, the
 * display or both. The receive worker pulls packets into a bounded queue, and the decode worker
 * pops and decodes them. Each picture then goes through a one-place slot to the search worker and,
 * when there is a target, through another to the display worker. A slot's full flag decides who
 * owns its buffers: the decode worker fills them while it is clear, the consumer clears it when
 * done. A run lives from start() until m_runJobs is back at zero, and clearing m_running ends it
 * early. The offline calls analyse a picture on the caller's thread and share the frame fields
 * with a run, so they need an idle engine.
 */
#include "events/MTEventSearchEngine.h"

#include "core/CFLog.h"
#include "core/CFStdioFile.h"
#include "core/CFStopwatch.h"
#include "core/CFStringUtil.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTCommandHeader.h"
#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTOneShotRequests.h"
#include "server/MTSocket.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "video/CVideoDecoder.h"
#include "video/CVideoDecoderPool.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <thread>

namespace
{

constexpr int kQueueCapacity = 16;
// The receiver waits while more than this many packets are queued, so a push leaves at most six of
// the sixteen places taken.
constexpr int kQueueThreshold = 5;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Writes the lowest byte first whatever the host's order: 0x0102 becomes 02 01 followed by six
// zeros. The shift is done on the unsigned value, so the sign bit is not smeared.
void putLe64(std::uint8_t* out, std::int64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
}

} // namespace

MTEventSearchEngine::MTEventSearchEngine()
    : m_queue(L"SearchEngine", kQueueCapacity)
{
    // The receive and decode jobs last a whole run for one wake, while the display and search jobs
    // handle a single picture per wake.
    m_receiveWorker.setJob([this](CFThread::StopFlag*) { receiveStream(); });
    m_decodeWorker.setJob([this](CFThread::StopFlag*) { decodeStream(); });
    m_displayWorker.setJob([this](CFThread::StopFlag*) { displayFrame(); });
    m_searchWorker.setJob([this](CFThread::StopFlag*) { searchWake(); });
    m_receiveWorker.start(L"SearchEngine:Receive");
    m_decodeWorker.start(L"SearchEngine:Decode");
    m_displayWorker.start(L"SearchEngine:Display");
    m_searchWorker.start(L"SearchEngine:Search");
}

MTEventSearchEngine::~MTEventSearchEngine()
{
    stopWorkers();
    // Freed only after the workers have stopped, because the search worker reads and unreferences
    // this frame.
    av_frame_free(&m_lumaFrame);
}

void MTEventSearchEngine::stopWorkers()
{
    // The exchange lets the teardown run once, though both shutdown() and the destructor ask for
    // it. From here on start() refuses new runs too.
    if (m_stopping.exchange(true))
        return;
    stopSearch();
    m_searchWorker.stop();
    m_displayWorker.stop();
    m_decodeWorker.stop();
    m_receiveWorker.stop();
    // The decode worker normally owns the decoder, so it is released here only once that worker
    // has stopped.
    releaseDecoder();
}

void MTEventSearchEngine::shutdown()
{
    stopWorkers();
}

bool MTEventSearchEngine::isBusy() const
{
    // m_runJobs is raised before the workers are woken, so the engine counts as busy as soon as
    // start() returns. The workers' own states cover a picture still being searched or displayed
    // after that.
    return m_runJobs.load() > 0 || m_receiveWorker.isBusy() || m_decodeWorker.isBusy()
        || m_displayWorker.isBusy() || m_searchWorker.isBusy();
}

float MTEventSearchEngine::progress() const
{
    std::lock_guard lock(m_progressLock);
    return m_progress;
}

int MTEventSearchEngine::progressPercent() const
{
    return static_cast<int>(progress() + 0.5f);
}

std::shared_ptr<MTEventSearchSession> MTEventSearchEngine::session() const
{
    std::lock_guard lock(m_sessionLock);
    return m_runSession;
}

// Starts a run and returns false, changing nothing, if the engine is stopping, busy or given no
// session. A previewStart of 0 means a search over the session's whole range; any other value is
// the time a preview begins at.
bool MTEventSearchEngine::start(std::shared_ptr<MTEventSearchSession> session, std::int64_t previewStart)
{
    if (m_stopping || !session || isBusy())
        return false;
    {
        std::lock_guard lock(m_sessionLock);
        m_runSession = std::move(session);
    }
    m_startTime = previewStart;
    m_mode = previewStart != 0 ? kModePreview : kModeSearch;
    {
        std::lock_guard lock(m_progressLock);
        m_progress = 0.0f;
    }
    m_lastRunFailed = false;
    m_lastRunEnd = kRunEndNone;
    m_frameWidth = m_frameHeight = 0;
    m_running = true;
    m_receiving = true;
    // One count each for the receive and decode jobs, which both take theirs off on every way out
    // of a run. This and the flags above must be set before the wakes, since both jobs read them
    // first.
    m_runJobs = 2;
    // A stop sets this event repeatedly and may leave it set, which would give the new run a
    // needless first pass.
    m_engineEvent.reset();
    m_receiveWorker.wake();
    m_decodeWorker.wake();
    return true;
}

// Publishes the receiver's socket so that stopSearch() can interrupt a blocked read. stopSearch()
// clears m_running before it takes this lock, so either it finds the socket or this call returns
// false.
bool MTEventSearchEngine::exposeSocket(MTSocket* socket)
{
    std::lock_guard lock(m_socketLock);
    m_socket = socket;
    // A stop before this found no socket to wake: it is seen here instead.
    return m_running;
}

// Ends a run and waits until every worker is idle. It must not be called from the progress
// callback: that runs inside the receive job, whose count would then never drop.
void MTEventSearchEngine::stopSearch()
{
    // The signals are repeated every 10 ms because one round can miss: the socket may not be
    // published yet, or the decoder may just have reset the event.
    while (isBusy()) {
        m_running = false;
        {
            // A worker blocked in a read returns at once.
            std::lock_guard lock(m_socketLock);
            if (m_socket)
                m_socket->shutdown();
        }
        m_engineEvent.set();
        sleepMs(10);
    }
    m_queue.clear();
}

// The display worker holds the same lock while it draws, so once this returns the previous target
// is no longer in use and may be destroyed.
void MTEventSearchEngine::setDisplayTarget(UIWidgetImage* target)
{
    std::lock_guard lock(m_displayLock);
    m_displayTarget = target;
    m_hasDisplayTarget = target != nullptr;
}

// The callback runs on the receive thread under this lock, so replacing it from another thread
// waits for a call in progress to finish.
void MTEventSearchEngine::setProgressCallback(std::function<void(std::uint64_t)> callback)
{
    std::lock_guard lock(m_callbackLock);
    m_progressCallback = std::move(callback);
}

void MTEventSearchEngine::loadResults(const MTEventSearchSession& session)
{
    m_results.load(session.resultFilePath());
}

// Sets the percentage and reports the time to the callback. With start 1000 and span 200, time
// 1050 gives 25%; an empty span counts as 100% and avoids a division by zero.
void MTEventSearchEngine::setProgress(std::int64_t time, std::int64_t start, std::int64_t span)
{
    float percent = 100.0f;
    if (span > 0)
        percent = static_cast<float>(static_cast<double>(time - start) * 100.0 / static_cast<double>(span));
    {
        std::lock_guard lock(m_progressLock);
        m_progress = std::clamp(percent, 0.0f, 100.0f);
    }
    std::lock_guard lock(m_callbackLock);
    if (m_progressCallback)
        m_progressCallback(static_cast<std::uint64_t>(time));
}

void MTEventSearchEngine::receiveStream()
{
    if (!m_running) {
        // Stopped before it began: the list still learns that the run is over.
        m_receiving = false;
        if (m_mode == kModeSearch)
            m_resultState = kResultsWritten;
        m_lastRunEnd = kRunEndStopped;
        --m_runJobs;
        return;
    }
    const auto session = this->session();
    const bool search = m_mode == kModeSearch;
    const std::int64_t start = search ? session->time0 : m_startTime;
    const std::int64_t end = session->time1;
    const auto setup = CSetupData::current();
    if (search) {
        CFLog& log = CFLog::instance();
        log.write(2, std::wstring(L"Event Search Start"));
        log.write(2, L"- Time : " + formatLocalTime(session->time0, L"%Y/%m/%d %H:%M:%S") + L" - "
                + formatLocalTime(session->time1, L"%Y/%m/%d %H:%M:%S"));
        const CSetupDevice* device = setup ? setup->channel(session->channel) : nullptr;
        if (device)
            log.write(2, L"- Channel : " + std::to_wstring(device->channelId) + L")" + device->title);
    }

    const MTServerEndpoint server = currentServerEndpoint();
    MTSocket socket;
    const char* failure = nullptr;
    MTData packet;
    bool received = false;
    if (!m_running) {
        // stopped before the stream began
    } else if (!socket.connect(server.host, server.port)) {
        failure = m_running ? "connect" : nullptr;
    } else if (!exposeSocket(&socket)) {
        // stopped while connecting (the connect writes the handle, so it is shown only now)
    } else {
        const MTCommandHeader header = MTCommandHeader::make(49, server.sessionIndex, session->channel & 0xFF, 0);
        // Start fills bytes 0 to 7, end 8 to 15 and the channel 16 to 19. The header above has
        // room for only the channel's low byte, so the full number is sent here.
        std::uint8_t request[32] = {};
        putLe64(request, start);
        putLe64(request + 8, end);
        const std::int32_t channel = session->channel;
        std::memcpy(request + 16, &channel, 4); // little-endian host
        request[20] = 1;
        if (!socket.sendBuffer(&header, sizeof header) || !socket.sendBuffer(request, sizeof request))
            failure = "send";
        else if (!socket.recvData(packet))
            failure = m_running ? "read" : nullptr;
        else
            received = true;
    }

    bool streamEnded = false;
    bool videoInRange = false;
    if (received) {
        // The results are begun only when a first packet is in hand, and the matching
        // finishResults() below depends on the same flag.
        beginResults();
        CFStopwatch stopwatch;
        double drift = 0.0;
        std::int64_t previous = -1;
        while (m_running) {
            // The end is compared unsigned, so a negative time also counts as past it and closes
            // the run.
            const std::int64_t time = packet.header.time;
            // Time 0 closes the stream; anything past the end ends the run.
            if (time == 0 || static_cast<std::uint64_t>(time) > static_cast<std::uint64_t>(end)) {
                streamEnded = true;
                break;
            }
            // Only video with a payload inside the range counts; it separates a complete run from
            // one that found no recordings.
            if (packet.header.isVideo() && packet.header.length > 0)
                videoInRange = true;
            // Many packets share one second, so progress is reported only when the time changes.
            if (time != previous) {
                setProgress(time, start, end - start);
                previous = time;
            }
            if (!search) {
                // Paces a preview to real time. If a packet lies 12 s into the range after 2 s of
                // playing, it is 10 s ahead: drift becomes 10 and the packet goes out at once. The
                // next one, at 12.04 s, is then due at 2.04 s.
                const double target = static_cast<double>(time - start) + packet.header.milliseconds / 1000.0 - drift;
                while (m_running && target > stopwatch.elapsed()) {
                    const double ahead = target - stopwatch.elapsed();
                    if (ahead > 1.0) {
                        drift += ahead; // a recording gap is skipped, not waited out
                        break;
                    }
                    // Waiting in short steps lets a stop be noticed quickly.
                    sleepMs(1);
                }
            }
            while (m_running && m_queue.used() > kQueueThreshold)
                sleepMs(10);
            if (!m_running)
                break;
            m_queue.push(packet);
            m_engineEvent.set();
            if (!socket.recvData(packet)) {
                if (m_running)
                    failure = "read";
                break;
            }
        }
    }
    {
        // The pointer is withdrawn under the lock before the local socket is closed, so
        // stopSearch() cannot reach a socket that is gone.
        std::lock_guard lock(m_socketLock);
        m_socket = nullptr;
    }
    socket.shutdown();
    socket.close();
    if (failure) {
        CFLog::instance().write(2, L"Event Search Failed (" + std::wstring(failure, failure + std::strlen(failure))
                + L")");
        m_lastRunFailed = true;
    }
    // A failure outranks the rest. Without one, a loop left before the stream's end can only have
    // been stopped.
    const RunEnd runEnd = failure ? kRunEndFailed
        : !streamEnded            ? kRunEndStopped
        : videoInRange            ? kRunEndComplete
                                  : kRunEndNoRecordings;

    // The decoder takes what is queued unless the run was stopped.
    m_receiving = false;
    m_engineEvent.set();
    // The count falls from 2 to 1 when the decode job ends. The event is set again on each turn
    // because the decoder resets it before draining the queue.
    while (m_runJobs.load() > 1) {
        m_engineEvent.set();
        sleepMs(2);
    }
    // The last picture may still be with the search worker, and its outcome has to be in before
    // the results are finished.
    while (m_frameFull)
        sleepMs(1);
    // Cleared only after the drain: the decoder stops popping as soon as this is false, which
    // would lose the queued tail of a normal run.
    m_running = false;
    m_queue.clear();

    if (received) {
        finishResults();
        if (search)
            CFLog::instance().write(2, L"Event Search Stopped (%.0f%%)", static_cast<double>(progress()));
    } else if (search) {
        // Nothing came: the old results and file stay.
        m_resultState = kResultsWritten;
    }
    m_frameWidth = m_frameHeight = 0;
    // Stored before the count reaches zero, so whoever sees the engine idle reads the outcome of
    // this run.
    m_lastRunEnd = runEnd;
    --m_runJobs;
}

void MTEventSearchEngine::decodeStream()
{
    // A wake outside a run must not reach the decrement at the end, which would take the count
    // below zero.
    if (m_runJobs.load() == 0) {
        return;
    }
    MTData packet;
    while (m_running) {
        m_engineEvent.wait();
        // Reset before draining, so a packet pushed during the drain sets the event again and gets
        // another pass. Resetting afterwards could lose that signal.
        m_engineEvent.reset();
        while (m_running && m_queue.pop(&packet))
            decodePacket(packet);
        // The receiver clears m_receiving after its last push. Testing it before the queue
        // therefore means that an empty queue really is the end.
        if (!m_receiving && m_queue.used() == 0)
            break;
    }
    releaseDecoder();
    --m_runJobs;
}

void MTEventSearchEngine::releaseDecoder()
{
    if (m_decoder)
        CVideoDecoderPool::instance().release(std::move(m_decoder));
    // Zeroing the key makes the next sized video packet ask for a decoder again.
    m_keyCodec = m_keyWidth = m_keyHeight = 0;
}

void MTEventSearchEngine::decodePacket(const MTData& packet)
{
    const MTDataHeader& header = packet.header;
    if (header.length == 0 || !header.isVideo())
        return;
    int width = 0, height = 0;
    // The size comes from the format code, else from the packet, else from the last known size. A
    // stream that opens with an inter frame therefore has size 0 x 0, gets no decoder and is
    // skipped until a packet brings a size.
    if (header.format != 0) {
        resolutionCodeToSize(header.format, width, height);
    } else if (header.hasPictureSize()) {
        width = packet.width;
        height = packet.height;
    } else {
        width = m_keyWidth; // inter frames carry no size
        height = m_keyHeight;
    }
    const int codec = videoCodecCodeToAVCodecId(header.codec);
    if (codec != m_keyCodec || width != m_keyWidth || height != m_keyHeight) {
        releaseDecoder();
        if (codec != 0 && width > 0 && height > 0) {
            m_decoder = CVideoDecoderPool::instance().acquire(codec, width, height, 0);
            if (m_decoder)
                m_decoder->setScaleMode(0);
        }
        // The key is kept even when no decoder was obtained, so further packets of that kind are
        // dropped below without asking the pool each time.
        m_keyCodec = codec;
        m_keyWidth = width;
        m_keyHeight = height;
    }
    if (!m_decoder)
        return;
    // The smaller of the claimed and the held length, so the decoder is never told of more bytes
    // than the packet has.
    const int length = static_cast<int>(std::min<std::uint32_t>(header.length, packet.length()));
    // The decoder's output decides the size, whatever the packet claimed.
    std::uint8_t* picture = nullptr;
    bool searched = false; // the search worker has this picture's grey already
    // A packet goes in once: with reordered frames (B-frames) no picture may come out yet, and
    // the same packet fed again would be decoded as a frame of its own.
    if (m_greyFromLuma) {
        AVFrame* frame = m_decoder->decodeRaw(packet.data(), length);
        if (!frame)
            return;
        bool handed = false;
        if (handOverLuma(*frame, header.time, handed)) {
            // A true return settles the search side, so the colour conversion is skipped unless
            // the display can take this picture now.
            if (!handed || m_displayFull || !m_hasDisplayTarget)
                return;
            searched = true;
        }
        // Colour only for the display, or for a picture whose luma cannot be used.
        picture = m_decoder->convertNative();
    } else {
        picture = m_decoder->decode(packet.data(), length, true);
    }
    const int outWidth = m_decoder->width();
    const int outHeight = m_decoder->height();
    if (!picture || outWidth <= 0 || outHeight <= 0)
        return;
    const std::size_t pictureBytes = static_cast<std::size_t>(outWidth) * outHeight * 4;
    if (!searched) {
        if (!waitForSearchWorker(outWidth, outHeight))
            return;
        // The search worker reads after this function has returned, when the decoder may already
        // be writing its next picture, so it gets a copy. The wait above ensures that the previous
        // copy is no longer being read.
        m_colourCopy.assign(picture, picture + pictureBytes);
        handOver(m_colourCopy.data(), static_cast<std::ptrdiff_t>(outWidth) * 4, 4, false, header.time);
    }
    // The display drops pictures while it is busy, whereas the search makes the decoder wait and
    // so misses none for being slow.
    if (!m_displayFull && m_hasDisplayTarget) {
        m_displayCopy.assign(picture, picture + pictureBytes);
        m_displayWidth = outWidth;
        m_displayHeight = outHeight;
        m_displayFull = true;
        m_displayWorker.wake();
    }
}

// Waits for the search slot to empty and returns false if the run is stopped meanwhile. A new
// picture size is prepared here because the search worker is idle at this point.
bool MTEventSearchEngine::waitForSearchWorker(int width, int height)
{
    while (m_frameFull) {
        if (!m_running)
            return false;
        sleepMs(1);
    }
    if (width != m_frameWidth || height != m_frameHeight) {
        m_frameWidth = width;
        m_frameHeight = height;
        prepareFrameSize(width, height);
    }
    return true;
}

void MTEventSearchEngine::handOver(
    const std::uint8_t* pixels, std::ptrdiff_t stride, int channels, bool videoRange, std::int64_t time)
{
    m_framePixels = pixels;
    m_frameStride = stride;
    m_frameChannels = channels;
    m_frameVideoRange = videoRange;
    m_frameTime = time;
    // Raised after the fields are filled and before the wake, as the search worker ignores a wake
    // without it. Callers must have found the slot empty first.
    m_frameFull = true;
    m_searchWorker.wake();
}

// Passes the decoded brightness plane to the search without converting or copying it. False means
// that the picture's layout cannot be used and the caller should take the colour path; true with
// handed false means that the picture is skipped.
bool MTEventSearchEngine::handOverLuma(AVFrame& frame, std::int64_t time, bool& handed)
{
    const int width = frame.width, height = frame.height;
    const int lineSize = frame.linesize[0];
    if (!frame.data[0] || width <= 0 || height <= 0 || lineSize < width)
        return false;
    const auto format = static_cast<AVPixelFormat>(frame.format);
    const bool planar8 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUV422P
        || format == AV_PIX_FMT_YUV444P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P
        || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_NV12;
    // The accepted formats hold one brightness byte per pixel in their first plane; others, such
    // as 10-bit ones, go through colour.
    if (!planar8)
        return false;
    const bool fullRange = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P
        || format == AV_PIX_FMT_YUVJ444P || frame.color_range == AVCOL_RANGE_JPEG;
    handed = waitForSearchWorker(width, height);
    // The search worker has let go of the previous reference; a picture that cannot be
    // referenced is not searched, as one that could not be decoded.
    if (handed && !m_lumaFrame)
        m_lumaFrame = av_frame_alloc();
    if (!handed || !m_lumaFrame || av_frame_ref(m_lumaFrame, &frame) < 0) {
        handed = false;
        return true;
    }
    handOver(m_lumaFrame->data[0], lineSize, 1, !fullRange, time);
    return true;
}

void MTEventSearchEngine::searchWake()
{
    if (!m_frameFull)
        return;
    searchFrame();
    if (m_lumaFrame)
        av_frame_unref(m_lumaFrame); // the decoder may reuse the buffer
    m_framePixels = nullptr;
    // Cleared last, since it lets the decode worker overwrite the buffers and take a new frame
    // reference.
    m_frameFull = false;
}

void MTEventSearchEngine::displayFrame()
{
    if (!m_displayFull)
        return;
    {
        std::lock_guard lock(m_displayLock);
        if (m_displayTarget)
            m_displayTarget->setImage(m_displayCopy.data(), m_displayWidth, m_displayHeight, m_displayWidth * 4);
    }
    // Cleared even when there is no target, or the slot would stay full and later pictures would
    // never be shown.
    m_displayFull = false;
}

void MTEventSearchEngine::prepareOffline(std::shared_ptr<MTEventSearchSession> session, Mode mode)
{
    std::lock_guard lock(m_sessionLock);
    m_runSession = std::move(session);
    m_mode = mode;
    // A zero size makes the next offline picture prepare the frame size afresh, even if it is as
    // large as the last one.
    m_frameWidth = m_frameHeight = 0;
}

void MTEventSearchEngine::analysePicture(const std::uint8_t* pixels, int width, int height, std::int64_t time)
{
    analyseOffline(pixels, static_cast<std::ptrdiff_t>(width) * 4, 4, false, width, height, time);
}

void MTEventSearchEngine::analyseLuma(
    const std::uint8_t* luma, std::ptrdiff_t stride, bool videoRange, int width, int height, std::int64_t time)
{
    analyseOffline(luma, stride, 1, videoRange, width, height, time);
}

// Searches one picture before returning, so the caller's pixels need to live only for the call.
// During a run it does nothing, because the workers are using the same frame fields.
void MTEventSearchEngine::analyseOffline(const std::uint8_t* pixels, std::ptrdiff_t stride, int channels,
    bool videoRange, int width, int height, std::int64_t time)
{
    if (isBusy())
        return;
    if (width != m_frameWidth || height != m_frameHeight) {
        m_frameWidth = width;
        m_frameHeight = height;
        prepareFrameSize(width, height);
    }
    m_framePixels = pixels;
    m_frameStride = stride;
    m_frameChannels = channels;
    m_frameVideoRange = videoRange;
    m_frameTime = time;
    searchFrame();
    m_framePixels = nullptr;
}
