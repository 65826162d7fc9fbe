/*
 * Fills and feeds a looping ring of the sound device from caller memory. The manager must open the
 * device before it will create a sound; creation fills the ring through a wave source and rewinds
 * it. From then on the write offset advances with each block, while the ring keeps its own play
 * position. Only reset() puts both back to 0, and keeping the writer clear of the reader is left
 * to the caller.
 */
#include "video/audio/CSound.h"

#include <algorithm>
#include <cstring>
#include <new>

CFWaveSource::CFWaveSource(const platform::PcmFormat& format, const std::uint8_t* data, std::size_t size)
    : m_format(format)
    , m_data(data)
    , m_size(size)
{
}

SoundResult CFWaveSource::read(std::uint8_t* buffer, std::size_t size, std::size_t* outRead)
{
    if (!m_data)
        return SoundResult::NotInitialized;
    // m_read never passes m_size, so the subtraction cannot wrap; at the end of the data this
    // copies 0 bytes and still returns Ok.
    const std::size_t n = std::min(size, m_size - m_read);
    std::memcpy(buffer, m_data + m_read, n);
    m_read += n;
    if (outRead)
        *outRead = n;
    return SoundResult::Ok;
}

CSound::CSound(std::shared_ptr<platform::SoundRing> ring, std::unique_ptr<CFWaveSource> source)
    : m_ring(std::move(ring))
    , m_source(std::move(source))
{
}

CSound::~CSound()
{
    // The ring is held by shared pointer, so letting go of it here need not end it; the stop is
    // explicit.
    if (m_ring)
        m_ring->stop();
    if (m_source)
        m_source->close();
}

std::size_t CSound::bufferSize() const
{
    return m_ring->size();
}

SoundResult CSound::fillBufferWithSound()
{
    // Starts as silence, so a source shorter than the ring leaves a silent tail. The source keeps
    // only a pointer, so its memory must still exist whenever this runs.
    std::vector<std::uint8_t> content(m_ring->size(), m_ring->format().silenceByte());
    std::size_t read = 0;
    m_source->resetRead();
    if (m_source->read(content.data(), content.size(), &read) != SoundResult::Ok) {
        m_lastError = "Read";
        return SoundResult::Failed;
    }
    if (!m_ring->write(0, content.data(), content.size())) {
        m_lastError = "Lock";
        return SoundResult::Failed;
    }
    return SoundResult::Ok;
}

SoundResult CSound::restoreBuffer(bool* outRestored)
{
    if (outRestored)
        *outRestored = false;
    return SoundResult::Ok;
}

SoundResult CSound::writeBlock(const std::uint8_t* data, std::size_t length)
{
    if (!data)
        return SoundResult::InvalidArg;
    const std::size_t size = m_ring->size();
    length = std::min(length, size);
    // Also covers a ring of size 0, which would otherwise reach the modulo below.
    if (length == 0)
        return SoundResult::Ok;
    if (!m_ring->write(m_writeOffset, data, length)) {
        m_lastError = "Lock";
        return SoundResult::Failed;
    }
    // With a ring of 1000 bytes, offset 900 and a block of 300, the next write starts at 200.
    m_writeOffset = (m_writeOffset + length) % size;
    return SoundResult::Ok;
}

SoundResult CSound::play()
{
    bool restored = false;
    if (restoreBuffer(&restored) != SoundResult::Ok) {
        m_lastError = "RestoreBuffer";
        return SoundResult::Failed;
    }
    if (restored) {
        fillBufferWithSound();
        reset();
    }
    m_ring->play();
    return SoundResult::Ok;
}

void CSound::stop()
{
    m_ring->stop();
}

void CSound::reset()
{
    m_writeOffset = 0;
    m_ring->setPlayPosition(0);
}

bool CSound::isPlaying() const
{
    return m_ring->isPlaying();
}

SoundResult CFSoundManager::initialize(int channels, int rate, int bits)
{
    m_initialized = false;
    std::string error;
    if (!platform::SoundOutput::instance().open(&error)) {
        m_lastError = "DirectSoundCreate: " + error;
        return SoundResult::Failed;
    }
    // Set before the format call, which refuses to run on an uninitialized manager.
    m_initialized = true;
    // The device mixes every sound at its own format; the preferred one is only noted.
    setPrimaryBufferFormat(channels, rate, bits);
    return SoundResult::Ok;
}

SoundResult CFSoundManager::setPrimaryBufferFormat(int channels, int rate, int bits)
{
    if (!m_initialized)
        return SoundResult::NotInitialized;
    m_primary = { channels, rate, bits };
    return SoundResult::Ok;
}

SoundResult CFSoundManager::createFromMemory(std::unique_ptr<CSound>* outSound, const std::uint8_t* data,
                                             std::size_t size, const platform::PcmFormat& format)
{
    if (!m_initialized)
        return SoundResult::NotInitialized;
    if (!data || !outSound)
        return SoundResult::InvalidArg;
    std::vector<std::uint8_t> content;
    try {
        // The size of this content becomes the ring's size. A failed allocation is turned into a
        // result instead of an exception.
        content.assign(size, format.silenceByte());
    } catch (const std::bad_alloc&) {
        return SoundResult::OutOfMemory;
    }
    std::string error;
    auto ring = platform::SoundOutput::instance().createRing(format, std::move(content), &error);
    if (!ring) {
        m_lastError = "CreateSoundBuffer: " + error;
        return SoundResult::Failed;
    }
    // The constructor is private to this friend class, so make_unique cannot call it. *outSound is
    // assigned only after the fill succeeds and stays untouched on failure.
    std::unique_ptr<CSound> sound(new CSound(std::move(ring), std::make_unique<CFWaveSource>(format, data, size)));
    if (sound->fillBufferWithSound() != SoundResult::Ok) {
        m_lastError = "FillBufferWithSound: " + sound->lastError();
        return SoundResult::Failed;
    }
    sound->reset();
    *outSound = std::move(sound);
    return SoundResult::Ok;
}
