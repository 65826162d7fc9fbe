/*
 * Runs the program's timers on Qt's: set and kill keep three maps in step, and timerEvent turns
 * Qt's timer id back into the program's before it calls the callback.
 */
#include "platform/WindowTimers.h"

#include <QTimerEvent>

namespace platform {

WindowTimers::WindowTimers(Callback callback) : m_callback(std::move(callback)) {}

WindowTimers::~WindowTimers()
{
    killAll();
}

void WindowTimers::set(std::uint32_t id, int periodMs)
{
    // Otherwise the old Qt timer would run on with no entry left to kill it by.
    kill(id);
    // Short periods pace animation and playback: keep them precise.
    const auto type = periodMs < 50 ? Qt::PreciseTimer : Qt::CoarseTimer;
    int qtId = startTimer(periodMs < 0 ? 0 : periodMs, type);
    if (qtId == 0)
        return;
    m_byId[id] = qtId;
    m_byQtId[qtId] = id;
    // Kept as asked: -5 runs as 0 but reads back as -5.
    m_periods[id] = periodMs;
}

int WindowTimers::periodMs(std::uint32_t id) const
{
    auto it = m_periods.find(id);
    return it == m_periods.end() ? 0 : it->second;
}

void WindowTimers::kill(std::uint32_t id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return;
    killTimer(it->second);
    m_byQtId.erase(it->second);
    m_byId.erase(it);
    m_periods.erase(id);
}

void WindowTimers::killAll()
{
    for (auto& [id, qtId] : m_byId)
        killTimer(qtId);
    m_byId.clear();
    m_byQtId.clear();
    m_periods.clear();
}

void WindowTimers::timerEvent(QTimerEvent* event)
{
    auto it = m_byQtId.find(event->timerId());
    // The id is passed by value, so the callback may kill or set this same timer.
    if (it != m_byQtId.end() && m_callback)
        m_callback(it->second);
}

} // namespace platform
