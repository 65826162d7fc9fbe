#pragma once
// Small text helpers: cutting texts into fields, reading numbers, flags and dates out of setting
// texts, formatting numbers, the weekday text of schedules and message boxes.
// Numbers are read and written in the "C" locale whatever the user's locale is.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// White space (space, tab, line feed, vertical tab, form feed, carriage return) removed at both ends.
std::wstring trimString(std::wstring_view text);

// Appends the fields of text between separators to pieces and returns how many separators there
// are. Empty fields are skipped (a leading separator too) and the field "^" stands for an empty
// text. Nothing is appended (and 0 returned) when the separator is empty or absent.
int splitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& pieces);

// Calls callback(index, field) for each field of splitString, trimmed; a text without the
// separator goes whole (trimmed) to callback(0, text) unless it is blank.
void forEachIndexedToken(const std::wstring& text, const std::wstring& separator,
    const std::function<void(int index, const std::wstring& field)>& callback);

// Leading digits after optional white space and sign, as atoi reads them; 0 when there are none.
// Values beyond the type's range are held at its limits.
std::int32_t parseInt(std::wstring_view text);
std::int64_t parseInt64(std::wstring_view text);
// A decimal or exponent number as atof reads it; 0 when there is none.
float parseFloat(std::wstring_view text);
// True for YES, TRUE, Y and T in any letter case, with blanks around allowed.
bool parseBool(std::wstring_view text);
// The last two characters as hexadecimal digits (anything else counts as 0): 0 to 255.
int parseHexByte(std::wstring_view text);
// The UTC seconds at which the local clock shows these fields, ascending, and their offsets from
// UTC (seconds east); two in the hour that repeats when the clocks go back, none in the one
// they skip. Independent of earlier calls.
int localTimeReadings(int year, int month, int day, int hour, int minute, int second, std::int64_t readings[2],
    long offsets[2]);
// "year/month/day hour:minute:second" in the viewing machine's local time, as UTC seconds since
// 1970; 0 when a separator is missing or a field is outside the calendar. In the repeated hour
// an offset after the time (" +0100", as formatLocalDateTime writes it) picks the reading,
// otherwise the first is taken.
std::int64_t parseDateTime(std::wstring_view text);

// Digits in groups of three joined with ",": 1234567 gives "1,234,567", -1234 gives "-1,234".
std::wstring formatThousands(std::int64_t value);

// Seven flags, Sunday first, as "SUN:%d/MON:%d/TUE:%d/WED:%d/THU:%d/FRI:%d/SAT:%d".
std::wstring formatWeekdayFlags(std::span<const std::uint8_t, 7> flags);
// Sets one day from one field of that text ("MON:1"); other fields change nothing.
void parseWeekdayToken(std::span<std::uint8_t, 7> flags, const std::wstring& token);

// printf-style formatting with the wide-text conventions the program's formats are written in:
// %s and %c take wide text (wchar_t*), %hs and %S narrow text, %I64d a 64-bit integer.
// The format is always the program's own text, never one that came from outside.
std::wstring formatString(const wchar_t* format, ...);
std::wstring vformatString(const wchar_t* format, va_list args);

// Message boxes through the message-box sink (CFMessageBox.h); the text is cut at 1023
// characters. The plain form shows OK only, on top and in front; the styled form takes the
// caller's buttons and icon. Each returns the answer.
int showMessageBox(const std::wstring& text);
int showMessageBoxStyled(std::uint32_t style, const std::wstring& text);

// The printf forms take the format as a literal written in the program (a text that came from
// outside is shown with the forms above, never used as a format).
template <std::size_t N, typename... Args> int showMessageBox(const wchar_t (&format)[N], Args... args)
{
    static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args>)&&...),
        "pass numbers and C strings (text.c_str())");
    return showMessageBox(formatString(format, args...));
}

template <std::size_t N, typename... Args>
int showMessageBoxStyled(std::uint32_t style, const wchar_t (&format)[N], Args... args)
{
    static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args>)&&...),
        "pass numbers and C strings (text.c_str())");
    return showMessageBoxStyled(style, formatString(format, args...));
}
