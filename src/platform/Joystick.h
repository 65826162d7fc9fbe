#pragma once
// Stands in for the joyGet* calls: the first joystick's axis ranges, positions and buttons.
// Axes read 0..65535 (SDL's -32768..32767 shifted); button n is bit n - 1. A stick that is
// unplugged reads as absent.
#include <cstdint>
#include <memory>

namespace platform {

struct JoystickCaps {
    std::uint32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

struct JoystickState {
    std::uint32_t x = 0, y = 0, z = 0;
    std::uint32_t buttons = 0;
    bool operator==(const JoystickState&) const = default;
};

class Joystick {
public:
    virtual ~Joystick() = default;
    // False when no stick is plugged in.
    virtual bool caps(JoystickCaps& caps) = 0;
    virtual bool read(JoystickState& state) = 0;

    // The first stick through SDL (opened on first use, reopened after a re-plug).
    static std::unique_ptr<Joystick> system();
};

} // namespace platform
