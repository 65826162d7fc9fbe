/*
 * Asks the server for the recorded spans of several channels and reads the reply into pooled
 * blocks. query opens the connection, sends the command header and the body from requestBody,
 * receives a fixed block and leaves the rest to readSections. That takes one section per channel,
 * a header followed by its spans, and relies on reading each section to its end to find the next.
 * A stop flag can end the reading between receives, and the spans gathered until then stay in the
 * output.
 */
#include "playback/PlaybackSpanQuery.h"

#include "core/CFSocket.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTCommandHeader.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace playback_spans
{
namespace
{
// Tells whether a distance can be held as a signed 32-bit offset.
bool fitsOffset(std::int64_t value)
{
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// One section's spans into block (null: read and dropped), one span a receive so that a reply
// cut short keeps what came before the cut. False when a receive failed.
bool readSpans(const Receive& receive, const MTSpanListHeader& header, TimebeltSpanBlock* block,
    const std::atomic<bool>* stop)
{
    for (std::int32_t i = 0; i < header.count; ++i) {
        MTRecordingSpan span;
        // The flag is tested before each span, but a receive already waiting is not interrupted by
        // it.
        if ((stop && stop->load()) || !receive(&span, sizeof span))
            return false;
        // Dropped spans must still be received, because the next section's header follows them in
        // the stream.
        if (!block)
            continue;
        const std::int64_t start = header.baseTime + span.start;
        const std::int64_t end = header.baseTime + span.end;
        // A span too far from the block's base for its 32-bit offsets cannot be stored.
        if (!block->needsBase && (!fitsOffset(start - block->baseTime) || !fitsOffset(end - block->baseTime)))
            continue;
        block->append(start, end);
    }
    return true;
}
} // namespace

std::vector<std::uint8_t> requestBody(const std::vector<std::int32_t>& channels, std::int64_t baseTime,
    std::int32_t secondsBefore, std::int32_t secondsAfter)
{
    MTRangeRequest range;
    fillRangeRequest(range, baseTime, secondsBefore, secondsAfter, std::int32_t(channels.size()));
    // Two bytes per channel follow the record: three channels make 20 + 6 = 26 bytes.
    std::vector<std::uint8_t> bytes(sizeof range + channels.size() * 2);
    std::memcpy(bytes.data(), &range, sizeof range);
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // Only the low 16 bits of a channel index are sent.
        const auto low = std::uint16_t(channels[i]);
        std::memcpy(bytes.data() + sizeof range + i * 2, &low, 2);
    }
    return bytes;
}

int readSections(const Receive& receive, int sections, const DeviceNumberOf& deviceNumberOf,
    TimebeltSpanPool& pool, TimebeltSpanBlocks& out, const std::atomic<bool>* stop)
{
    int whole = 0;
    for (int k = 0; k < sections; ++k) {
        if (stop && stop->load())
            break;
        MTSpanListHeader header;
        if (!receive(&header, sizeof header))
            break;
        // The count is bounded before anything is reserved; past it the reply is not trusted.
        if (header.count < 0 || header.count > MTLimits::kSpansPerChannel)
            break;
        // Without a lookup function each section counts as outside the setup and is read and
        // dropped.
        const std::int32_t number = deviceNumberOf ? deviceNumberOf(header.channel) : -1;
        std::unique_ptr<TimebeltSpanBlock> block;
        if (number >= 0) {
            block = pool.take();
            block->channelIndex = header.channel;
            block->deviceNumber = number;
            block->spans.reserve(std::size_t(header.count));
        }
        const bool complete = readSpans(receive, header, block.get(), stop);
        // A block is handed over even when its section was cut short, though such a section is not
        // counted. If the second of three sections breaks off after five spans, out gains two
        // blocks, the second with at most those five, and the result is 1.
        if (block)
            out.push_back(std::move(block));
        if (!complete)
            break;
        ++whole;
    }
    return whole;
}

bool query(const MTServerEndpoint& server, const std::vector<std::int32_t>& channels, std::int64_t baseTime,
    std::int32_t secondsBefore, std::int32_t secondsAfter, const DeviceNumberOf& deviceNumberOf,
    TimebeltSpanPool& pool, TimebeltSpanBlocks& out, const std::atomic<bool>& stop)
{
    if (channels.empty())
        return false;
    CFSocket socket;
    if (!socket.connect(server.host, server.port))
        return false;
    const MTCommandHeader header = MTCommandHeader::make(REQ_RECORDING_SPANS, server.sessionIndex);
    if (!socket.sendBuffer(&header, sizeof header)) {
        socket.close();
        return false;
    }
    const std::vector<std::uint8_t> body = requestBody(channels, baseTime, secondsBefore, secondsAfter);
    // This block stands before the first section, so it has to be taken off the stream although
    // its content is not used here.
    std::uint8_t block[kRangeReplyBlockBytes];
    if (socket.sendBuffer(body.data(), body.size()) && socket.receiveBuffer(block, sizeof block)) {
        const Receive receive = [&socket](void* data, std::size_t length) {
            return socket.receiveBuffer(data, length);
        };
        readSections(receive, int(channels.size()), deviceNumberOf, pool, out, &stop);
    }
    socket.shutdown();
    socket.close();
    // The result reports that the header went out, not that the reply was complete; a failed body
    // or receive also ends here, with out possibly unchanged.
    return true;
}

std::int32_t setupDeviceNumber(std::int32_t channelIndex)
{
    const CSetupDevice* device = CSetupData::current()->channel(channelIndex);
    // channelId 1 becomes 0; a missing device gives -1, which makes readSections drop the section.
    return device ? device->channelId - 1 : -1;
}
} // namespace playback_spans
