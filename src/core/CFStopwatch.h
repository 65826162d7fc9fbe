#pragma once
// Elapsed time for pacing redraws, repeats and time-outs, read from platform::Clock so that
// tests can drive it by hand.
#include "platform/Clock.h"

#include <cstdint>

class CFStopwatch
{
public:
    CFStopwatch()
        : m_startUs(platform::Clock::nowUs())
    {
    }

    void restart() { m_startUs = platform::Clock::nowUs(); }
    // Seconds since the last restart (or construction).
    float elapsed() const
    {
        return static_cast<float>(static_cast<double>(platform::Clock::nowUs() - m_startUs) / 1e6);
    }

private:
    std::int64_t m_startUs;
};
