#pragma once
// The live streams of the live page: one item per channel, each a worker that keeps a connection
// with a live-stream request (17) while its tile is visible and hands the packets on to the
// display (video and data directly or through a pacing buffer, the audio of the sound channel,
// key-frame formats to the tile, thermal channels to their analyser).
//
// Items are shared with their workers: an item whose worker does not end in time is released by
// the owner and freed by the worker when it ends. A stop wakes a worker blocked in a receive by
// shutting its socket down; only the worker closes the socket.
#include "platform/CriticalSection.h"
#include "platform/ManualResetEvent.h"
#include "server/MTData.h"
#include "server/MTSocket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSetupData;
class CSetupDevice;
struct CSetupDeviceStreamInfo;
class MTStreamTimeBuffer;
class MTVideoAnalyzer;
class VideoStreamSink;

class MTStreamReceiverClientLiveItem
{
public:
    static constexpr int kMaxAttempts = 2; // more connections than this without video: go idle
    static constexpr int kMobileWaitSteps = 100;
    static constexpr int kStepMs = 10;

    MTStreamReceiverClientLiveItem(std::shared_ptr<const CSetupData> setup, int channel, VideoStreamSink* display,
                                   int sessionIndex, bool keyFramesOnly, std::string host, int port);
    ~MTStreamReceiverClientLiveItem();

    // Starts the worker (stop, restart and active cleared); the worker keeps `self` alive.
    static void startWorker(const std::shared_ptr<MTStreamReceiverClientLiveItem>& self);
    // Stop steps: halt the pacing buffer, set stop, wake a blocked receive, set the wake event.
    void requestStop();
    bool workerRunning() const { return m_running.load(); }

    // The live page switches a key-frames-only tile to all frames.
    void switchToFullFrames();

    int channel() const { return m_channel; }
    MTStreamTimeBuffer* pacingBuffer() const { return m_pacing.get(); }
    const std::shared_ptr<MTVideoAnalyzer>& analyzer() const { return m_analyzer; }

    std::atomic<bool> stop { false };
    std::atomic<bool> active { false };
    std::atomic<bool> restart { false };
    std::atomic<bool> fullFrame { false };
    std::atomic<bool> shown { true };
    std::atomic<bool> connected { false };
    std::atomic<int> connectDelayMs { 0 };
    platform::ManualResetEvent wake;
    const bool keyFramesOnly;

private:
    void threadMain();
    void runConnection();
    void handlePacket();
    void applyKeyFrameFormat();
    void handleAudio();
    void sleepWhileActive(int steps);

    std::shared_ptr<const CSetupData> m_setup; // keeps the device record alive
    const CSetupDevice& m_device;
    const CSetupDeviceStreamInfo& m_streamInfo;
    VideoStreamSink* m_display;
    const int m_channel;
    const int m_sessionIndex;
    const std::string m_host;
    const int m_port;
    std::atomic<bool> m_running { false };
    int m_attempts = 0;
    bool m_audioOn = false;
    bool m_keySeen = false;
    std::uint8_t m_lastResolution = 0, m_lastCodec = 0;
    std::uint16_t m_lastWidth = 0, m_lastHeight = 0;
    MTData m_packet;
    MTSocket m_socket;
    std::unique_ptr<MTStreamTimeBuffer> m_pacing;
    std::shared_ptr<MTVideoAnalyzer> m_analyzer;
};

class MTStreamReceiverClientLive
{
public:
    // How long destroyItems and stopAll wait for the workers before they let them go.
    static constexpr int kDestroyWaitMs = 5000;

    explicit MTStreamReceiverClientLive(VideoStreamSink* display = nullptr);
    ~MTStreamReceiverClientLive();

    void setDisplay(VideoStreamSink* display) { m_display = display; }
    // One item per channel of the current setup, in channel order; workers not started.
    void createItems(int sessionIndex, bool keyFramesOnly, const std::string& host, int port);
    // Starts every item's worker (the live page does this after createItems).
    void startItems();
    void destroyItems();
    void stopAll();
    // Activates items of visible tiles, deactivates hidden ones; false, changing nothing, while a
    // visible tile's item is inactive but still finishing a dropped connection.
    bool syncVisibleChannels();

    platform::CriticalSection& lock() { return m_lock; }
    int itemCount() const;
    std::shared_ptr<MTStreamReceiverClientLiveItem> item(int channel) const;

private:
    // Waits in steps for every worker, at most kDestroyWaitMs; true when all ended.
    bool waitForWorkers(int stepMs, bool repeatStop);

    VideoStreamSink* m_display;
    mutable platform::CriticalSection m_lock;
    std::vector<std::shared_ptr<MTStreamReceiverClientLiveItem>> m_items;
};
