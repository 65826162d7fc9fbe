#pragma once
// Plays decoded PCM blocks through one looping sound of 32 blocks (the first block's length):
// each block is written at the moving write offset, and playback starts once, after a pre-roll.
// It is not synchronised with the video; blocks play in arrival order.
#include "platform/SoundOutput.h"
#include "video/audio/CSound.h"

#include <cstdint>
#include <memory>
#include <vector>

class PCMPlayer
{
public:
    static constexpr int kRingBlocks = 32;

    PCMPlayer() = default;
    ~PCMPlayer() { reset(); }
    PCMPlayer(const PCMPlayer&) = delete;
    PCMPlayer& operator=(const PCMPlayer&) = delete;

    // Sets the format of the coming blocks; a change drops the sound (made again by the next block).
    void setFormat(const platform::PcmFormat& format);
    const platform::PcmFormat& format() const { return m_format; }
    void play(const std::uint8_t* data, std::size_t length);
    // Drops the sound and the manager; failed stays set.
    void reset();
    // Stops and rewinds the sound, if any, and arms the pre-roll again.
    void rewind();

    int preRoll = 8;
    int preRollLeft = 8;
    bool failed = false;
    CSound* sound() const { return m_sound.get(); }

private:
    platform::PcmFormat m_format;
    std::unique_ptr<CFSoundManager> m_manager;
    std::unique_ptr<CSound> m_sound;
    std::vector<std::uint8_t> m_silence;
};
