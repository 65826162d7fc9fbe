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
    kill(id);
    // Short periods pace animation and playback: keep them precise.
    const auto type = periodMs < 50 ? Qt::PreciseTimer : Qt::CoarseTimer;
    int qtId = startTimer(periodMs < 0 ? 0 : periodMs, type);
    if (qtId == 0)
        return;
    m_byId[id] = qtId;
    m_byQtId[qtId] = id;
}

void WindowTimers::kill(std::uint32_t id)
{
    auto it = m_byId.find(id);
    if (it == m_byId.end())
        return;
    killTimer(it->second);
    m_byQtId.erase(it->second);
    m_byId.erase(it);
}

void WindowTimers::killAll()
{
    for (auto& [id, qtId] : m_byId)
        killTimer(qtId);
    m_byId.clear();
    m_byQtId.clear();
}

void WindowTimers::timerEvent(QTimerEvent* event)
{
    auto it = m_byQtId.find(event->timerId());
    if (it != m_byQtId.end() && m_callback)
        m_callback(it->second);
}

} // namespace platform
