/*
 * Builds, stores and searches tables of time-zone transitions. The client's table comes from
 * sampling the system zone once a day and bisecting to the second of a change; the server's is
 * decoded from a byte block, and an encoder writes the same layout. Either way a new zone is
 * filled privately, then published with the other side's current zone as one immutable pair, whose
 * pointer is swapped under a lock. Lookups by UTC second and by local date key share one hinted
 * walk.
 */
#include "core/CFTimeZone.h"

#include "core/CFEncoding.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace
{

constexpr std::int64_t kDaySeconds = 86400;

// What a change of the client's zone is made of: the daylight flag and the whole offset, so a
// zone that moves its standard offset without daylight saving gets an entry too.
struct LocalState {
    bool daylight = false;
    long offsetSeconds = 0;
    bool operator==(const LocalState&) const = default;
};

LocalState stateAt(std::time_t t, std::tm* fields = nullptr)
{
    std::tm local {};
    localtime_r(&t, &local);
    if (fields)
        *fields = local;
    return { local.tm_isdst > 0, local.tm_gmtoff };
}

// Minutes that daylight saving adds to the bias at t (negative when clocks go forward).
std::int32_t daylightBiasAt(std::time_t t, const std::tm& local)
{
    if (local.tm_isdst <= 0)
        return 0;
    // Reads the same wall-clock fields again as standard time; the gap is the daylight share.
    // Berlin in summer: 13:00 is 11:00 UTC, but 12:00 UTC as standard time, so the result is -60.
    // The copy is needed because mktime rewrites its argument.
    std::tm standard = local;
    standard.tm_isdst = 0;
    std::time_t asStandard = std::mktime(&standard);
    if (asStandard == static_cast<std::time_t>(-1))
        return 0;
    return static_cast<std::int32_t>((t - asStandard) / 60);
}

// The first second at which the zone leaves `before`; `from` is in that state, `to` is not.
// Bisecting finds the exact moment, also for changes that happen late in the evening.
std::time_t changeBetween(std::time_t from, std::time_t to, const LocalState& before)
{
    // Each round keeps `from` in the old state and `to` outside it, so the loop ends with the two
    // one second apart. A span of one day takes at most 17 rounds.
    while (to - from > 1) {
        std::time_t mid = from + (to - from) / 2;
        if (stateAt(mid) == before)
            from = mid;
        else
            to = mid;
    }
    return to;
}

std::time_t localNoonOfNewYear(int year)
{
    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = 0;
    fields.tm_mday = 1;
    fields.tm_hour = 12;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

std::uint64_t keyOf(const std::tm& local)
{
    return CFTimeZoneTable::localKey(
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// Changes are keyed with local noon of the day on which they happen, whatever the clock shows
// on the day's walk (13:00 in summer time), so a server that builds its block from the same
// rules gives the same keys.
std::uint64_t noonKeyOf(std::time_t moment)
{
    std::tm local {};
    localtime_r(&moment, &local);
    return CFTimeZoneTable::localKey(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 12, 0, 0);
}

std::wstring zoneNameField(const std::uint8_t* field)
{
    std::size_t units = 0;
    // A unit ends the name only when both its bytes are zero, since Latin letters have a zero high
    // byte. The bound is tested first, so a full field is not read past its end.
    while (units < CFTimeZone::kServerZoneNameBytes / 2 && (field[2 * units] | field[2 * units + 1]) != 0)
        ++units;
    return utf16LeToWide(std::string_view(reinterpret_cast<const char*>(field), units * 2));
}

void putZoneNameField(std::uint8_t* field, const std::wstring& name)
{
    std::string bytes = wideToUtf16Le(name);
    // Room for the terminating zero; a cut never splits a surrogate pair.
    std::size_t length = std::min(bytes.size(), CFTimeZone::kServerZoneNameBytes - 2) & ~std::size_t { 1 };
    if (length >= 2) {
        unsigned last = static_cast<std::uint8_t>(bytes[length - 2])
            | static_cast<std::uint8_t>(bytes[length - 1]) << 8;
        if (last >= 0xD800 && last <= 0xDBFF)
            length -= 2;
    }
    // Writes no terminator: the rest of the field must already be zero, as in the block that
    // encodeServerZoneBlock allocates.
    std::memcpy(field, bytes.data(), length);
}

std::uint64_t readU64(const std::uint8_t* p)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

std::int32_t readI32(const std::uint8_t* p)
{
    std::uint32_t value = p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(value);
}

void writeU64(std::uint8_t* p, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void writeI32(std::uint8_t* p, std::int32_t value)
{
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

} // namespace

std::uint64_t CFTimeZoneTable::localKey(int year, int month, int day, int hour, int minute, int second)
{
    // A date before 1970 goes negative here and would wrap to a huge key, so callers stay at 1970
    // or later. The 2764800 taken off is 32 days: 1970-02-01 00:00:00 counts 65 - 32 = 33 days,
    // key 2851200.
    std::int64_t days = (static_cast<std::int64_t>(year) - 1970) * 384 + month * 32 + day;
    return static_cast<std::uint64_t>(days * kDaySeconds + hour * 3600 + minute * 60 + second - 2764800);
}

const CFTimeZoneEntry* CFTimeZoneTable::walk(
    std::uint64_t value, std::uint64_t CFTimeZoneEntry::*field, std::int32_t* hint) const
{
    if (isEmpty())
        return nullptr;
    if (value == 0)
        return &entries.front();
    // The closing entry only marks the end and is never returned, so the highest index is size -
    // 2: a table of four entries yields 0 to 2. A hint kept from another table may lie outside
    // that range and is clamped.
    const std::int64_t last = static_cast<std::int64_t>(entries.size()) - 2;
    std::int64_t i = hint ? *hint : 0;
    if (i < 0)
        i = 0;
    if (i > last)
        i = last;
    // Back first, then forward: a value equal to an entry's start belongs to that entry, and of
    // several equal starts the last one wins.
    while (i > 0 && value < entries[i].*field)
        --i;
    while (i < last && value >= entries[i + 1].*field)
        ++i;
    if (hint)
        *hint = static_cast<std::int32_t>(i);
    return &entries[i];
}

const CFTimeZoneEntry* CFTimeZoneTable::find(std::uint64_t utcSeconds, std::int32_t* hint) const
{
    return walk(utcSeconds, &CFTimeZoneEntry::start, hint);
}

const CFTimeZoneEntry* CFTimeZoneTable::findByLocalFields(
    int year, int month, int day, int hour, int minute, int second, std::int32_t* hint) const
{
    return walk(localKey(year, month, day, hour, minute, second), &CFTimeZoneEntry::startKey, hint);
}

CFTimeZone::CFTimeZone()
    : m_tables(std::make_shared<Tables>(Tables { std::make_shared<Zone>(), std::make_shared<Zone>(), false }))
{
}

CFTimeZone& CFTimeZone::instance()
{
    static CFTimeZone zone;
    return zone;
}

std::shared_ptr<const CFTimeZone::Tables> CFTimeZone::tables() const
{
    std::lock_guard lock(m_lock);
    return m_tables;
}

void CFTimeZone::publish(std::shared_ptr<const Zone> client, std::shared_ptr<const Zone> server)
{
    // Compares table contents, not names or pointers, and has to run before the moves below empty
    // both arguments.
    bool same = client->table == server->table;
    auto next = std::make_shared<const Tables>(Tables { std::move(client), std::move(server), same });
    std::lock_guard lock(m_lock);
    m_tables = std::move(next);
}

bool CFTimeZone::buildLocalTable(int fromYear, int toYear)
{
    if (fromYear < 1970 || toYear > 9999 || fromYear >= toYear)
        return false;
    tzset(); // localtime_r does not look at TZ again by itself
    auto zone = std::make_shared<Zone>();
    zone->standardName = ansiToWide(tzname[0] ? tzname[0] : "");
    zone->daylightName = ansiToWide(tzname[1] ? tzname[1] : "");

    std::time_t t = localNoonOfNewYear(fromYear);
    const std::time_t end = localNoonOfNewYear(toYear);
    if (t == static_cast<std::time_t>(-1) || end == static_cast<std::time_t>(-1))
        return false;

    auto& entries = zone->table.entries;
    std::int32_t bias = 0;
    std::int32_t daylightBias = 0;
    LocalState previous;
    for (bool first = true; t < end; t += kDaySeconds) {
        std::tm local {};
        LocalState state = stateAt(t, &local);
        if (!first && state == previous)
            continue;
        daylightBias = daylightBiasAt(t, local);
        // Takes the daylight share out of the whole offset: Berlin in summer is -7200 / 60 = -120,
        // less -60, which leaves the standard bias of -60.
        bias = static_cast<std::int32_t>(-state.offsetSeconds / 60) - daylightBias;
        if (first) {
            // The first sample gives two entries; the one at zero makes earlier moments use the
            // bias in force when the first year opens.
            entries.push_back({ 0, 0, bias, daylightBias });
            entries.push_back({ static_cast<std::uint64_t>(t), keyOf(local), bias, daylightBias });
        } else {
            // The day before was still in the previous state: the change lies within one day.
            std::time_t change = changeBetween(t - kDaySeconds, t, previous);
            entries.push_back({ static_cast<std::uint64_t>(change), noonKeyOf(change), bias, daylightBias });
        }
        previous = state;
        first = false;
    }
    entries.push_back({ CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, bias, daylightBias });

    auto current = tables();
    publish(std::move(zone), current->server);
    return true;
}

void CFTimeZone::useClientZoneForServer()
{
    auto current = tables();
    // Both sides now share one Zone. A later buildLocalTable() replaces only the client side, so
    // the server keeps the older table until this is called again or a block arrives.
    publish(current->client, current->client);
}

bool CFTimeZone::setServerZone(const void* block, std::size_t length)
{
    auto zone = std::make_shared<Zone>();
    const auto* bytes = static_cast<const std::uint8_t*>(block);
    // The length is tested before the subtraction, which would wrap for a block shorter than its
    // head. 205 bytes give 77 / 24 = 3 entries, with 5 bytes left over.
    const std::size_t count = length >= kServerZoneHeadBytes && bytes
        ? (length - kServerZoneHeadBytes) / kServerZoneEntryBytes
        : 0;
    const bool accepted = bytes && length >= kServerZoneHeadBytes && count <= kMaxServerZoneEntries;
    if (accepted) {
        zone->standardName = zoneNameField(bytes);
        zone->daylightName = zoneNameField(bytes + kServerZoneNameBytes);
        zone->table.entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = bytes + kServerZoneHeadBytes + i * kServerZoneEntryBytes;
            zone->table.entries.push_back({ readU64(p), readU64(p + 8), readI32(p + 16), readI32(p + 20) });
        }
    }
    // Read before the zone is moved away. Publishing happens either way, so a refused block
    // replaces an earlier table with an empty one, and CFZonedTime::update() then leaves its
    // fields as they were.
    const bool usable = !zone->table.isEmpty();
    auto current = tables();
    publish(current->client, std::move(zone));
    return usable;
}

std::vector<std::uint8_t> CFTimeZone::encodeServerZoneBlock(const Zone& zone)
{
    std::vector<std::uint8_t> block(
        kServerZoneHeadBytes + zone.table.entries.size() * kServerZoneEntryBytes, 0);
    putZoneNameField(block.data(), zone.standardName);
    putZoneNameField(block.data() + kServerZoneNameBytes, zone.daylightName);
    std::uint8_t* p = block.data() + kServerZoneHeadBytes;
    // The closing entry is written like the rest, because the reader's walk treats the last entry
    // it gets as the end mark.
    for (const CFTimeZoneEntry& entry : zone.table.entries) {
        writeU64(p, entry.start);
        writeU64(p + 8, entry.startKey);
        writeI32(p + 16, entry.bias);
        writeI32(p + 20, entry.daylightBias);
        p += kServerZoneEntryBytes;
    }
    return block;
}
