// Event thumbnails: the recorded picture of a row's event, fetched with request 48 on the shared
// worker, fitted and rotated into a bitmap of the row's size, cached per record identity.
#include "events/MTEventTable.h"

#include "core/CFSharedThread.h"
#include "server/CSetupData.h"
#include "server/MTCommandHeader.h"
#include "server/MTDataCodes.h"
#include "server/MTOneShotRequests.h"
#include "server/MTSocket.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"
#include "video/CVideoDecoder.h"
#include "video/CVideoDecoderPool.h"

#include <QPainter>

#include <chrono>
#include <thread>

namespace
{

// Request 48 against the current server, decoded with a pooled decoder.
class ServerThumbnailSource : public MTEventThumbnailSource
{
public:
    // Makes one blocking connection per call and keeps the socket and packet local, so nothing is
    // shared between calls. `picture` is written only when a decoder returned a frame, so a result
    // of 2 can still leave it null.
    int fetch(std::int64_t time, int channel, QImage& picture, int& rotation) override
    {
        const MTServerEndpoint server = currentServerEndpoint();
        MTSocket socket;
        MTData packet;
        bool received = false;
        if (socket.connect(server.host, server.port)) {
            const MTCommandHeader header = MTCommandHeader::make(48, server.sessionIndex, channel & 0xFF, 0);
            std::uint8_t block[16];
            // The steps are chained with &&, so the first failure skips the rest and leaves
            // `received` false, while the shutdown and close below run either way. The 16-byte
            // block precedes the packet in the stream and must be read off first, though its
            // contents are not used.
            received = socket.sendBuffer(&header, sizeof header)
                && MTSocket::sendTimeRequest(socket, channel, time, 0)
                && socket.receiveBuffer(block, sizeof block) && socket.recvData(packet);
        }
        socket.shutdown();
        socket.close();
        if (!received)
            return 0;
        // A decoder can start only from a key frame, and there is no earlier frame here to build
        // on. Returning 1 lets thumbnailJob ask again while the event is fresh.
        if (packet.header.frameType != MTDataHeader::kKeyFrame)
            return 1;
        int width = 0, height = 0;
        if (packet.header.format != 0) {
            resolutionCodeToSize(packet.header.format, width, height);
        } else {
            width = packet.width;
            height = packet.height;
        }
        // Both sizes start at zero, so a size that was never filled in ends here and does not
        // reach the decoder pool.
        if (width <= 0 || height <= 0)
            return 1;
        rotation = packet.header.marker == 255 ? packet.header.rotation : 0;
        auto decoder = CVideoDecoderPool::instance().acquire(
            videoCodecCodeToAVCodecId(packet.header.codec), width, height, 0);
        if (!decoder)
            return 2; // no decoder for this stream: the background alone
        decoder->setScaleMode(2);
        // The header's length is capped by the bytes really held: a header saying 5000 with 4200
        // bytes received decodes 4200.
        const int length = static_cast<int>(std::min<std::uint32_t>(packet.header.length, packet.length()));
        std::uint8_t* out = decoder->decode(packet.data(), length, true);
        // The same packet goes in a second time because a decoder may hold its first frame back
        // until it gets more input.
        if (!out)
            out = decoder->decode(packet.data(), length, true);
        // The deep copy detaches the picture from the decoder, which goes back to the pool next
        // and may then be used for another stream.
        if (out)
            picture = decoder->toImage().copy();
        CVideoDecoderPool::instance().release(std::move(decoder));
        return 2;
    }
};

} // namespace

std::shared_ptr<MTEventThumbnailSource> MTEventTable::serverThumbnailSource()
{
    return std::make_shared<ServerThumbnailSource>();
}

void MTEventTable::paintThumbnail(
    QImage& bitmap, const QImage* picture, int rotation, const MTEventItem& e, std::uint32_t background)
{
    bitmap.fill(QColor::fromRgba(background));
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double d = bitmap.width(), h = bitmap.height();
    QRectF fitted;
    if (picture && !picture->isNull()) {
        const double a = picture->width(), b = picture->height();
        // Compares aspect ratios to choose the limiting side. A 200x100 bitmap (2.0) with a
        // 400x300 picture (1.33) takes the else branch: width 100 / 300 * 400 = 133.3, left edge
        // 33.3, full height. A picture wider in ratio than the bitmap gets its bars above and
        // below.
        if (d / h < a / b)
            fitted = QRectF(0, (h - d / a * b) * 0.5, d, d / a * b);
        else
            fitted = QRectF((d - h / b * a) * 0.5, 0, h / b * a, h);
        if (rotation >= 1 && rotation <= 3) {
            p.fillRect(QRectF(0, 0, d, h), QColor::fromRgba(background));
            p.translate(d / 2, h / 2);
            p.rotate(90.0 * rotation);
            // After a quarter turn the fitted width runs vertically. In a 200x100 bitmap a 200
            // wide picture would stand 200 high, and the factor 0.5 brings it back to 100. A half
            // turn keeps its size.
            if (rotation != 2)
                p.scale(h / d, h / d);
            // Moves the origin back from the centre, so that `fitted`, computed in bitmap
            // coordinates, turns about the middle of the bitmap.
            p.translate(-d / 2, -h / 2);
        }
        p.drawImage(fitted, *picture);
        p.resetTransform();
    }
    const QPen pen(QColor::fromRgba(0xFFFF0000), 1.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Region values are fractions of the fitted picture, not of the bitmap: with left 33.3 and
    // width 133.3, a regionX of 0.25 lands at 66.7.
    const double x = fitted.width() * e.regionX + fitted.left();
    const double y = fitted.height() * e.regionY + fitted.top();
    const QRectF region(x, y, fitted.width() * e.regionWidth, fitted.height() * e.regionHeight);
    switch (e.regionShape) {
    // A point: a cross with arms of 5 pixels, for which the region's width and height are ignored.
    case 1:
        p.drawLine(QPointF(x - 5, y), QPointF(x + 5, y));
        p.drawLine(QPointF(x, y - 5), QPointF(x, y + 5));
        break;
    case 2:
    case 4:
        p.drawRect(region);
        break;
    case 3:
        p.drawEllipse(region);
        break;
    default:
        break;
    }
}

// Works in three steps: find or queue the thumbnail under ringLock, draw without the lock, then
// recycle entries under it again. The picture is drawn before the texts so that they lie on top of
// it.
void MTEventTable::paintFullRow(UIGr& gr, const QRectF& cell, int row, const MTEventItem& e)
{
    std::shared_ptr<const QImage> done;
    bool pending = false;
    bool queue = false;
    {
        platform::ScopedLock guard(ringLock);
        for (auto& t : thumbnails) {
            if (t.state == MTEventThumbnail::kFree || !sameEvent(t.event, e))
                continue;
            // Taking a shared_ptr under the lock keeps the bitmap alive for the drawing below,
            // even if the entry is reused meanwhile.
            if (t.state == MTEventThumbnail::kDone)
                done = t.bitmap;
            else
                pending = true;
            break;
        }
        // Rows that pass by during a drag queue nothing; they ask when painted after it has ended.
        if (!done && !pending && !dragScrolling && !thumbDragging) {
            // A bounded queue: past the bound the wanted entry farthest from this row goes
            // (a silent server answers each fetch only with its time-out).
            MTEventThumbnail* entry = nullptr;
            MTEventThumbnail* farthest = nullptr;
            int wanted = 0;
            for (auto& t : thumbnails) {
                if (t.state == MTEventThumbnail::kFree && !entry)
                    entry = &t;
                if (t.state == MTEventThumbnail::kWanted) {
                    ++wanted;
                    if (!farthest || std::abs(t.row - row) > std::abs(farthest->row - row))
                        farthest = &t;
                }
            }
            // Overrides a free entry too, or the queue would grow past the bound. With 16 waiting
            // and row 40 asking, an entry for row 5 (35 away) gives way before one for row 30 (10
            // away).
            if (wanted >= kMaxWantedThumbnails && farthest)
                entry = farthest;
            if (!entry)
                entry = &thumbnails.emplace_back();
            entry->event = e;
            auto setup = CSetupData::current();
            // A negative index is stored as it is; thumbnailJob then paints the background without
            // a fetch.
            entry->channel = setup->channelIndexOf(e.channel);
            entry->time = thumbnailTime(e);
            entry->row = row;
            entry->tries = 0;
            entry->state = MTEventThumbnail::kWanted;
            entry->bitmap.reset(); // a reused entry starts blank
            queue = true;
        }
    }
    if (done && !done->isNull())
        gr.drawImageRect(done.get(), cell);
    if (queue) {
        // The theme and the layout are the UI thread's: the worker gets the colour
        // and the bitmap size it paints with.
        const std::uint32_t background = RES->color("SUBDLG_TABLE_CELL_BG_DARK");
        // At least one pixel each way, since a QImage of zero size is null and cannot be painted
        // on.
        const QSize size(std::max(1, static_cast<int>(cellWidth)), std::max(1, cellBitmapHeight));
        postThumbnailJob(background, size);
    }
    drawTexts(gr, cell, e, true, row == selectedRow);

    // Recycle done entries and drop waiting fetches whose rows left the view widened by one row.
    const int first = firstVisibleRow();
    const int viewHeight = bodyRect.height() > 0 ? bodyRect.height() : height();
    // With scrollOffset 300, a body top of 0, a view of 400, rows of 100 and one column, `last` is
    // 7, so entries past row 8 are freed. Entries in kFetching are spared, because the worker
    // still has to find them when its fetch ends.
    const int last
        = rowHeight > 0 ? ((scrollOffset - bodyRect.top + viewHeight) / rowHeight) * columnCount : first;
    platform::ScopedLock guard(ringLock);
    for (auto& t : thumbnails)
        if ((t.state == MTEventThumbnail::kDone || t.state == MTEventThumbnail::kWanted)
            && (t.row < first - 1 || t.row > last + 1))
            t.state = MTEventThumbnail::kFree;
}

// Holds ringLock only to claim an entry and to store the result. The fetch and the painting run on
// copies without it, so a slow server does not block the row painting or the event reader.
bool MTEventTable::thumbnailJob(std::uint32_t background, QSize size)
{
    if (!m_source)
        m_source = serverThumbnailSource();
    if (m_jobs.isClosed())
        return false;
    const std::int64_t now = nowUtc()();
    MTEventItem event;
    std::int64_t time = 0;
    int channel = -1;
    int tries = 0;
    bool more = false;
    {
        platform::ScopedLock guard(ringLock);
        auto wanted = [](const MTEventThumbnail& t) { return t.state == MTEventThumbnail::kWanted; };
        auto it = std::find_if(thumbnails.begin(), thumbnails.end(), wanted);
        if (it == thumbnails.end())
            return false;
        // Claims the entry: neither the recycling nor the queueing in paintFullRow touches this
        // state.
        it->state = MTEventThumbnail::kFetching;
        event = it->event;
        time = it->time;
        channel = it->channel;
        tries = it->tries;
        // Looking past `it` is enough, as it was the first wanted entry. Rows queued from here on
        // post a job of their own.
        more = std::any_of(std::next(it), thumbnails.end(), wanted);
    }
    QImage picture;
    int rotation = 0;
    // Without a channel index there is nothing to ask for: the background alone.
    const int r = channel < 0 ? 1 : m_source->fetch(time, channel, picture, rotation);
    // Finds the entry by state and record identity, since its row may have moved during the fetch.
    // Returns the row as it is now, or -1 when no such entry is left.
    auto finish = [&](int state, std::shared_ptr<const QImage> bitmap, int triesMade) {
        platform::ScopedLock guard(ringLock);
        for (auto& t : thumbnails) {
            if (t.state == MTEventThumbnail::kFetching && sameEvent(t.event, event)) {
                t.state = state;
                t.tries = triesMade;
                if (bitmap)
                    t.bitmap = std::move(bitmap);
                return t.row;
            }
        }
        return -1;
    };
    auto paint = [&](const QImage* image) {
        auto bitmap = std::make_shared<QImage>(size, QImage::Format_ARGB32_Premultiplied);
        paintThumbnail(*bitmap, image, rotation, event, background);
        return bitmap;
    };
    int row = -1;
    // A result of 1 is final once `time` lies more than 1 back: for time 100 it is retried at 101
    // and settled as plain background at 102.
    if (r == 0 && channel >= 0) {
        // Nothing arrived: free, so the row asks again when it is painted next.
        finish(MTEventThumbnail::kFree, nullptr, 0);
    } else if (r == 1 && (channel < 0 || now - time > 1)) {
        row = finish(MTEventThumbnail::kDone, paint(nullptr), 0);
    } else if (r == 1) {
        // A fresh event: the recording may not hold the frame yet; ten tries 100 ms apart.
        const bool again = tries + 1 < 10;
        // The tenth fetch arrives with `tries` at 9 and frees the entry; a later paint of the row
        // then starts again from zero.
        finish(again ? MTEventThumbnail::kWanted : MTEventThumbnail::kFree, nullptr, tries + 1);
        if (again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            more = true;
        }
    } else {
        row = finish(MTEventThumbnail::kDone, picture.isNull() ? nullptr : paint(&picture), 0);
    }
    if (row >= 0) {
        // The table may be destroyed before this runs, so the token is captured by value and
        // checked before `this` is touched.
        CFSharedThread::instance().postToUiThread(handle(), [this, jobs = m_jobs.token(), row] {
            if (jobs.closed())
                return;
            markRowDirty(row);
            refreshRows();
        });
    }
    // The rest of the queue goes behind whatever else waits on the worker.
    if (more)
        postThumbnailJob(background, size);
    return true;
}

void MTEventTable::postThumbnailJob(std::uint32_t background, QSize size)
{
    // One job in the worker's queue at a time, however many rows ask.
    if (m_thumbnailJobQueued.exchange(true))
        return;
    postGuardedJob([this, background, size] {
        // Cleared before the work, not after it: thumbnailJob posts its own successor, and that
        // post would be dropped while the flag was still set.
        m_thumbnailJobQueued.store(false);
        thumbnailJob(background, size);
    });
}
