#pragma once
// Recordings and events carry UTC seconds since 1970; users read them in the recording server's
// zone. CFTimeZone holds two transition tables: the client's (built from the operating system's
// zone database, honouring TZ) and the server's (sent by the server, same form).
//
// Server zone block (request 21 reply), little-endian:
//
//   offset  size    content
//   0       64      standard-time zone name, UTF-16LE, ends at the first zero (at most 31
//                   characters and a zero; a full field of 32 characters is read as is)
//   64      64      daylight-time zone name, same form
//   128     24 * N  N transition entries (CFTimeZoneEntry below), N = (length - 128) / 24
//                   rounded down; trailing bytes are ignored
//
// Entry, 24 bytes:
//   0   u64  start         UTC seconds at which the entry begins
//   8   u64  start key     localKey() of that beginning in the zone's own local time
//   16  i32  bias          minutes, standard time: UTC = local standard time + bias
//                          (Berlin: -60, New York: 300)
//   20  i32  daylight bias minutes added to the bias while daylight saving is in force
//                          (0 outside it, -60 inside it for Berlin)
//
// A well-formed table is ascending by start and by start key, has at least two entries, begins
// with {0, 0, ...} and ends with {all ones, all ones, bias and daylight bias of the entry before}.
// An entry applies from its start up to the next entry's start. The second entry starts at noon
// of 1 January of the first year and is keyed with it; every later entry starts at the exact
// moment of a change (of the daylight flag or of the offset) and is keyed with local noon, 12:00,
// of the day of the change. Readers must not rely on keys being more exact than the day.
//
// A block shorter than its 128-byte head, or with more than kMaxServerZoneEntries entries, is
// refused: the server table becomes empty and conversions to server time change nothing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct CFTimeZoneEntry {
    std::uint64_t start = 0;
    std::uint64_t startKey = 0;
    std::int32_t bias = 0;
    std::int32_t daylightBias = 0;

    bool operator==(const CFTimeZoneEntry&) const = default;
};
static_assert(sizeof(CFTimeZoneEntry) == 24, "the entry is a wire record");

class CFTimeZoneTable
{
public:
    static constexpr std::uint64_t kOpenEnd = ~std::uint64_t { 0 };

    // Counts every month as 32 days and every year as 384, so keys order like the date-times
    // they stand for: 1970-01-01 00:00:00 gives 86400.
    static std::uint64_t localKey(int year, int month, int day, int hour, int minute, int second);

    // The entry that applies at a UTC time, or nullptr for a table of fewer than two entries.
    // hint (optional, in/out) is the index found last time; the walk starts there.
    const CFTimeZoneEntry* find(std::uint64_t utcSeconds, std::int32_t* hint = nullptr) const;
    // The same walk on the start keys, for a local date and time of the table's zone.
    const CFTimeZoneEntry* findByLocalFields(
        int year, int month, int day, int hour, int minute, int second, std::int32_t* hint = nullptr) const;

    bool isEmpty() const { return entries.size() < 2; }
    bool operator==(const CFTimeZoneTable&) const = default;

    std::vector<CFTimeZoneEntry> entries;

private:
    const CFTimeZoneEntry* walk(
        std::uint64_t value, std::uint64_t CFTimeZoneEntry::*field, std::int32_t* hint) const;
};

class CFTimeZone
{
public:
    static constexpr std::size_t kServerZoneNameBytes = 64;
    static constexpr std::size_t kServerZoneHeadBytes = 2 * kServerZoneNameBytes;
    static constexpr std::size_t kServerZoneEntryBytes = sizeof(CFTimeZoneEntry);
    // Decades of yearly changes fit many times over; more is not a zone but garbage.
    static constexpr std::size_t kMaxServerZoneEntries = 4096;

    // A table with its zone names. Published whole and never changed afterwards, so a reader
    // keeps a consistent table for as long as it holds the pointer.
    struct Zone {
        CFTimeZoneTable table;
        std::wstring standardName;
        std::wstring daylightName;
    };
    struct Tables {
        std::shared_ptr<const Zone> client;
        std::shared_ptr<const Zone> server;
        bool sameZone = false;
    };

    static CFTimeZone& instance();

    // Rebuilds the client table for the noons of 1 January fromYear up to 1 January toYear.
    // False (nothing changed) for years before 1970, after 9999, or fromYear not before toYear.
    bool buildLocalTable(int fromYear, int toYear);
    // Until a server's zone arrives, times show in the client's zone.
    void useClientZoneForServer();
    // Replaces the server table and names from a server zone block; false when that leaves no
    // usable server table (a refused block, or one of fewer than two entries).
    bool setServerZone(const void* block, std::size_t length);

    // The current tables, taken together; safe from any thread.
    std::shared_ptr<const Tables> tables() const;
    std::shared_ptr<const Zone> clientZone() const { return tables()->client; }
    std::shared_ptr<const Zone> serverZone() const { return tables()->server; }
    bool isSameZone() const { return tables()->sameZone; }

    // The server side of the block: used by the simulated server and by tests.
    static std::vector<std::uint8_t> encodeServerZoneBlock(const Zone& zone);

private:
    CFTimeZone();
    void publish(std::shared_ptr<const Zone> client, std::shared_ptr<const Zone> server);

    mutable std::mutex m_lock; // guards the pointer only; tables are immutable once published
    std::shared_ptr<const Tables> m_tables;
};
