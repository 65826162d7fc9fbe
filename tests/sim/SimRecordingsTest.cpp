/*
 * Checks what the simulator says about its recordings: day masks, time marks, day events and
 * thermal data. The timeline decides when a channel was recorded and the zone where a local day
 * begins; the tests compare the answers with these two instead of with stored data. Records are
 * read at their byte offsets, as a client would. A fixed seed and a fixed current time make the
 * answers repeatable.
 */
#include "SimRecordings.h"
#include "SimWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr std::int64_t kNow = 1'711'900'800; // 2024-03-31 16:00 UTC, hours after the change to summer time

// Members are built in the order of their declaration, so zone and timeline must stay above rec,
// which takes both. The zone is loaded in the constructor body, after rec has been built.
struct Fixture : ::testing::Test {
    Fixture() { EXPECT_TRUE(sim::SimZone::load("Europe/Berlin", zone, nullptr)); }
    sim::SimZone zone;
    sim::Timeline timeline{5, 3, kNow};
    sim::SimRecordings rec{5, timeline, zone, sim::SimOptions::channelsFromKinds("vtv")};
};

} // namespace

TEST_F(Fixture, DayMasksAgreeWithSpansOfServerLocalDays)
{
    std::vector<std::uint32_t> masks = rec.dayMasks(2024, 3);
    ASSERT_EQ(masks.size(), 3u);
    for (int c = 0; c < 3; ++c)
        for (int d = 1; d <= 31; ++d) {
            std::int64_t from = zone.dayStart(2024, 3, d);
            // March has no day 32, so the last day ends where the first of April begins.
            std::int64_t to = d == 31 ? zone.dayStart(2024, 4, 1) : zone.dayStart(2024, 3, d + 1);
            // Bit d - 1 stands for day d: bit 0 is the 1st and bit 30 the 31st. It must be set
            // exactly when the timeline has a span in that day.
            EXPECT_EQ(bool(masks[std::size_t(c)] & (1u << (d - 1))), !timeline.spans(c, from, to).empty())
                << "channel " << c << " day " << d;
        }
    // 31 March has 23 hours here: the day is cut by the zone, not by 86400 seconds.
    EXPECT_EQ(zone.dayStart(2024, 4, 1) - zone.dayStart(2024, 3, 31), 23 * 3600);
    // May lies after the fixture's current time, so nothing can have been recorded yet.
    EXPECT_EQ(rec.dayMasks(2024, 5), (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(Fixture, TimeMarksAreOnePerRecordedFrameUpToTheRangesLastFrame)
{
    // Four frames per second put the marks 250 ms apart.
    rec.setFramesPerSecond(4);
    // A range that starts before a span's start and ends inside the span: the marks begin at the
    // span's first frame and end at the range's last frame.
    const sim::Span span = timeline.spans(0, kNow - 86400, kNow - 3600).at(1);
    // The range ends two seconds into the span, so the span has to last longer than that.
    ASSERT_GT(span.end - span.start, 2);
    const std::int64_t from = span.start - 3, to = span.start + 2;
    ASSERT_FALSE(timeline.isRecorded(0, span.start - 1));
    std::vector<sim::TimeMark> marks = rec.timeMarks(0, from, to);
    // Times count in milliseconds from the start of the range. The span begins 3 s into it, hence
    // 3000; the range ends at 5000, which is excluded, so 4750 is last. Kind 1 marks the first
    // frame of a second and kind 2 the others.
    const std::vector<std::pair<int, std::uint32_t>> expected{{1, 3000}, {2, 3250}, {2, 3500}, {2, 3750},
        {1, 4000}, {2, 4250}, {2, 4500}, {2, 4750}};
    ASSERT_EQ(marks.size(), expected.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].kind, expected[i].first) << i;
        EXPECT_EQ(marks[i].ms, expected[i].second) << i;
    }
    // A range that stops at the span's first second holds no frame, since its end is excluded.
    EXPECT_TRUE(rec.timeMarks(0, span.start - 3, span.start).empty());
}

TEST_F(Fixture, DayEventsAreSortedAndLieInRecordings)
{
    std::vector<std::uint8_t> events = rec.dayEvents(2024, 3, 30);
    ASSERT_EQ(events.size() % 128, 0u);
    ASSERT_GT(events.size(), 0u);
    const std::int64_t from = zone.dayStart(2024, 3, 30), to = zone.dayStart(2024, 3, 31);
    std::int64_t previous = 0;
    for (std::size_t at = 0; at < events.size(); at += 128) {
        const std::uint8_t* e = events.data() + at;
        std::int64_t start = sim::wire::i64At(e, 8);
        int channel = sim::wire::u16At(e, 16); // channel number = id - 1 = index here
        EXPECT_GE(start, previous);
        EXPECT_GE(start, from);
        EXPECT_LT(start, to);
        EXPECT_TRUE(timeline.isRecorded(channel, start));
        // The comparison works both ways: type 10 must not appear on another channel, and the
        // thermal channel must not have other types.
        EXPECT_EQ(e[2] == 10, channel == 1) << "thermal events come from the thermal channel";
        previous = start;
    }
    EXPECT_EQ(rec.dayEvents(2024, 3, 30), events);
}

TEST_F(Fixture, ThermalDayHasBaseAndSampleRecords)
{
    EXPECT_TRUE(rec.thermalDay(0, 2024, 3, 30).empty());
    std::vector<std::uint8_t> data = rec.thermalDay(1, 2024, 3, 30);
    ASSERT_EQ(data.size() % 10, 0u);
    ASSERT_GT(data.size(), 10u);
    // The data has to open with a base record, because a sample gives its time only relative to
    // the last base.
    ASSERT_EQ(data[0], 0xFF);
    std::int64_t base = 0;
    for (std::size_t at = 0; at < data.size(); at += 10) {
        const std::uint8_t* r = data.data() + at;
        if (r[0] == 0xFF) {
            // A base record carries a 64-bit time in bytes 2 to 9, which fills the ten bytes.
            base = sim::wire::i64At(r, 2);
            continue;
        }
        EXPECT_LT(r[2], 2);
        // The offset is a single byte, so a sample lies at most 255 seconds after its base.
        std::int64_t t = base + r[3];
        EXPECT_TRUE(timeline.isRecorded(1, t));
        // Readings are signed; without the cast a value below zero would be read as a large
        // positive one and break the order checked below.
        auto high = std::int16_t(sim::wire::u16At(r, 4)), low = std::int16_t(sim::wire::u16At(r, 6)),
             mean = std::int16_t(sim::wire::u16At(r, 8));
        EXPECT_LT(low, mean);
        EXPECT_LT(mean, high);
    }
}

TEST_F(Fixture, SeededDayOfAnySizeHoldsEveryCaseInTheStoresOrder)
{
    // The small day must already contain every case; the large one has more records than 16 bits
    // can count.
    for (int count : {40, 70'000}) {
        rec.setSeededDay(count, 3);
        const std::vector<std::uint8_t> events = rec.dayEvents(2024, 3, 30);
        ASSERT_EQ(events.size(), std::size_t(count) * 128) << count;
        const std::int64_t from = zone.dayStart(2024, 3, 30), to = zone.dayStart(2024, 3, 31);
        std::set<int> types, shapes, durations, textLengths;
        std::map<int, std::int64_t> lastEnd; // per channel number
        bool sameSecond = false, channel600 = false, userPastList = false, nan = false, equal = false,
             nonAscii = false;
        std::int64_t previous = from;
        for (std::size_t at = 0; at < events.size(); at += 128) {
            const std::uint8_t* e = events.data() + at;
            const std::int64_t start = sim::wire::i64At(e, 8);
            const int duration = sim::wire::u16At(e, 4), channel = sim::wire::u16At(e, 16);
            ASSERT_GE(start, previous) << at / 128;
            ASSERT_LT(start, to);
            sameSecond |= at > 0 && start == previous;
            previous = start;
            const std::int64_t end = start + duration;
            // Besides the order by start, the records of one channel must not go back in their end
            // times. A duration of 65535 is added like any other number here.
            if (lastEnd.count(channel))
                ASSERT_GE(end, lastEnd[channel]) << "channel " << channel << " record " << at / 128;
            lastEnd[channel] = end;
            types.insert(e[2]);
            shapes.insert(e[3]);
            // Ordinary durations are left out, so that the set can be compared with just the two
            // special values.
            if (duration == 0 || duration == 0xFFFF)
                durations.insert(duration);
            channel600 |= channel == 600;
            userPastList |= e[2] == 255 && sim::wire::u16At(e, 18) == 3;
            float tFrom, tTo;
            std::memcpy(&tTo, e + 56, 4);
            std::memcpy(&tFrom, e + 60, 4);
            // The temperatures of a thermal event may be not-a-number or equal, two cases that a
            // comparison of start and end must cope with.
            nan |= e[2] == 10 && std::isnan(tTo);
            equal |= e[2] == 10 && tTo == tFrom;
            int units = 0;
            // Stopping at 28 units keeps the read inside the record, as a full text has no
            // terminating zero.
            while (units < 28 && sim::wire::u16At(e, 72 + 2 * std::size_t(units)) != 0) {
                nonAscii |= sim::wire::u16At(e, 72 + 2 * std::size_t(units)) > 0x7F;
                ++units;
            }
            textLengths.insert(units);
        }
        EXPECT_EQ(types, (std::set<int>{1, 7, 10, 11, 12, 255})) << count;
        EXPECT_EQ(shapes, (std::set<int>{0, 1, 2, 3, 4, 9})) << count;
        EXPECT_EQ(durations, (std::set<int>{0, 0xFFFF})) << count;
        EXPECT_TRUE(textLengths.count(0) && textLengths.count(28)) << count;
        EXPECT_TRUE(sameSecond && channel600 && userPastList && nan && equal && nonAscii) << count;
        EXPECT_EQ(rec.dayEvents(2024, 3, 30), events) << "the same seed gives the same day";
    }
    // A count of 0 turns the seeded day off. The first event then lies in a recording again, as on
    // an ordinary day.
    rec.setSeededDay(0, 3);
    EXPECT_TRUE(timeline.isRecorded(sim::wire::u16At(rec.dayEvents(2024, 3, 30).data(), 16),
        sim::wire::i64At(rec.dayEvents(2024, 3, 30).data(), 8)));
}

TEST_F(Fixture, ASeededDayWithoutChannelsHoldsSystemEventsOnly)
{
    // A setup file may list no channels.
    sim::SimRecordings bare{5, timeline, zone, {}};
    bare.setSeededDay(40, 3);
    const std::vector<std::uint8_t> events = bare.dayEvents(2024, 3, 30);
    ASSERT_FALSE(events.empty());
    // The record size is worked out from the total, and the next check catches a remainder.
    const std::size_t record = events.size() / 40;
    ASSERT_EQ(events.size(), record * 40);
    // With no channel to choose from, each of the 40 records must carry the number 600.
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(sim::wire::u16At(events.data() + i * record, 16), 600) << i;
}
