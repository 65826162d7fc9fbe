#pragma once
// Destroying an owner while its job is in flight: the job is held at a gate on its thread, and
// the gate opens when the owner's tear-down waits for the job (CFJobGuard's close) or, without
// such a wait, after the owner is gone; a job that then touches the owner is a use after free the
// thread sanitizer reports. GatedPeer is a server whose answer is such a gate.
#include "core/CFJobGuard.h"
#include "core/LoopbackServer.h"
#include "platform/ManualResetEvent.h"

#include <functional>
#include <string>

namespace zyntest
{

constexpr int kGateHangMs = 30000; // only against hangs

class TeardownGate
{
public:
    TeardownGate()
    {
        CFJobGuard::closeWaitHook() = [this] { open(); };
    }
    ~TeardownGate()
    {
        CFJobGuard::closeWaitHook() = nullptr;
        open();
    }
    TeardownGate(const TeardownGate&) = delete;
    TeardownGate& operator=(const TeardownGate&) = delete;

    // The job's side: held here until the gate opens.
    void pass()
    {
        m_reached.set();
        m_gate.wait(kGateHangMs);
    }
    bool reached(int timeoutMs = kGateHangMs) { return m_reached.wait(timeoutMs); }
    void open() { m_gate.set(); }
    bool opened() const { return m_gate.isSet(); }

private:
    platform::ManualResetEvent m_reached, m_gate;
};

// A one-connection-at-a-time server: reads the request (requestBytes), holds at the gate, then
// answers with reply(request) and waits for the client to close.
class GatedPeer
{
public:
    using Reply = std::function<std::string(const std::string& request)>;

    GatedPeer(TeardownGate& gate, std::size_t requestBytes, Reply reply)
        : m_server([&gate, requestBytes, reply = std::move(reply)](int fd) {
            std::string request;
            char buffer[512];
            while (request.size() < requestBytes) {
                pollfd entry { fd, POLLIN, 0 };
                if (::poll(&entry, 1, kGateHangMs) <= 0)
                    return;
                const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, requestBytes - request.size()), 0);
                if (got <= 0)
                    return;
                request.append(buffer, std::size_t(got));
            }
            gate.pass();
            loopback::writeAll(fd, reply(request));
            loopback::readAll(fd, kGateHangMs);
        })
    {
    }
    int port() const { return m_server.port(); }

private:
    loopback::Server m_server;
};

} // namespace zyntest
