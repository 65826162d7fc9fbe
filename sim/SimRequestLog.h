#pragma once
// Every header and body the simulator receives, with the connection's role and the time, plus the
// faults it notices (session byte not of a live login, out-of-place requests). Tests read it; with a
// file name it is also written as text, one line per entry.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

enum class Role {
    Unknown,
    Command, // logged-in command connection (login, setup file, version, states, zone)
    Event,   // event feed
    Fresh,   // a connection of its own: one-shot request or stream
};

const char* roleName(Role role);

struct LogEntry {
    std::int64_t timeMs = 0; // milliseconds since the server started
    int connection = 0;      // connection number, from 1
    int port = 0;            // the port the connection came in on
    Role role = Role::Unknown;
    std::array<std::uint8_t, 4> header{};
    std::vector<std::uint8_t> body;
    std::string note;   // what the server made of it
    bool fault = false; // a protocol fault the server noticed (not an injected one)

    std::uint8_t code() const { return header[0]; }
    std::uint8_t session() const { return header[1]; }
};

class SimRequestLog {
public:
    SimRequestLog();
    bool openFile(const std::string& path, std::string* error);

    void add(LogEntry entry);
    void fault(int connection, int port, Role role, const std::array<std::uint8_t, 4>& header, std::string note);

    std::vector<LogEntry> entries() const;
    std::vector<LogEntry> faults() const;
    void clear();
    // Waits until an entry satisfies the predicate; false after timeoutMs.
    bool waitFor(const std::function<bool(const LogEntry&)>& predicate, int timeoutMs) const;
    std::int64_t elapsedMs() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<LogEntry> m_entries;
    std::ofstream m_file;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace sim
