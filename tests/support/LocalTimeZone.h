#pragma once
// Runs a test body in a fixed local time zone (TZ) and puts the old one back.
#include <cstdlib>
#include <ctime>
#include <string>

namespace zyntest
{

class LocalTimeZone
{
public:
    explicit LocalTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalTimeZone(const LocalTimeZone&) = delete;
    LocalTimeZone& operator=(const LocalTimeZone&) = delete;

private:
    std::string m_old;
    bool m_had = false;
};

} // namespace zyntest
