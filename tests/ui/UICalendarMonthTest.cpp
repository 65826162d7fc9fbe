// The calendar's month arithmetic: month lengths over the leap-year rules, where the 1st falls,
// the day table, the cell under a point and steps kept inside 1970..9999.
#include "ui/pickers/UICalendarMonth.h"

#include <gtest/gtest.h>

using namespace UICalendarMonth;

TEST(CalendarMonth, LengthsAndFirstWeekdays)
{
    struct Case {
        int year, month, days, first;
    };
    const Case cases[] = {
        { 2024, 2, 29, 4 }, // leap: divisible by 4
        { 2100, 2, 28, 1 }, // not: divisible by 100
        { 2000, 2, 29, 2 }, // leap: divisible by 400
        { 2023, 2, 28, 3 },
        { 1970, 1, 31, 4 },
        { 2024, 6, 30, 6 },
        { 2026, 8, 31, 6 },
        { 9999, 12, 31, 3 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
        EXPECT_EQ(firstWeekday(c.year, c.month), c.first) << c.year << "-" << c.month;
    }
    EXPECT_EQ(daysInMonth(2024, 0), 0);
    EXPECT_EQ(daysInMonth(2024, 13), 0);
}

TEST(CalendarMonth, ThirtyOneDaysFromASaturdayFillCellsSixTo36)
{
    const auto table = dayTable(2026, 8); // 1 August 2026 is a Saturday
    for (int cell = 0; cell < kCells; ++cell) {
        const int expected = cell >= 6 && cell <= 36 ? cell - 5 : 0;
        EXPECT_EQ(table[cell], expected) << cell;
    }
}

TEST(CalendarMonth, CellUnderAPoint)
{
    const QRect grid(0, 50, 210, 150); // cells 30 × 25
    EXPECT_EQ(cellAt(QPoint(0, 50), grid), 0);
    EXPECT_EQ(cellAt(QPoint(29, 74), grid), 0);
    EXPECT_EQ(cellAt(QPoint(30, 75), grid), 8);
    EXPECT_EQ(cellAt(QPoint(209, 199), grid), 41);
    EXPECT_EQ(cellAt(QPoint(210, 100), grid), -1);
    EXPECT_EQ(cellAt(QPoint(100, 49), grid), -1);
    EXPECT_EQ(cellAt(QPoint(5, 5), QRect()), -1);
}

TEST(CalendarMonth, StepsStayInsideTheRange)
{
    EXPECT_EQ(stepMonth({ 2024, 1 }, -1), (YearMonth { 2023, 12 }));
    EXPECT_EQ(stepMonth({ 2024, 12 }, 1), (YearMonth { 2025, 1 }));
    EXPECT_EQ(stepMonth({ 1970, 1 }, -1), (YearMonth { 1970, 1 }));
    EXPECT_EQ(stepMonth({ 9999, 12 }, 1), (YearMonth { 9999, 12 }));
}
