#pragma once
// The sound output of the display audio: a manager for the process's sound device and one looping
// sound per audio item, written block by block at a moving offset. Failures are results with a
// diagnostic text naming the failed step; nothing here shows or logs them.
#include "platform/SoundOutput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class SoundResult { Ok, NotInitialized, InvalidArg, OutOfMemory, Failed };

// The memory a sound is created from: format, data, and how much has been read.
class CFWaveSource
{
public:
    CFWaveSource(const platform::PcmFormat& format, const std::uint8_t* data, std::size_t size);
    void resetRead() { m_read = 0; }
    // Copies up to size bytes from the read position; NotInitialized without data.
    SoundResult read(std::uint8_t* buffer, std::size_t size, std::size_t* outRead);
    void close() { }
    const platform::PcmFormat& format() const { return m_format; }

private:
    platform::PcmFormat m_format;
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_read = 0;
};

class CSound
{
public:
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Writes at the write offset, wrapping at the end; a block longer than the buffer keeps only
    // its first buffer-size bytes.
    SoundResult writeBlock(const std::uint8_t* data, std::size_t length);
    SoundResult play();
    void stop();
    // Write offset and play position back to 0.
    void reset();
    bool isPlaying() const;
    // Nothing is ever lost on this output; kept for the callers' restore-then-write order.
    SoundResult restoreBuffer(bool* outRestored);
    SoundResult fillBufferWithSound();

    std::size_t bufferSize() const;
    std::size_t writeOffset() const { return m_writeOffset; }
    void setWriteOffset(std::size_t offset) { m_writeOffset = offset % bufferSize(); }
    const platform::SoundRing& ring() const { return *m_ring; }
    platform::SoundRing& ring() { return *m_ring; }
    const std::string& lastError() const { return m_lastError; }

private:
    friend class CFSoundManager;
    CSound(std::shared_ptr<platform::SoundRing> ring, std::unique_ptr<CFWaveSource> source);

    std::shared_ptr<platform::SoundRing> m_ring;
    std::unique_ptr<CFWaveSource> m_source;
    std::size_t m_writeOffset = 0;
    std::string m_lastError;
};

class CFSoundManager
{
public:
    // Opens the process's sound device (once) and remembers the preferred primary format.
    SoundResult initialize(int channels, int rate, int bits);
    SoundResult setPrimaryBufferFormat(int channels, int rate, int bits);
    // A sound of exactly size bytes, filled from the data (silence where it ends) and rewound.
    SoundResult createFromMemory(std::unique_ptr<CSound>* outSound, const std::uint8_t* data,
        std::size_t size, const platform::PcmFormat& format);
    bool initialized() const { return m_initialized; }
    const std::string& lastError() const { return m_lastError; }

private:
    bool m_initialized = false;
    platform::PcmFormat m_primary;
    std::string m_lastError;
};
