#pragma once
// Stands in for SetTimer / KillTimer / WM_TIMER: timers keyed by the program's own ids.
// Setting an id that runs already restarts it with the new period, as SetTimer does.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

namespace platform {

class WindowTimers : public QObject {
public:
    using Callback = std::function<void(std::uint32_t id)>;
    explicit WindowTimers(Callback callback);
    ~WindowTimers() override;

    void set(std::uint32_t id, int periodMs);
    void kill(std::uint32_t id);
    void killAll();
    bool isSet(std::uint32_t id) const { return m_byId.count(id) != 0; }
    // The period the id runs with; 0 when it is not set.
    int periodMs(std::uint32_t id) const;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    Callback m_callback;
    std::map<std::uint32_t, int> m_byId;   // program id -> Qt timer id
    std::map<int, std::uint32_t> m_byQtId;
    std::map<std::uint32_t, int> m_periods;
};

} // namespace platform
