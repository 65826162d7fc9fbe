/*
 * Gregorian month arithmetic for a calendar grid, in functions that share no changing state.
 * dayTable combines firstWeekday and daysInMonth, and cellAt numbers cells row by row in the same
 * way, so its result can index that table.
 */
#include "ui/pickers/UICalendarMonth.h"

namespace UICalendarMonth
{

const char* const kWeekdayLanguageKeys[7] = { "WD_0", "WD_1", "WD_2", "WD_3", "WD_4", "WD_5", "WD_6" };

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

int firstWeekday(int year, int month)
{
    // Days from 1970-01-01 (a Thursday) by the civil-from-days inverse.
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    // Days before the month in a year starting in March: April has mp 1, and 155 / 5 gives 31.
    const int doy = (153 * mp + 2) / 5;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    // The remainder can be as low as -6 for days before 1970; adding 11 (4 for Thursday plus 7)
    // keeps it positive.
    return static_cast<int>(((days % 7) + 11) % 7); // day 0 is a Thursday (4)
}

std::array<int, kCells> dayTable(int year, int month)
{
    std::array<int, kCells> table {};
    const int first = firstWeekday(year, month), n = daysInMonth(year, month);
    // An invalid month has n = 0 and leaves the table all zero.
    for (int d = 1; d <= n && first + d - 1 < kCells; ++d)
        table[first + d - 1] = d;
    return table;
}

int cellAt(QPoint p, const QRect& grid)
{
    const int w = grid.width(), h = grid.height();
    if (w <= 0 || h <= 0 || !grid.contains(p))
        return -1;
    // contains() has limited the point to the rectangle, so row stays within 0..5 and column
    // within 0..6.
    const int row = (p.y() - grid.top()) * 6 / h, column = (p.x() - grid.left()) * 7 / w;
    return row * 7 + column;
}

YearMonth stepMonth(YearMonth m, int delta)
{
    // Counting in months carries across years: 2023-12 plus 1 is index 24288, which is 2024-01.
    long long index = static_cast<long long>(m.year) * 12 + (m.month - 1) + delta;
    const long long low = static_cast<long long>(kFirstYear) * 12,
                    high = static_cast<long long>(kLastYear) * 12 + 11;
    index = index < low ? low : index > high ? high : index;
    return { static_cast<int>(index / 12), static_cast<int>(index % 12) + 1 };
}

} // namespace UICalendarMonth
