#pragma once
// Blocking socket helpers for the stream servers: every wait is cut into short polls so that a
// stop request is seen within about 50 ms.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace sim
{

// Sends every byte. False when the peer has gone or `stop` was set.
bool sendAll(int fd, const std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop);
// Receives exactly `size` bytes; false on close, error, stop, or `silenceMs` without data.
bool recvExact(int fd, std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop, int silenceMs);
// Reads and discards until the peer closes or `stop` is set.
void drainUntilClosed(int fd, const std::atomic<bool>& stop);

} // namespace sim
