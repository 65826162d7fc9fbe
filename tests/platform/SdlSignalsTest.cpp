#include "platform/SoundOutput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

// SDL would install its own SIGTERM and SIGINT handlers with its event subsystem (audio and
// joysticks bring it along); nothing here reads SDL's quit event, so the program would ignore
// a request to end.
TEST(SdlSignals, StartingSdlLeavesTheEndSignalsToTheProgram)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    ASSERT_TRUE(platform::initSdlSubsystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS, &error)) << error;
    for (const int signal : { SIGTERM, SIGINT }) {
        struct sigaction now {};
        ASSERT_EQ(sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << signal;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS);
}
