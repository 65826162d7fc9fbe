/*
 * Checks how UTC moments become server and client times, and back. The path starts with a scoped
 * time zone, from whose rules buildLocalTable makes the client table; encodeServerZoneBlock turns
 * a zone into bytes, setServerZone reads them, and CFZonedTime looks up the entry that applies. A
 * bias is the number of minutes added to local time to reach UTC, so Berlin has -60, and the
 * daylight bias is added to it in summer. All tests share one CFTimeZone instance whose zones
 * persist, so each test that depends on them sets them first.
 */
#include "TestEnvironment.h"

#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{

CFTimeZone& zones()
{
    return CFTimeZone::instance();
}

// The client table of a zone, the way start-up builds it.
CFTimeZone::Zone zoneFromRules(const char* tz, int fromYear, int toYear)
{
    // The rules hold for this call, but the table built from them stays installed as the client
    // zone. Tests that need a different client must set it afterwards. The year toYear itself is
    // not covered.
    ScopedTimeZone scoped(tz);
    EXPECT_TRUE(zones().buildLocalTable(fromYear, toYear));
    return *zones().clientZone();
}

void useClientZone(const char* tz)
{
    ScopedTimeZone scoped(tz);
    // A failed ASSERT leaves just this helper; the calling test carries on. The years 2019 to 2029
    // cover the dates that the tests convert.
    ASSERT_TRUE(zones().buildLocalTable(2019, 2030));
}

void setServerBlock(const std::vector<std::uint8_t>& block)
{
    zones().setServerZone(block.data(), block.size());
}

// Last Sunday of a month, as a day number.
int lastSunday(int year, int month)
{
    // timegm rolls a day that the month does not have into the next month, and the month check
    // below rejects it. For October 2024 the loop starts at Thursday the 31st and stops at the
    // 27th.
    for (int day = 31;; --day) {
        std::tm fields {};
        fields.tm_year = year - 1900;
        fields.tm_mon = month - 1;
        fields.tm_mday = day;
        fields.tm_hour = 12;
        std::time_t t = timegm(&fields);
        gmtime_r(&t, &fields);
        if (fields.tm_mon == month - 1 && fields.tm_wday == 0)
            return day;
    }
}

CFZonedTime zonedAt(std::uint64_t utc)
{
    CFZonedTime time;
    time.utcSeconds = utc;
    // Setting utcSeconds alone changes nothing else; update() fills the calendar fields from the
    // zones in force at that moment.
    time.update();
    return time;
}

} // namespace

TEST(CFTimeZoneTableTest, LocalKeyCountsMonthsOf32AndYearsOf384Days)
{
    struct Case {
        int y, mo, d, h, mi, s;
        std::uint64_t key;
    };
    // The key is ((year - 1970) * 384 + (month - 1) * 32 + day) * 86400 plus the seconds of the
    // day. For 2024-03-10 12:00 that is (20736 + 64 + 10) * 86400 + 43200 = 1798027200. Keys sort
    // like the calendar, but they are not seconds since 1970 and can be compared only with other
    // keys.
    const Case cases[] = {
        { 1970, 1, 1, 0, 0, 0, 86400 },
        { 2024, 3, 10, 12, 0, 0, 1798027200 },
        { 1970, 1, 2, 0, 0, 1, 86400 * 2 + 1 },
        { 1970, 2, 1, 0, 0, 0, 86400 * 33 }, // January counts 32 days
        { 1971, 1, 1, 0, 0, 0, 86400 * (384 + 1) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFTimeZoneTable::localKey(c.y, c.mo, c.d, c.h, c.mi, c.s), c.key)
            << c.y << "-" << c.mo << "-" << c.d;
}

TEST(CFTimeZoneTableTest, FindWalksFromAnyHintToTheEntryThatApplies)
{
    // An entry holds its UTC start, its start key, the bias and the daylight bias, and applies
    // until the next entry starts. The last one is an end marker that closes the range before it.
    CFTimeZoneTable table;
    // Keys 1000 s, 2000 s and 3000 s after 1970-01-01 00:00 local.
    table.entries = { { 0, 0, 1, 0 }, { 100, 87400, 2, 0 }, { 200, 88400, 3, 0 }, { 300, 89400, 4, 0 },
        { CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, 4, 0 } };
    struct Case {
        std::uint64_t utc;
        std::int32_t hintIn;
        std::int32_t bias;
        std::int32_t hintOut;
    };
    // The hint is an index where the walk begins, and it affects speed, not the result. Values
    // outside the table, such as -7 and 99, must be tolerated. Even the time kOpenEnd gives index
    // 3 and not the marker at index 4.
    const Case cases[] = {
        { 50, 0, 1, 0 },
        { 100, 0, 2, 1 },
        { 199, 3, 2, 1 },
        { 200, 0, 3, 2 },
        { 299, -7, 3, 2 },
        { 300, 0, 4, 3 },
        { 1u << 30, 99, 4, 3 },
        { CFTimeZoneTable::kOpenEnd, 1, 4, 3 },
        { 99, 99, 1, 0 },
    };
    for (const Case& c : cases) {
        // A copy, because find writes the index it settled on back through the pointer.
        std::int32_t hint = c.hintIn;
        const CFTimeZoneEntry* entry = table.find(c.utc, &hint);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->bias, c.bias) << "utc " << c.utc << " hint " << c.hintIn;
        EXPECT_EQ(hint, c.hintOut) << "utc " << c.utc << " hint " << c.hintIn;
    }

    // Time 0 is the first entry at once, and leaves the hint alone.
    std::int32_t hint = 2;
    EXPECT_EQ(table.find(0, &hint), &table.entries[0]);
    EXPECT_EQ(hint, 2);

    // The same walk on keys.
    EXPECT_EQ(table.findByLocalFields(1970, 1, 1, 0, 16, 39)->bias, 1);
    // 00:16:40 is 1000 s into the day and its key is 87400, exactly the start of the second entry.
    // One second earlier the first still applies.
    EXPECT_EQ(table.findByLocalFields(1970, 1, 1, 0, 16, 40)->bias, 2);
    hint = 3;
    // 00:40:00 gives the key 86400 + 2400 = 88800, which lies between 88400 and 89400, so the walk
    // steps back from 3 to 2.
    EXPECT_EQ(table.findByLocalFields(1970, 1, 1, 0, 40, 0, &hint)->bias, 3);
    EXPECT_EQ(hint, 2);

    CFTimeZoneTable single;
    single.entries = { { 0, 0, 5, 0 } };
    // A single entry has no successor to close its range, so there is no answer. Callers have to
    // expect null for tables with fewer than two entries.
    EXPECT_EQ(single.find(10), nullptr);
    EXPECT_EQ(CFTimeZoneTable().findByLocalFields(2024, 1, 1, 0, 0, 0), nullptr);
}

TEST(CFTimeZoneTest, ZoneWithoutDaylightSavingGivesThreeEntries)
{
    struct Case {
        const char* tz;
        std::int32_t bias;
    };
    // Names of the form Etc/GMT+3 count westwards: this zone is three hours behind UTC, so its
    // bias is positive.
    for (const Case& c : { Case { "UTC", 0 }, Case { "Asia/Tokyo", -540 }, Case { "Etc/GMT+3", 180 } }) {
        CFTimeZone::Zone zone = zoneFromRules(c.tz, 2020, 2026);
        const auto& entries = zone.table.entries;
        // An opening entry from time 0, one at local noon on 1 January of the first year, and the
        // end marker.
        ASSERT_EQ(entries.size(), 3u) << c.tz;
        EXPECT_EQ(entries[0], (CFTimeZoneEntry { 0, 0, c.bias, 0 })) << c.tz;
        // Adding the bias turns local noon into UTC: for Tokyo, 12:00 minus 540 minutes is 03:00.
        const std::uint64_t noon = utcOf(2020, 1, 1, 12) + c.bias * 60;
        EXPECT_EQ(entries[1],
            (CFTimeZoneEntry { noon, CFTimeZoneTable::localKey(2020, 1, 1, 12, 0, 0), c.bias, 0 }))
            << c.tz;
        EXPECT_EQ(
            entries[2], (CFTimeZoneEntry { CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, c.bias, 0 }))
            << c.tz;
    }
}

TEST(CFTimeZoneTest, DaylightSavingZoneHasBothChangesOfEveryYearAtTheirExactMoment)
{
    struct Case {
        const char* tz;
        std::int32_t bias;
        int springMonth;
        int autumnMonth;
        int changeUtcHourSpring; // hour (UTC) of the change on its day
        int changeUtcHourAutumn;
    };
    // Berlin: last Sundays of March and October at 01:00 UTC. New York: second Sunday of March
    // at 07:00 UTC and first Sunday of November at 06:00 UTC.
    const Case cases[] = { { "Europe/Berlin", -60, 3, 10, 1, 1 }, { "America/New_York", 300, 3, 11, 7, 6 } };
    for (const Case& c : cases) {
        CFTimeZone::Zone zone = zoneFromRules(c.tz, 2020, 2027);
        const auto& entries = zone.table.entries;
        // Two opening entries, two changes for each of the seven years from 2020 to 2026, and the
        // end marker: 17.
        ASSERT_EQ(entries.size(), 2u + 2 * 7 + 1) << c.tz;
        EXPECT_EQ(entries[0], (CFTimeZoneEntry { 0, 0, c.bias, 0 })) << c.tz;
        for (int year = 2020; year < 2027; ++year) {
            // The pair of a year follows the two opening entries, so 2024 is found at 10 and 11.
            const CFTimeZoneEntry& spring = entries[2 + 2 * (year - 2020)];
            const CFTimeZoneEntry& autumn = entries[3 + 2 * (year - 2020)];
            std::tm fields {};
            std::time_t start = static_cast<std::time_t>(spring.start);
            gmtime_r(&start, &fields);
            EXPECT_EQ(fields.tm_year + 1900, year) << c.tz;
            EXPECT_EQ(fields.tm_mon + 1, c.springMonth) << c.tz;
            EXPECT_EQ(fields.tm_wday, 0) << c.tz << " " << year;
            EXPECT_EQ(fields.tm_hour, c.changeUtcHourSpring) << c.tz << " " << year;
            EXPECT_EQ(fields.tm_min * 60 + fields.tm_sec, 0);
            EXPECT_EQ(spring.bias, c.bias);
            // The daylight bias comes on top of the standard one: Berlin has -60 - 60 = -120 in
            // summer, which is UTC+2. The bias field itself stays at its standard value in each
            // entry.
            EXPECT_EQ(spring.daylightBias, -60);

            start = static_cast<std::time_t>(autumn.start);
            gmtime_r(&start, &fields);
            EXPECT_EQ(fields.tm_mon + 1, c.autumnMonth) << c.tz;
            EXPECT_EQ(fields.tm_wday, 0) << c.tz << " " << year;
            EXPECT_EQ(fields.tm_hour, c.changeUtcHourAutumn) << c.tz << " " << year;
            EXPECT_EQ(autumn.bias, c.bias);
            EXPECT_EQ(autumn.daylightBias, 0);
            EXPECT_LT(spring.startKey, autumn.startKey);
        }
        // The end marker repeats the standard bias.
        EXPECT_EQ(entries.back().start, CFTimeZoneTable::kOpenEnd);
        EXPECT_EQ(entries.back().bias, c.bias);
        EXPECT_EQ(entries.back().daylightBias, 0);
    }

    // Changes are keyed with local noon of their day.
    CFTimeZone::Zone berlin = zoneFromRules("Europe/Berlin", 2024, 2025);
    ASSERT_EQ(berlin.table.entries.size(), 5u);
    EXPECT_EQ(berlin.table.entries[1].startKey, CFTimeZoneTable::localKey(2024, 1, 1, 12, 0, 0));
    EXPECT_EQ(berlin.table.entries[2].start, utcOf(2024, 3, lastSunday(2024, 3), 1));
    // The clocks change at 01:00 UTC, yet the key says noon. A lookup by local fields between the
    // change and noon therefore still finds the winter entry, and setServerTime has to correct for
    // that.
    EXPECT_EQ(berlin.table.entries[2].startKey, CFTimeZoneTable::localKey(2024, 3, 31, 12, 0, 0));
    EXPECT_EQ(berlin.table.entries[3].start, utcOf(2024, 10, lastSunday(2024, 10), 1));
    EXPECT_EQ(berlin.table.entries[3].startKey, CFTimeZoneTable::localKey(2024, 10, 27, 12, 0, 0));
    EXPECT_EQ(berlin.standardName, L"CET");
    EXPECT_EQ(berlin.daylightName, L"CEST");
}

TEST(CFTimeZoneTest, ImpossibleYearRangesAreRefusedAndKeepTheTable)
{
    CFTimeZone::Zone before = zoneFromRules("UTC", 2020, 2022);
    // With Berlin's rules active, a refused call that had rebuilt even part of the table would no
    // longer match the UTC table saved above.
    ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_FALSE(zones().buildLocalTable(1969, 2000));
    // The end year is exclusive, so equal years describe an empty range.
    EXPECT_FALSE(zones().buildLocalTable(2024, 2024));
    EXPECT_FALSE(zones().buildLocalTable(2025, 2024));
    EXPECT_FALSE(zones().buildLocalTable(2024, 10000));
    EXPECT_EQ(zones().clientZone()->table, before.table);
}

TEST(CFTimeZoneTest, ServerBlockRoundTripsAndSetsTheSameZoneFlag)
{
    useClientZone("Europe/Berlin");
    CFTimeZone::Zone client = *zones().clientZone();
    std::vector<std::uint8_t> block = CFTimeZone::encodeServerZoneBlock(client);
    // The head holds two name fields of 64 bytes. Each entry takes 24: two 8-byte times and two
    // 4-byte biases. Berlin from 2019 to 2029 has 25 entries, hence 728 bytes.
    ASSERT_EQ(block.size(), 128 + 24 * client.table.entries.size());

    EXPECT_TRUE(zones().setServerZone(block.data(), block.size()));
    EXPECT_TRUE(zones().isSameZone());
    // The flag depends on equal content, not on both zones being the same object: this table was
    // read from bytes.
    EXPECT_EQ(zones().serverZone()->table, client.table);
    EXPECT_EQ(zones().serverZone()->standardName, L"CET");
    EXPECT_EQ(zones().serverZone()->daylightName, L"CEST");

    // Trailing bytes shorter than an entry are ignored.
    std::vector<std::uint8_t> longer = block;
    longer.resize(block.size() + 23, 0xAB);
    EXPECT_TRUE(zones().setServerZone(longer.data(), longer.size()));
    EXPECT_TRUE(zones().isSameZone());

    // One differing byte in any field of any entry clears the flag.
    for (std::size_t entry = 0; entry < client.table.entries.size(); ++entry) {
        // The offsets at which the start, the key, the bias and the daylight bias begin. Flipping
        // one bit keeps the block acceptable, so just the comparison with the client table can
        // clear the flag.
        for (std::size_t field : { 0, 8, 16, 20 }) {
            std::vector<std::uint8_t> changed = block;
            changed[128 + entry * 24 + field] ^= 0x01;
            zones().setServerZone(changed.data(), changed.size());
            EXPECT_FALSE(zones().isSameZone()) << "entry " << entry << " field " << field;
        }
    }

    // The last altered block has left the flag cleared, so this call has to set it again.
    zones().useClientZoneForServer();
    EXPECT_TRUE(zones().isSameZone());
}

TEST(CFTimeZoneTest, ZoneNamesFillTheirFieldsAndAreCut)
{
    CFTimeZone::Zone zone;
    zone.table.entries = { { 0, 0, 0, 0 }, { CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, 0, 0 } };
    // A name field has room for 32 UTF-16 units, and encoding keeps the last one for a zero: of 40
    // letters 31 survive, and bytes 62 and 63 are zero.
    zone.standardName = std::wstring(40, L'S');
    // The last character lies outside the 16-bit range and takes two units, so it tests that
    // surrogate pairs survive both directions.
    zone.daylightName = L"Sommerzeit \u00e4\U0001F600";
    std::vector<std::uint8_t> block = CFTimeZone::encodeServerZoneBlock(zone);
    EXPECT_EQ(block[62], 0);
    EXPECT_EQ(block[63], 0);
    ASSERT_TRUE(zones().setServerZone(block.data(), block.size()));
    EXPECT_EQ(zones().serverZone()->standardName, std::wstring(31, L'S'));
    EXPECT_EQ(zones().serverZone()->daylightName, zone.daylightName);

    // A field filled to its end without a zero is read whole.
    for (std::size_t i = 0; i < 64; i += 2) {
        // Low byte first. All 32 units are filled, so the reader has to stop at the end of the
        // field; looking for a zero would carry it into the daylight name.
        block[i] = 'x';
        block[i + 1] = 0;
    }
    ASSERT_TRUE(zones().setServerZone(block.data(), block.size()));
    EXPECT_EQ(zones().serverZone()->standardName, std::wstring(32, L'x'));
}

TEST(CFTimeZoneTest, ServerTimesFollowBerlinAcrossBothChangesWhateverTheClientZone)
{
    const CFTimeZone::Zone berlin = zoneFromRules("Europe/Berlin", 2019, 2030);
    // Encoded before the loop, because useClientZone replaces the client table on each pass while
    // the server bytes must stay the same.
    const std::vector<std::uint8_t> block = CFTimeZone::encodeServerZoneBlock(berlin);

    struct Shown {
        std::uint64_t utc;
        const wchar_t* server;
        bool daylight;
    };
    // At 01:00 UTC on 31 March the local clock jumps from 01:59:59 to 03:00:00. On 27 October it
    // goes from 02:59:59 back to 02:00:00 at the same UTC hour.
    const Shown shown[] = {
        { utcOf(2024, 3, 31, 0, 59, 59), L"2024/03/31 01:59:59", false },
        { utcOf(2024, 3, 31, 1, 0, 0), L"2024/03/31 03:00:00", true },
        { utcOf(2024, 7, 1, 12, 0, 0), L"2024/07/01 14:00:00", true },
        // The repeated hour: 02:30 is shown twice, first in summer time, then in standard time.
        { utcOf(2024, 10, 27, 0, 30, 0), L"2024/10/27 02:30:00", true },
        { utcOf(2024, 10, 27, 0, 59, 59), L"2024/10/27 02:59:59", true },
        { utcOf(2024, 10, 27, 1, 0, 0), L"2024/10/27 02:00:00", false },
        { utcOf(2024, 10, 27, 1, 30, 0), L"2024/10/27 02:30:00", false },
        { utcOf(2024, 12, 31, 23, 30, 0), L"2025/01/01 00:30:00", false },
    };
    struct Picked {
        int y, mo, d, h, mi, s;
        std::uint64_t utc;
    };
    // On 27 October, 03:00 shows why one lookup is not enough: its key is before noon and finds
    // the summer entry, which would give 01:00 UTC. At that moment standard time already holds, so
    // the right answer is 02:00 UTC.
    const Picked picked[] = {
        { 2024, 3, 10, 12, 0, 0, utcOf(2024, 3, 10, 11) },
        { 2024, 3, 31, 1, 30, 0, utcOf(2024, 3, 31, 0, 30) },
        // Between the change and noon of the day of the change (keys only know the day).
        { 2024, 3, 31, 3, 0, 0, utcOf(2024, 3, 31, 1) },
        { 2024, 3, 31, 10, 0, 0, utcOf(2024, 3, 31, 8) },
        { 2024, 10, 27, 1, 59, 59, utcOf(2024, 10, 26, 23, 59, 59) },
        { 2024, 10, 27, 3, 0, 0, utcOf(2024, 10, 27, 2) },
        { 2024, 10, 27, 9, 0, 0, utcOf(2024, 10, 27, 8) },
        { 2024, 10, 27, 13, 0, 0, utcOf(2024, 10, 27, 12) },
        { 2024, 7, 1, 0, 0, 0, utcOf(2024, 6, 30, 22) },
    };

    // Server times must not depend on the client, so the list has zones on both sides of UTC, one
    // with a half-hour offset, and Berlin itself.
    for (const char* clientTz : { "UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata" }) {
        SCOPED_TRACE(clientTz);
        useClientZone(clientTz);
        ASSERT_TRUE(zones().setServerZone(block.data(), block.size()));
        // Both Berlin tables were built for the same years. With another range the entries would
        // differ and the flag would be false even for the same zone.
        EXPECT_EQ(zones().isSameZone(), std::string(clientTz) == "Europe/Berlin");
        const CFTimeZoneEntry* clientEntry = zones().clientZone()->table.find(utcOf(2024, 1, 15));
        ASSERT_NE(clientEntry, nullptr);

        for (const Shown& s : shown) {
            CFZonedTime time = zonedAt(s.utc);
            EXPECT_EQ(time.formatDateTime(), s.server) << s.utc;
            // The standard time leaves out the daylight bias, so the two differ exactly while
            // summer time is in force.
            EXPECT_EQ(time.serverTime != time.serverStandardTime, s.daylight) << s.utc;
            // The client's standard time goes by the client's own bias.
            const std::int64_t clientLocal = static_cast<std::int64_t>(s.utc) - clientEntry->bias * 60;
            // Kolkata has the bias -330, so 12:00 UTC gives 17:30.
            EXPECT_EQ(time.clientStandardTime.hour, clientLocal / 3600 % 24) << s.utc;
            EXPECT_EQ(time.clientStandardTime.minute, clientLocal / 60 % 60) << s.utc;
        }
        for (const Picked& p : picked) {
            CFZonedTime time;
            ASSERT_TRUE(time.setServerTime(p.y, p.mo, p.d, p.h, p.mi, p.s));
            EXPECT_EQ(time.utcSeconds, p.utc)
                << p.y << "-" << p.mo << "-" << p.d << " " << p.h << ":" << p.mi;
            // setServerTime also fills the calendar fields, and they must show what was picked.
            EXPECT_EQ(time.serverTime.hour, p.h);
            EXPECT_EQ(time.serverTime.day, p.d);
        }

        // The repeated hour gives one of its two moments, and shows the same fields again.
        CFZonedTime repeated;
        ASSERT_TRUE(repeated.setServerTime(2024, 10, 27, 2, 30, 0));
        // 02:30 less two hours is 00:30 UTC, less one hour 01:30. Both are right, and the test
        // does not fix which one is chosen.
        EXPECT_TRUE(repeated.utcSeconds == utcOf(2024, 10, 27, 0, 30)
            || repeated.utcSeconds == utcOf(2024, 10, 27, 1, 30));
        EXPECT_EQ(repeated.formatDateTime(), L"2024/10/27 02:30:00");
        // The hour that does not exist still gives a moment next to it.
        CFZonedTime missing;
        ASSERT_TRUE(missing.setServerTime(2024, 3, 31, 2, 30, 0));
        // Here the two candidates come from reading 02:30 with the summer or the winter offset,
        // although the clock skipped that time.
        EXPECT_TRUE(missing.utcSeconds == utcOf(2024, 3, 31, 0, 30)
            || missing.utcSeconds == utcOf(2024, 3, 31, 1, 30));
    }
}

TEST(CFTimeZoneTest, CalendarFieldsOfTheThreeTimes)
{
    const CFTimeZone::Zone berlin = zoneFromRules("Europe/Berlin", 2019, 2030);
    useClientZone("America/New_York");
    setServerBlock(CFTimeZone::encodeServerZoneBlock(berlin));

    CFZonedTime time = zonedAt(utcOf(2024, 7, 4, 3, 4, 5)); // a Thursday
    // The third value is the weekday, counted from Sunday as 0, and the fourth the day of the
    // month. Both are 4 here; the epoch check further down tells them apart with 4 and 1.
    EXPECT_EQ(time.serverTime, (CFSystemTime { 2024, 7, 4, 4, 5, 4, 5, 0 }));
    EXPECT_EQ(time.serverStandardTime, (CFSystemTime { 2024, 7, 4, 4, 4, 4, 5, 0 }));
    // New York standard time (UTC - 5 h) even in summer: the day before.
    EXPECT_EQ(time.clientStandardTime, (CFSystemTime { 2024, 7, 3, 3, 22, 4, 5, 0 }));

    CFZonedTime picked;
    ASSERT_TRUE(picked.setServerTime(2024, 3, 10, 12, 0, 0));
    // No update() is needed after setServerTime; the formats read fields it has already filled.
    EXPECT_EQ(picked.formatCompact(), L"20240310-120000");
    EXPECT_EQ(picked.formatDateTime(), L"2024/03/10 12:00:00");
    EXPECT_EQ(picked.formatTime(), L"12:00:00");
    EXPECT_EQ(picked.serverTime.dayOfWeek, 0); // a Sunday

    // Time 0 takes the first entry of each table.
    CFZonedTime epoch = zonedAt(0);
    EXPECT_EQ(epoch.serverTime, (CFSystemTime { 1970, 1, 4, 1, 1, 0, 0, 0 }));
    // New York is five hours behind, so the epoch falls on the evening before, in the previous
    // year.
    EXPECT_EQ(epoch.clientStandardTime, (CFSystemTime { 1969, 12, 3, 31, 19, 0, 0, 0 }));
}

TEST(CFTimeZoneTest, TruncatedOrOversizedBlocksAreRefused)
{
    useClientZone("Europe/Berlin");
    const CFTimeZone::Zone berlin = *zones().clientZone();
    const std::vector<std::uint8_t> good = CFTimeZone::encodeServerZoneBlock(berlin);

    std::vector<std::uint8_t> huge(128 + 24 * (CFTimeZone::kMaxServerZoneEntries + 1), 0x7F);
    // Exactly at the limit, so this block and the huge one fix the border from both sides. It is
    // accepted although all its entries are alike.
    std::vector<std::uint8_t> largest(128 + 24 * CFTimeZone::kMaxServerZoneEntries, 0);
    struct Case {
        const char* what;
        const std::uint8_t* data;
        std::size_t length;
        bool usable;
    };
    // A usable block needs the head and at least two entries, since a lookup needs a following
    // entry to close the range.
    const Case cases[] = {
        { "null", nullptr, 500, false },
        { "empty", good.data(), 0, false },
        { "inside the names", good.data(), 100, false },
        { "one short of the head", good.data(), 127, false },
        { "head only", good.data(), 128, false },
        { "head and one entry", good.data(), 128 + 24, false },
        { "one entry too many", huge.data(), huge.size(), false },
        { "the most entries", largest.data(), largest.size(), true },
        { "a whole block", good.data(), good.size(), true },
    };
    for (const Case& c : cases) {
        // Each case starts from a full table, so a refusal has to empty it actively. This differs
        // from buildLocalTable, which keeps the old table when it refuses.
        setServerBlock(good);
        CFZonedTime time = zonedAt(utcOf(2024, 7, 1, 12));
        EXPECT_EQ(zones().setServerZone(c.data, c.length), c.usable) << c.what;
        EXPECT_EQ(zones().serverZone()->table.isEmpty(), !c.usable) << c.what;
        if (c.usable)
            continue;
        if (c.length < 128) {
            EXPECT_TRUE(zones().serverZone()->standardName.empty()) << c.what;
        }
        // An empty server table leaves every value as it was.
        CFZonedTime before = time;
        // A date in another year, so that an update that still used the old table would change the
        // fields and be noticed.
        time.utcSeconds = utcOf(2030, 1, 1);
        time.update();
        EXPECT_EQ(time.serverTime, before.serverTime) << c.what;
        // A failed conversion reports false and must leave the UTC value alone, too.
        EXPECT_FALSE(time.setServerTime(2024, 1, 1, 0, 0, 0)) << c.what;
        EXPECT_EQ(time.utcSeconds, utcOf(2030, 1, 1)) << c.what;
    }
}

TEST(CFTimeZoneTest, SetServerTimeRefusesFieldsOutsideTheCalendar)
{
    useClientZone("UTC");
    // Both sides are UTC and have a usable table, so a refusal below can come only from the
    // fields.
    zones().useClientZoneForServer();
    struct Case {
        int y, mo, d, h, mi, s;
    };
    const Case bad[] = { { 1969, 12, 31, 0, 0, 0 }, { 2024, 0, 1, 0, 0, 0 }, { 2024, 13, 1, 0, 0, 0 },
        { 2024, 1, 0, 0, 0, 0 }, { 2024, 1, 32, 0, 0, 0 }, { 2024, 1, 1, 24, 0, 0 }, { 2024, 1, 1, 0, 60, 0 },
        { 2024, 1, 1, 0, 0, 60 }, { 2024, 1, 1, -1, 0, 0 }, { 10000, 1, 1, 0, 0, 0 } };
    for (const Case& c : bad) {
        CFZonedTime time;
        // A marker value that shows whether a refused call has written anything.
        time.utcSeconds = 1234;
        EXPECT_FALSE(time.setServerTime(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(time.utcSeconds, 1234u);
    }
    CFZonedTime first;
    // The first valid moment gives 0, so 0 cannot mean failure; only the returned bool does.
    ASSERT_TRUE(first.setServerTime(1970, 1, 1, 0, 0, 0));
    EXPECT_EQ(first.utcSeconds, 0u);
}

TEST(CFTimeZoneTest, ReadersKeepAWholeTableWhileTheServerZoneIsReplaced)
{
    const CFTimeZone::Zone berlin = zoneFromRules("Europe/Berlin", 2019, 2030);
    // The longer year range matters: this table has 63 entries against 25 for Berlin. A hint kept
    // from it can point past the end of the other one, which the lookup has to survive.
    const CFTimeZone::Zone newYork = zoneFromRules("America/New_York", 2000, 2030);
    const auto berlinBlock = CFTimeZone::encodeServerZoneBlock(berlin);
    const auto newYorkBlock = CFTimeZone::encodeServerZoneBlock(newYork);
    useClientZone("UTC");
    // Set before the readers start, so that they do not see the server zone left by an earlier
    // test.
    setServerBlock(berlinBlock);

    // This moment is 14:00 in Berlin and 08:00 in New York. Any other time would mean that a
    // reader used a table that was half replaced.
    const std::uint64_t utc = utcOf(2024, 7, 1, 12);
    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            CFZonedTime time; // keeps its hints across tables of different sizes
            while (!stop) {
                time.utcSeconds = utc;
                time.update();
                const auto shown = time.formatTime();
                if (shown != L"14:00:00" && shown != L"08:00:00")
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        setServerBlock(i % 2 ? berlinBlock : newYorkBlock);
    // The readers loop until this is set, and they have to be joined before the locals they refer
    // to go out of scope.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}
