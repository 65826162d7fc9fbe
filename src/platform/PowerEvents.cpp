#include "platform/PowerEvents.h"

#include <QDBusConnection>

namespace platform
{

PowerEvents::PowerEvents(std::function<void()> callback)
{
    m_relay.setSingleShot(true);
    m_relay.setInterval(0);
    QObject::connect(&m_relay, &QTimer::timeout, [callback = std::move(callback)] {
        if (callback)
            callback();
    });
    QDBusConnection bus = QDBusConnection::systemBus();
    // The slot takes none of the signal's arguments: sleep and resume both end a session.
    if (bus.isConnected())
        m_listening = bus.connect(QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
            QStringLiteral("PrepareForSleep"), &m_relay, SLOT(start()));
}

} // namespace platform
