/*
 * Fills request bodies and decodes the replies that need more than a copy. Times pass through
 * CFZonedTime, because the server expects its own local date and time while the client counts UTC
 * seconds. Byte 7 of such a time tells the broken-down form from a raw one.
 */
#include "server/MTRequestRecords.h"

#include "core/CFZonedTime.h"

#include <algorithm>
#include <cstring>

MTLoginRequest MTLoginRequest::make(std::string_view userId, std::string_view password)
{
    MTLoginRequest r;
    // Copies at most the field. A shorter text is followed by the zeros the record starts with;
    // one of 128 bytes or more leaves no zero.
    std::memcpy(r.userId, userId.data(), std::min(userId.size(), kFieldBytes));
    std::memcpy(r.password, password.data(), std::min(password.size(), kFieldBytes));
    return r;
}

std::int32_t serverVersionNumber(const std::uint8_t bytes[4])
{
    // Bytes 4, 3, 2, 1 give 4 + 300 + 20,000 + 1,000,000 = 1,020,304.
    return bytes[0] + 100 * bytes[1] + 10'000 * bytes[2] + 1'000'000 * bytes[3];
}

namespace {

constexpr std::uint8_t kBrokenDown = 255;

void putHalf(std::uint8_t* half, std::int64_t utc)
{
    CFZonedTime z;
    z.utcSeconds = std::uint64_t(utc);
    // serverTime is derived from utcSeconds here, so it must not be read earlier.
    z.update();
    const CFSystemTime& t = z.serverTime;
    half[0] = std::uint8_t(t.year);
    half[1] = std::uint8_t(t.year >> 8);
    half[2] = std::uint8_t(t.month);
    half[3] = std::uint8_t(t.day);
    half[4] = std::uint8_t(t.hour);
    half[5] = std::uint8_t(t.minute);
    half[6] = std::uint8_t(t.second);
    half[7] = kBrokenDown;
}

std::int64_t readHalf(const std::uint8_t* half)
{
    // A raw time from 1970 on cannot be mistaken for the other form: its top byte is 255 only when
    // the number is negative.
    if (half[7] != kBrokenDown) {
        std::int64_t raw;
        std::memcpy(&raw, half, 8);
        return raw;
    }
    CFZonedTime z;
    // The year is stored low byte first: E8 07 is 232 + 7 x 256 = 2024.
    if (!z.setServerTime(half[0] | (half[1] << 8), half[2], half[3], half[4], half[5], half[6]))
        return 0;
    return std::int64_t(z.utcSeconds);
}

} // namespace

void MTDateRange::fromTimes(MTDateRange& range, std::int64_t first, std::int64_t last)
{
    putHalf(range.bytes, first);
    putHalf(range.bytes + 8, last);
}

void MTDateRange::toTimes(const MTDateRange& range, std::int64_t& first, std::int64_t& last)
{
    first = readHalf(range.bytes);
    last = readHalf(range.bytes + 8);
}

void fillRangeRequest(MTRangeRequest& out, std::int64_t baseTime, std::int32_t secondsBefore,
                      std::int32_t secondsAfter, std::int32_t countOrChannel)
{
    CFZonedTime z;
    z.utcSeconds = std::uint64_t(baseTime);
    z.update();
    out.year = z.serverTime.year;
    out.month = std::uint8_t(z.serverTime.month);
    out.day = std::uint8_t(z.serverTime.day);
    out.hour = std::uint8_t(z.serverTime.hour);
    out.minute = std::uint8_t(z.serverTime.minute);
    out.second = std::uint8_t(z.serverTime.second);
    out.marker = kBrokenDown;
    out.offset = secondsBefore;
    out.duration = secondsAfter;
    out.countOrChannel = countOrChannel;
}

MTAnalyzerTextRequest MTAnalyzerTextRequest::make(bool read, int channel, std::string_view name, std::int32_t length)
{
    MTAnalyzerTextRequest r;
    r.read = read ? 1 : 0;
    r.channel = std::uint16_t(channel);
    // A read always announces 0, whatever length the caller passed.
    r.length = read ? 0 : length;
    std::memcpy(r.name, name.data(), std::min(name.size(), kNameBytes));
    return r;
}
