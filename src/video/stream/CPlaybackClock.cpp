/*
 * Computes the position as a banked value plus the stopwatch time since its last restart,
 * multiplied by the speed; setSpeed and pauseAt bank the elapsed part under the lock before they
 * change the state it depends on.
 */
#include "video/stream/CPlaybackClock.h"

float CPlaybackClock::position() const
{
    platform::ScopedLock guard(m_lock);
    return m_paused ? m_position : m_stopwatch.elapsed() * m_speed + m_position;
}

void CPlaybackClock::setSpeed(float speed)
{
    platform::ScopedLock guard(m_lock);
    // Time already run is banked at the old speed: after 10 s at 2x, a change to 1x continues from
    // 20.
    if (!m_paused)
        m_position += m_stopwatch.elapsed() * m_speed;
    m_stopwatch.restart();
    m_speed = speed;
    speedIsOne = speed == 1.0f;
}

float CPlaybackClock::speed() const
{
    platform::ScopedLock guard(m_lock);
    return m_speed;
}

void CPlaybackClock::pauseAt(float extra)
{
    platform::ScopedLock guard(m_lock);
    if (!m_paused)
        m_position = m_stopwatch.elapsed() * m_speed + m_position;
    m_position += extra;
    m_paused = true;
}

void CPlaybackClock::resume()
{
    platform::ScopedLock guard(m_lock);
    if (!m_paused)
        return;
    m_stopwatch.restart();
    m_paused = false;
}

bool CPlaybackClock::paused() const
{
    platform::ScopedLock guard(m_lock);
    return m_paused;
}

void CPlaybackClock::restart()
{
    platform::ScopedLock guard(m_lock);
    m_paused = false;
    m_stopwatch.restart();
    m_position = 0.0f;
}
