// Server-local date forms of requests 32, 35 and 36, against a server zone two hours east of a
// client that runs on UTC.
#include "server/MTRequestRecords.h"

#include "core/CFTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::int64_t kT = 1'700'000'000; // 2023-11-14 22:13:20 UTC, 2023-11-15 00:13:20 at the server

class MTDateRangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The zone must be set, and tzset called, before the local table is built, so that the
        // table follows UTC and not the machine's own zone.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_TRUE(CFTimeZone::instance().buildLocalTable(2020, 2030));
        CFTimeZone::Zone server;
        server.standardName = L"EET";
        server.daylightName = L"EET";
        // Offsets count minutes with east negative, so -120 is two hours ahead of UTC. The entry
        // at kOpenEnd closes the table, and the same offset in both means no change during the
        // year.
        server.table.entries = {{0, 0, -120, 0}, {CFTimeZoneTable::kOpenEnd, CFTimeZoneTable::kOpenEnd, -120, 0}};
        std::vector<std::uint8_t> block = CFTimeZone::encodeServerZoneBlock(server);
        ASSERT_TRUE(CFTimeZone::instance().setServerZone(block.data(), block.size()));
    }
};

} // namespace

TEST_F(MTDateRangeTest, WritesServerLocalHalvesAndReadsThemBack)
{
    MTDateRange range;
    MTDateRange::fromTimes(range, kT, kT + 86400);
    // 0xE7, 0x07 is 2023 with the low byte first. The day is 15, though it is still the 14th in
    // UTC, and 255 in the last byte marks a broken-down half.
    const std::uint8_t expected[16] = {0xE7, 0x07, 11, 15, 0, 13, 20, 255, 0xE7, 0x07, 11, 16, 0, 13, 20, 255};
    EXPECT_EQ(std::memcmp(range.bytes, expected, 16), 0);
    std::int64_t first = 0, last = 0;
    MTDateRange::toTimes(range, first, last);
    EXPECT_EQ(first, kT);
    EXPECT_EQ(last, kT + 86400);
}

TEST_F(MTDateRangeTest, RawAndBrokenDownHalvesAreToldApartByByteSeven)
{
    MTDateRange range;
    // As a raw 64-bit count this time has 0 in its highest byte, which is byte seven on a
    // little-endian machine, so it is not mistaken for the marker 255.
    const std::int64_t raw = kT;
    std::memcpy(range.bytes, &raw, 8);
    // A broken-down half whose bytes would also read as a plausible time: 2024-03-10 12:00:00.
    const std::uint8_t local[8] = {0xE8, 0x07, 3, 10, 12, 0, 0, 255};
    std::memcpy(range.bytes + 8, local, 8);
    std::int64_t first = 0, last = 0;
    MTDateRange::toTimes(range, first, last);
    EXPECT_EQ(first, kT);
    EXPECT_EQ(last, 1'710'072'000 - 7200); // 12:00 at the server is 10:00 UTC

    // Month 13 cannot be converted, so the result is 0 and not a date carried over into the next
    // year.
    const std::uint8_t invalid[8] = {0xE8, 0x07, 13, 10, 12, 0, 0, 255};
    std::memcpy(range.bytes, invalid, 8);
    MTDateRange::toTimes(range, first, last);
    EXPECT_EQ(first, 0);
}

TEST_F(MTDateRangeTest, RangeRequestCarriesTheBaseInServerTime)
{
    MTRangeRequest r;
    // The base goes through the server zone, while the offset, the duration and the last value are
    // stored as given.
    fillRangeRequest(r, kT, 3600, 86400, 7);
    EXPECT_EQ(r.year, 2023);
    EXPECT_EQ(r.month, 11);
    EXPECT_EQ(r.day, 15);
    EXPECT_EQ(r.hour, 0);
    EXPECT_EQ(r.minute, 13);
    EXPECT_EQ(r.second, 20);
    EXPECT_EQ(r.marker, 255);
    EXPECT_EQ(r.offset, 3600);
    EXPECT_EQ(r.duration, 86400);
    EXPECT_EQ(r.countOrChannel, 7);
}
