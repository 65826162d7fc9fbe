#pragma once
// Stands in for a CRITICAL_SECTION: re-entrant on the owning thread.
#include <mutex>

namespace platform {

class CriticalSection {
public:
    void enter() { m_mutex.lock(); }
    void leave() { m_mutex.unlock(); }
    bool tryEnter() { return m_mutex.try_lock(); }

    // Lets std::lock_guard / std::unique_lock take it too.
    void lock() { enter(); }
    void unlock() { leave(); }

private:
    std::recursive_mutex m_mutex;
};

// Enters on construction, leaves when the scope ends (also while an exception passes).
class ScopedLock {
public:
    explicit ScopedLock(CriticalSection& section) : m_section(&section) { m_section->enter(); }
    explicit ScopedLock(CriticalSection* section) : m_section(section) { if (m_section) m_section->enter(); }
    ~ScopedLock() { if (m_section) m_section->leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CriticalSection* m_section;
};

} // namespace platform
