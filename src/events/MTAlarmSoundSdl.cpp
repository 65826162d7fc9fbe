// The alarm sound over SDL2: the WAV file loaded once and played in a loop from the audio
// callback until stopped.
#include "events/MTEventAlarmButton.h"

#include "core/CFAppFolders.h"
#include "platform/SoundOutput.h"

#include <SDL.h>

#include <QFileInfo>

#include <cstring>
#include <mutex>
#include <vector>

namespace
{

// The caller's thread and SDL's audio thread share m_samples and m_position under m_lock. SDL
// keeps a bare pointer to this object, so the destructor has to close the device before the
// members go.
class SdlLoopedSound : public MTAlarmSound
{
public:
    ~SdlLoopedSound() override { stop(); }
    bool exists(const std::wstring& path) override
    {
        return QFileInfo(QString::fromStdWString(path)).isFile();
    }
    bool playLooped(const std::wstring& path) override
    {
        // Closing the old device first ends its callback, and frees m_device for the new one.
        stop();
        if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && !platform::initSdlSubsystem(SDL_INIT_AUDIO))
            return false;
        SDL_AudioSpec spec;
        Uint8* buffer = nullptr;
        Uint32 length = 0;
        if (!SDL_LoadWAV(nativePath(path).c_str(), &spec, &buffer, &length))
            return false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_samples.assign(buffer, buffer + length);
            m_position = 0;
        }
        SDL_FreeWAV(buffer);
        // An empty buffer must not reach fill(), which takes a remainder by the sample size.
        if (m_samples.empty())
            return false;
        spec.callback = &SdlLoopedSound::fill;
        spec.userdata = this;
        // With no format changes allowed, SDL converts to the hardware's format itself, so fill()
        // can copy the WAV's bytes as they are.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
        if (m_device == 0)
            return false;
        // SDL opens a device paused; without this call the callback would not run.
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }
    void stop() override
    {
        if (m_device != 0) {
            SDL_CloseAudioDevice(m_device);
            m_device = 0;
        }
    }

private:
    // Fills the whole request, wrapping at the end: with 10 bytes, position 8 and length 5 it
    // copies 2, then 3, and leaves position 3.
    static void fill(void* self, Uint8* out, int length)
    {
        auto* sound = static_cast<SdlLoopedSound*>(self);
        std::lock_guard<std::mutex> guard(sound->m_lock);
        for (int done = 0; done < length;) {
            const std::size_t take
                = std::min<std::size_t>(length - done, sound->m_samples.size() - sound->m_position);
            std::memcpy(out + done, sound->m_samples.data() + sound->m_position, take);
            done += static_cast<int>(take);
            sound->m_position = (sound->m_position + take) % sound->m_samples.size();
        }
    }

    std::mutex m_lock;
    std::vector<Uint8> m_samples;
    std::size_t m_position = 0;
    SDL_AudioDeviceID m_device = 0;
};

} // namespace

std::shared_ptr<MTAlarmSound> makeSdlAlarmSound()
{
    return std::make_shared<SdlLoopedSound>();
}
