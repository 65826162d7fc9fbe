#pragma once
// The simulator's own time zone: the real rules of a zone read from the system's tz database
// (TZif file plus its POSIX rule for the years after the listed transitions). The server answers
// request 21 with a block built from it and reads every server-local date it receives through it.
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const LocalTime&) const = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
LocalTime civilFromSeconds(std::int64_t seconds); // seconds counted as if UTC
std::int64_t secondsFromCivil(const LocalTime& t); // the reverse, as if UTC
int daysInMonth(int year, int month);

// The ordering key of a local date and time that the zone block uses: months of 32 days, years of 384.
std::uint64_t localTimeKey(const LocalTime& t);

class SimZone {
public:
    struct Transition {
        std::int64_t at = 0; // UTC seconds
        int utcOffsetS = 0;  // after the change, seconds east of UTC
        bool dst = false;
    };

    // Reads $TZDIR/<name> or /usr/share/zoneinfo/<name>.
    static bool load(const std::string& name, SimZone& out, std::string* error);
    // Parses TZif bytes (version 1, 2 or 3).
    static bool parse(const std::vector<std::uint8_t>& tzif, SimZone& out, std::string* error);

    const std::string& name() const { return m_name; }
    const std::string& standardName() const { return m_stdName; }
    const std::string& daylightName() const { return m_dstName; }

    int utcOffsetAt(std::int64_t utc) const;  // seconds east of UTC, daylight saving included
    int standardOffsetAt(std::int64_t utc) const;
    bool isDstAt(std::int64_t utc) const;
    LocalTime toLocal(std::int64_t utc) const;
    // UTC of a local date and time; a time that occurs twice gives its first occurrence, one that
    // does not exist (skipped by a change) is read with the offset in force before the change.
    std::int64_t toUtc(const LocalTime& local) const;
    // UTC of local midnight starting the day of `local` (the day's start in this zone).
    std::int64_t dayStart(int year, int month, int day) const;

    // Changes of offset or daylight flag in [from, to), in time order.
    std::vector<Transition> transitions(std::int64_t from, std::int64_t to) const;

    // The zone block of request 21: two 64-byte UTF-16 names, then 24-byte entries {u64 start,
    // u64 start key, i32 bias, i32 daylight bias} from a first entry at 0 to a closing all-ones one,
    // covering noon of 1 January fromYear to noon of 1 January toYear.
    std::vector<std::uint8_t> block(int fromYear, int toYear) const;

private:
    struct Type {
        int utcOffsetS = 0;
        bool dst = false;
        std::string abbrev;
    };
    struct Rule { // one POSIX rule date: Mm.w.d, Jn or n, with a local time of day
        char form = 0; // 'M', 'J' or 'n'
        int month = 0, week = 0, weekday = 0, dayNumber = 0;
        int timeS = 7200;
    };
    struct Footer {
        bool present = false;
        bool hasDst = false;
        std::string stdName, dstName;
        int stdOffsetS = 0, dstOffsetS = 0; // seconds east of UTC
        Rule start, end;
    };

    Type typeAt(std::int64_t utc) const;
    bool footerDst(std::int64_t utc) const;
    std::int64_t ruleUtc(const Rule& r, int year, int offsetS) const;
    static bool parseFooter(const std::string& text, Footer& out);
    std::vector<Transition> footerTransitions(int year) const;

    std::string m_name;
    std::string m_stdName, m_dstName;
    std::vector<std::int64_t> m_times;
    std::vector<std::uint8_t> m_timeTypes;
    std::vector<Type> m_types;
    Footer m_footer;
};

} // namespace sim
