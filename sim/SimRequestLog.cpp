/*
 * Keeps received requests and noticed faults in one list under one mutex, and writes them to a
 * text file once openFile has succeeded. Connection threads append through add, which fault also
 * uses, while readers get copies or block in waitFor until add wakes them.
 */
#include "SimRequestLog.h"

#include "SimWire.h"

#include <algorithm>
#include <cstdio>

namespace sim {

const char* roleName(Role role)
{
    switch (role) {
    case Role::Command:
        return "command";
    case Role::Event:
        return "event";
    case Role::Fresh:
        return "fresh";
    case Role::Unknown:
        break;
    }
    return "unknown";
}

SimRequestLog::SimRequestLog() : m_start(std::chrono::steady_clock::now()) {}

bool SimRequestLog::openFile(const std::string& path, std::string* error)
{
    std::lock_guard lock(m_mutex);
    // Truncates a file that is already there; entries added before this call are not written to it
    // later.
    m_file.open(path, std::ios::out | std::ios::trunc);
    if (!m_file && error)
        *error = "cannot write the request log " + path;
    return bool(m_file);
}

std::int64_t SimRequestLog::elapsedMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start).count();
}

void SimRequestLog::add(LogEntry entry)
{
    // Overwrites any time the caller set. It is taken before the lock, so two racing connections
    // may be stored slightly out of time order.
    entry.timeMs = elapsedMs();
    std::lock_guard lock(m_mutex);
    if (m_file) {
        char head[160];
        std::snprintf(head, sizeof head, "%8lld.%03lld conn=%d port=%d role=%s header=%u,%u,%u,%u",
                      static_cast<long long>(entry.timeMs / 1000), static_cast<long long>(entry.timeMs % 1000),
                      entry.connection, entry.port, roleName(entry.role), entry.header[0], entry.header[1],
                      entry.header[2], entry.header[3]);
        m_file << head;
        // Bodies are small; the e-map and analyser texts are cut to keep the log readable.
        std::size_t shown = std::min<std::size_t>(entry.body.size(), 512);
        if (shown)
            m_file << " body=" << wire::hex(entry.body.data(), shown) << (shown < entry.body.size() ? "..." : "");
        if (entry.fault)
            m_file << " FAULT";
        if (!entry.note.empty())
            m_file << " " << entry.note;
        m_file << '\n';
        // Flushed per entry, so the file can be followed while the server runs.
        m_file.flush();
    }
    m_entries.push_back(std::move(entry));
    m_changed.notify_all();
}

void SimRequestLog::fault(int connection, int port, Role role, const std::array<std::uint8_t, 4>& header,
                          std::string note)
{
    LogEntry e;
    e.connection = connection;
    e.port = port;
    e.role = role;
    e.header = header;
    e.note = std::move(note);
    e.fault = true;
    add(std::move(e));
}

std::vector<LogEntry> SimRequestLog::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<LogEntry> SimRequestLog::faults() const
{
    std::lock_guard lock(m_mutex);
    std::vector<LogEntry> out;
    for (const LogEntry& e : m_entries)
        if (e.fault)
            out.push_back(e);
    return out;
}

void SimRequestLog::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

// Entries stored before the call count too, so a request that came early is not missed; call clear
// first to wait for a new one. The predicate runs with the mutex held and must not call back into
// the log.
bool SimRequestLog::waitFor(const std::function<bool(const LogEntry&)>& predicate, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(m_entries.begin(), m_entries.end(), predicate);
    });
}

} // namespace sim
