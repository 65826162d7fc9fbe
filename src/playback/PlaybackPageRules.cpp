/*
 * Computes the timer period, day bounds and grid size from plain values, without any state kept
 * between calls.
 */
#include "playback/PlaybackPageRules.h"

#include "core/CFZonedTime.h"

#include <algorithm>

namespace playback_rules
{
int clockPeriodMs(float speed)
{
    // Written as a negation so that NaN takes this branch too, along with zero and negative
    // speeds.
    if (!(speed > 0.0f))
        return 100;
    // Speed 4 gives 25 ms; speed 200 gives 0.5, cut to 0 and raised to 1.
    return std::max(1, int(100.0f / speed));
}

std::pair<std::int64_t, std::int64_t> dayRange(std::int64_t time)
{
    CFZonedTime z;
    // Negative times count as 0, since the unsigned field would turn them into huge ones.
    z.utcSeconds = std::uint64_t(std::max<std::int64_t>(time, 0));
    z.update();
    CFZonedTime start;
    if (!start.setServerTime(z.serverTime.year, z.serverTime.month, z.serverTime.day, 0, 0, 0))
        return { 0, 0 };
    // 36 hours on always lands in the next day, whether the day has 23, 24 or 25 hours.
    CFZonedTime later;
    later.utcSeconds = start.utcSeconds + 129'600;
    later.update();
    CFZonedTime end;
    if (!end.setServerTime(later.serverTime.year, later.serverTime.month, later.serverTime.day, 0, 0, 0))
        return { 0, 0 };
    return { std::int64_t(start.utcSeconds), std::int64_t(end.utcSeconds) };
}

int tileLayoutFor(int channelCount)
{
    if (channelCount == 1)
        return 1;
    if (channelCount <= 4)
        return 2;
    if (channelCount <= 9)
        return 3;
    return 4;
}
} // namespace playback_rules
