#pragma once
// The bodies and replies of the recording-server requests, laid out as they travel (little-endian,
// naturally aligned, so a record is sent and received in place). Each layout lives here once; the
// bounds below are what the client accepts of any length or count a server announces.
#include "server/MTCommandHeader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

static_assert(std::endian::native == std::endian::little, "wire records are read and written in place");

// Largest lengths and counts accepted from a server; past them the connection is dropped.
struct MTLimits {
    static constexpr std::uint64_t kSetupFileBytes = 16u << 20;
    static constexpr std::int32_t kTimeZoneBlockBytes = 128 + 24 * 4096;
    static constexpr std::int32_t kEmapImageBytes = 32 << 20;
    static constexpr std::int32_t kAnalyzerTextBytes = 1 << 20;
    static constexpr std::int32_t kDayDataBytes = 64 << 20;
    static constexpr std::int32_t kSpansPerChannel = 1 << 17; // a span per second of a day and more
    static constexpr std::int32_t kTimeMarks = 1 << 17;
    // Marks are one a frame: a range may hold this many a second (cameras go to 240 fps).
    static constexpr std::int64_t kTimeMarksPerSecond = 250;
    // The marks accepted for a range of so many seconds: hours of 60 fps video fit.
    static constexpr std::int64_t timeMarksFor(std::int64_t seconds)
    {
        return seconds > 0 && seconds < (std::int64_t(1) << 40) / kTimeMarksPerSecond
            ? std::max<std::int64_t>(kTimeMarks, (seconds + 1) * kTimeMarksPerSecond)
            : kTimeMarks;
    }
    static constexpr std::int32_t kDayMasks = 4096;
};

// Follows {0, 0, 0, 0} on the command connection. The length field and each text field go out
// in sends of their own; a text is cut to its field and carries no terminator of its own.
struct MTLoginRequest {
    static constexpr std::int32_t kLengthField = 16;
    static constexpr std::size_t kFieldBytes = 128;

    std::int32_t length = kLengthField;
    char userId[kFieldBytes] = {};
    char password[kFieldBytes] = {};

    static MTLoginRequest make(std::string_view userId, std::string_view password);
};
static_assert(sizeof(MTLoginRequest) == 260);

struct MTLoginReply {
    std::uint8_t unused = 0;
    std::uint8_t accepted = 0;          // 1: user id and password accepted
    std::uint16_t alreadyConnected = 0; // 1: the user is already connected (a refusal)

    bool isAlreadyConnected() const { return accepted == 1 && alreadyConnected == 1; }
    bool isAccepted() const { return accepted == 1 && alreadyConnected != 1; }
};
static_assert(sizeof(MTLoginReply) == 4);

// Reply of request 18: this head, then `count` items in channel-index order.
struct MTChannelStateHead {
    std::uint8_t unused[2] = {};
    std::uint16_t count = 0;
};
struct MTChannelStateItem {
    std::uint8_t unused = 0;
    std::uint8_t unused2 = 0;
    std::uint8_t state = 0; // the state byte the event feed's status records also carry
    std::uint8_t unused3 = 0;
};
static_assert(sizeof(MTChannelStateHead) == 4 && sizeof(MTChannelStateItem) == 4);

// Reply of request 22: the number b0 + 100 b1 + 10 000 b2 + 1 000 000 b3.
std::int32_t serverVersionNumber(const std::uint8_t bytes[4]);

// Reply of request 21: this head, then `length` bytes of zone block.
struct MTTimeZoneReplyHead {
    std::uint8_t unused[4] = {};
    std::int32_t length = 0;
};
static_assert(sizeof(MTTimeZoneReplyHead) == 8);

// Request and reply of request 32: two 8-byte halves, each either a broken-down server-local
// date and time (byte 7 = 255) or a raw 64-bit UTC time.
struct MTDateRange {
    std::uint8_t bytes[16] = {};

    // Both times rendered in the server's zone with daylight saving, byte 7 of each half 255.
    static void fromTimes(MTDateRange& range, std::int64_t first, std::int64_t last);
    // A broken-down half is converted from server-local time, a raw half taken as it is; a
    // broken-down half that names no valid date gives 0.
    static void toTimes(const MTDateRange& range, std::int64_t& first, std::int64_t& last);
};
static_assert(sizeof(MTDateRange) == 16);

// Requests 35 and 36: a base time in server-local form, the seconds before it at which the range
// starts and after it at which it ends, and the channel count (35) or channel index (36).
struct MTRangeRequest {
    std::uint16_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint8_t marker = 255;
    std::int32_t offset = 0;
    std::int32_t duration = 0;
    std::int32_t countOrChannel = 0;
};
static_assert(sizeof(MTRangeRequest) == 20);

void fillRangeRequest(MTRangeRequest& out, std::int64_t baseTime, std::int32_t secondsBefore,
                      std::int32_t secondsAfter, std::int32_t countOrChannel);

struct MTSpanListHeader {
    std::int32_t channel = 0;
    std::int32_t count = 0;
    std::int64_t baseTime = 0;
};
struct MTRecordingSpan {
    std::int32_t start = 0; // seconds after the section's base time; covers start <= t < end
    std::int32_t end = 0;
};
static_assert(sizeof(MTSpanListHeader) == 16 && sizeof(MTRecordingSpan) == 8);

// The 12-byte block that opens the replies of requests 35 and 36 (not interpreted).
constexpr std::size_t kRangeReplyBlockBytes = 12;

struct MTTimeMark {
    std::uint8_t present = 0; // 0 ends the list
    std::uint8_t unused[2] = {};
    std::uint8_t kind = 0;
    std::uint32_t milliseconds = 0; // after the start of the asked range
};
static_assert(sizeof(MTTimeMark) == 8);

// Request 48.
struct MTFrameRequest {
    std::int64_t time = 0;
    std::int32_t channel = 0;
    std::uint8_t analyzerPacket = 0; // 1: the server may add a packet for the channel's analyser
    std::uint8_t zero[3] = {};
};
static_assert(sizeof(MTFrameRequest) == 16);
constexpr std::size_t kFrameReplyBytes = 16;
constexpr std::size_t kFrameReplySecondPacketAt = 12; // 2 there: a second packet follows

// Request 49.
struct MTPlaybackRequest {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int32_t channel = 0;
    std::uint8_t exportStream = 0;    // 1: export, export preview and motion search streams
    std::uint8_t hasMilliseconds = 0; // 1: `milliseconds` holds the start's milliseconds
    std::uint16_t milliseconds = 0;
    std::int32_t wantBlock = 0; // 1: a 56-byte block precedes the packets
    std::int32_t zero = 0;
};
static_assert(sizeof(MTPlaybackRequest) == 32);
constexpr std::size_t kPlaybackBlockBytes = 56;

// Request 50, then `count` i32 offsets in seconds after `start`.
struct MTPreviewRequest {
    std::int64_t start = 0;
    std::int32_t channel = 0;
    std::int32_t count = 0;
};
static_assert(sizeof(MTPreviewRequest) == 16);

// Request 15.
struct MTQueryRequest {
    std::uint16_t subCode = 0;
    std::uint16_t channel = 0; // QUERY_CHANNEL_AVAILABLE
    std::int32_t imageId = 0;  // QUERY_EMAP_IMAGE
};
static_assert(sizeof(MTQueryRequest) == 8);

// Request 96: the events of a day (kind 0) or one channel's data of a day (kind 255); the date
// is the server-local one.
struct MTDayDataRequest {
    static constexpr std::uint8_t kEvents = 0;
    static constexpr std::uint8_t kChannelData = 255;

    std::uint8_t kind = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t zero = 0;
    std::uint16_t year = 0;
    std::uint16_t channelId = 0;        // kind 255
    std::int32_t channelDataOffset = 0; // kind 255: bytes already held
    std::int32_t recordOffset = 0;      // kind 0: first wanted record x 128
};
static_assert(sizeof(MTDayDataRequest) == 16);

// Request 80.
struct MTAnalyzerTextRequest {
    static constexpr std::size_t kNameBytes = 24;

    std::uint8_t read = 0; // 1 read the text, 0 write it
    std::uint8_t zero = 0;
    std::uint16_t channel = 0;
    std::int32_t length = 0; // writing: bytes of UTF-16 text
    char name[kNameBytes] = {};

    static MTAnalyzerTextRequest make(bool read, int channel, std::string_view name, std::int32_t length);
};
static_assert(sizeof(MTAnalyzerTextRequest) == 32);
constexpr std::size_t kAnalyzerTextLengthAt = 4; // in the 32-byte reply of a read

// Read before every record of the event feed.
struct RemoteEventHeader {
    static constexpr std::uint8_t kStatus = 0;
    static constexpr std::uint8_t kEvent = 1;
    static constexpr std::uint8_t kRefresh = 2;
    static constexpr std::uint16_t kAllChannels = 0xFFFF;

    std::uint16_t value = 0; // status: channel index, or 0xFFFF for all channels
    std::uint8_t flags = 0;  // status: the channel's state byte; bit 0: streams may be (re)started
    std::uint8_t type = 0;
};
static_assert(sizeof(RemoteEventHeader) == 4);
