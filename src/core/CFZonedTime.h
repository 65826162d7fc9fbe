#pragma once
// A moment kept as UTC seconds with its calendar fields in the client's standard time and in the
// server's time with and without daylight saving. Owners set utcSeconds and call update(), or
// call setServerTime() with a date the user picked. Comparing serverTime with serverStandardTime
// tells whether daylight saving is in force at the server.
#include <cstdint>
#include <string>

// Calendar fields in the order of the platform's system time record; dayOfWeek 0 is Sunday.
struct CFSystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;

    bool operator==(const CFSystemTime&) const = default;
};

class CFZonedTime
{
public:
    // Last entries found in each table: most conversions end one step from there.
    std::int32_t serverHint = 0;
    std::int32_t clientHint = 0;
    std::uint64_t utcSeconds = 0;
    CFSystemTime clientStandardTime;
    CFSystemTime serverTime; // what the user interface shows
    CFSystemTime serverStandardTime;

    // Recomputes the three calendar times; changes nothing while the server table is empty.
    void update();
    // Sets the UTC moment at which the server's clocks show the given fields, then updates.
    // False, and nothing changed, when the server table is empty or the fields are outside
    // 1970..9999, month 1..12, day 1..31, hour 0..23, minute and second 0..59.
    bool setServerTime(int year, int month, int day, int hour, int minute, int second);

    std::wstring formatCompact() const; // "%04d%02d%02d-%02d%02d%02d" of the server time
    std::wstring formatDateTime() const; // "%04d/%02d/%02d %02d:%02d:%02d"
    std::wstring formatTime() const; // "%02d:%02d:%02d"
};
