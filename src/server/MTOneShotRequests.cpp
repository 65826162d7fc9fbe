/*
 * Carries out single exchanges with the recording server, one connection for each call.
 * Constructing a Request connects and sends the command header; the function then sends its body
 * and reads the reply in wire order, and the destructor closes the socket on whichever return is
 * taken. The steps are chained with || or &&, so the first failure stops the exchange. Output
 * buffers get their new used length after the bytes have arrived, while time marks are handed on
 * as they come in.
 */
#include "server/MTOneShotRequests.h"

#include "core/CFData.h"
#include "core/CFEncoding.h"
#include "core/CFSocket.h"
#include "server/CSetupData.h"
#include "server/MTRequestRecords.h"
#include "server/ServerLog.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// One connection of a one-shot request; closed (shut down both ways) whichever way it ends.
class Request {
public:
    Request(const MTServerEndpoint& server, std::uint8_t code, int channel = 0)
        : m_server(server), m_code(code)
    {
        // The command header has to be the first thing on the connection, ahead of any body. The
        // callers here leave channel at 0 and name the channel, where there is one, in what they
        // send next.
        const MTCommandHeader header = MTCommandHeader::make(code, server.sessionIndex, channel);
        m_ok = m_socket.connect(server.host, server.port) && send(&header, sizeof header);
    }
    ~Request() { m_socket.close(); }

    bool ok() const { return m_ok; }
    bool send(const void* data, std::size_t length) { return m_socket.sendBuffer(data, length); }
    bool receive(void* data, std::size_t length) { return m_socket.receiveBuffer(data, length); }
    CFSocket& socket() { return m_socket; }
    // A length the server announced, within [0, limit]; past it the request is dropped and logged.
    bool bounded(std::int64_t length, std::int64_t limit, const wchar_t* what)
    {
        // The lower bound matters as much as the upper: callers cast the length to size_t, where
        // -1 would become an enormous count. 0 passes, so callers that need data test for it
        // themselves.
        if (length >= 0 && length <= limit)
            return true;
        serverLog(L"request %d to %hs: %s of %I64d refused (limit %I64d); connection dropped", int(m_code),
                  m_server.host.c_str(), what, static_cast<long long>(length), static_cast<long long>(limit));
        m_socket.close();
        return false;
    }

    // A reply that cannot be right: logged, and the connection dropped.
    void malformed(const wchar_t* what)
    {
        serverLog(
            L"request %d to %hs: malformed %s; connection dropped", int(m_code), m_server.host.c_str(), what);
        m_socket.close();
    }

private:
    const MTServerEndpoint m_server; // callers may pass a temporary
    std::uint8_t m_code;
    CFSocket m_socket;
    bool m_ok = false;
};

// Two analyser-text reads (two thermal channels) must not share the named buffer at once.
std::mutex& analyzerBufferLock()
{
    // A function-local static is initialised once, even when two threads arrive here together.
    static std::mutex lock;
    return lock;
}

// Sends the body shared by reading and storing. It tests ok() itself, so its callers can go
// straight from constructing the Request to this call.
bool sendAnalyzerRequest(Request& request, bool read, const std::string& name, int channel, std::int32_t length)
{
    const MTAnalyzerTextRequest body = MTAnalyzerTextRequest::make(read, channel, name, length);
    return request.ok() && request.send(&body, sizeof body);
}

} // namespace

MTServerEndpoint currentServerEndpoint()
{
    // One call serves the three fields, so host, port and session index come from the same setup
    // object.
    auto setup = CSetupData::current();
    return {setup->serverHost, setup->serverPort, setup->sessionIndex};
}

std::wstring requestAnalyzerText(const std::string& name, int channel)
{
    const MTServerEndpoint server = currentServerEndpoint();
    Request request(server, REQ_ANALYZER_TEXT);
    std::uint8_t reply[32];
    if (!sendAnalyzerRequest(request, true, name, channel, 0) || !request.receive(reply, sizeof reply))
        return {};
    std::int32_t length;
    // Copied out because a byte array has no guaranteed alignment for a 32-bit read.
    std::memcpy(&length, reply + kAnalyzerTextLengthAt, sizeof length);
    if (!request.bounded(length, MTLimits::kAnalyzerTextBytes, L"analyser text"))
        return {};
    // Taken after the length has arrived, so waiting for the server's first answer does not hold
    // up another reader. It stays held until the return value is built, because data points into
    // the shared buffer.
    std::lock_guard lock(analyzerBufferLock());
    CFData& buffer = CFDataRegistry::get("static_AnalyzerUtilData");
    // Two bytes more than announced, for the zero unit written behind the text.
    std::uint8_t* data = buffer.reserve(length + 2);
    if (!request.receive(data, std::size_t(length)))
        return {};
    data[length] = data[length + 1] = 0;
    std::size_t bytes = 0;
    // Stops at the first zero unit or at the announced length. An odd last byte is dropped: with
    // length 5 the loop ends at 4 bytes, two units.
    while (bytes + 1 < std::size_t(length) && (data[bytes] | data[bytes + 1]) != 0)
        bytes += 2;
    return utf16LeToWide(std::string_view(reinterpret_cast<const char*>(data), bytes));
}

bool storeAnalyzerText(const std::string& name, int channel, const std::wstring& text)
{
    // Converted before the request is built, because the body announces the size in bytes, not
    // characters: "abc" is sent as length 6.
    const std::string units = wideToUtf16Le(text);
    Request request(currentServerEndpoint(), REQ_ANALYZER_TEXT);
    return sendAnalyzerRequest(request, false, name, channel, std::int32_t(units.size())) &&
           request.send(units.data(), units.size());
}

void requestDayEvents(const MTServerEndpoint& server, int year, int month, int day, int firstRecord, CFData& out)
{
    // Emptied before connecting, so every early return below leaves a length of 0.
    out.setLength(0);
    MTDayDataRequest body;
    body.kind = MTDayDataRequest::kEvents;
    body.year = std::uint16_t(year);
    body.month = std::uint8_t(month);
    body.day = std::uint8_t(day);
    // The server takes a byte position, not an index: record 3 starts at 3 x 128 = 384.
    body.recordOffset = firstRecord * std::int32_t(128);
    Request request(server, REQ_DAY_DATA);
    std::int32_t length = 0;
    if (!request.ok() || !request.send(&body, sizeof body) || !request.receive(&length, sizeof length) ||
        !request.bounded(length, MTLimits::kDayDataBytes, L"day of events"))
        return;
    std::uint8_t* data = out.reserve(length);
    // The used length is set once the whole block is in, so a transfer that breaks off is not
    // presented as data.
    if (request.receive(data, std::size_t(length)))
        out.setLength(length);
}

void requestDayChannelData(const MTServerEndpoint& server, int channelId, int year, int month, int day,
                           std::int32_t byteOffset, CFData& out)
{
    MTDayDataRequest body;
    body.kind = MTDayDataRequest::kChannelData;
    body.year = std::uint16_t(year);
    body.month = std::uint8_t(month);
    body.day = std::uint8_t(day);
    body.channelId = std::uint16_t(channelId);
    body.channelDataOffset = byteOffset;
    Request request(server, REQ_DAY_DATA);
    std::int32_t length = 0;
    if (!request.ok() || !request.send(&body, sizeof body) || !request.receive(&length, sizeof length))
        return;
    // The limit covers the whole day, so bytes already held count against it: at offset 1,000,000
    // at most 66,108,864 more are accepted. This also keeps byteOffset + length below within 32
    // bits. A negative offset is turned away first, since it would raise the limit.
    if (byteOffset < 0 || !request.bounded(length, MTLimits::kDayDataBytes - std::int64_t(byteOffset),
                                           L"day of channel data"))
        return;
    // Reached with an accepted length only, so a failed connection or a refused length leaves the
    // old content in place, unlike in requestDayEvents.
    if (byteOffset == 0)
        out.setLength(0);
    if (length == 0) {
        // Nothing new: what is held up to the offset stays.
        if (byteOffset <= out.length())
            out.setLength(byteOffset);
        return;
    }
    // The part of the earlier data that really exists below the offset. With 100 bytes held and an
    // offset of 300, bytes 100 to 299 are zeroed and the new data starts at 300; when the held
    // data reaches the offset, nothing is zeroed.
    const std::int32_t held = std::min(out.length(), byteOffset);
    std::uint8_t* data = out.reserve(byteOffset + length);
    std::memset(data + held, 0, std::size_t(byteOffset - held)); // never hand on stale bytes
    if (request.receive(data + byteOffset, std::size_t(length)))
        out.setLength(byteOffset + length);
}

// On false, first and last keep the caller's values. On true either may still be 0, when the
// server's half names no valid date.
bool requestRecordingRange(const MTServerEndpoint& server, std::int64_t& first, std::int64_t& last)
{
    const std::int64_t now = std::int64_t(std::time(nullptr));
    MTDateRange range;
    // Asks from 3,650 days before now to 365 days after it, in seconds.
    MTDateRange::fromTimes(range, now - 315'360'000, now + 31'536'000);
    Request request(server, REQ_RECORDING_RANGE);
    MTDateRange reply;
    if (!request.ok() || !request.send(&range, sizeof range) || !request.receive(&reply, sizeof reply))
        return false;
    // The day masks that follow are the calendar's; closing the connection drops them.
    MTDateRange::toTimes(reply, first, last);
    return true;
}

void requestRecordingSpans(const MTServerEndpoint& server, std::int64_t rangeStart, std::int64_t rangeEnd,
                           int channel, const MTSpanCallback& spanCallback, const MTBlockCallback& blockCallback)
{
    MTRangeRequest body;
    // The base time is the start itself, so nothing lies before it and the duration is the whole
    // range, which has to fit 32 bits. The 1 is the number of channels in the list sent after the
    // body.
    fillRangeRequest(body, rangeStart, 0, std::int32_t(rangeEnd - rangeStart), 1);
    const std::uint16_t channelList = std::uint16_t(channel);
    Request request(server, REQ_RECORDING_SPANS);
    std::uint8_t block[kRangeReplyBlockBytes];
    if (!request.ok() || !request.send(&body, sizeof body) || !request.send(&channelList, sizeof channelList) ||
        !request.receive(block, sizeof block))
        return;
    // Runs before the span list is read, so a caller can receive the block and then no spans.
    if (blockCallback)
        blockCallback(block);
    MTSpanListHeader header;
    if (!request.receive(&header, sizeof header) ||
        !request.bounded(header.count, MTLimits::kSpansPerChannel, L"span count"))
        return;
    // Spans the receives below as one reply, 8,000 bytes for 1,000 spans. It must be a named
    // local: a temporary would be destroyed at the end of this statement.
    const CFSocket::ReplyDeadline whole(
        request.socket(), std::uint64_t(header.count) * sizeof(MTRecordingSpan));
    // The whole list is checked before any span is handed on: a span that ends before it starts,
    // or whose time does not fit 64 bits, refuses the list.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    spans.reserve(std::size_t(header.count));
    for (std::int32_t i = 0; i < header.count; ++i) {
        MTRecordingSpan span;
        if (!request.receive(&span, sizeof span))
            return;
        std::int64_t start = 0, end = 0;
        // Offsets count from the header's base time: base 1,000 with 60 and 120 gives 1,060 to
        // 1,120. The order test comes last because it needs both sums; a span with equal ends
        // passes.
        if (__builtin_add_overflow(header.baseTime, std::int64_t(span.start), &start)
            || __builtin_add_overflow(header.baseTime, std::int64_t(span.end), &end) || end < start) {
            request.malformed(L"span list");
            return;
        }
        spans.emplace_back(start, end);
    }
    // A receive that fails midway has already returned, so the callback sees the complete list or
    // nothing. The caller cannot tell a failure from an empty list.
    if (spanCallback)
        for (const auto& [start, end] : spans)
            spanCallback(start, end);
}

// Unlike spans, marks go to the callback as they arrive. When this returns false the caller may
// already hold some of them and must not take them for the full list.
bool requestTimeMarks(const MTServerEndpoint& server, std::int64_t rangeStart, std::int64_t rangeEnd, int channel,
                      const MTMarkCallback& markCallback)
{
    MTRangeRequest body;
    // Here the last field is the channel index, not a count, and no channel list follows.
    fillRangeRequest(body, rangeStart, 0, std::int32_t(rangeEnd - rangeStart), channel);
    Request request(server, REQ_TIME_MARKS);
    std::uint8_t block[kRangeReplyBlockBytes];
    if (!request.ok() || !request.send(&body, sizeof body) || !request.receive(block, sizeof block))
        return false;
    // The reply announces no count, so the bound comes from the range: an hour allows 3,601 x 250
    // = 900,250 marks, while a minute's 15,250 is raised to the floor of 131,072.
    const std::int64_t bound = MTLimits::timeMarksFor(rangeEnd - rangeStart);
    const CFSocket::ReplyDeadline whole(request.socket(), std::uint64_t(bound) * sizeof(MTTimeMark));
    for (std::int64_t n = 0;; ++n) {
        MTTimeMark mark;
        if (!request.receive(&mark, sizeof mark))
            return false;
        // Tested before the bound, so a list of exactly the permitted number of marks still ends
        // properly with its end record.
        if (mark.present == 0)
            return true;
        // A list that does not end is cut off, not followed for ever.
        if (!request.bounded(n + 1, bound, L"time-mark list"))
            return false;
        if (markCallback)
            markCallback(mark.kind, mark.milliseconds);
    }
}

// A server that answers 0 and a failed exchange look the same to the caller.
std::int64_t requestLatestRecordTime(const MTServerEndpoint& server)
{
    MTQueryRequest body;
    body.subCode = QUERY_LATEST_RECORD_TIME;
    Request request(server, REQ_QUERY);
    std::int64_t time = 0;
    if (!request.ok() || !request.send(&body, sizeof body) || !request.receive(&time, sizeof time))
        return 0;
    return time;
}

void requestEmapImage(const MTServerEndpoint& server, int imageId, CFData& out)
{
    MTQueryRequest body;
    body.subCode = QUERY_EMAP_IMAGE;
    body.imageId = imageId;
    Request request(server, REQ_QUERY);
    if (!request.ok() || !request.send(&body, sizeof body))
        return;
    // Cleared only after the request went out: a failed connection or send leaves the previous
    // image, a later failure leaves none.
    out.setLength(0);
    std::int32_t length = 0;
    // A length of 0 or less means no image and returns quietly; only one above the limit is logged
    // as refused.
    if (!request.receive(&length, sizeof length) || length <= 0 ||
        !request.bounded(length, MTLimits::kEmapImageBytes, L"e-map image"))
        return;
    std::uint8_t* data = out.reserve(length);
    if (request.receive(data, std::size_t(length)))
        out.setLength(length);
}

bool requestChannelAvailable(const MTServerEndpoint& server, int channel)
{
    MTQueryRequest body;
    body.subCode = QUERY_CHANNEL_AVAILABLE;
    body.channel = std::uint16_t(channel);
    Request request(server, REQ_QUERY);
    std::uint8_t answer = 0;
    // A failed exchange counts as "not available", the same as an answer of 0.
    return request.ok() && request.send(&body, sizeof body) && request.receive(&answer, 1) && answer != 0;
}
