#pragma once
// Plays decoded PCM blocks through one looping sound of 32 blocks (the first block's length):
// each block is written at the moving write offset, and playback starts once, after a pre-roll.
// Blocks play in arrival order. The writer never runs more than kMaxLeadMs ahead of what the
// device has taken: past that the oldest unplayed sound is dropped, so unplayed sound is never
// overwritten and a block is heard within that time of its arrival (and of its picture). A writer
// that fell behind the device starts again just ahead of it.
#include "platform/SoundOutput.h"
#include "video/audio/CSound.h"

#include <cstdint>
#include <memory>
#include <vector>

class PCMPlayer
{
public:
    static constexpr int kRingBlocks = 32;
    static constexpr int kMaxLeadMs = 200;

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
    // Bytes of unplayed sound that may stand in the ring after a block of `length` is written.
    std::size_t maxLeadBytes(std::size_t length) const;
    // Bytes of sound dropped unplayed since the sound was made.
    std::uint64_t droppedBytes() const { return m_skipped; }

private:
    // Before a block is written while playing: drops what would pass the lead, or moves the
    // write offset up to the device after an underrun.
    void boundLead(std::size_t length);
    std::uint64_t consumed() const;

    platform::PcmFormat m_format;
    std::unique_ptr<CFSoundManager> m_manager;
    std::unique_ptr<CSound> m_sound;
    std::vector<std::uint8_t> m_silence;
    std::uint64_t m_written = 0; // bytes written since the sound was made or rewound
    std::uint64_t m_playedBase = 0; // the ring's bytesPlayed at that moment
    std::uint64_t m_skipped = 0; // bytes dropped unplayed since then
};
