#pragma once
// Recorded video of the selected channels, played at the pace of one shared clock. One item per
// channel runs a worker that performs the commands the dispenser posts: play a time range
// (request 49) or show the frame at a time (request 48). A session paces packets against the
// clock, asks again from the clock when it falls more than a second behind, and waits through
// gaps in the recording for the channel's next span.
//
// Items are shared with their workers, so an item whose worker outlives the owner's bounded wait
// is freed by that worker when it ends.
#include "platform/CriticalSection.h"
#include "platform/ManualResetEvent.h"
#include "server/MTData.h"
#include "server/MTSocket.h"
#include "video/stream/CPlaybackClock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CPlaybackSpanLists;
class CSetupData;
class CSetupDevice;
struct CSetupDeviceStreamInfo;
class CVideoDispenser;
class MTVideoAnalyzer;
class VideoStreamSink;

class CVideoDispenserItem
{
public:
    enum Command : std::int32_t { kNone = 0, kShowFrame = 1, kPlay = 2 };
    static constexpr int kGapPollMs = 100;

    CVideoDispenserItem(std::shared_ptr<const CSetupData> setup, int channel, VideoStreamSink* display,
                        std::shared_ptr<CPlaybackClock> clock, const CPlaybackSpanLists* spanLists);
    ~CVideoDispenserItem();

    static void startWorker(const std::shared_ptr<CVideoDispenserItem>& self);
    // Posts a session from `from` to `to`, begun after delayMs.
    void start(std::int64_t from, std::int64_t to, int delayMs);
    // Posts a single-frame fetch.
    void postShowFrame(std::int64_t time, int delayMs);
    // Asks the worker to end (cancel and quit), waking every wait and a blocked receive.
    void requestQuit();

    int channel() const { return m_channel; }
    const CSetupDevice& device() const { return m_device; }
    const CSetupDeviceStreamInfo& streamInfo() const { return m_streamInfo; }
    bool threadAlive() const { return m_threadAlive.load(); }

    platform::ManualResetEvent wakeEvent, commandEvent, pauseEvent;
    std::atomic<bool> cancelRequested { false }, quitRequested { false };
    std::atomic<bool> selected { true };
    std::atomic<bool> sessionRunning { false };
    std::atomic<bool> streaming { false };
    std::atomic<bool> pauseRequested { false }, stepRequested { false }, steppedPause { false };
    std::atomic<bool> onTime { false };
    std::atomic<bool> keepPicture { false };
    std::atomic<bool> waitingForRecording { false };

    // The worker's two commands, public for tests that drive an item on their own thread.
    void showFrameAt(std::int64_t time);
    void playRange(std::int64_t from, std::int64_t to);

private:
    void threadMain();
    bool connectAndSend(std::uint8_t command, const void* body, std::size_t bodyBytes);
    // Opens a new connection for {from, to} and reads its first packet.
    bool request(std::int64_t from, std::int64_t to);
    void applyKeyFrameFormat(const MTData& packet);
    void stopAudio();
    void reportNoVideo();
    bool soundChannel() const;

    std::shared_ptr<const CSetupData> m_setup;
    const CSetupDevice& m_device;
    const CSetupDeviceStreamInfo& m_streamInfo;
    const int m_channel;
    VideoStreamSink* m_display;
    std::shared_ptr<CPlaybackClock> m_clock; // shared, so a late worker never reads a freed clock
    const CPlaybackSpanLists* m_spanLists;
    std::shared_ptr<MTVideoAnalyzer> m_analyzer; // the device's, kept alive with the setup

    platform::CriticalSection m_lock; // the pending command
    std::int32_t m_command = kNone;
    std::int32_t m_commandDelay = 0;
    std::int64_t m_commandStart = 0, m_commandEnd = 0;

    std::atomic<bool> m_threadAlive { false };
    MTSocket m_socket;
    MTData m_packet, m_extraPacket;
    bool m_audioArmed = false, m_audioFlowing = false;
    std::uint8_t m_lastCodec = 0, m_lastResolution = 0;
    std::uint16_t m_lastWidth = 0, m_lastHeight = 0;
};

class CVideoDispenser
{
public:
    static constexpr int kStagger = 30; // ms between the starts of the selected channels
    static constexpr int kDestroyWaits = 50;
    static constexpr int kStopPasses = 10;

    // random: the generator behind the start order (rand); empty uses one seeded with the time.
    explicit CVideoDispenser(std::function<unsigned()> random = {});
    ~CVideoDispenser();
    CVideoDispenser(const CVideoDispenser&) = delete;
    CVideoDispenser& operator=(const CVideoDispenser&) = delete;

    void setDisplay(VideoStreamSink* display) { m_display = display; }
    void setSpanLists(const CPlaybackSpanLists* spanLists) { m_spanLists = spanLists; }

    void createItems();
    void destroyItems();
    void selectChannels(const std::vector<int>& channelIndexes);
    void start(std::int64_t from, std::int64_t to);
    void pause();
    void resume();
    void stepFrame();
    void stopStreams(bool keepPicture);
    void stopStreamsAndWait();
    void seek(std::int64_t time);
    void releaseDecoders();

    CPlaybackClock& clock() { return *m_clock; }
    int selectedCount() const { return m_selectedCount; }
    bool playing() const { return m_playing; }
    bool pausedFlag() const { return m_pausedFlag; }
    std::int64_t startTime() const { return m_startTime; }
    std::int64_t endTime() const { return m_endTime; }
    std::int64_t seekTime() const { return m_seekTime; }
    int itemCount() const;
    std::shared_ptr<CVideoDispenserItem> item(int index) const;
    // The start delays of the selected items, in selection order (after the last shuffle).
    const std::vector<int>& startOffsets() const { return m_startOffsets; }

private:
    void swapOneOffset();
    void stopItem(CVideoDispenserItem& item);

    std::shared_ptr<CPlaybackClock> m_clock = std::make_shared<CPlaybackClock>();
    int m_selectedCount = 0;
    bool m_playing = false;
    bool m_pausedFlag = false;
    bool m_keepPicture = false;
    std::int64_t m_startTime = 0, m_endTime = 0, m_seekTime = 0;
    std::vector<std::shared_ptr<CVideoDispenserItem>> m_items;
    std::vector<int> m_startOffsets;
    VideoStreamSink* m_display = nullptr;
    mutable platform::CriticalSection m_itemsLock;
    const CPlaybackSpanLists* m_spanLists = nullptr;
    std::function<unsigned()> m_random;
};
