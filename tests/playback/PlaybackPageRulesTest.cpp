/*
 * Checks the playback page's plain calculations and the calendar's day marks without a page or a
 * server. The rules are tables of inputs and expected results for the clock period, the bounds of
 * a day and the tile layout. For the calendar, monthReply builds the bytes of a reply and feed
 * hands them to the provider piece by piece, as a connection would; fillDayMarks then turns the
 * stored masks into one mark per day.
 */
#include "playback/PlaybackPageRules.h"
#include "playback/PlayVideoCalendarDataProvider.h"

#include "TimebeltTestSupport.h"
#include "server/CSetupData.h"
#include "server/MTRequestRecords.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(PlaybackPageRulesTest, ClockPeriodFollowsTheSpeed)
{
    // The period is 100 ms divided by the speed, cut to whole milliseconds: 16 gives 6.25 and so
    // 6. Speed 1000 would give 0 and is held at 1, and speed 0 falls back to 100 instead of
    // dividing.
    const std::vector<std::pair<float, int>> cases
        = { { 0.1f, 1000 }, { 0.5f, 200 }, { 1.0f, 100 }, { 4.0f, 25 }, { 16.0f, 6 }, { 1000.0f, 1 }, { 0.0f, 100 } };
    for (const auto& [speed, period] : cases)
        EXPECT_EQ(playback_rules::clockPeriodMs(speed), period) << speed;
}

TEST(PlaybackPageRulesTest, DayRangeRunsFromMidnightToTheNextOnShortAndLongDays)
{
    // Day bounds follow the server's time zone, so it must be set before the cases are built and
    // checked.
    belttest::useBerlinServerZone();
    using belttest::berlin;
    struct Case {
        const char* name;
        std::int64_t time, start, hours;
    };
    const std::vector<Case> cases = {
        { "a plain day", berlin(2024, 3, 20, 15, 30), berlin(2024, 3, 20), 24 },
        { "a second before midnight", berlin(2024, 3, 20, 23, 59, 59), berlin(2024, 3, 20), 24 },
        { "spring forward: 23 hours", berlin(2024, 3, 31, 12), berlin(2024, 3, 31), 23 },
        { "autumn back: 25 hours", berlin(2024, 10, 27, 23), berlin(2024, 10, 27), 25 },
        { "the day after the change", berlin(2024, 10, 28, 0, 0, 1), berlin(2024, 10, 28), 24 },
    };
    for (const Case& c : cases) {
        // The end is the next local midnight, not the start plus 86400: on 31 March it lies 82800
        // seconds later, on 27 October 90000.
        const auto [start, end] = playback_rules::dayRange(c.time);
        EXPECT_EQ(start, c.start) << c.name;
        EXPECT_EQ(end - start, c.hours * 3600) << c.name;
    }
}

TEST(PlaybackPageRulesTest, TileLayoutOfAChannelCount)
{
    // The layout is the side of the smallest square grid that holds the channels: 5 no longer fit
    // in 2 x 2 and get 3. It stops at 4 even for 64 channels, and no channels give 2.
    const std::vector<std::pair<int, int>> cases
        = { { 0, 2 }, { 1, 1 }, { 2, 2 }, { 4, 2 }, { 5, 3 }, { 9, 3 }, { 10, 4 }, { 64, 4 } };
    for (const auto& [count, layout] : cases)
        EXPECT_EQ(playback_rules::tileLayoutFor(count), layout) << count;
}

// A reply of request 32 after the request: the recorded range, the count, the masks.
std::vector<std::uint8_t> monthReply(const std::vector<std::uint32_t>& masks, std::int32_t count = -1)
{
    // Two 8-byte times come first, then a 4-byte count and 4 bytes for each mask, so a reply with
    // two masks has 28 bytes.
    std::vector<std::uint8_t> bytes(16, 0);
    const std::int64_t first = 1'700'000'000, last = 1'710'000'000; // raw halves
    std::memcpy(bytes.data(), &first, 8);
    std::memcpy(bytes.data() + 8, &last, 8);
    // A count passed in replaces the true one, which lets a test announce more masks than the
    // reply carries.
    const std::int32_t n = count >= 0 ? count : std::int32_t(masks.size());
    bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&n), reinterpret_cast<const std::uint8_t*>(&n) + 4);
    for (std::uint32_t m : masks)
        bytes.insert(bytes.end(), reinterpret_cast<const std::uint8_t*>(&m), reinterpret_cast<const std::uint8_t*>(&m) + 4);
    return bytes;
}

// Feeds a reply to the provider from bytes.
bool feed(PlayVideoCalendarDataProvider& provider, const std::vector<std::uint8_t>& bytes, std::int64_t& first)
{
    std::size_t at = 0;
    std::int64_t last = 0;
    return provider.readReply(
        [&](void* d, std::size_t n) {
            // The position never passes the end, so the unsigned difference cannot wrap. A read
            // that wants more than is left fails and copies nothing.
            if (bytes.size() - at < n)
                return false;
            std::memcpy(d, bytes.data() + at, n);
            at += n;
            return true;
        },
        first, last);
}

struct MarkCase {
    const char* name;
    std::vector<std::uint32_t> masks;
    std::vector<int> channels;
    std::vector<std::pair<int, std::uint8_t>> marked; // day index, mark; all other days 0
};

TEST(CalendarDataProviderTest, DayMarksFromTheMasks)
{
    // Each mask belongs to the channel of its index, and bit d stands for day index d. In the
    // first case day 4 is set for channels 0 and 1; channel 1 is selected, so its 7 wins over the
    // 3.
    const std::vector<MarkCase> cases = {
        { "a day of an unselected channel gets 3, of a selected one 7", { 1u << 4, (1u << 4) | (1u << 9) }, { 1 },
            { { 4, 7 }, { 9, 7 } } },
        { "only unselected channels", { 1u << 0, 1u << 30 }, { 5 }, { { 0, 3 }, { 30, 3 } } },
        { "more masks than channels mark every index", { 0, 0, 0, 0, 0, 0, 1u << 2 }, { 6 }, { { 2, 7 } } },
        { "every bit of a short month reaches its byte, bit 31 none", { 0xFFFFFFFFu }, {},
            [] {
                std::vector<std::pair<int, std::uint8_t>> all;
                for (int d = 0; d < 31; ++d)
                    all.emplace_back(d, 3);
                return all;
            }() },
    };
    for (const MarkCase& c : cases) {
        PlayVideoCalendarDataProvider provider;
        provider.setChannels(c.channels);
        std::int64_t first = 0;
        ASSERT_TRUE(feed(provider, monthReply(c.masks), first)) << c.name;
        EXPECT_EQ(first, 1'700'000'000) << c.name;
        UICalendarDayMarks marks {};
        provider.fillDayMarks(marks);
        UICalendarDayMarks expected {};
        for (const auto& [day, mark] : c.marked)
            expected[std::size_t(day)] = mark;
        // The whole array is compared, so a mark on a day that is not listed fails the case too.
        EXPECT_EQ(marks, expected) << c.name;
    }
}

TEST(CalendarDataProviderTest, BrokenRepliesChangeNothing)
{
    PlayVideoCalendarDataProvider provider;
    provider.setChannels({ 0 });
    std::int64_t first = 0;
    // A good reply goes first, so there is a stored mask that the broken ones could damage.
    ASSERT_TRUE(feed(provider, monthReply({ 1u << 3 }), first));
    std::vector<std::uint8_t> cut = monthReply({ 1u << 5, 1u << 6 });
    // Half of the second mask is missing. The first one arrives whole, yet it must not replace
    // what is stored.
    cut.resize(cut.size() - 2);
    EXPECT_FALSE(feed(provider, cut, first));
    EXPECT_FALSE(feed(provider, monthReply({}, MTLimits::kDayMasks + 1), first));
    EXPECT_EQ(provider.masks(), std::vector<std::uint32_t>({ 1u << 3 }));
    // Marks are only added to what the days hold.
    UICalendarDayMarks marks {};
    marks[3] = 0x10;
    provider.fillDayMarks(marks);
    // Day 3 of the selected channel 0 adds 7 to the 0x10 already there, which makes 0x17.
    EXPECT_EQ(marks[3], 0x17);
}

TEST(CalendarDataProviderTest, WithoutAConnectionNothingIsMarked)
{
    CSetupData::setConnected(false);
    PlayVideoCalendarDataProvider provider;
    provider.setChannels({ 0 });
    UICalendarDayMarks marks {};
    // Distinct starting values show that loadMonth leaves both times untouched when there is no
    // connection.
    std::int64_t first = 11, last = 12;
    CFZonedTime month;
    provider.loadMonth(month, marks, &first, &last);
    EXPECT_EQ(marks, UICalendarDayMarks {});
    EXPECT_EQ(first, 11);
    EXPECT_EQ(last, 12);
}

} // namespace
