// The preview's worker: one request 50 per page for the pictures it still lacks, request 48 for
// the single view's full frame and the image export.
#include "playback/CVideoPreviewCtrl.h"

#include "core/CFSharedThread.h"
#include "playback/PlaybackExport.h"
#include "server/MTCommandHeader.h"
#include "server/MTData.h"
#include "server/MTDataCodes.h"
#include "server/MTRequestRecords.h"
#include "server/MTSocket.h"
#include "video/CVideoDecoder.h"
#include "video/CVideoDecoderPool.h"

#include <QThread>

#include <cstring>

namespace
{

// The picture size of a packet: its resolution code, else the size after its key-frame header.
void pictureSize(const MTData& packet, int& width, int& height)
{
    // Zero is the "unknown size" result, which fitDecoder refuses.
    width = height = 0;
    if (packet.header.format != 0)
        resolutionCodeToSize(packet.header.format, width, height);
    else {
        width = packet.width;
        height = packet.height;
    }
}

// The decoder of the previous answer when it fits the packet, else one from the pool.
bool fitDecoder(std::unique_ptr<CVideoDecoder>& decoder, const MTData& packet)
{
    // Codec, width and height must all match for reuse, so a page of equal pictures runs through
    // one decoder, while a change from 1280x720 to 1920x1080 hands the old one back to the pool
    // and takes another.
    int width = 0, height = 0;
    pictureSize(packet, width, height);
    const int codecId = videoCodecCodeToAVCodecId(packet.header.codec);
    if (decoder && decoder->codecId() == codecId && decoder->width() == width && decoder->height() == height)
        return true;
    if (decoder)
        CVideoDecoderPool::instance().release(std::move(decoder));
    // Codec id 0 is FFmpeg's "none". This test comes after the release, so a packet that can't be
    // decoded still costs the caller its previous decoder.
    if (codecId == 0 || width <= 0 || height <= 0)
        return false;
    decoder = CVideoDecoderPool::instance().acquire(codecId, width, height, 1);
    return decoder != nullptr;
}

// A picture from the payload: a second try, then a flush, for decoders that hold the first frame.
template <class Decode> std::uint8_t* decodeTwice(CVideoDecoder& decoder, const MTData& packet, Decode decode)
{
    // The result serves the callers only as a success test; they read the picture through
    // toImage(). The flush follows a second try even when that one succeeded, so a frame held back
    // does not turn up as the next packet's picture.
    std::uint8_t* pixels = decode(decoder, packet.data(), packet.length());
    if (!pixels) {
        pixels = decode(decoder, packet.data(), packet.length());
        decoder.flush();
    }
    return pixels;
}

std::uint8_t rotationOf(const MTData& packet)
{
    // The rotation counts only with marker 255; the mask keeps it in 0..3, so a stored 5 becomes
    // 1.
    return packet.header.marker == 255 ? static_cast<std::uint8_t>(packet.header.rotation & 3) : 0;
}

// Expects 4 bytes per pixel on both sides. Returns false for a null bitmap, which also covers a
// pool that gave none, and for a different size.
bool copyInto(QImage* bitmap, const QImage& picture)
{
    if (!bitmap || bitmap->size() != picture.size())
        return false;
    // Rows are copied one by one because the two images may pad their lines differently.
    const std::size_t row = static_cast<std::size_t>(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(bitmap->scanLine(y), picture.constScanLine(y), row);
    return true;
}

} // namespace

void CVideoPreviewCtrl::postToUiThread(std::function<void()> job)
{
    CFSharedThread::instance().postToUiThread(handle(), std::move(job));
}

void CVideoPreviewCtrl::runFetch()
{
    // Each job starts with the flag cleared, so an abort raised before this point does not cancel
    // it; stopFetch therefore repeats its abort.
    abortFetch = false;
    bool single;
    {
        CFScopedLock hold(lock);
        // An export request takes the full-frame path even while the grid is showing.
        single = exportImageRequested || viewMode == 1;
    }
    if (single)
        fetchSingle();
    else
        fetchGrid();
}

// Call with the lock held. The bitmap stays with the item so that the next cell can reuse it. The
// caller must still remove the map entry, whose pointer is null after the move.
void CVideoPreviewCtrl::recycleItem(std::unique_ptr<Item> item)
{
    item->ready = item->empty = item->rotation = 0;
    item->time = 0;
    item->key.clear();
    // largeItem is a plain pointer into the items, so it must not go on pointing at a slot that
    // will soon stand for another time.
    if (largeItem == item.get())
        largeItem = nullptr;
    freeItems.push_back(std::move(item));
}

// Call with the lock held. With startTime 1000 and interval 10, cell 3 has the key "1030" and, if
// its picture is lacking, adds offset 30 to the request. A cell marked empty is not asked for
// again.
void CVideoPreviewCtrl::ensureItem(int n)
{
    const std::int64_t time = cellTime(n);
    const std::wstring key = std::to_wstring(time);
    auto it = items.find(key);
    if (it == items.end()) {
        std::unique_ptr<Item> item;
        if (!freeItems.empty()) {
            item = std::move(freeItems.front());
            freeItems.pop_front();
        } else {
            item = std::make_unique<Item>();
        }
        item->ready = 0;
        item->time = time;
        item->key = key;
        items.emplace(key, std::move(item));
        missingOffsets.push_back(n * interval);
    } else if (!it->second->ready && !it->second->empty) {
        missingOffsets.push_back(n * interval);
    }
}

// Call with the lock held and interval above 0, since it divides by it. Pictures shared by the old
// and the new page survive: moving 36 cells of 10 s from 1000 to 1180 keeps the 18 cells from 1180
// to 1350 and requests only the rest.
void CVideoPreviewCtrl::syncItems()
{
    for (auto it = items.begin(); it != items.end();) {
        const std::int64_t d = it->second->time - startTime;
        // With start 1000, interval 10 and count 36, time 1005 is off the raster, 990 lies before
        // the page and 1360 is index 36, one past the end. The negative test is needed because -10
        // % 10 is 0 too.
        if (d % interval != 0 || d < 0 || d / interval >= count) {
            recycleItem(std::move(it->second));
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    missingOffsets.clear();
    // After a move back in time the cells nearest the old page come first.
    if (startTime < previousStart)
        for (int n = count - 1; n >= 0; --n)
            ensureItem(n);
    else
        for (int n = 0; n < count; ++n)
            ensureItem(n);
    previousStart = startTime;
}

// Gives back the bitmaps of the current page only; those kept by free items and the full frame
// stay. It does not wait for the worker, which copes by looking its item up again after each
// packet.
void CVideoPreviewCtrl::clearItems()
{
    CFScopedLock hold(lock);
    for (auto& [key, item] : items) {
        if (item->bitmap && bitmapPool)
            bitmapPool->release(item->bitmap);
        item->bitmap = nullptr;
        recycleItem(std::move(item));
    }
    items.clear();
}

void CVideoPreviewCtrl::stopFetch()
{
    // The abort cuts the worker's reply off, so the wait ends within a packet.
    while (isBusy()) {
        // Repeated on each pass: a job just starting clears the flag, and a socket may be
        // registered only after the previous shutdown.
        abortFetch = true;
        endSocket();
        QThread::msleep(10);
    }
}

void CVideoPreviewCtrl::stopWorker()
{
    // Flag and shutdown come first so that a worker blocked in a receive returns and the stop need
    // not wait for the server.
    abortFetch = true;
    endSocket();
    m_worker.stop();
}

void CVideoPreviewCtrl::releasePictures()
{
    stopFetch();
    CFScopedLock hold(lock);
    // Moving the page's items to the free list first lets the one loop below reach every bitmap.
    // The items themselves are kept for reuse.
    for (auto& [key, item] : items)
        recycleItem(std::move(item));
    items.clear();
    for (auto& item : freeItems) {
        if (item->bitmap && bitmapPool)
            bitmapPool->release(item->bitmap);
        item->bitmap = nullptr;
    }
    if (largeBitmap && bitmapPool)
        bitmapPool->release(largeBitmap);
    largeBitmap = nullptr;
    largeReady = false;
    largeItem = nullptr;
}

// Unlike releasePictures this does not wait for the worker and also drops the items and the pool.
// The worker tests bitmapPool under the lock before it stores a picture.
void CVideoPreviewCtrl::releaseAll()
{
    CFScopedLock hold(lock);
    for (auto& [key, item] : items)
        recycleItem(std::move(item));
    items.clear();
    for (auto& item : freeItems)
        if (item->bitmap && bitmapPool)
            bitmapPool->release(item->bitmap);
    freeItems.clear();
    if (largeBitmap && bitmapPool)
        bitmapPool->release(largeBitmap);
    largeBitmap = nullptr;
    largeReady = false;
    largeItem = nullptr;
    // Last, because the bitmaps above have to go back to the pool while it exists.
    bitmapPool.reset();
}

// After true, m_socket points at the caller's local socket, so the caller must clear it under
// m_socketMutex before that socket is closed or destroyed.
bool CVideoPreviewCtrl::openSocket(CFSocket& socket, int& sessionIndex)
{
    std::string host;
    int port = 0;
    sessionIndex = 255;
    if (!delegate)
        return false;
    delegate->serverEndpoint(-1, host, port, sessionIndex);
    if (abortFetch || !socket.connect(host, port))
        return false;
    std::lock_guard<std::mutex> hold(m_socketMutex);
    m_socket = &socket;
    return true;
}

void CVideoPreviewCtrl::endSocket()
{
    // Holding the mutex during the shutdown keeps the worker from destroying the socket meanwhile.
    // Closing and unregistering remain the worker's job.
    std::lock_guard<std::mutex> hold(m_socketMutex);
    if (m_socket)
        m_socket->shutdown();
}

void CVideoPreviewCtrl::fetchGrid()
{
    std::int64_t start;
    int pageInterval, pageCount, pageChannel;
    std::vector<std::int32_t> offsets;
    {
        // The page is copied under the lock and the network used without it, so the UI thread is
        // not held up by a slow server.
        CFScopedLock hold(lock);
        syncItems();
        start = startTime;
        pageInterval = interval;
        pageCount = count;
        pageChannel = channel;
        offsets = missingOffsets;
    }
    if (offsets.empty() || pageChannel < 0)
        return;
    MTSocket socket;
    int session = 255;
    if (!openSocket(socket, session))
        return;
    const std::uint8_t header[4] = { REQ_PREVIEW_FRAMES, static_cast<std::uint8_t>(session), 0, 0 };
    MTPreviewRequest body;
    body.start = start;
    body.channel = pageChannel;
    body.count = static_cast<std::int32_t>(offsets.size());
    std::unique_ptr<CVideoDecoder> decoder;
    // The offsets follow the body as 4-byte integers, 144 bytes for 36 cells. The reply is matched
    // to them by position, one packet per offset in the order sent.
    if (socket.sendBuffer(header, sizeof header) && socket.sendBuffer(&body, sizeof body)
        && socket.sendBuffer(offsets.data(), offsets.size() * 4) && !abortFetch) {
        MTData packet;
        for (std::int32_t offset : offsets) {
            const std::int64_t time = start + offset;
            {
                CFScopedLock hold(lock);
                // A page changed meanwhile ends the reply; the next job asks for the new page.
                if (abortFetch || channel != pageChannel || startTime != start || interval != pageInterval
                    || count != pageCount || missingOffsets.size() != offsets.size())
                    break;
                Item* item = itemAt(time);
                if (!item)
                    continue;
                item->ready = 0;
            }
            if (!socket.recvData(packet))
                break;
            // A packet without data is the server's answer for "no picture"; the mark keeps
            // ensureItem from requesting this time again.
            if (packet.header.length == 0 || packet.length() == 0) {
                CFScopedLock hold(lock);
                if (Item* item = itemAt(time))
                    item->empty = 1;
                postToUiThread([this] { render(); });
                continue;
            }
            // A picture that fails here or in decoding leaves its cell neither ready nor empty, so
            // the next syncItems lists it again.
            if (!fitDecoder(decoder, packet))
                continue;
            if (!decodeTwice(*decoder, packet, [](CVideoDecoder& d, const std::uint8_t* data, int length) {
                    return d.decodeThumbnail(data, length);
                }))
                continue;
            const QImage picture = decoder->toImage();
            {
                CFScopedLock hold(lock);
                // Looked up anew because the lock was free during receive and decode, when the
                // item may have been recycled.
                Item* item = itemAt(time);
                if (!item || !bitmapPool)
                    continue;
                // A recycled item can bring a bitmap of another size, say 320x240 for a 320x180
                // picture; it is exchanged, while a fitting one is overwritten.
                if (item->bitmap && item->bitmap->size() != picture.size()) {
                    bitmapPool->release(item->bitmap);
                    item->bitmap = nullptr;
                }
                if (!item->bitmap)
                    item->bitmap = bitmapPool->acquire(picture.width(), picture.height());
                if (!copyInto(item->bitmap, picture))
                    continue;
                item->rotation = rotationOf(packet);
                item->ready = 1;
                item->empty = 0;
            }
            postToUiThread([this] { render(); });
        }
    }
    {
        // Unregistered before closing, so that endSocket can't reach a socket that is going away.
        std::lock_guard<std::mutex> hold(m_socketMutex);
        m_socket = nullptr;
    }
    socket.shutdown();
    socket.close();
    if (decoder)
        CVideoDecoderPool::instance().release(std::move(decoder));
}

void CVideoPreviewCtrl::fetchSingle()
{
    std::int64_t time;
    int frameChannel;
    {
        CFScopedLock hold(lock);
        time = largeTime;
        frameChannel = channel;
    }
    MTSocket socket;
    int session = 255;
    if (frameChannel < 0 || !openSocket(socket, session))
        return;
    // The header byte holds just the low 8 bits of the channel, 44 for channel 300; the full
    // number goes to sendTimeRequest.
    const std::uint8_t header[4] = { REQ_FRAME, static_cast<std::uint8_t>(session),
        static_cast<std::uint8_t>(frameChannel & 0xFF), 0 };
    std::uint8_t answer[kFrameReplyBytes];
    MTData packet;
    std::unique_ptr<CVideoDecoder> decoder;
    // The chain stops at the first failure. The fixed-size answer is read only to get past it to
    // the picture packet.
    const bool received = socket.sendBuffer(header, sizeof header)
        && MTSocket::sendTimeRequest(socket, frameChannel, time, 0) && socket.receiveBuffer(answer, sizeof answer)
        && socket.recvData(packet) && packet.length() > 0;
    {
        // Done before the result is tested, so the failure return below also leaves no pointer to
        // the local socket.
        std::lock_guard<std::mutex> hold(m_socketMutex);
        m_socket = nullptr;
    }
    socket.shutdown();
    socket.close();
    if (!received || !fitDecoder(decoder, packet))
        return;
    const std::uint8_t rotation = rotationOf(packet);
    if (decodeTwice(*decoder, packet, [](CVideoDecoder& d, const std::uint8_t* data, int length) {
            return d.decodeNative(data, length);
        })) {
        // A deep copy, since the posted export may run after the decoder has returned to the pool.
        const QImage picture = decoder->toImage().copy();
        bool exporting;
        {
            CFScopedLock hold(lock);
            // Read and cleared under one lock, so one request leads to one export.
            exporting = exportImageRequested;
            exportImageRequested = false;
            largeRotation = rotation;
        }
        if (exporting) {
            // The dialog runs on the UI thread, with a copy of the frame.
            const std::int64_t seconds = packet.header.time;
            // The export gets the time stored in the packet, which need not equal the time
            // requested.
            const int milliseconds = packet.header.milliseconds;
            postToUiThread([this, picture, rotation, frameChannel, seconds, milliseconds] {
                if (exportCalls && exportCalls->imageFromPixels)
                    exportCalls->imageFromPixels(this, picture.constBits(), picture.width(), picture.height(),
                        rotation, frameChannel, seconds, milliseconds);
            });
        } else {
            {
                CFScopedLock hold(lock);
                // The pool is gone after releaseAll; the frame is then dropped.
                if (bitmapPool) {
                    if (largeBitmap)
                        bitmapPool->release(largeBitmap);
                    largeBitmap = bitmapPool->acquire(picture.width(), picture.height());
                    largeReady = copyInto(largeBitmap, picture);
                }
            }
            postToUiThread([this] { render(); });
        }
    }
    CVideoDecoderPool::instance().release(std::move(decoder));
}
