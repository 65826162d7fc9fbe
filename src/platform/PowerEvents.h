#pragma once
// The system's power events, in place of the power broadcast message: logind's PrepareForSleep
// signal on the system bus (before sleep and after resume). Without a system bus nothing comes.
#include <QTimer>

#include <functional>

namespace platform
{

class PowerEvents
{
public:
    // The callback runs on the UI thread for each sleep or resume.
    explicit PowerEvents(std::function<void()> callback);
    bool isListening() const { return m_listening; }

private:
    // The bus signal starts this zero-period single-shot timer, which calls back.
    QTimer m_relay;
    bool m_listening = false;
};

} // namespace platform
