#pragma once
// Destroying an owner while its job is in flight: the job is held at a gate on its thread, and
// the gate opens when the owner's tear-down waits for the job (CFJobGuard's close) or, without
// such a wait, after the owner is gone; a job that then touches the owner is a use after free the
// thread sanitizer reports. GatedPeer is a server whose answer is such a gate.
#include "core/CFJobGuard.h"
#include "core/LoopbackServer.h"
#include "platform/ManualResetEvent.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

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

    // The job's side: held here until the gate opens. The gate is a relaxed flag, so the thread
    // sanitizer sees no order from the owner's tear-down to the job through it: a job that
    // touches the owner after it went is reported, however late it runs.
    void pass()
    {
        m_reached.set();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGateHangMs);
        while (!opened() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool reached(int timeoutMs = kGateHangMs) { return m_reached.wait(timeoutMs); }
    void open() { m_open.store(true, std::memory_order_relaxed); }
    bool opened() const { return m_open.load(std::memory_order_relaxed); }

private:
    platform::ManualResetEvent m_reached;
    std::atomic<bool> m_open { false };
};

// A one-connection-at-a-time server: reads a request of the command asked for (requestBytes in
// all), holds at the gate, then answers with reply(request) and waits for the client to close.
// A connection that asks anything else is closed unanswered.
class GatedPeer
{
public:
    using Reply = std::function<std::string(const std::string& request)>;

    GatedPeer(TeardownGate& gate, std::uint8_t command, std::size_t requestBytes, Reply reply)
        : m_server([&gate, command, requestBytes, reply = std::move(reply)](int fd) {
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
                if (std::uint8_t(request[0]) != command)
                    return;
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
