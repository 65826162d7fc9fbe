/*
 * Fetches one still picture for the control on a worker thread and hands it to the canvas: a
 * recorded frame from the server or a picture file. A public call stores its request in the shared
 * State under its lock, and startCommand then passes the job to the control's own worker or to the
 * shared one. The job copies the request, fetches and decodes, and delivers through show() or
 * clear(), which reach the control only while it still exists. The destructor withdraws the
 * control pointer under the same lock, so a job that outlives it delivers nothing.
 */
#include "playback/CExportImageCtrl.h"

#include "core/CFAppFolders.h"
#include "core/CFSharedThread.h"
#include "core/CFThread.h"
#include "server/MTCommandHeader.h"
#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"
#include "server/MTSocket.h"
#include "video/CVideoDecoder.h"
#include "video/CVideoDecoderPool.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
// A picture file larger than this (decoded) is not read: session pictures are camera frames.
constexpr int kImageAllocationLimitMb = 256;
} // namespace

// What the control shares with its jobs, which may outlive it in the shared worker's queue.
struct CExportImageCtrl::State {
    // One slot serves every kind of fetch, and a new request overwrites it. The two extra ids only
    // take part in the comparison with the last request; no fetch sends them.
    struct Request {
        std::int32_t extraId1 = -1;
        std::int32_t extraId2 = -1;
        std::int32_t channel = -1;
        std::int64_t time = 0;
        std::uint16_t millisecond = 0;
        std::int32_t delayMs = 0;
        std::wstring imagePath;
    };

    std::mutex lock;
    Request request; // lock
    // Holds a single command, so a later one replaces a command the worker has not yet picked up.
    // Zero means nothing is pending.
    int command = 0; // lock; the own worker's pending command
    CExportImageCtrl* control = nullptr; // lock; null once destruction began
    bool accepting = true; // lock; cleared when the owner wants no more requests
    // lock; the next request is taken even when it equals the last one. Only the comparison
    // forgets: a request not started yet still fetches what it asked for.
    bool forgotten = false;
    // Points to a local variable of the running fetch, so it has to be reset before that function
    // returns.
    MTSocket* socket = nullptr; // lock; the running fetch's connection
    QImage shown; // lock; the picture last handed to the canvas
    // The request's time for the canvas's placeholders: read under the canvas's drawing lock, so
    // never under `lock`, which a worker holds while it hands over a picture.
    std::atomic<std::int64_t> time { 0 };
    // Set when a job starts, not when it is posted: a request still waiting in the queue does not
    // count as busy.
    std::atomic<bool> busy { false };
    // Concerns the exact frame fetch alone: its receive loop goes on while this is true, and
    // clearing it cancels the fetch at the next packet.
    std::atomic<bool> running { false };

    // Takes the request and marks the fetch busy, unless the control is gone.
    bool begin(Request& out)
    {
        std::lock_guard guard(lock);
        if (!control)
            return false;
        // The copy is taken when the job starts, so a job that waited in the queue fetches the
        // newest request, not the one it was posted for. Setting busy under the lock means no job
        // can become busy once the destructor has cleared the control pointer.
        out = request;
        busy = true;
        return true;
    }
    // Hands a picture to the control when it is still there.
    void show(const QImage& picture, std::int64_t seconds, std::uint16_t milliseconds)
    {
        // Held until the canvas has the picture, because the destructor needs this lock to
        // withdraw the control and so cannot finish in the middle of the hand-over.
        std::lock_guard guard(lock);
        if (!control)
            return;
        shown = picture;
        {
            // The order is the state's lock first, then the shapes' lock. Code that holds
            // shapesLock must not call anything that takes the state's lock, or the two threads
            // could block each other.
            platform::ScopedLock shapes(control->shapesLock);
            for (const auto& shape : control->shapes)
                shape->setTime(seconds, milliseconds);
        }
        control->setImage(picture.constBits(), picture.width(), picture.height(),
            static_cast<int>(picture.bytesPerLine()));
    }
    void clear()
    {
        std::lock_guard guard(lock);
        shown = QImage();
        if (control)
            control->clearImage();
    }
    void waiting()
    {
        std::lock_guard guard(lock);
        if (control)
            control->setWaiting();
    }
    // False tells the fetch that the control is gone and it should not go on. A null pointer is
    // accepted even then, so that the fetch can always withdraw its socket.
    bool setSocket(MTSocket* s)
    {
        std::lock_guard guard(lock);
        if (s && !control)
            return false;
        socket = s;
        return true;
    }
    // Waits the request's delay in small steps, so that destruction is not held up by it.
    void sleep(int ms)
    {
        // A negative delay counts as none. The steady clock keeps the wait right when the system
        // time is changed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, ms));
        while (std::chrono::steady_clock::now() < until) {
            {
                std::lock_guard guard(lock);
                if (!control)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    void run(int which);
    void fetchKeyFrame(const Request& r);
    void fetchExactFrame(const Request& r);
    void loadImageFile(const Request& r);
};

namespace
{

bool packetSize(const MTData& packet, int& width, int& height)
{
    width = packet.width;
    height = packet.height;
    // A nonzero format code takes precedence over the width and height in the packet.
    if (packet.header.format != 0)
        resolutionCodeToSize(packet.header.format, width, height);
    return width > 0 && height > 0;
}

int payloadLength(const MTData& packet)
{
    // Takes the smaller of the announced length and the bytes really held, so the decoder never
    // reads past the buffer: 5000 announced with 3200 received gives 3200. Callers still have to
    // rule out zero and negative results.
    return static_cast<int>(std::min<std::int64_t>(packet.header.length, packet.length()));
}

// A converted picture of the decoder's, copied out before the decoder goes back to the pool.
QImage convertedPicture(CVideoDecoder& decoder)
{
    return decoder.toImage().copy();
}

} // namespace

void CExportImageCtrl::State::run(int which)
{
    Request r;
    if (!begin(r))
        return;
    // Command 0, from a wake with nothing pending, matches no case and only sets and clears busy.
    switch (which) {
    case kCommandKeyFrame:
        fetchKeyFrame(r);
        break;
    case kCommandExactFrame:
        fetchExactFrame(r);
        break;
    case kCommandImageFile:
        loadImageFile(r);
        break;
    default:
        break;
    }
    busy = false;
}

void CExportImageCtrl::State::fetchKeyFrame(const Request& r)
{
    // The delay comes before the waiting state, so the old picture stays up until the fetch really
    // begins.
    sleep(r.delayMs);
    waiting();
    const MTServerEndpoint server = currentServerEndpoint();
    MTSocket socket;
    MTData packet;
    bool received = false;
    // Shown to destruction once connected: the connect itself writes the handle and is bounded.
    if (socket.connect(server.host, server.port) && setSocket(&socket)) {
        // The header carries only the low byte of the channel, so channel 300 goes out as 44; the
        // time request that follows carries the full number.
        const MTCommandHeader header = MTCommandHeader::make(REQ_FRAME, server.sessionIndex, r.channel & 0xFF, 0);
        // These 16 bytes are read only to get past them to the frame packet; their content is not
        // examined.
        std::uint8_t reply[16];
        received = socket.sendBuffer(&header, sizeof header)
            && MTSocket::sendTimeRequest(socket, r.channel, r.time, 0) && socket.receiveBuffer(reply, sizeof reply)
            && socket.recvData(packet);
    }
    // Withdrawn before the socket is closed, so that the destructor cannot shut down a socket that
    // is being taken apart.
    setSocket(nullptr);
    socket.shutdown();
    socket.close();

    QImage picture;
    int width = 0, height = 0;
    if (received && payloadLength(packet) > 0 && packetSize(packet, width, height)) {
        auto decoder = CVideoDecoderPool::instance().acquire(
            videoCodecCodeToAVCodecId(packet.header.codec), width, height, 0);
        if (decoder) {
            decoder->setScaleMode(0);
            const int length = payloadLength(packet);
            // If the first pass returns no picture, the same packet is decoded once more before
            // the fetch gives up.
            std::uint8_t* out = decoder->decode(packet.data(), length, true);
            if (!out)
                out = decoder->decode(packet.data(), length, true);
            if (out)
                picture = convertedPicture(*decoder);
            CVideoDecoderPool::instance().release(std::move(decoder));
        }
    }
    // On success the shapes get the time of the frame received, which may differ from the time
    // asked for. Any failure on the way ends in an empty canvas.
    if (picture.isNull())
        clear();
    else
        show(picture, packet.header.time, packet.header.milliseconds);
}

void CExportImageCtrl::State::fetchExactFrame(const Request& r)
{
    // Set at the start of each fetch, because a cancelled predecessor leaves it false and the loop
    // below would not run at all.
    running = true;
    if (r.delayMs > 0)
        sleep(r.delayMs);
    waiting();
    const MTServerEndpoint server = currentServerEndpoint();
    MTSocket socket;
    MTData packet;
    std::unique_ptr<CVideoDecoder> decoder;
    QImage picture;
    std::int64_t shownSeconds = 0;
    std::uint16_t shownMs = 0;
    // Shown to destruction once connected: the connect itself writes the handle and is bounded.
    if (socket.connect(server.host, server.port) && setSocket(&socket)) {
        const MTCommandHeader header
            = MTCommandHeader::make(REQ_PLAYBACK_STREAM, server.sessionIndex, r.channel & 0xFF, 0);
        MTPlaybackRequest body;
        body.start = r.time;
        body.end = r.time + kExactRangeSeconds;
        body.channel = r.channel;
        body.exportStream = 1;
        body.hasMilliseconds = 1;
        body.milliseconds = r.millisecond;
        bool ok = socket.sendBuffer(&header, sizeof header) && socket.sendBuffer(&body, sizeof body);
        int width = 0, height = 0;
        while (ok && running) {
            if (!socket.recvData(packet))
                break;
            if (!packet.header.isVideo())
                continue;
            bool decoded = false;
            const int length = payloadLength(packet);
            // The decoder is made once, from the first video packet with a usable size, and kept
            // for the following ones, since later frames build on those decoded before.
            if (!decoder && length > 0 && packetSize(packet, width, height)) {
                decoder = CVideoDecoderPool::instance().acquire(
                    videoCodecCodeToAVCodecId(packet.header.codec), width, height, 0);
                if (decoder)
                    decoder->setScaleMode(0);
            }
            if (decoder && length > 0) {
                decoded = decoder->decodeRaw(packet.data(), length) != nullptr
                    || decoder->decodeRaw(packet.data(), length) != nullptr;
            }
            // Milliseconds from the start of the requested second. For 500 ms into second 100, a
            // frame at 100 s 460 ms gives 460 and is passed over, while one at 101 s 20 ms gives
            // 1020 and is taken.
            const std::int64_t offset
                = (packet.header.time - r.time) * 1000 + static_cast<std::int64_t>(packet.header.milliseconds);
            // Skipped only after decoding, because the wanted frame may depend on the earlier
            // ones.
            if (offset < r.millisecond)
                continue;
            // Only the chosen frame is converted; those before it stay in the decoder's raw form.
            // The loop ends here even if this frame gave no picture, and the canvas is then
            // cleared.
            if (decoded && decoder->convertNative())
                picture = convertedPicture(*decoder);
            shownSeconds = packet.header.time;
            shownMs = packet.header.milliseconds;
            break;
        }
    }
    setSocket(nullptr);
    socket.shutdown();
    socket.close();
    if (decoder)
        CVideoDecoderPool::instance().release(std::move(decoder));
    if (!picture.isNull())
        show(picture, shownSeconds, shownMs);
    else if (running) // a cancelled fetch leaves the picture to the next request
        clear();
}

void CExportImageCtrl::State::loadImageFile(const Request& r)
{
    QImageReader reader(QString::fromStdString(nativePath(r.imagePath)));
    reader.setAllocationLimit(kImageAllocationLimitMb);
    // A failed read gives a null image, which stays null through the conversion and is caught by
    // the next test.
    const QImage picture = reader.read().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        // Nothing to show: the canvas keeps no picture.
        clear();
        return;
    }
    // A file has no recording time, so the shapes are set to zero.
    show(picture, 0, 0);
}

CExportImageCtrl::CExportImageCtrl()
    : m_state(std::make_shared<State>())
{
    m_state->control = this;
    clearImage();
}

CExportImageCtrl::~CExportImageCtrl()
{
    // No frame may draw this control while it is taken apart.
    stopRendering();
    {
        std::lock_guard guard(m_state->lock);
        // From here on, jobs still queued return at once from begin(), and a running one can no
        // longer reach the control.
        m_state->control = nullptr;
        m_state->running = false;
        // Breaks off a receive the fetch may be blocked in, so that the wait below is short.
        if (m_state->socket)
            m_state->socket->shutdown();
    }
    // The wait is bounded. A job that takes longer on the shared worker goes on with its own
    // reference to the state and finds no control.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDestroyWaitMs);
    while (m_state->busy && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_worker)
        m_worker->stop();
}

// Asks for the picture at a time after a delay. Returns false when nothing was started: a negative
// channel, requests refused, or the same ids, channel and time as the last request. A changed
// delay alone does not make a request new.
bool CExportImageCtrl::showFrameAt(
    std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel, std::int64_t time, std::int32_t delayMs)
{
    if (channel < 0)
        return false;
    {
        std::lock_guard guard(m_state->lock);
        State::Request& r = m_state->request;
        if (!m_state->control || !m_state->accepting
            || (!m_state->forgotten && r.extraId1 == extraId1 && r.extraId2 == extraId2 && r.channel == channel
                && r.time == time))
            return false;
        m_state->forgotten = false;
        r.extraId1 = extraId1;
        r.extraId2 = extraId2;
        r.channel = channel;
        r.time = time;
        m_state->time = time;
        r.millisecond = 0;
        r.delayMs = delayMs;
    }
    startCommand(kCommandKeyFrame);
    return true;
}

bool CExportImageCtrl::showExactFrameAt(std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel,
    std::int64_t time, std::uint16_t millisecond, bool force)
{
    if (channel < 0)
        return false;
    {
        std::lock_guard guard(m_state->lock);
        State::Request& r = m_state->request;
        if (!m_state->control || !m_state->accepting)
            return false;
        if (!force && !m_state->forgotten && r.extraId1 == extraId1 && r.extraId2 == extraId2 && r.channel == channel && r.time == time
            && r.millisecond == millisecond)
            return false;
        // Cancels the running fetch before the new one is queued. It stops between packets and,
        // having no picture, leaves the canvas alone instead of clearing it.
        if (m_state->busy)
            m_state->running = false;
        m_state->forgotten = false;
        r.extraId1 = extraId1;
        r.extraId2 = extraId2;
        r.channel = channel;
        r.time = time;
        m_state->time = time;
        r.millisecond = millisecond;
        r.delayMs = 0;
    }
    startCommand(kCommandExactFrame);
    return true;
}

// No comparison with the last request here, so naming the same path again reads the file again.
void CExportImageCtrl::showImageFile(const std::wstring& path)
{
    {
        std::lock_guard guard(m_state->lock);
        if (!m_state->control || !m_state->accepting)
            return;
        m_state->request.imagePath = path;
    }
    startCommand(kCommandImageFile);
}

// Calling it again does nothing. Requests made before the first call have already gone to the
// shared worker.
void CExportImageCtrl::startOwnWorker()
{
    if (m_worker)
        return;
    m_worker = std::make_unique<CFThread>();
    // The job holds the state weakly and takes a strong reference only for one run, so the state
    // stays alive throughout that run.
    std::weak_ptr<State> weak = m_state;
    m_worker->setJob([weak](CFThread::StopFlag*) {
        auto state = weak.lock();
        if (!state)
            return;
        int command = 0;
        {
            std::lock_guard guard(state->lock);
            command = state->command;
            // Taken and reset in one step under the lock, so a command is run once and one stored
            // meanwhile is not lost.
            state->command = 0;
        }
        state->run(command);
    });
    m_worker->start(L"ExportImage");
}

void CExportImageCtrl::startCommand(int command)
{
    if (m_worker) {
        {
            std::lock_guard guard(m_state->lock);
            // Stored before the wake, otherwise the worker could find nothing to do.
            m_state->command = command;
        }
        m_worker->wake();
        return;
    }
    // The job owns a reference to the state and never touches the control directly, since the
    // control may be gone when its turn comes.
    std::shared_ptr<State> state = m_state;
    CFSharedThread::instance().postJob([state, command] { state->run(command); });
}

// Lasts until the next accepted frame request, which clears the mark again.
void CExportImageCtrl::forgetLastRequest()
{
    std::lock_guard guard(m_state->lock);
    m_state->forgotten = true;
}

// Nothing sets the flag back, so this is final for the control. Jobs already queued or running
// still deliver their picture.
void CExportImageCtrl::refuseRequests()
{
    std::lock_guard guard(m_state->lock);
    m_state->accepting = false;
}

bool CExportImageCtrl::isBusy() const
{
    return m_state->busy;
}

QImage CExportImageCtrl::shownPicture() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->shown;
}

std::int64_t CExportImageCtrl::placeholderTime()
{
    return m_state->time;
}

// Changes only the time for the placeholders; the stored request and the comparison with it stay
// as they are.
void CExportImageCtrl::setPlaceholderTime(std::int64_t time)
{
    m_state->time = time;
}
