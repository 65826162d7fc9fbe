#pragma once
// Month arithmetic of the calendar grid: six weeks of seven days, Sunday first, years 1970..9999
// (what a zoned time holds).
#include <QPoint>
#include <QRect>

#include <array>

namespace UICalendarMonth
{

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;
constexpr int kCells = 42;
// Language keys of the weekday names, Sunday first.
extern const char* const kWeekdayLanguageKeys[7];

bool isLeapYear(int year);
// 0 for a month outside 1..12.
int daysInMonth(int year, int month);
// Weekday of the 1st, 0 Sunday .. 6 Saturday (Gregorian).
int firstWeekday(int year, int month);
// The day number in each of the 42 cells, 0 for an empty cell.
std::array<int, kCells> dayTable(int year, int month);
// The cell under a point of the grid rectangle in integer arithmetic, or -1 outside it.
int cellAt(QPoint p, const QRect& grid);

struct YearMonth {
    int year;
    int month;
    bool operator==(const YearMonth&) const = default;
};
// The month before or after, kept within 1970-01 .. 9999-12.
YearMonth stepMonth(YearMonth m, int delta);

} // namespace UICalendarMonth
