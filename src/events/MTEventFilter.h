#pragma once
// An event table's filter (minimum duration, hours of the server's day, checked channels), its
// file "eventfilter-<name>.ini" in the user folder, and the filtered index of a table's records.
#include "platform/CriticalSection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFStdioFile;
struct MTEventItem;

class MTEventFilter
{
public:
    MTEventFilter();

    bool useMinDuration = false;
    std::int32_t minDurationSec = 1;
    bool useTimeRange = false;
    std::int32_t startHour = 0;
    std::int32_t endHour = 24;
    // 64-bit: the hours come from the file unchecked, and 1193047 * 3600 passes 2^31.
    std::int64_t startSecond = 0;
    std::int64_t endSecond = 86400;
    bool useChannels = false;
    std::map<std::int32_t, bool> channels; // channel number (id - 1) -> checked
    std::wstring path;
    // The channel numbers of the setup the file was loaded with: the file is written for that
    // server, whichever server is current when it is saved.
    std::vector<std::int32_t> fileChannels;

    // Conditions off, values at their defaults; channels and path stay.
    void reset();
    // Flags and values from other (seconds recomputed); other's channel entries over ours.
    void assign(const MTEventFilter& other);
    // Saves the previous file, then reads "eventfilter-<name>.ini" over the defaults with every
    // setup channel checked.
    void load(const std::wstring& name);
    bool save();
    // Saves the user's values to the file, then resets and lets go of the file, so the
    // defaults are never written over it.
    void saveAndDetach();
    // Saves the user's values, then resets for the program's own purpose (an event shown whatever
    // the filter): the file keeps the user's values until the user applies a filter again.
    void saveAndHoldReset();
    // The values are a reset the user did not choose: save() leaves the file as it is.
    bool resetHeld = false;
    void parseEntry(const std::wstring& key, const std::wstring& value);
    void writeEntries(CFStdioFile& file);
    bool anyConditionOn() const { return useMinDuration || useTimeRange || useChannels; }
};

// The server's time of day of UTC seconds, with one full zone conversion per server day
// rather than per record: within a day whose offset holds from midnight to midnight the time
// of day is the distance from that midnight. A day with an offset change, or an unknown zone,
// converts every record. A new zone (a server's, the client's) empties the cache.
class ServerDayClock
{
public:
    std::int32_t secondOfDay(std::int64_t utcSeconds);
    // Drops the cached day when the zone changed since it was taken.
    void followZone();

private:
    std::shared_ptr<const void> m_zone;
    std::int64_t m_from = 0; // the cached day: [m_from, m_to)
    std::int64_t m_to = 0;
    bool m_steady = false; // one offset all day: second = utc - m_from
};

// Ring positions of the records that passed, oldest first (32-bit, so a day past 65,535
// records does not wrap). The lock guards the index, count and
// head, and also the active filter while a test, a load, a reset or an assignment runs.
class MTEventFilterView
{
public:
    std::int32_t count = 0;
    std::int32_t head = 0;
    std::int32_t capacity = 0;
    MTEventFilter activeFilter;
    MTEventFilter editFilter;
    platform::CriticalSection lock;

    // Sizes the index for a ring of n slots (count 0).
    void resize(std::int32_t n);
    // Tests one record with the active filter and writes its filterPassed.
    bool testEvent(MTEventItem& record);
    void rebuild(std::uint8_t* ring, std::int32_t ringCount, std::int32_t ringStart);
    void testAll(std::uint8_t* ring, std::int32_t ringCount, std::int32_t ringStart);
    // Row 0 is the newest passing record. The caller keeps row within 0 .. count - 1.
    std::uint32_t eventIndexAt(std::int32_t row);
    std::int32_t lockedCount();

private:
    bool testLocked(MTEventItem& record);
    std::vector<std::uint32_t> m_index; // capacity entries, used as a ring from head
    ServerDayClock m_clock;
};

// The time of day of a UTC second in the server's zone, in seconds (0 while the zone is unknown).
std::int32_t serverSecondOfDay(std::int64_t utcSeconds);
