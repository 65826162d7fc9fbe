#include "core/CFZonedTime.h"

#include "core/CFTimeZone.h"

#include <algorithm>
#include <array>
#include <cwchar>

namespace
{

constexpr std::int64_t kDaySeconds = 86400;
// 0001-01-01 00:00:00 to 9999-12-31 23:59:59: the moments whose fields fit the calendar record.
constexpr std::int64_t kFirstSecond = -62135596800;
constexpr std::int64_t kLastSecond = 253402300799;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

CFSystemTime fieldsOf(std::int64_t seconds)
{
    seconds = std::clamp(seconds, kFirstSecond, kLastSecond);
    // Local times west of UTC fall before 1970 near the start of the first entry.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - (kDaySeconds - 1)) / kDaySeconds;
    const std::int64_t secondOfDay = seconds - days * kDaySeconds;

    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(z - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);

    CFSystemTime time;
    time.year = static_cast<std::uint16_t>(year);
    time.month = static_cast<std::uint16_t>(month);
    time.day = static_cast<std::uint16_t>(day);
    time.dayOfWeek = static_cast<std::uint16_t>(((days + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
    time.hour = static_cast<std::uint16_t>(secondOfDay / 3600);
    time.minute = static_cast<std::uint16_t>(secondOfDay / 60 % 60);
    time.second = static_cast<std::uint16_t>(secondOfDay % 60);
    return time;
}

std::int64_t clampedUtc(std::uint64_t utc)
{
    return utc > static_cast<std::uint64_t>(kLastSecond) ? kLastSecond : static_cast<std::int64_t>(utc);
}

std::int64_t totalBiasSeconds(const CFTimeZoneEntry& entry)
{
    return (static_cast<std::int64_t>(entry.bias) + entry.daylightBias) * 60;
}

} // namespace

void CFZonedTime::update()
{
    auto tables = CFTimeZone::instance().tables();
    const CFTimeZoneTable& server = tables->server->table;
    const CFTimeZoneEntry* serverEntry = server.find(utcSeconds, &serverHint);
    if (!serverEntry)
        return;
    const std::int64_t utc = clampedUtc(utcSeconds);
    if (const CFTimeZoneEntry* clientEntry = tables->client->table.find(utcSeconds, &clientHint))
        clientStandardTime = fieldsOf(utc - std::int64_t { clientEntry->bias } * 60);
    serverStandardTime = fieldsOf(utc - std::int64_t { serverEntry->bias } * 60);
    serverTime = fieldsOf(utc - totalBiasSeconds(*serverEntry));
}

bool CFZonedTime::setServerTime(int year, int month, int day, int hour, int minute, int second)
{
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    auto tables = CFTimeZone::instance().tables();
    const CFTimeZoneTable& server = tables->server->table;
    std::int32_t keyHint = serverHint;
    const CFTimeZoneEntry* byKey = server.findByLocalFields(year, month, day, hour, minute, second, &keyHint);
    if (!byKey)
        return false;

    // The fields read as if they were UTC; the server's clocks show them `bias` minutes earlier.
    const std::int64_t fieldSeconds
        = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kDaySeconds
        + hour * 3600 + minute * 60 + second;

    // Keys place a change only to its day, so the entry the key names may be one off on the day of
    // a change. Take the entry whose own bias leads to a moment inside that same entry, preferring
    // the keyed one; in a repeated hour both neighbours qualify and the keyed one decides. A time
    // that does not exist at the server keeps the keyed entry.
    const std::int32_t keyed = keyHint;
    const std::int32_t last = static_cast<std::int32_t>(server.entries.size()) - 2;
    std::int32_t chosen = keyed;
    for (std::int32_t candidate : std::array { keyed, keyed - 1, keyed + 1 }) {
        if (candidate < 0 || candidate > last)
            continue;
        const std::int64_t utc = fieldSeconds + totalBiasSeconds(server.entries[candidate]);
        if (utc < 0)
            continue;
        std::int32_t walkHint = candidate;
        if (server.find(static_cast<std::uint64_t>(utc), &walkHint) == &server.entries[candidate]) {
            chosen = candidate;
            break;
        }
    }
    const std::int64_t utc = fieldSeconds + totalBiasSeconds(server.entries[chosen]);
    if (utc < 0)
        return false;
    serverHint = chosen;
    utcSeconds = static_cast<std::uint64_t>(utc);
    update();
    return true;
}

std::wstring CFZonedTime::formatCompact() const
{
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"%04d%02d%02d-%02d%02d%02d", serverTime.year, serverTime.month,
        serverTime.day, serverTime.hour, serverTime.minute, serverTime.second);
    return text;
}

std::wstring CFZonedTime::formatDateTime() const
{
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"%04d/%02d/%02d %02d:%02d:%02d", serverTime.year, serverTime.month,
        serverTime.day, serverTime.hour, serverTime.minute, serverTime.second);
    return text;
}

std::wstring CFZonedTime::formatTime() const
{
    wchar_t text[16];
    std::swprintf(
        text, std::size(text), L"%02d:%02d:%02d", serverTime.hour, serverTime.minute, serverTime.second);
    return text;
}
