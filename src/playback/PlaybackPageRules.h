#pragma once
// The playback page's decisions as plain functions: the clock's period, the day range, the tile
// layout of a channel count.
#include <cstdint>
#include <utility>

namespace playback_rules
{
// Timer 100's period at a speed factor: int(100 / s) ms, at least 1.
int clockPeriodMs(float speed);
// [server-local midnight of the time's day, the next server-local midnight) in UTC seconds;
// {0, 0} while the server's zone is unknown.
std::pair<std::int64_t, std::int64_t> dayRange(std::int64_t time);
// 1 for one channel, 2 (2 x 2) for none and 2 to 4, 3 for 5 to 9, 4 for 10 or more.
int tileLayoutFor(int channelCount);
} // namespace playback_rules
