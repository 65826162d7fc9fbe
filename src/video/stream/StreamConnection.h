#pragma once
// The connection of a stream worker. The worker connects, uses and closes it; a stopping thread
// may only shut it down, to wake a receive blocked on it. The lock keeps a shutdown from meeting
// a handle that is being replaced (or a number the system has already given to another socket).
#include "server/MTSocket.h"

#include <mutex>
#include <string>

class StreamConnection
{
public:
    bool connect(const std::string& host, int port)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_socket.connect(host, port);
    }
    void close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_socket.close();
    }
    void shutdown()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_socket.shutdown();
    }
    // Sends and receives: the worker's thread only.
    MTSocket& socket() { return m_socket; }

private:
    std::mutex m_lock;
    MTSocket m_socket;
};
