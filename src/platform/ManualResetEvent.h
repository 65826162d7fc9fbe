#pragma once
// Stands in for a Win32 manual-reset event: stays set until reset, wakes every waiter.
#include <condition_variable>
#include <mutex>

namespace platform {

class ManualResetEvent {
public:
    static constexpr int kInfinite = -1;

    void set();
    void reset();
    bool isSet() const;
    // True when the event was set before the time-out ran out.
    bool wait(int timeoutMs = kInfinite);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set = false;
};

} // namespace platform
