/*
 * Checks how recording schedules are built from text in three layers: one time span, a weekday
 * line with a list of spans, and a list of special days. Spans and weekday lines report bad input
 * through the message collector, while special days are filtered without one. Repeated calls on
 * one schedule add to what is already there, which the later checks rely on.
 */
#include "server/CSetupRecordingSchedule.h"

#include "server/CSetupMessages.h"

#include <gtest/gtest.h>

namespace
{

using Span = CSetupRecordingScheduleTimeSpan;

// Flattens a span into nine numbers so that one comparison covers them all. The order must match
// the expected lists below.
std::vector<int> fields(const Span& s)
{
    return { s.mode, s.startAtDayEnd, s.startHour, s.startMinute, s.startMinuteOfDay, s.endAtDayEnd,
        s.endHour, s.endMinute, s.endMinuteOfDay };
}

TEST(CSetupRecordingSchedule, TimeSpans)
{
    struct Case {
        const wchar_t* text;
        std::vector<int> expected;
        const wchar_t* message;
    };
    // The letters R, M and S give modes 1, 2 and 3. Minutes count from midnight: 0830 is 8 * 60 +
    // 30 = 510. 2400 is stored as hour 0 with the day-end flag and minute 1440. An unknown letter
    // loses only the mode, while a span whose layout does not fit comes back all zero. Text after
    // the span is ignored, but a leading blank is not.
    const Case cases[] = {
        { L"R0000-2400", { 1, 0, 0, 0, 0, 1, 0, 0, 1440 }, nullptr },
        { L"M0830-1745", { 2, 0, 8, 30, 510, 0, 17, 45, 1065 }, nullptr },
        { L"S2400-2400 ignored", { 3, 1, 0, 0, 1440, 1, 0, 0, 1440 }, nullptr },
        { L"X0000-2400", { 0, 0, 0, 0, 0, 1, 0, 0, 1440 },
            L"Recording Schedule Time Span Format Err\nUnknown Recording Status" },
        { L" M1200-2400", { 0, 0, 0, 0, 0, 0, 0, 0, 0 },
            L"Recording Schedule Time Span Format Err :  M1200-2400" },
        { L"R000-2400", { 0, 0, 0, 0, 0, 0, 0, 0, 0 },
            L"Recording Schedule Time Span Format Err : R000-2400" },
    };
    for (const Case& c : cases) {
        CSetupMessages messages;
        EXPECT_EQ(fields(Span::parse(c.text, messages)), c.expected) << c.text;
        if (c.message) {
            ASSERT_EQ(messages.count(), 1u) << c.text;
            EXPECT_EQ(messages.kept()[0], c.message);
        } else {
            EXPECT_EQ(messages.count(), 0u) << c.text;
        }
    }
}

TEST(CSetupRecordingSchedule, DayLines)
{
    struct Case {
        const wchar_t* value;
        int day;
        std::size_t spans;
        bool eventRecording;
        std::size_t messages;
    };
    // Only the first three letters of the weekday count, in capitals, and SPD is the eighth list.
    // An unreadable span is still added, which is why TUE has two. In these cases the event flag
    // follows the last span: M then R gives false, R then M gives true.
    const Case cases[] = {
        { L"SUN:R0000-2400", 0, 1, false, 0 },
        { L"MON:M0000-1200,R1200-2400", 1, 2, false, 0 },
        { L"MON:R0000-1200,M1200-2400", 1, 2, true, 0 },
        { L"TUE:R0000-1200, M1200-2400", 2, 2, false, 1 }, // the blank makes the second span unreadable
        { L"SPD:S0800-1800", 7, 1, true, 0 },
        { L"SUNDAY:R0000-2400", 0, 1, false, 0 },
        { L"sun:R0000-2400", -1, 0, false, 1 },
        { L"WED:", 3, 0, false, 0 },
        { L"WED R0000-2400", -1, 0, false, 1 },
        { L"SA", -1, 0, false, 1 },
    };
    for (const Case& c : cases) {
        CSetupRecordingSchedule schedule(L"S");
        CSetupMessages messages;
        schedule.addDaySpans(c.value, messages);
        std::size_t total = 0;
        for (int day = 0; day < CSetupRecordingSchedule::kDayCount; ++day) {
            total += schedule.daySpans[day].size();
            if (day == c.day) {
                EXPECT_EQ(schedule.daySpans[day].size(), c.spans) << c.value;
            }
        }
        // Together with the check inside the loop this proves that no span landed on another day.
        // For day -1 the loop checks nothing, and this line alone shows that nothing was added.
        EXPECT_EQ(total, c.spans) << c.value;
        EXPECT_EQ(schedule.hasEventRecording, c.eventRecording) << c.value;
        EXPECT_EQ(messages.count(), c.messages) << c.value;
    }

    CSetupRecordingSchedule schedule(L"S");
    CSetupMessages messages;
    schedule.addDaySpans(L"WED R0000-2400", messages);
    schedule.addDaySpans(L"sun:R0000-2400", messages);
    EXPECT_EQ(messages.kept()[0], L"Schedule format error (#1) : WED R0000-2400");
    EXPECT_EQ(messages.kept()[1], L"Schedule format error (weekday) : sun:R0000-2400");
    schedule.addDaySpans(L"FRI:R0000-1200", messages);
    schedule.addDaySpans(L"FRI:R1200-2400", messages);
    EXPECT_EQ(schedule.daySpans[5].size(), 2u); // lines of one day add up
}

TEST(CSetupRecordingSchedule, SpecialDays)
{
    CSetupRecordingSchedule schedule(L"S");
    // Months must be 1 to 12 and days 1 to 31, with no look at the length of the month, so 2/30
    // stays. Entries without exactly two parts are dropped.
    schedule.addSpecialDays(L"1/1,2/30,13/1,0/5,12/25,3/32,4,5/6/7");
    // The month is taken as an eight-bit number: 257 - 256 = 1, so this adds a second 1/1, and
    // duplicates are kept.
    schedule.addSpecialDays(L"257/1");
    schedule.addSpecialDays(L" 7 / 4 ");
    std::vector<std::pair<int, int>> days;
    for (const RCD_SPECIAL_DAY_ITEM& item : schedule.specialDays)
        days.emplace_back(item.month, item.day);
    EXPECT_EQ(
        days, (std::vector<std::pair<int, int>> { { 1, 1 }, { 2, 30 }, { 12, 25 }, { 1, 1 }, { 7, 4 } }));
}

} // namespace
