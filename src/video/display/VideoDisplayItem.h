#pragma once
// One channel's tile of a display: its packet queue, its decode thread and the three frame sets the
// decoded pictures are copied into. Feeders push packets without a lock. The decode thread never
// waits for drawing: it fills a set that is neither shown nor being read, then switches
// currentFrame with one pointer store; readers (the renderer, the zoom) hold the set they read
// through withCurrentFrame, which marks it read so that no picture is written into it meanwhile.
// Three sets leave the decode thread a free one while the renderer still draws the one before.
#include "platform/CriticalSection.h"
#include "server/MTData.h"
#include "video/display/DisplayTypes.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CD2DBitmapPool;
class CFThreadSync;
class CSetupEmapItem;
class CVideoDecoder;
class MTDataBuffer;
class MTVideoAnalyzer;
class DisplayEventStore;

// What a tile needs of the display that owns it.
class VideoDisplayItemOwner
{
public:
    virtual ~VideoDisplayItemOwner() = default;
    virtual CD2DBitmapPool* bitmapPool() = 0;
    // A picture is ready: wake the render thread for a partial pass.
    virtual void requestPartialRedraw() = 0;
    virtual bool showFps() const = 0;
};

// One of the frame sets of a tile: the picture at source size, 960 x 540 or 480 x 270.
struct VideoFrameBitmaps {
    QImage* bitmapFull = nullptr;
    QImage* bitmap960 = nullptr;
    QImage* bitmap480 = nullptr;
    int scale = 0; // which bitmap holds the picture
    int width = 0;
    int height = 0;
    int fullWidth = 0, fullHeight = 0;
    int width960 = 0, height960 = 0;
    int width480 = 0, height480 = 0;
    std::int64_t timeMs = 0; // stream time of the picture (seconds x 1000 + milliseconds)
    std::atomic<int> readers { 0 }; // withCurrentFrame calls reading the set now

    // The bitmap of the set's scale, falling back to the other sizes; null for another scale.
    const QImage* pick() const;
};

class VideoDisplayItem
{
public:
    // mode 0 live, 1 playback (names the packet queue); starts the decode thread.
    VideoDisplayItem(VideoDisplayItemOwner* owner, int channelIndex, int channelId, int ptzCapable, int mode);
    ~VideoDisplayItem(); // stops the thread, gives back decoder and bitmaps
    VideoDisplayItem(const VideoDisplayItem&) = delete;
    VideoDisplayItem& operator=(const VideoDisplayItem&) = delete;

    // Feeder side: keeps the header fields, empties the queue on a key frame, queues and wakes.
    void push(const MTData& packet, bool tickReceived);
    // The stream reports no video: drawn as empty from the next pass.
    void markNoVideo();
    // The stream announces codec and picture size (under the tile lock).
    void announceFormat(int codec, int pictureWidth, int pictureHeight);
    // A key frame names the stream's codec and picture size: announced when they changed.
    void announceFromKeyFrame(const MTData& packet);
    // Takes the decoder away (playback stop): the tile shows nothing until the next key frame.
    void takeDecoderAway();
    // Gives every frame bitmap back to the pool (Direct2D reset, destruction); the caller keeps
    // the renderer from drawing meanwhile (the control's lock).
    void releaseFrameBitmaps();
    void setBitmapPool(CD2DBitmapPool* pool);
    // Writes the decode box (view units; 0 x 0 means source size) for the decode thread.
    void setDecodeBox(int boxWidth, int boxHeight);
    bool stopping() const { return stopFlag.load(); }
    // The last presented picture converted at source size (an owned copy), or a null image.
    QImage sourceSizePicture(std::int64_t* time, int* milliseconds);
    bool hasPicture() const { return currentFrame.load() != nullptr; }

    // Runs fn with the frame set shown now (or null); the decode thread leaves that set alone
    // until fn returns, even when a newer picture is presented meanwhile.
    template <typename Fn> void withCurrentFrame(Fn&& fn)
    {
        VideoFrameBitmaps* set = holdCurrentFrame();
        fn(set);
        if (set)
            set->readers.fetch_sub(1);
    }

    // Fields written by feeders, the decode thread, the renderer and the control.
    std::atomic<bool> hasVideo { false };
    std::atomic<int> position { -1 };
    DisplayRect fromRect, toRect, rect; // control's lock
    float fromAlpha = 0.0f, toAlpha = 1.0f, alpha = 1.0f;
    std::atomic<bool> visible { false };
    std::atomic<bool> changed { false };
    std::atomic<bool> releasing { false };
    std::atomic<std::uint8_t> rotation { 0 };
    std::atomic<std::uint8_t> presetCode { 255 };
    std::atomic<std::uint8_t> statusByte { 0 };
    std::atomic<bool> eventFlag { false };
    std::atomic<std::int64_t> frameTime { 0 };
    std::atomic<float> frameFraction { 0.0f };
    std::atomic<bool> deviceLost { false };
    std::atomic<VideoFrameBitmaps*> currentFrame { nullptr };
    const int channelIndex;
    const int ptzCapable;
    FrameRateCounter receivedRate, decodedRate, drawnRate;
    // Written together under the tile lock by the stream source.
    std::atomic<int> width { 0 };
    std::atomic<int> height { 0 };
    std::atomic<int> codecId { 0 };
    std::atomic<MTVideoAnalyzer*> analyzer { nullptr };
    const CSetupEmapItem* emapItem = nullptr; // control's lock
    platform::CriticalSection lock;
    std::unique_ptr<CVideoDecoder> decoder; // tile lock
    int decoderCodec = 0;
    int decoderWidth = -1;
    int decoderHeight = -1;
    int boxWidth = 0, boxHeight = 0;
    bool boxChanged = false;
    std::atomic<DisplayEventStore*> eventStore { nullptr };
    // The channel's state from the server (1 connected, 3 recording), kept for the channel lists.
    std::atomic<std::uint8_t> channelLampState { 0 };

    // A changed picture was drawn (render thread).
    void noteDrawn(bool tickRate)
    {
        drawnCount.fetch_add(1);
        if (tickRate)
            drawnRate.tick();
    }

    // Pictures decoded, presented and drawn, and the stream time of the last drawn one
    // (statistics, tests and the bench).
    std::atomic<std::int64_t> decodedCount { 0 };
    // Of those, pictures also converted to the tile's size (a decoder catching up skips that).
    std::atomic<std::int64_t> scaledCount { 0 };
    std::atomic<std::int64_t> presentedCount { 0 };
    std::atomic<std::int64_t> drawnCount { 0 };
    std::atomic<std::int64_t> drawnTimeMs { -1 };
    // Packets the queue let go before decoding (too many queued, or waiting for a key frame).
    std::int64_t droppedPackets() const;

private:
    void threadMain();
    void decodeLoop();
    VideoFrameBitmaps* holdCurrentFrame();
    VideoFrameBitmaps* freeFrameSet();
    void keepLastPicture();
    void dropIdleFullBitmaps();
    void presentPacket();
    void copyToSetupCanvas(MTVideoAnalyzer& an, const std::uint8_t* image);
    void swapDecoder();
    bool fillSet(VideoFrameBitmaps& set, int mode, int w, int h, const std::uint8_t* image);

    VideoDisplayItemOwner* m_owner;
    std::atomic<CD2DBitmapPool*> m_pool { nullptr };
    std::unique_ptr<CFThreadSync> m_wake;
    std::atomic<bool> stopFlag { false };
    std::unique_ptr<MTDataBuffer> m_packets;
    MTData m_work;
    int m_setIndex = -1;
    VideoFrameBitmaps m_frames[3];
    QImage m_lastImage; // tile lock: the picture of a decoder given back, owned
    std::chrono::steady_clock::time_point m_lastPresent {}; // decode thread
    std::int64_t m_lastTime = 0;
    int m_lastMilliseconds = 0;
    std::thread m_thread;
};
