#pragma once
// Stands in for QueryPerformanceCounter and GetTickCount: a steady clock that tests can replace.
#include <atomic>
#include <cstdint>
#include <functional>

namespace platform {

class Clock {
public:
    using Source = std::function<std::int64_t()>;

    // Steady time in microseconds; only differences mean anything.
    static std::int64_t nowUs();
    static std::int64_t nowMs() { return nowUs() / 1000; }

    // Replaces the time source (tests); an empty source restores the real clock.
    static void setSource(Source source);
};

// A hand-driven time source for tests: while it lives, every Clock reading comes from it. Worker
// threads may read it while the test advances it.
class ManualClock {
public:
    ManualClock();
    ~ManualClock();
    void advanceUs(std::int64_t us) { m_nowUs += us; }
    void advanceMs(std::int64_t ms) { m_nowUs += ms * 1000; }
    std::int64_t nowUs() const { return m_nowUs; }

private:
    std::atomic<std::int64_t> m_nowUs { 1'000'000 };
};

} // namespace platform
