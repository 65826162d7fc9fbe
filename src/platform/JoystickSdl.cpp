/*
 * Reads the first joystick through SDL by polling. Both caps and read go through open(), which
 * starts SDL's joystick part once and then keeps a handle to device 0, replacing it after an
 * unplug.
 */
#include "platform/Joystick.h"
#include "platform/SoundOutput.h"

#include <SDL.h>

#include <mutex>

namespace platform {

namespace {

// The result is kept for the process: after a failure, later calls return false without trying
// again.
bool initJoysticks()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = initSdlSubsystem(SDL_INIT_JOYSTICK); });
    return ok;
}

// Widened to int before adding: -32768 gives 0, 0 gives 32768 and 32767 gives 65535.
std::uint32_t shifted(Sint16 v) { return std::uint32_t(int(v) + 32768); }

class SdlJoystick : public Joystick {
public:
    ~SdlJoystick() override
    {
        if (m_stick)
            SDL_JoystickClose(m_stick);
    }

    bool caps(JoystickCaps& caps) override
    {
        if (!open())
            return false;
        caps = {0, 65535, 0, 65535};
        return true;
    }

    bool read(JoystickState& state) override
    {
        if (!open())
            return false;
        SDL_JoystickUpdate();
        state = {};
        state.x = shifted(SDL_JoystickGetAxis(m_stick, 0));
        state.y = shifted(SDL_JoystickGetAxis(m_stick, 1));
        // A stick without a third axis reports z as centred.
        state.z = SDL_JoystickNumAxes(m_stick) > 2 ? shifted(SDL_JoystickGetAxis(m_stick, 2)) : 32768;
        // The mask has 32 bits, so further buttons are ignored.
        const int buttons = std::min(SDL_JoystickNumButtons(m_stick), 32);
        for (int b = 0; b < buttons; ++b)
            if (SDL_JoystickGetButton(m_stick, b))
                state.buttons |= 1u << b;
        return true;
    }

private:
    bool open()
    {
        if (!initJoysticks())
            return false;
        if (m_stick && !SDL_JoystickGetAttached(m_stick)) {
            SDL_JoystickClose(m_stick);
            m_stick = nullptr;
        }
        if (!m_stick && SDL_NumJoysticks() > 0)
            m_stick = SDL_JoystickOpen(0);
        return m_stick != nullptr;
    }

    SDL_Joystick* m_stick = nullptr;
};

} // namespace

std::unique_ptr<Joystick> Joystick::system() { return std::make_unique<SdlJoystick>(); }

} // namespace platform
