#pragma once
// Request 35 for the belt's channels: the recorded spans of every channel of the page in one
// exchange on a connection of its own. The reply is read into blocks of the belt's pool outside
// any lock; the belt swaps them in afterwards.
#include "playback/MTTimebelt.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct MTServerEndpoint;

namespace playback_spans
{
// Exactly `length` bytes, false when they did not all arrive.
using Receive = std::function<bool(void* data, std::size_t length)>;
// The channel number - 1 of a channel index of the setup; -1 when the setup has no such channel.
using DeviceNumberOf = std::function<std::int32_t(std::int32_t channelIndex)>;

// The 20-byte range record and the channel list that follow the command header.
std::vector<std::uint8_t> requestBody(
    const std::vector<std::int32_t>& channels, std::int64_t baseTime, std::int32_t secondsBefore,
    std::int32_t secondsAfter);

// Reads up to `sections` channel sections (the 12-byte block already read), one block of the
// pool per section of a setup channel, appended to out in reply order. A section of a channel
// outside the setup is read and dropped; a count past MTLimits::kSpansPerChannel, a failed
// receive or a set stop flag ends the reading. Returns the sections read whole.
int readSections(const Receive& receive, int sections, const DeviceNumberOf& deviceNumberOf,
    TimebeltSpanPool& pool, TimebeltSpanBlocks& out, const std::atomic<bool>* stop = nullptr);

// The whole exchange. False when nothing was sent (no channels, no connection, the header not
// sent): the belt then keeps the spans it has. Once sent, out holds what arrived.
bool query(const MTServerEndpoint& server, const std::vector<std::int32_t>& channels, std::int64_t baseTime,
    std::int32_t secondsBefore, std::int32_t secondsAfter, const DeviceNumberOf& deviceNumberOf,
    TimebeltSpanPool& pool, TimebeltSpanBlocks& out, const std::atomic<bool>& stop);

// The setup's channel number - 1 of a channel index, -1 outside its channel table.
std::int32_t setupDeviceNumber(std::int32_t channelIndex);
} // namespace playback_spans
