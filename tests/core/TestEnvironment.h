#pragma once
// Scoped changes of the process environment for the core tests, put back when the scope ends.
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// Sets (or with nullptr removes) one environment variable.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// TZ for one test; the C library reads it again on entry and on exit.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        m_env.emplace("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        m_env.reset();
        tzset();
    }

private:
    std::optional<ScopedEnv> m_env;
};

// A fresh folder that is removed with everything in it at the end of the scope.
class TempFolder
{
public:
    TempFolder() { m_dir.setAutoRemove(true); }
    // The folder, with a trailing "/".
    std::string path() const { return m_dir.path().toStdString() + "/"; }
    std::wstring wpath() const { return m_dir.path().toStdWString() + L"/"; }

private:
    QTemporaryDir m_dir;
};

inline std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Seconds since 1970 of a UTC date and time.
inline std::uint64_t utcOf(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return static_cast<std::uint64_t>(timegm(&fields));
}
