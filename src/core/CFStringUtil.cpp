/*
 * Cuts, parses and formats wide text independently of the user's locale. The number, yes/no and
 * date parsers trim first; parseInt and parseInt64 share parseDecimal, and dates and weekday flags
 * are read through parseInt. Local times are resolved by localTimeReadings, which tries mktime
 * with daylight saving on and off. Formatting runs through vformatString, which switches the
 * calling thread to the "C" locale, handles one conversion at a time through appendOne and then
 * restores the previous locale. Message boxes cut their text and pass it to the sink, whose answer
 * they return.
 */
#include "core/CFStringUtil.h"

#include "core/CFEncoding.h"
#include "core/CFMessageBox.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <string>

namespace
{

constexpr std::size_t kMessageMaxChars = 1023;
// 1,048,576 characters: the limit for the buffer of one conversion and for the whole text when a
// conversion is appended.
constexpr std::size_t kFormatMaxChars = 1 << 20;

bool isBlank(wchar_t c)
{
    // A fixed set instead of iswspace, whose answer depends on the locale.
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

wchar_t upperAscii(wchar_t c)
{
    return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

locale_t cLocale()
{
    // Created once on first use and kept for the life of the program, since vformatString and
    // parseFloat ask for it on every call.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Optional sign and leading digits, held at the limits of [minimum, maximum].
std::int64_t parseDecimal(std::wstring_view text, std::int64_t minimum, std::int64_t maximum)
{
    std::wstring trimmed = trimString(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == L'+' || trimmed[i] == L'-'))
        negative = trimmed[i++] == L'-';
    // The largest magnitude allowed for this sign. Negating the minimum directly would overflow,
    // so one is added first: -2147483648 becomes 2147483647, then 2147483648 as unsigned.
    const std::uint64_t limit
        = negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1 : static_cast<std::uint64_t>(maximum);
    std::uint64_t magnitude = 0;
    for (; i < trimmed.size() && trimmed[i] >= L'0' && trimmed[i] <= L'9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(trimmed[i] - L'0');
        // Tested before multiplying, so the magnitude cannot pass the limit. With limit 2147483647
        // and magnitude 214748364, a digit 7 still fits, but for 8 the right side is 214748363 and
        // the limit is returned.
        if (magnitude > (limit - digit) / 10)
            return negative ? minimum : maximum;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative)
        return static_cast<std::int64_t>(magnitude);
    // A magnitude of 2^63 does not fit the signed type, so one is taken off before the cast and
    // again after negating. Zero is handled apart because magnitude - 1 would wrap.
    return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

// Rewrites a format written with the wide-text conventions of the program into glibc's:
// %s/%c without a length take wide text, %S/%C and %hs/%hc narrow text, %I64 is ll.
// Formats one conversion (spec is "%", flags, width, precision and glibc's length and
// conversion letters) into out; false when the text would pass the bound.
template <typename T> bool appendOne(std::wstring& out, const std::wstring& spec, T value)
{
    std::wstring buffer(256, L'\0');
    for (;;) {
        // swprintf reports a short buffer only as a negative result, without the size needed. The
        // buffer therefore grows fourfold from 256 up to the bound; any other formatting error
        // takes the same path and ends in false.
        const int written = std::swprintf(buffer.data(), buffer.size(), spec.c_str(), value);
        if (written >= 0) {
            if (out.size() + std::size_t(written) > kFormatMaxChars)
                return false;
            out.append(buffer.data(), std::size_t(written));
            return true;
        }
        if (buffer.size() >= kFormatMaxChars)
            return false;
        buffer.assign(buffer.size() * 4, L'\0');
    }
}

int showThroughSink(std::uint32_t style, const std::wstring& text)
{
    return messageBoxSink()->show(text.substr(0, kMessageMaxChars), style);
}

} // namespace

std::wstring trimString(std::wstring_view text)
{
    // In a text of blanks only, begin reaches end, the second loop does not run and the result is
    // empty.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::wstring(text.substr(begin, end - begin));
}

int splitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& pieces)
{
    // An empty separator would be found at the same position again and again, and the loop below
    // would never end.
    if (separator.empty())
        return 0;
    std::size_t found = text.find(separator);
    if (found == std::wstring::npos)
        return 0;
    int count = 0;
    std::size_t fieldStart = 0;
    // The returned count is of separators, not of pieces: "/a//^/b" cut at "/" returns 4 but
    // appends three pieces, "a", an empty text and "b". Fields are compared untrimmed, so " ^ " is
    // an ordinary field.
    auto append = [&pieces](std::wstring field) {
        if (field.empty())
            return;
        pieces.push_back(field == L"^" ? std::wstring() : std::move(field));
    };
    while (found != std::wstring::npos) {
        ++count;
        append(text.substr(fieldStart, found - fieldStart));
        fieldStart = found + separator.size();
        found = text.find(separator, fieldStart);
    }
    append(text.substr(fieldStart));
    return count;
}

void forEachIndexedToken(const std::wstring& text, const std::wstring& separator,
    const std::function<void(int index, const std::wstring& field)>& callback)
{
    std::vector<std::wstring> pieces;
    if (splitString(text, separator, pieces) == 0) {
        std::wstring whole = trimString(text);
        if (!whole.empty())
            callback(0, whole);
        return;
    }
    // The index counts the pieces kept, not positions in the text: in "a,,b" the field "b" gets
    // index 1. A field of blanks only is still delivered, as an empty text.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        callback(static_cast<int>(i), trimString(pieces[i]));
}

std::int32_t parseInt(std::wstring_view text)
{
    return static_cast<std::int32_t>(parseDecimal(
        text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int64_t parseInt64(std::wstring_view text)
{
    return parseDecimal(
        text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

float parseFloat(std::wstring_view text)
{
    std::string narrow;
    for (wchar_t c : trimString(text)) {
        if (c <= 0 || c >= 0x80)
            break; // no number goes on past a character outside ASCII
        narrow.push_back(static_cast<char>(c));
    }
    // strtod_l with the "C" locale keeps the point as decimal sign even where the user's locale
    // has a comma.
    const double value = strtod_l(narrow.c_str(), nullptr, cLocale());
    if (std::isnan(value))
        return std::numeric_limits<float>::quiet_NaN();
    // Converting a double outside the range of float is undefined, so such values become
    // infinities here: "1e39" gives plus infinity.
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

bool parseBool(std::wstring_view text)
{
    std::wstring upper = trimString(text);
    for (wchar_t& c : upper)
        c = upperAscii(c);
    // Everything else is false, including an empty text and "1".
    return upper == L"YES" || upper == L"TRUE" || upper == L"Y" || upper == L"T";
}

int parseHexByte(std::wstring_view text)
{
    auto digit = [](wchar_t c) {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        c = upperAscii(c);
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return 0;
    };
    int value = 0;
    int weight = 1;
    // Goes from the right with weight 1, then 16; at 256 the loop stops. "A7" gives 7 + 10 * 16 =
    // 167 and "F" gives 15. The text is not trimmed, so a trailing blank takes the place of a
    // digit.
    for (std::size_t i = text.size(); i > 0 && weight <= 16; --i, weight *= 16)
        value += digit(text[i - 1]) * weight;
    return value;
}

namespace
{
std::tm calendarFields(int year, int month, int day, int hour, int minute, int second, int daylight)
{
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = daylight;
    return tm;
}
} // namespace

int localTimeReadings(int year, int month, int day, int hour, int minute, int second, std::int64_t readings[2],
    long offsets[2])
{
    // Each reading is asked for with daylight saving off and on and kept when it shows the same
    // fields: the platform's own guess (tm_isdst -1) in the repeated hour follows earlier calls.
    int count = 0;
    // When clocks go back from +0200 to +0100, 02:30 with daylight saving is 00:30 UTC and without
    // it 01:30 UTC, so both passes succeed and count is 2.
    for (int daylight = 1; daylight >= 0; --daylight) {
        std::tm tm = calendarFields(year, month, day, hour, minute, second, daylight);
        const std::time_t utc = std::mktime(&tm);
        // mktime normalizes the fields in place. A skipped hour, a day the month lacks or a
        // daylight flag that does not apply comes back changed, and that difference rejects the
        // reading.
        if (utc == static_cast<std::time_t>(-1) || tm.tm_isdst != daylight || tm.tm_year != year - 1900
            || tm.tm_mon != month - 1 || tm.tm_mday != day || tm.tm_hour != hour || tm.tm_min != minute
            || tm.tm_sec != second)
            continue;
        if (count == 1 && readings[0] == static_cast<std::int64_t>(utc))
            continue;
        readings[count] = static_cast<std::int64_t>(utc);
        offsets[count] = tm.tm_gmtoff;
        ++count;
    }
    // Keeps the readings ascending where the daylight one is the later; the offsets move along so
    // that each stays with its reading.
    if (count == 2 && readings[1] < readings[0]) {
        std::swap(readings[0], readings[1]);
        std::swap(offsets[0], offsets[1]);
    }
    return count;
}

std::int64_t parseDateTime(std::wstring_view text)
{
    const std::wstring trimmed = trimString(text);
    // Five separators end the first five fields. The seconds take the rest of the text, and
    // parseInt stops at the blank before a possible offset.
    const wchar_t separators[] = { L'/', L'/', L' ', L':', L':' };
    int fields[6] = {};
    std::size_t start = 0;
    for (int i = 0; i < 5; ++i) {
        std::size_t end = trimmed.find(separators[i], start);
        if (end == std::wstring::npos)
            return 0;
        fields[i] = parseInt(std::wstring_view(trimmed).substr(start, end - start));
        start = end + 1;
    }
    const std::wstring_view rest = std::wstring_view(trimmed).substr(start);
    fields[5] = parseInt(rest);
    const int year = fields[0], month = fields[1], day = fields[2];
    const int hour = fields[3], minute = fields[4], second = fields[5];
    // A field without digits was read as 0, which is refused for year, month and day but passes
    // for the time of day. Day 31 passes for every month here; the month's real length is checked
    // through mktime.
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59)
        return 0;
    std::int64_t readings[2] = {};
    long offsets[2] = {};
    const int count = localTimeReadings(year, month, day, hour, minute, second, readings, offsets);
    if (count == 2) {
        // The repeated hour: an offset written after the time ("+0100") says which one it was;
        // without it the first.
        const std::size_t blank = rest.find(L' ');
        const std::wstring_view zone = blank == std::wstring_view::npos ? std::wstring_view() : rest.substr(blank + 1);
        if (zone.size() == 5 && (zone[0] == L'+' || zone[0] == L'-')) {
            const int hhmm = parseInt(zone.substr(1));
            // "-0330" gives hhmm 330, so 3 * 60 + 30 = 210 minutes and -12600 seconds. Only the
            // second reading is compared, because the first is the fallback anyway.
            const long offset = (zone[0] == L'-' ? -60L : 60L) * (hhmm / 100 * 60 + hhmm % 100);
            if (offsets[1] == offset)
                return readings[1];
        }
        return readings[0];
    }
    if (count == 1)
        return readings[0];
    // No such local time (the hour skipped when the clocks go forward) or a day the month does
    // not have (2023/02/30).
    std::tm tm = calendarFields(year, month, day, hour, minute, second, 0);
    const std::time_t utc = std::mktime(&tm);
    // The hour is not compared, since mktime has to move a skipped hour to a time that exists. A
    // changed day or month means the date itself was not real: 2023/02/30 turns into March 2 and
    // gives 0.
    if (utc == static_cast<std::time_t>(-1) || tm.tm_mday != day || tm.tm_mon != month - 1)
        return 0;
    return static_cast<std::int64_t>(utc);
}

std::wstring formatThousands(std::int64_t value)
{
    // Negating as unsigned also works for the smallest 64-bit value, whose magnitude has no signed
    // form.
    std::uint64_t magnitude
        = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::wstring digits = std::to_wstring(magnitude);
    std::wstring out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 before index 1
        // (six left) and index 4 (three left). The test i > 0 keeps "123" from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(L',');
        out.push_back(digits[i]);
    }
    return value < 0 ? L"-" + out : out;
}

namespace
{
// The position is the index into the flags, so the order must match the one in formatWeekdayFlags.
const wchar_t* const kWeekdayNames[7] = { L"SUN", L"MON", L"TUE", L"WED", L"THU", L"FRI", L"SAT" };
}

std::wstring formatWeekdayFlags(std::span<const std::uint8_t, 7> flags)
{
    return formatString(L"SUN:%d/MON:%d/TUE:%d/WED:%d/THU:%d/FRI:%d/SAT:%d", flags[0], flags[1], flags[2],
        flags[3], flags[4], flags[5], flags[6]);
}

void parseWeekdayToken(std::span<std::uint8_t, 7> flags, const std::wstring& token)
{
    std::vector<std::wstring> pieces;
    splitString(token, L":", pieces);
    // "MON:" yields one piece, because empty fields are skipped, and so changes nothing. Names
    // must match exactly, in capitals and without blanks; a number other than 1 clears the day.
    if (pieces.size() < 2)
        return;
    for (int day = 0; day < 7; ++day) {
        if (pieces[0] == kWeekdayNames[day])
            flags[day] = parseInt(pieces[1]) == 1 ? 1 : 0;
    }
}

std::wstring formatString(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = vformatString(format, args);
    va_end(args);
    return text;
}

// The format is walked here, one conversion at a time, instead of being handed to vswprintf:
// glibc would convert narrow texts under the "C" locale and give up at the first byte above
// 0x7F, where the program converts them with its configured code page.
std::wstring vformatString(const wchar_t* format, va_list args)
{
    if (!format)
        return {};
    // uselocale changes the calling thread only. The loop below leaves by break rather than
    // return, so that the previous locale is put back at the end.
    const locale_t previous = uselocale(cLocale());
    va_list ap;
    // Arguments are taken from a copy, and the caller's list stays where it was.
    va_copy(ap, args);
    std::wstring text;
    // Once a conversion does not fit, the loop ends and the text built so far is returned.
    bool fits = true;
    for (const wchar_t* p = format; *p && fits;) {
        if (*p != L'%') {
            text.push_back(*p++);
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            text.push_back(*p++);
            continue;
        }
        std::wstring spec = L"%";
        while (*p && std::wcschr(L"-+ #0'", *p))
            spec.push_back(*p++);
        for (int part = 0; part < 2; ++part) { // width, then precision
            if (part == 1) {
                if (*p != L'.')
                    break;
                spec.push_back(*p++);
            }
            if (*p == L'*') {
                // The argument's digits replace the star, so appendOne has just one value to pass.
                // It must be taken here, as width and precision come before the value in the list.
                spec += std::to_wstring(va_arg(ap, int));
                ++p;
            }
            while (*p >= L'0' && *p <= L'9')
                spec.push_back(*p++);
        }
        std::wstring length;
        // I64 becomes ll; I32 leaves the length empty, so the value is read as a plain int.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            length = L"ll";
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            p += 3;
        } else {
            while (*p && std::wcschr(L"hlLqjzt", *p))
                length.push_back(*p++);
        }
        const wchar_t conversion = *p;
        // A format that ends inside a conversion adds nothing for it.
        if (!conversion)
            break;
        ++p;
        switch (conversion) {
        case L's':
        case L'S': {
            // Windows wide conventions: %s and %ls wide, %hs and %S narrow, %lS wide.
            const bool narrow = conversion == L's' ? length == L"h" : length != L"l";
            std::wstring value;
            if (narrow) {
                const char* bytes = va_arg(ap, const char*);
                value = bytes ? ansiToWide(bytes) : L"(null)";
            } else {
                const wchar_t* wide = va_arg(ap, const wchar_t*);
                value = wide ? wide : L"(null)";
            }
            // The text is wide by now whichever way it came in, so the conversion is %ls, and
            // width and precision count wide characters.
            fits = appendOne(text, spec + L"ls", value.c_str());
            break;
        }
        case L'c':
        case L'C': {
            const bool narrow = conversion == L'c' ? length == L"h" : length != L"l";
            wint_t value = 0;
            if (narrow) {
                // A char passed through "..." arrives as an int, hence the type read here.
                const std::wstring wide = ansiToWide(std::string(1, char(va_arg(ap, int))));
                value = wide.empty() ? L'?' : wint_t(wide[0]);
            } else {
                value = va_arg(ap, wint_t);
            }
            fits = appendOne(text, spec + L"lc", value);
            break;
        }
        case L'd':
        case L'i':
        case L'o':
        case L'u':
        case L'x':
        case L'X': {
            // Each argument is read with the type its length names, or the following ones would be
            // read wrongly. The wider types are then cast to long long to share this one
            // specification, while h and hh arrive as int and keep their length so that swprintf
            // narrows them.
            const std::wstring whole = spec + L"ll" + conversion;
            if (length == L"ll" || length == L"q" || length == L"L")
                fits = appendOne(text, whole, va_arg(ap, long long));
            else if (length == L"l")
                fits = appendOne(text, whole, static_cast<long long>(va_arg(ap, long)));
            else if (length == L"j")
                fits = appendOne(text, whole, static_cast<long long>(va_arg(ap, intmax_t)));
            else if (length == L"z")
                fits = appendOne(text, whole, static_cast<long long>(va_arg(ap, size_t)));
            else if (length == L"t")
                fits = appendOne(text, whole, static_cast<long long>(va_arg(ap, ptrdiff_t)));
            else
                fits = appendOne(text, spec + length + conversion, va_arg(ap, int));
            break;
        }
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            // A float arrives as a double, so %f and %lf are read alike and the l is dropped.
            if (length == L"L")
                fits = appendOne(text, spec + L"L" + conversion, va_arg(ap, long double));
            else
                fits = appendOne(text, spec + conversion, va_arg(ap, double));
            break;
        case L'p':
            fits = appendOne(text, spec + L"p", va_arg(ap, void*));
            break;
        case L'n':
            // The pointer is still taken from the list, or the next conversion would read it as
            // its own value.
            va_arg(ap, void*); // writes nothing back: a count is of no use to a message
            break;
        default:
            text.append(start, p); // no conversion: kept as written
            break;
        }
    }
    va_end(ap);
    uselocale(previous);
    return text;
}

int showMessageBox(const std::wstring& text)
{
    // The text is not used as a format here, so a percent sign in it stays as it is.
    return showThroughSink(kMessageBoxOk | kMessageBoxTopmost | kMessageBoxSetForeground, text);
}

int showMessageBoxStyled(std::uint32_t style, const std::wstring& text)
{
    return showThroughSink(style, text);
}
