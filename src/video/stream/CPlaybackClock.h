#pragma once
// The one clock that every playback channel paces against: recording seconds since the session's
// start time, advancing at the playback speed, frozen while paused. Reads the stopwatch, so tests
// drive it with platform::ManualClock.
#include "core/CFStopwatch.h"
#include "platform/CriticalSection.h"

#include <atomic>

class CPlaybackClock
{
public:
    float position() const;
    void setSpeed(float speed);
    float speed() const;
    // Freezes the position, moved on by `extra` seconds (a single step's length).
    void pauseAt(float extra);
    // Continues from the frozen position; nothing when not paused.
    void resume();
    bool paused() const;
    // Back to 0, running.
    void restart();

    // speed == 1.0 exactly; read without the lock by the stream threads.
    std::atomic<bool> speedIsOne { true };

private:
    mutable platform::CriticalSection m_lock;
    float m_speed = 1.0f;
    CFStopwatch m_stopwatch;
    float m_position = 0.0f;
    bool m_paused = false;
};
