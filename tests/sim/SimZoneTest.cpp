/*
 * Checks time zone conversion against fixed dates: calendar arithmetic first, then UTC to local
 * and back for Berlin, then the binary block built from a zone. Expected moments come from utc(),
 * which runs on the library's own secondsFromCivil, so the fixed day numbers and keys in the first
 * test underpin the others.
 */
#include "SimWire.h"
#include "SimZone.h"

#include <gtest/gtest.h>

namespace {

sim::SimZone berlin()
{
    sim::SimZone z;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // load the test goes on with whatever z then holds.
    EXPECT_TRUE(sim::SimZone::load("Europe/Berlin", z, &error)) << error;
    return z;
}

std::int64_t utc(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return sim::secondsFromCivil(sim::LocalTime{y, mo, d, h, mi, s});
}

} // namespace

TEST(SimZone, CivilDatesAndKeys)
{
    EXPECT_EQ(sim::daysFromCivil(1970, 1, 1), 0);
    // 30 years of 365 days are 10950, plus 7 leap days from 1972 to 1996, plus 31 and 29 days of
    // 2000.
    EXPECT_EQ(sim::daysFromCivil(2000, 3, 1), 11017);
    EXPECT_EQ(sim::civilFromSeconds(utc(2024, 2, 29, 23, 59, 59)), (sim::LocalTime{2024, 2, 29, 23, 59, 59}));
    EXPECT_EQ(sim::civilFromSeconds(-1), (sim::LocalTime{1969, 12, 31, 23, 59, 59}));
    EXPECT_EQ(sim::daysInMonth(2024, 2), 29);
    EXPECT_EQ(sim::daysInMonth(1900, 2), 28);
    // The block's ordering key: months of 32 days, years of 384.
    EXPECT_EQ(sim::localTimeKey({1970, 1, 1, 0, 0, 0}), 86400u);
    // 54 years of 384 days, 2 months of 32 and day 10 make 20810 days; times 86400, plus 43200 for
    // noon, is 1798027200. Days count from 1, which is why the epoch's own key is 86400.
    EXPECT_EQ(sim::localTimeKey({2024, 3, 10, 12, 0, 0}), 1798027200u);
}

TEST(SimZone, BerlinOffsetsAcrossTheChanges)
{
    sim::SimZone z = berlin();
    EXPECT_EQ(z.standardName(), "CET");
    EXPECT_EQ(z.daylightName(), "CEST");
    struct Case {
        std::int64_t at;
        int offset;
        bool dst;
    } cases[] = {
        {utc(2024, 3, 31, 0, 59, 59), 3600, false}, // the last second of winter time
        {utc(2024, 3, 31, 1), 7200, true},          // 02:00 local becomes 03:00
        {utc(2024, 10, 27, 0, 59, 59), 7200, true},
        {utc(2024, 10, 27, 1), 3600, false},        // 03:00 local becomes 02:00
        {utc(2037, 7, 1, 12), 7200, true},
        {utc(2045, 7, 1, 12), 7200, true},          // beyond the listed transitions: the rule
        {utc(2045, 12, 1, 12), 3600, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(z.utcOffsetAt(c.at), c.offset) << c.at;
        EXPECT_EQ(z.isDstAt(c.at), c.dst) << c.at;
        EXPECT_EQ(z.standardOffsetAt(c.at), 3600) << c.at;
    }
}

TEST(SimZone, LocalTimesBothWaysIncludingTheGapAndTheFold)
{
    sim::SimZone z = berlin();
    EXPECT_EQ(z.toUtc({2024, 7, 1, 14, 0, 0}), utc(2024, 7, 1, 12));
    EXPECT_EQ(z.toUtc({2024, 1, 15, 14, 0, 0}), utc(2024, 1, 15, 13));
    EXPECT_EQ(z.toLocal(utc(2024, 7, 1, 12)), (sim::LocalTime{2024, 7, 1, 14, 0, 0}));
    // 02:30 on 31 March does not exist: read with the winter offset, it lands after the change.
    EXPECT_EQ(z.toUtc({2024, 3, 31, 2, 30, 0}), utc(2024, 3, 31, 1, 30));
    // 02:30 on 27 October exists twice: the first (summer) one is taken.
    EXPECT_EQ(z.toUtc({2024, 10, 27, 2, 30, 0}), utc(2024, 10, 27, 0, 30));
    // Midnight on 31 March is still winter time, 23:00 UTC the evening before; the next midnight
    // is summer time, 22:00 UTC. That day lasts 23 hours.
    EXPECT_EQ(z.dayStart(2024, 3, 31), utc(2024, 3, 30, 23));
    EXPECT_EQ(z.dayStart(2024, 4, 1), utc(2024, 3, 31, 22));
}

TEST(SimZone, BlockLayoutFollowsTheClientTable)
{
    sim::SimZone z = berlin();
    std::vector<std::uint8_t> block = z.block(2023, 2026);
    // Two names of 64 bytes each come before entries of 24 bytes. The entry reads below have no
    // bounds check, so the count has to be right first.
    ASSERT_EQ((block.size() - 128) % 24, 0u);
    const std::size_t entries = (block.size() - 128) / 24;
    // first, noon of 1 January 2023, two changes in each of 2023, 2024 and 2025, closing
    ASSERT_EQ(entries, 1u + 1u + 6u + 1u);
    // Names take two bytes a character, low byte first, so letters fall on even offsets and byte 6
    // belongs to the terminator.
    EXPECT_EQ(block[0], 'C');
    EXPECT_EQ(block[2], 'E');
    EXPECT_EQ(block[4], 'T');
    EXPECT_EQ(block[6], 0);
    EXPECT_EQ(block[64 + 6], 'T'); // "CEST"
    auto entry = [&](std::size_t i) {
        const std::uint8_t* p = block.data() + 128 + 24 * i;
        return std::tuple(std::uint64_t(sim::wire::i64At(p, 0)), std::uint64_t(sim::wire::i64At(p, 8)),
                          sim::wire::i32At(p, 16), sim::wire::i32At(p, 20));
    };
    // The last two fields are minutes with the sign turned: one hour ahead of UTC is -60, and
    // daylight saving puts another -60 in the second field.
    EXPECT_EQ(entry(0), std::tuple(std::uint64_t(0), std::uint64_t(0), -60, 0));
    EXPECT_EQ(entry(1), std::tuple(std::uint64_t(utc(2023, 1, 1, 11)), sim::localTimeKey({2023, 1, 1, 12, 0, 0}),
                                   -60, 0));
    // 2024's changes: start at the exact moment, keyed with local noon of that day.
    EXPECT_EQ(entry(4), std::tuple(std::uint64_t(utc(2024, 3, 31, 1)), sim::localTimeKey({2024, 3, 31, 12, 0, 0}),
                                   -60, -60));
    EXPECT_EQ(entry(5), std::tuple(std::uint64_t(utc(2024, 10, 27, 1)),
                                   sim::localTimeKey({2024, 10, 27, 12, 0, 0}), -60, 0));
    EXPECT_EQ(entry(entries - 1), std::tuple(~std::uint64_t(0), ~std::uint64_t(0), -60, 0));
}

TEST(SimZone, ZoneWithoutDaylightSavingAndBadNames)
{
    sim::SimZone tokyo;
    ASSERT_TRUE(sim::SimZone::load("Asia/Tokyo", tokyo, nullptr));
    std::vector<std::uint8_t> block = tokyo.block(2020, 2030);
    // Without changes three entries remain: the first, the noon of 1 January and the closing one.
    EXPECT_EQ(block.size(), 128u + 3 * 24u);
    EXPECT_EQ(sim::wire::i32At(block.data(), 128 + 16), -540);

    sim::SimZone none;
    std::string error;
    EXPECT_FALSE(sim::SimZone::load("../etc/passwd", none, &error));
    EXPECT_FALSE(sim::SimZone::load("No/Such_Zone", none, &error));
    EXPECT_FALSE(sim::SimZone::parse({'T', 'Z', 'i', 'f'}, none, &error));
}
