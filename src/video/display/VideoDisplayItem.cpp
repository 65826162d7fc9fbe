#include "video/display/VideoDisplayItem.h"

#include "core/CFThread.h"
#include "platform/ThreadName.h"
#include "server/MTDataBuffer.h"
#include "server/MTVideoAnalyzer.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "video/CVideoDecoder.h"
#include "video/CVideoDecoderPool.h"
#include "video/display/CD2DBitmapPool.h"
#include "video/stream/StreamTileFormat.h"

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
// FFmpeg reads up to this many bytes past a packet's end; they must be there and zero.
constexpr int kInputPadding = 64;
constexpr int kQueueCapacity = 32;
// A live tile whose decoder falls this many packets behind (about a third of a second at 25 frames a
// second) drops its queue and starts again at the next key frame: an overloaded machine shows
// late pictures for at most that long instead of falling further behind for the whole run.
constexpr int kLiveHighWater = 8;
// A decoder behind its queue still shows a picture this often.
constexpr std::chrono::milliseconds kPresentGap { 100 };

std::wstring queueName(int mode, int channelNumber)
{
    if (mode != 0 && mode != 1)
        return {};
    wchar_t name[32];
    std::swprintf(name, 32, mode == 0 ? L"LivDisp(%4d)" : L"PlVDisp(%4d)", channelNumber);
    return name;
}
} // namespace

int FrameRateCounter::tickAt(std::int64_t now)
{
    if (now == second.load())
        return count.fetch_add(1) + 1;
    lastCount.store(count.load());
    second.store(now);
    count.store(1);
    return 1;
}

int FrameRateCounter::tick()
{
    return tickAt(static_cast<std::int64_t>(std::time(nullptr)));
}

const QImage* VideoFrameBitmaps::pick() const
{
    switch (scale) {
    case 0:
        return bitmapFull ? bitmapFull : bitmap960 ? bitmap960 : bitmap480;
    case 1:
        return bitmap960 ? bitmap960 : bitmap480 ? bitmap480 : bitmapFull;
    case 2:
        return bitmap480 ? bitmap480 : bitmap960 ? bitmap960 : bitmapFull;
    default:
        return nullptr;
    }
}

VideoDisplayItem::VideoDisplayItem(
    VideoDisplayItemOwner* owner, int channelIndex, int channelId, int ptzCapable, int mode)
    : channelIndex(channelIndex)
    , ptzCapable(ptzCapable)
    , m_owner(owner)
    , m_pool(owner ? owner->bitmapPool() : nullptr)
    , m_wake(std::make_unique<CFThreadSync>())
    , m_packets(std::make_unique<MTDataBuffer>(queueName(mode, channelId - 1), kQueueCapacity))
{
    if (mode == 0)
        m_packets->setHighWaterMark(kLiveHighWater);
    m_thread = std::thread([this] { threadMain(); });
}

VideoDisplayItem::~VideoDisplayItem()
{
    stopFlag.store(true);
    m_wake->set();
    if (m_thread.joinable())
        m_thread.join();
    platform::ScopedLock guard(lock);
    if (decoder)
        CVideoDecoderPool::instance().release(std::move(decoder));
    releaseFrameBitmaps();
}

void VideoDisplayItem::threadMain()
{
    platform::setCurrentThreadName(L"Display tile");
    decodeLoop();
}

void VideoDisplayItem::push(const MTData& packet, bool tickReceived)
{
    if (stopFlag.load())
        return;
    const MTDataHeader& h = packet.header;
    statusByte.store(h.tileState);
    frameTime.store(h.time);
    frameFraction.store(static_cast<float>(h.milliseconds) / 1000.0f);
    eventFlag.store((h.flags & 1) != 0);
    if (h.frameType == MTDataHeader::kKeyFrame)
        m_packets->clear();
    m_packets->push(packet);
    hasVideo.store(true);
    if (tickReceived)
        receivedRate.tick();
    m_wake->set();
}

void VideoDisplayItem::markNoVideo()
{
    hasVideo.store(false);
    changed.store(true);
}

void VideoDisplayItem::announceFormat(int codec, int pictureWidth, int pictureHeight)
{
    platform::ScopedLock guard(lock);
    codecId.store(codec);
    width.store(pictureWidth);
    height.store(pictureHeight);
}

void VideoDisplayItem::announceFromKeyFrame(const MTData& packet)
{
    int codec = 0, w = 0, ht = 0;
    if (!StreamTileFormat::pictureFormat(packet, codec, w, ht))
        return;
    if (codec != codecId.load() || w != width.load() || ht != height.load())
        announceFormat(codec, w, ht);
}

void VideoDisplayItem::takeDecoderAway()
{
    platform::ScopedLock guard(lock);
    releasing.store(true);
    keepLastPicture();
    if (decoder)
        CVideoDecoderPool::instance().release(std::move(decoder));
    decoderCodec = 0;
    currentFrame.store(nullptr);
    releasing.store(false);
}

void VideoDisplayItem::setBitmapPool(CD2DBitmapPool* pool)
{
    m_pool.store(pool);
}

void VideoDisplayItem::setDecodeBox(int w, int h)
{
    platform::ScopedLock guard(lock);
    boxWidth = w;
    boxHeight = h;
    boxChanged = true;
}

void VideoDisplayItem::releaseFrameBitmaps()
{
    platform::ScopedLock guard(lock);
    CD2DBitmapPool* pool = m_pool.load();
    for (auto& set : m_frames) {
        for (QImage** b : { &set.bitmapFull, &set.bitmap960, &set.bitmap480 }) {
            if (*b && pool)
                pool->release(*b);
            else
                delete *b;
            *b = nullptr;
        }
    }
}

void VideoDisplayItem::keepLastPicture()
{
    // The decoder goes back to the pool, where another tile may decode into its buffers or the
    // pool may free them: the picture saved until the next decoder has one is a copy.
    if (!decoder)
        return;
    const std::uint8_t* image = decoder->convertToSourceSize();
    if (image)
        m_lastImage
            = QImage(image, decoder->width(), decoder->height(), decoder->width() * 4, QImage::Format_RGB32).copy();
}

QImage VideoDisplayItem::sourceSizePicture(std::int64_t* time, int* milliseconds)
{
    platform::ScopedLock guard(lock);
    if (time)
        *time = m_lastTime;
    if (milliseconds)
        *milliseconds = m_lastMilliseconds;
    if (!decoder)
        return m_lastImage.copy();
    const std::uint8_t* image = decoder->convertToSourceSize();
    if (!image)
        return m_lastImage.copy();
    return QImage(image, decoder->width(), decoder->height(), decoder->width() * 4, QImage::Format_RGB32)
        .copy();
}

void VideoDisplayItem::swapDecoder()
{
    platform::ScopedLock guard(lock);
    const int w = width.load(), h = height.load(), codec = codecId.load();
    if ((w == decoderWidth && h == decoderHeight && codec == decoderCodec) || releasing.load() || w == 0
        || h == 0)
        return;
    keepLastPicture();
    if (decoder)
        CVideoDecoderPool::instance().release(std::move(decoder));
    decoder = CVideoDecoderPool::instance().acquire(codec, w, h, 0);
    decoderCodec = codec;
    if (w != decoderWidth || h != decoderHeight) {
        decoderWidth = w;
        decoderHeight = h;
        currentFrame.store(nullptr);
    }
    // A new decoder starts at the source size until told the box.
    boxChanged = true;
}

void VideoDisplayItem::decodeLoop()
{
    m_setIndex = -1;
    if (stopFlag.load())
        return;
    bool waitingForKey = true;
    for (;;) {
        const bool woken = m_wake->wait();
        m_wake->reset();
        if (stopFlag.load())
            return;
        if (!woken)
            continue;
        swapDecoder();
        while (!stopFlag.load() && m_packets->pop(&m_work)) {
            const MTDataHeader& h = m_work.header;
            if (h.marker == 0xFF)
                rotation.store(h.rotation);
            presetCode.store(h.presetCode);
            const std::uint8_t type = h.frameType;
            if (type == 0 || type == 3 || type == 4)
                continue;
            if (waitingForKey && type != MTDataHeader::kKeyFrame)
                continue;
            if (type == MTDataHeader::kKeyFrame)
                waitingForKey = false;
            // The zeroed tail FFmpeg's readers may touch.
            const int length = m_work.length();
            std::uint8_t* bytes = m_work.reserve(length + kInputPadding);
            std::memset(bytes + length, 0, kInputPadding);

            platform::ScopedLock guard(lock);
            if (!decoder)
                continue;
            MTVideoAnalyzer* an = analyzer.load();
            if (boxChanged) {
                if (an && an->isAnalysing())
                    decoder->setOutputSize(0, 0);
                else
                    decoder->setOutputSize(boxWidth, boxHeight);
                boxChanged = false;
            }
            if (visible.load()) {
                presentPacket();
            } else if (an && an->isAnalysing()) {
                if (decoder->decodeFrame(m_work, false)) {
                    int lineSize = 0;
                    const std::uint8_t* plane = decoder->rawPlane(lineSize);
                    const std::uint8_t* converted
                        = an->wantsConvertedFrame() ? decoder->convertToSourceSize() : nullptr;
                    an->analyzeFrame(m_work, plane, lineSize, converted);
                }
            } else {
                // Hidden: start again at the next key frame once shown.
                waitingForKey = true;
            }
        }
    }
}

void VideoDisplayItem::copyToSetupCanvas(MTVideoAnalyzer& an, const std::uint8_t* image)
{
    int pw = 0, ph = 0;
    const auto hold = an.lockSetupCanvas();
    UIWidgetImage* canvas = an.setupCanvas(pw, ph);
    if (!canvas)
        return;
    // The canvas reads pw x ph pixels: hand it a picture of exactly that size (the tile's own
    // picture, else the source-size one), never a smaller buffer.
    if (decoder->outputWidth() == pw && decoder->outputHeight() == ph)
        canvas->setImage(image, pw, ph, decoder->outputStride());
    else if (decoder->width() == pw && decoder->height() == ph)
        if (const std::uint8_t* source = decoder->convertToSourceSize())
            canvas->setImage(source, pw, ph);
}

std::int64_t VideoDisplayItem::droppedPackets() const
{
    return m_packets ? m_packets->dropped() : 0;
}

VideoFrameBitmaps* VideoDisplayItem::holdCurrentFrame()
{
    // Marked read first, then checked still current: the decode thread switches currentFrame
    // before it looks for a free set, so either it sees the mark or this sees the switch.
    for (;;) {
        VideoFrameBitmaps* set = currentFrame.load();
        if (!set)
            return nullptr;
        set->readers.fetch_add(1);
        if (currentFrame.load() == set)
            return set;
        set->readers.fetch_sub(1);
    }
}

VideoFrameBitmaps* VideoDisplayItem::freeFrameSet()
{
    const VideoFrameBitmaps* shown = currentFrame.load();
    for (int i = 1; i <= 3; ++i) {
        const int index = (m_setIndex + i) % 3;
        VideoFrameBitmaps& set = m_frames[index];
        if (&set != shown && set.readers.load() == 0) {
            m_setIndex = index;
            return &set;
        }
    }
    return nullptr;
}

void VideoDisplayItem::presentPacket()
{
    // A picture with a newer one already queued behind it is decoded (the next ones need it) but
    // neither converted nor shown, unless nothing was shown for a while: a decoder that falls
    // behind catches up at the cost of pictures nobody would have seen, and still shows some.
    const auto now = std::chrono::steady_clock::now();
    if (m_packets->videoQueued() > 0 && !analyzer.load() && now - m_lastPresent < kPresentGap) {
        if (decoder->decodeFrame(m_work, false))
            decodedCount.fetch_add(1);
        else if (m_work.singleFrame)
            decoder->flush();
        return;
    }
    // Each packet is fed once: feeding the same bytes again would decode the frame twice.
    std::uint8_t* image = decoder->decodeFrame(m_work, true);
    if (!image && m_work.singleFrame)
        decoder->flush();
    if (!image)
        return;
    scaledCount.fetch_add(1);
    // Counted on the way out, once the picture is presented (or given up): whoever sees the count
    // sees the picture too.
    struct CountOnReturn {
        std::atomic<std::int64_t>& count;
        ~CountOnReturn() { count.fetch_add(1); }
    } counted { decodedCount };
    MTVideoAnalyzer* an = analyzer.load();
    if (an)
        copyToSetupCanvas(*an, image);
    if (an && an->isAnalysing()) {
        int lineSize = 0;
        const std::uint8_t* plane = decoder->rawPlane(lineSize);
        const std::uint8_t* converted = decoder->convertToSourceSize();
        an->analyzeFrame(m_work, plane, lineSize, converted);
    }
    if (deviceLost.load())
        return;
    const int w = decoder->outputWidth(), h = decoder->outputHeight();
    m_lastTime = decoder->frameTime();
    m_lastMilliseconds = decoder->frameMilliseconds();
    // Every set busy (two readers each holding an older one): this picture is not shown; the
    // next one finds a set again. Never waited for.
    VideoFrameBitmaps* set = freeFrameSet();
    if (!set || !fillSet(*set, decoder->scaleMode(), w, h, image))
        return;
    set->width = w;
    set->height = h;
    set->timeMs = m_lastTime * 1000 + m_lastMilliseconds;
    currentFrame.store(set);
    m_lastPresent = now;
    if (set->scale != 0)
        dropIdleFullBitmaps();
    changed.store(true);
    presentedCount.fetch_add(1);
    if (m_owner && m_owner->showFps())
        decodedRate.tick();
    if (m_owner)
        m_owner->requestPartialRedraw();
}

bool VideoDisplayItem::fillSet(VideoFrameBitmaps& set, int mode, int w, int h, const std::uint8_t* image)
{
    CD2DBitmapPool* pool = m_pool.load();
    QImage* VideoFrameBitmaps::*bitmap = nullptr;
    int VideoFrameBitmaps::*bw = nullptr;
    int VideoFrameBitmaps::*bh = nullptr;
    switch (mode) {
    case CVideoDecoder::kScaleFull:
        bitmap = &VideoFrameBitmaps::bitmapFull, bw = &VideoFrameBitmaps::fullWidth, bh = &VideoFrameBitmaps::fullHeight;
        set.scale = 0;
        break;
    case CVideoDecoder::kScale960:
        bitmap = &VideoFrameBitmaps::bitmap960, bw = &VideoFrameBitmaps::width960, bh = &VideoFrameBitmaps::height960;
        set.scale = 1;
        break;
    case CVideoDecoder::kScale480:
        bitmap = &VideoFrameBitmaps::bitmap480, bw = &VideoFrameBitmaps::width480, bh = &VideoFrameBitmaps::height480;
        set.scale = 2;
        break;
    default:
        return false;
    }
    // Only this set is touched: the others may be drawn right now.
    if (!(set.*bitmap) || set.*bw != w || set.*bh != h) {
        if (set.*bitmap && pool)
            pool->release(set.*bitmap);
        set.*bitmap = pool ? pool->acquire(w, h) : nullptr;
        set.*bw = w;
        set.*bh = h;
    }
    QImage* target = set.*bitmap;
    if (!target)
        return false;
    const int rowBytes = w * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(target->scanLine(y), image + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return true;
}

void VideoDisplayItem::dropIdleFullBitmaps()
{
    // Pictures are smaller than the source now: full-size bitmaps of sets nobody reads go back.
    CD2DBitmapPool* pool = m_pool.load();
    const VideoFrameBitmaps* shown = currentFrame.load();
    for (auto& set : m_frames) {
        if (!set.bitmapFull || &set == shown || set.readers.load() != 0)
            continue;
        if (pool)
            pool->release(set.bitmapFull);
        set.bitmapFull = nullptr;
        set.fullWidth = set.fullHeight = 0;
    }
}
