#pragma once
// What the benchmarks share: a wall clock, running a child process to its end for its CPU time,
// and the toolkit's surroundings (offscreen platform, the source tree's resources).
#include "platform/KnownFolders.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench
{

// Seconds of a steady clock, for differences.
inline double seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Before the QApplication: the offscreen platform, unless the environment names another. Returns
// the resources folder, found as the program finds it (ZYNCLIENT_DATA, the source tree's, the
// installed one), whatever folder the bench was started from.
inline std::filesystem::path useOffscreenResources()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return std::filesystem::path(platform::dataFolder());
}

inline double cpuSecondsOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (user + system) of child processes run side by side to their ends, summed, or -1
// when one does not start or fails.
inline double runAllForCpu(std::vector<std::vector<std::string>> commands)
{
    std::vector<pid_t> pids;
    bool failed = false;
    for (auto& args : commands) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            failed = true;
            break;
        }
        pids.push_back(pid);
    }
    double total = 0;
    for (pid_t pid : pids) {
        int status = 0;
        rusage usage {};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = true;
        total += cpuSecondsOf(usage);
    }
    return failed ? -1 : total;
}

// Starts a program (looked up on PATH) as a child process; its id, or -1.
inline pid_t spawn(const std::vector<std::string>& args)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// CPU seconds (user + system) of a child process run to its end, or -1.
inline double runForCpu(std::vector<std::string> args)
{
    return runAllForCpu({ std::move(args) });
}

// The simulator's encoded loops between runs: ~/.cache/zynsim.
inline std::string zynsimMediaCache()
{
    return (std::filesystem::path(getenv("HOME") ? getenv("HOME") : "/tmp") / ".cache" / "zynsim").string();
}

// zynsim in a process of its own (build/sim/zynsim with `args`), stopped when this goes. Its first
// line names the login port.
class SimProcess
{
public:
    ~SimProcess() { stop(); }
    bool start(const std::filesystem::path& build, std::vector<std::string> args)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), (build / "sim" / "zynsim").string());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const bool started = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (!started) {
            m_pid = 0;
            ::close(fds[0]);
            return false;
        }
        for (char c; ::read(fds[0], &c, 1) == 1 && c != '\n';)
            m_line += c;
        ::close(fds[0]);
        const auto at = m_line.find("127.0.0.1:");
        m_loginPort = at == std::string::npos ? 0 : std::atoi(m_line.c_str() + at + 10);
        return m_loginPort > 0;
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
    }
    int loginPort() const { return m_loginPort; }
    const std::string& firstLine() const { return m_line; }

private:
    pid_t m_pid = 0;
    int m_loginPort = 0;
    std::string m_line;
};

} // namespace bench
