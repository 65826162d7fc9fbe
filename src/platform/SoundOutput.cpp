/*
 * Mixes looping PCM buffers into one SDL audio device. createRing() opens the device on demand and
 * lists the ring; SDL then calls callback(), and mix() pulls converted samples from each listed
 * ring and adds them up. The list holds raw pointers, so a ring takes itself out when destroyed,
 * under the lock that mix() holds for its pass. Locks are taken in the order SDL's device lock,
 * the output's list lock, the ring's own lock.
 */
#include "platform/SoundOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace platform
{

namespace
{
SDL_AudioFormat sdlFormat(const PcmFormat& format)
{
    return format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
}
// In sample frames: 1024 at 48000 Hz is about 21 ms for each callback.
constexpr int kDeviceSamples = 1024;
} // namespace

SoundRing::SoundRing(SoundOutput& output, const PcmFormat& format, std::vector<std::uint8_t> content)
    : m_output(output)
    , m_format(format)
    , m_bytes(std::move(content))
{
    m_stream = SDL_NewAudioStream(sdlFormat(format), std::uint8_t(format.channels), format.rate, AUDIO_S16SYS,
        SoundOutput::kDeviceChannels, SoundOutput::kDeviceRate);
}

SoundRing::~SoundRing()
{
    // Must come first: it waits for a running mix(), and afterwards the callback cannot reach this
    // ring, so the stream can be freed.
    m_output.remove(this);
    if (m_stream)
        SDL_FreeAudioStream(static_cast<SDL_AudioStream*>(m_stream));
}

bool SoundRing::write(std::size_t offset, const std::uint8_t* data, std::size_t length)
{
    std::lock_guard guard(m_lock);
    if (m_bytes.empty() || length > m_bytes.size())
        return false;
    offset %= m_bytes.size();
    // In a ring of 100 bytes, 30 bytes at offset 80 put 20 at the end and 10 at the start; without
    // a wrap the second copy has length 0.
    const std::size_t first = std::min(length, m_bytes.size() - offset);
    std::memcpy(m_bytes.data() + offset, data, first);
    std::memcpy(m_bytes.data(), data + first, length - first);
    return true;
}

std::vector<std::uint8_t> SoundRing::snapshot() const
{
    std::lock_guard guard(m_lock);
    return m_bytes;
}

void SoundRing::play()
{
    std::lock_guard guard(m_lock);
    m_playing = true;
}

void SoundRing::stop()
{
    std::lock_guard guard(m_lock);
    m_playing = false;
    // Drops sound already converted but not yet played, which would otherwise be heard first at
    // the next play().
    if (m_stream)
        SDL_AudioStreamClear(static_cast<SDL_AudioStream*>(m_stream));
}

bool SoundRing::isPlaying() const
{
    std::lock_guard guard(m_lock);
    return m_playing;
}

void SoundRing::setPlayPosition(std::size_t offset)
{
    std::lock_guard guard(m_lock);
    m_playPosition = m_bytes.empty() ? 0 : offset % m_bytes.size();
    if (m_stream)
        SDL_AudioStreamClear(static_cast<SDL_AudioStream*>(m_stream));
}

std::size_t SoundRing::playPosition() const
{
    std::lock_guard guard(m_lock);
    return m_playPosition;
}

std::uint64_t SoundRing::bytesPlayed() const
{
    std::lock_guard guard(m_lock);
    return m_bytesPlayed;
}

void SoundRing::pull(std::vector<std::uint8_t>& out, std::size_t bytes)
{
    std::lock_guard guard(m_lock);
    // Zero is silence in the signed device format, so an early return adds nothing to the mix.
    out.assign(bytes, 0);
    auto* stream = static_cast<SDL_AudioStream*>(m_stream);
    if (!m_playing || !stream || m_bytes.empty())
        return;
    // Feed 10 ms steps of the ring until the converter has enough; what is fed turns silent.
    const std::size_t align = std::size_t(m_format.blockAlign());
    // Whole frames, so the channels stay in step: 16-bit stereo at 44100 Hz gives 441 * 4 = 1764
    // bytes.
    const std::size_t step = std::max<std::size_t>(align, std::size_t(m_format.rate / 100) * align);
    const std::uint8_t silence = m_format.silenceByte();
    std::vector<std::uint8_t> chunk(step);
    // The limit of 1000 steps, about 10 s of sound, ends the loop should the converter never have
    // enough.
    for (int guardSteps = 0; SDL_AudioStreamAvailable(stream) < int(bytes) && guardSteps < 1000;
         ++guardSteps) {
        for (std::size_t i = 0; i < step; ++i) {
            chunk[i] = m_bytes[m_playPosition];
            m_bytes[m_playPosition] = silence;
            m_playPosition = (m_playPosition + 1) % m_bytes.size();
        }
        m_bytesPlayed += step;
        if (SDL_AudioStreamPut(stream, chunk.data(), int(step)) != 0)
            break;
    }
    const int got = SDL_AudioStreamGet(stream, out.data(), int(bytes));
    // A failed get returns -1, which counts as 0 here and silences the whole block.
    if (got < int(bytes))
        std::fill(out.begin() + std::max(got, 0), out.end(), 0);
}

SoundOutput& SoundOutput::instance()
{
    static SoundOutput output;
    return output;
}

SoundOutput::~SoundOutput()
{
    // Closing stops the callback before the members it uses are destroyed.
    if (m_device)
        SDL_CloseAudioDevice(m_device);
    if (m_initialized)
        SDL_Quit(); // SDL's own allocations go with it (the process is ending)
}

bool initSdlSubsystem(std::uint32_t flags, std::string* error)
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(flags) == 0)
        return true;
    if (error)
        *error = std::string("SDL_InitSubSystem: ") + SDL_GetError();
    return false;
}

bool SoundOutput::open(std::string* error)
{
    // Not m_lock: SDL calls the callback (which takes m_lock) under its own device lock.
    std::lock_guard guard(m_openLock);
    if (m_device)
        return true;
    if (!m_initialized && !initSdlSubsystem(SDL_INIT_AUDIO, error))
        return false;
    // Stays set even when the device fails to open, so a later open() retries only the device.
    m_initialized = true;
    SDL_AudioSpec want {};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = kDeviceChannels;
    want.samples = kDeviceSamples;
    want.callback = &SoundOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    // The last 0 allows no change to the wanted format: SDL converts for the hardware itself, and
    // mix() can rely on 16-bit stereo.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        if (error)
            *error = std::string("SDL_OpenAudioDevice: ") + SDL_GetError();
        return false;
    }
    // SDL opens devices paused; without this the callback would not run.
    SDL_PauseAudioDevice(device, 0);
    m_device = device;
    return true;
}

bool SoundOutput::isOpen() const
{
    return m_device != 0;
}

std::shared_ptr<SoundRing> SoundOutput::createRing(
    const PcmFormat& format, std::vector<std::uint8_t> content, std::string* error)
{
    if (!format.valid() || content.empty() || content.size() % std::size_t(format.blockAlign()) != 0) {
        if (error)
            *error = "CreateSoundBuffer: invalid format or size";
        return nullptr;
    }
    if (!open(error))
        return nullptr;
    std::shared_ptr<SoundRing> ring(new SoundRing(*this, format, std::move(content)));
    if (!ring->m_stream) {
        if (error)
            *error = std::string("SDL_NewAudioStream: ") + SDL_GetError();
        return nullptr;
    }
    // Locked only now, since the ring dropped on the failure path above takes this lock itself in
    // remove().
    std::lock_guard guard(m_lock);
    m_rings.push_back(ring.get());
    return ring;
}

void SoundOutput::remove(SoundRing* ring)
{
    std::lock_guard guard(m_lock);
    m_rings.erase(std::remove(m_rings.begin(), m_rings.end(), ring), m_rings.end());
}

void SoundOutput::callback(void* self, std::uint8_t* stream, int length)
{
    static_cast<SoundOutput*>(self)->mix(stream, length);
}

void SoundOutput::mix(std::uint8_t* stream, int length)
{
    std::memset(stream, 0, std::size_t(length));
    std::lock_guard guard(m_lock);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    const int samples = length / 2;
    for (SoundRing* ring : m_rings) {
        ring->pull(m_scratch, std::size_t(length));
        const auto* in = reinterpret_cast<const std::int16_t*>(m_scratch.data());
        // Added as int and clamped: 30000 + 10000 gives 32767 instead of wrapping to -25536.
        for (int i = 0; i < samples; ++i)
            out[i] = std::int16_t(std::clamp(int(out[i]) + int(in[i]), -32768, 32767));
    }
}

} // namespace platform
