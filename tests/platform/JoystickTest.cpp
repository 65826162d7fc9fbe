// The SDL side of the joystick: a virtual stick attached through SDL stands in for a device.
#include "platform/Joystick.h"
#include "platform/SoundOutput.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace {

TEST(Joystick, AxesAndButtonsInTheirWireRangesAndUnpluggedIsAbsent)
{
    std::string error;
    ASSERT_TRUE(platform::initSdlSubsystem(SDL_INIT_JOYSTICK, &error)) << error;
    auto stick = platform::Joystick::system();
    platform::JoystickCaps caps;
    platform::JoystickState state;
    EXPECT_FALSE(stick->caps(caps)); // nothing plugged in
    EXPECT_FALSE(stick->read(state));

    // The virtual device has three axes, four buttons and no hats. The call returns a device
    // index, negative on failure.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    ASSERT_TRUE(stick->caps(caps));
    EXPECT_EQ(caps.xMin, 0u);
    EXPECT_EQ(caps.xMax, 65535u);
    EXPECT_EQ(caps.yMax, 65535u);

    SDL_Joystick* device = SDL_JoystickOpen(index);
    ASSERT_NE(device, nullptr);
    struct Case {
        Sint16 x, y;
        int button; // pressed, -1 none
        platform::JoystickState expected;
    };
    // Signed axis values come back shifted by 32768, so -32768 reads as 0, -1 as 32767 and 3277 as
    // 36045. The third axis is held at 0 and so reads 32768. Button b sets bit b of the last
    // field: button 0 gives 1, button 1 gives 2.
    const Case cases[] = {
        {-32768, 32767, -1, {0, 65535, 32768, 0}},
        {0, -1, 0, {32768, 32767, 32768, 1}},
        {3277, 0, 1, {36045, 32768, 32768, 2}},
    };
    // Each case sets all three axes and all four buttons, so nothing pressed in an earlier case
    // carries over.
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualAxis(device, 0, c.x);
        SDL_JoystickSetVirtualAxis(device, 1, c.y);
        SDL_JoystickSetVirtualAxis(device, 2, 0);
        for (int b = 0; b < 4; ++b)
            SDL_JoystickSetVirtualButton(device, b, b == c.button ? 1 : 0);
        ASSERT_TRUE(stick->read(state));
        EXPECT_EQ(state, c.expected) << c.x << " " << c.y << " " << c.button;
    }
    SDL_JoystickClose(device);
    SDL_JoystickDetachVirtual(index);
    EXPECT_FALSE(stick->read(state)); // unplugged
    // Release the stick while the joystick subsystem is still running, since quitting SDL
    // invalidates its device handles.
    stick.reset();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

} // namespace
