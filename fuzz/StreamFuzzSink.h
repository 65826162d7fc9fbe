/*
 * Runs a stream source against the loopback peer without a real display. oneChannelSetup describes
 * channel 0 as served by the peer, the source pushes its packets into the sink, and a broken rule
 * aborts through require. The target can poll videoPackets through waitUntil to learn when packets
 * have arrived. Counters and the sound channel are shared under one lock, but singleFrames is not,
 * so it has to be set before packets flow.
 */
#pragma once
// A display as the stream targets see it: one channel, its tile visible, the sound on that
// channel when asked. It checks what a stream source may hand a tile and counts the packets.
#include "FuzzSupport.h"

#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTData.h"
#include "video/stream/VideoStreamSink.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace fuzz
{

class StreamFuzzSink : public VideoStreamSink
{
public:
    explicit StreamFuzzSink(bool soundOn, bool soundPaused = false)
        : m_audioChannel(soundOn ? 0 : -1)
        , m_paused(soundPaused)
    {
    }

    void pushVideoFrame(int channel, const MTData* packet) override
    {
        require(channel == 0, "packets reach their own channel only");
        // A null packet is accepted once its channel is checked, but it is not counted.
        if (!packet)
            return;
        const std::uint8_t type = packet->header.frameType;
        require(type != MTDataHeader::kAudio && type != MTDataHeader::kStatus, "no audio or status packet reaches a tile");
        require(packet->singleFrame == (singleFrames ? 1 : 0), "a single frame is marked as one, a stream's are not");
        // The sign is tested before the cast: a length of -1 would become 4294967295 and could
        // match a header holding that value.
        require(packet->length() >= 0 && std::uint32_t(packet->length()) == packet->header.length,
            "a tile's packet holds the payload its header names");
        std::lock_guard guard(m_lock);
        ++m_video;
    }
    void pushAudioFrame(const MTData* packet) override
    {
        std::lock_guard guard(m_lock);
        if (!packet)
            return;
        require(packet->header.frameType == MTDataHeader::kAudio, "only audio reaches the sound");
        // Checked under the lock that turnSoundOff takes, so audio arriving after that call has
        // returned aborts. The mutex is not recursive, so calling soundChannel() here would
        // deadlock.
        require(m_audioChannel == 0 && !m_paused, "no sound while it is off or paused");
        ++m_audio;
    }
    int soundChannel() const override
    {
        std::lock_guard guard(m_lock);
        return m_audioChannel;
    }
    // Needs no lock, as the flag is const from construction.
    bool soundPaused() const override { return m_paused; }
    void turnSoundOff() override
    {
        std::lock_guard guard(m_lock);
        m_audioChannel = -1;
    }
    bool tileVisible(int channel) const override { return channel == 0; }
    int displayLayout() const override { return 1; }
    void setTileFormat(int channel, int codecId, int width, int height) override
    {
        require(channel == 0, "formats reach their own channel only");
        require(codecId != 0, "a tile is given only a codec it can decode");
        (void)width;
        (void)height;
    }
    // There are no tiles behind the sink, so this call and the next three have nothing to update.
    void setTileAnalyzer(int, std::shared_ptr<MTVideoAnalyzer>) override { }
    void setTileHasVideo(int, bool) override { }
    void releaseTileDecoder(int) override { }
    void flushTileDecoder(int) override { }

    // Playback's single-frame fetch marks its packet so the tile shows it at once.
    bool singleFrames = false;

    int videoPackets() const
    {
        std::lock_guard guard(m_lock);
        return m_video;
    }

private:
    mutable std::mutex m_lock;
    int m_audioChannel;
    const bool m_paused;
    int m_video = 0;
    int m_audio = 0;
};

// A setup of one recorder channel whose streams come from the loopback peer.
inline std::shared_ptr<CSetupData> oneChannelSetup(float liveBufferSeconds)
{
    // The setup is only built and returned; publishing it is left to the caller. Asking for the
    // port also starts the peer if it is not running yet.
    auto setup = CSetupData::makeStartup();
    setup->serverHost = "127.0.0.1";
    setup->serverPort = ScriptedPeer::instance().port();
    setup->sessionIndex = 0;
    auto device = std::make_shared<CSetupDevice>();
    // Matches the one channel number the sink accepts; any other would fail its checks.
    device->channelIndex = 0;
    device->channelId = 1;
    device->kind = CSetupDevice::kKindDevice;
    device->liveBufferSeconds = liveBufferSeconds;
    setup->channels.push_back(device);
    return setup;
}

// Polls until the condition holds, at most `ms` milliseconds.
inline bool waitUntil(const std::function<bool()>& condition, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the deadline, so one that already holds succeeds even with ms
    // = 0. It is called with no sink lock held and may use videoPackets().
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace fuzz
