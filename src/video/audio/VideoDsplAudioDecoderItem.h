#pragma once
// The sound of one display control (its VideoDsplAudioItem): the channel's audio packets queue here, an audio thread
// decodes them (AudioDecoder) and plays them (PCMPlayer). A change of codec or format code
// reconfigures the decoder and the player; reset() restarts the sound with a fresh pre-roll.
#include "core/CFThread.h"
#include "server/MTDataBuffer.h"
#include "video/audio/AudioDecoder.h"
#include "video/audio/PCMPlayer.h"
#include "video/display/VideoDsplAudioItem.h"

#include <cstdint>

class VideoDsplAudioDecoderItem : public VideoDsplAudioItem, public AudioDecoder
{
public:
    static constexpr int kQueueCapacity = 32;

    // mode: 0 live, 1 playback (names the queue). volume: null reads audioVolume().
    explicit VideoDsplAudioDecoderItem(int mode, const std::atomic<int>* volume = nullptr);
    ~VideoDsplAudioDecoderItem() override;

    // Makes this the display's audio item (wired once at start-up).
    static void install();

    // From any feeding thread: queue the packet and wake the audio thread.
    void queue(const MTData& packet) override;
    // Clears the queue, re-arms the pre-roll and stops and rewinds the sound.
    void reset() override;
    bool isStopping() const override { return m_stopping.load(); }

    // Audio thread's step, public for tests that drive the item without its thread.
    void drainPackets();

    // Read under lock() only (tests).
    platform::CriticalSection& lock() { return m_lock; }
    PCMPlayer& player() { return m_player; }
    std::uint8_t codecCode() const { return m_codecCode; }
    std::uint8_t formatCode() const { return m_formatCode; }
    MTDataBuffer& packetBuffer() { return m_packetBuffer; }

private:
    void configure(const MTData& packet);

    platform::CriticalSection m_lock;
    MTDataBuffer m_packetBuffer;
    MTData m_workPacket;
    std::uint8_t m_codecCode = 0;
    std::uint8_t m_formatCode = 0;
    int m_rate = 0;
    int m_formatChannels = 0;
    PCMPlayer m_player;
    std::atomic<bool> m_stopping { false };
    CFThread m_thread;
};
