// Wire records against bytes written out by hand from the protocol's tables.
#include "server/MTCommandHeader.h"
#include "server/MTEventItem.h"
#include "server/MTRequestRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the record's memory as it stands, padding included, so comparing with a full byte list
// also pins field offsets and total size.
template <typename T> Bytes bytesOf(const T& record)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// The size check records a failure but does not stop the copy, so callers must pass exactly
// sizeof(T) bytes. The cast to void* avoids compiler warnings about records that are not trivial
// because of default member values.
template <typename T> T recordOf(const Bytes& bytes)
{
    EXPECT_EQ(bytes.size(), sizeof(T));
    T record;
    std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof record);
    return record;
}

} // namespace

// The four header bytes are code, session, channel and flag, in that order. Arguments left out go
// out as 0, and kNoSessionIndex as 255.
TEST(ProtocolRecords, HeadersCarryCodeSessionChannelAndFlag)
{
    EXPECT_EQ(bytesOf(MTCommandHeader::make(REQ_LOGIN)), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(bytesOf(MTCommandHeader::make(REQ_LIVE_STREAM)), (Bytes{17, 0, 0, 0})); // setup file
    EXPECT_EQ(bytesOf(MTCommandHeader::make(REQ_LIVE_STREAM, 1, 5, 1)), (Bytes{17, 1, 5, 1})); // key frames only
    EXPECT_EQ(bytesOf(MTCommandHeader::make(REQ_EVENT_CHANNEL, 2)), (Bytes{16, 2, 0, 0}));
    EXPECT_EQ(bytesOf(MTCommandHeader::make(REQ_DAY_DATA, kNoSessionIndex)), (Bytes{96, 255, 0, 0}));
    EXPECT_EQ(bytesOf(MTCommandHeader::make(REQ_PTZ_SESSION, 3, 7, 1)), (Bytes{64, 3, 7, 1}));
}

// The layout is a 4-byte head, a 128-byte name from byte 4 and a 128-byte password from byte 132,
// 260 in all. Checking bytes 9 and 131 shows that the rest of a short name is zero.
TEST(ProtocolRecords, LoginRequestFieldsAndCutting)
{
    MTLoginRequest r = MTLoginRequest::make("admin", "1234");
    Bytes b = bytesOf(r);
    ASSERT_EQ(b.size(), 260u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{16, 0, 0, 0}));
    EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 9), "admin");
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(b[131], 0);
    EXPECT_EQ(std::string(b.begin() + 132, b.begin() + 136), "1234");
    EXPECT_EQ(b[136], 0);

    // 128 bytes fill the field without a terminator; a 129th byte is cut.
    std::string exact(128, 'u'), longer = exact + "X";
    // The name fits exactly and the password is one byte too long, so equal results show that the
    // cut happens at 128 and does not spill over.
    Bytes full = bytesOf(MTLoginRequest::make(exact, longer));
    EXPECT_EQ(std::string(full.begin() + 4, full.begin() + 132), exact);
    EXPECT_EQ(std::string(full.begin() + 132, full.end()), exact);
}

// Acceptance needs byte 1 to be 1 and the u16 in bytes 2 and 3 to be anything but 1. The last case
// tells a full u16 comparison from one of the low byte alone: 01 01 is 257, so the login is
// accepted.
TEST(ProtocolRecords, LoginReplyDecisions)
{
    struct Case {
        Bytes bytes;
        bool accepted, alreadyConnected;
    } cases[] = {
        {{0, 1, 0, 0}, true, false},
        {{9, 1, 2, 0}, true, false},  // the u16 is 2: no objection
        {{0, 1, 1, 0}, false, true},  // accepted but already connected: a refusal
        {{0, 0, 1, 0}, false, false}, // byte 1 not 1: refused, whatever the u16 says
        {{0, 2, 0, 0}, false, false},
        {{0, 0, 0, 0}, false, false},
        {{0, 1, 1, 1}, true, false}, // u16 = 257
    };
    for (const Case& c : cases) {
        auto reply = recordOf<MTLoginReply>(c.bytes);
        EXPECT_EQ(reply.isAccepted(), c.accepted) << int(c.bytes[1]) << "," << int(c.bytes[2]);
        EXPECT_EQ(reply.isAlreadyConnected(), c.alreadyConnected) << int(c.bytes[1]) << "," << int(c.bytes[2]);
    }
}

TEST(ProtocolRecords, CommandConnectionReplies)
{
    // The two leading bytes hold junk on purpose: only bytes 2 and 3 may count, and 03 01 is
    // 0x0103, or 259.
    auto head = recordOf<MTChannelStateHead>({0xAA, 0xBB, 0x03, 0x01});
    EXPECT_EQ(head.count, 259);
    EXPECT_EQ(recordOf<MTChannelStateItem>({7, 7, 0x05, 7}).state, 0x05);

    const std::uint8_t version[4] = {3, 2, 1, 0};
    // Each byte weighs a hundred times the one before it, starting with the first: 3, 2, 1, 0
    // gives 10203.
    EXPECT_EQ(serverVersionNumber(version), 3 + 200 + 10'000);
    const std::uint8_t big[4] = {99, 99, 99, 99};
    // Two decimal digits per byte give 99999999 here, which still fits a 32-bit int.
    EXPECT_EQ(serverVersionNumber(big), 99 + 9'900 + 990'000 + 99'000'000);

    auto zoneHead = recordOf<MTTimeZoneReplyHead>({1, 2, 3, 4, 0x80, 0x00, 0x00, 0x00});
    EXPECT_EQ(zoneHead.length, 128);
}

TEST(ProtocolRecords, RangeRequestsAndSpanRecords)
{
    // Byte 7 is not set below, yet 0xFF is expected there, so it has to come from the record's own
    // defaults. The other values show the byte order: 2024 is 0x07E8, 3600 is 0x0E10 and 86400 is
    // 0x15180.
    MTRangeRequest r;
    r.year = 2024;
    r.month = 3;
    r.day = 31;
    r.hour = 12;
    r.minute = 30;
    r.second = 5;
    r.offset = 3600;
    r.duration = 86400;
    r.countOrChannel = 2;
    EXPECT_EQ(bytesOf(r), (Bytes{0xE8, 0x07, 3, 31, 12, 30, 5, 0xFF, 0x10, 0x0E, 0, 0, 0x80, 0x51, 0x01, 0, 2, 0, 0, 0}));

    auto header = recordOf<MTSpanListHeader>(
        {3, 0, 0, 0, 2, 0, 0, 0, 0x00, 0xF1, 0x53, 0x65, 0, 0, 0, 0}); // base 1 700 000 000
    EXPECT_EQ(header.channel, 3);
    EXPECT_EQ(header.count, 2);
    EXPECT_EQ(header.baseTime, 1'700'000'000);
    // The start is signed: F6 FF FF FF must read as -10, not as a number above four billion.
    auto span = recordOf<MTRecordingSpan>({0xF6, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0});
    EXPECT_EQ(span.start, -10);
    EXPECT_EQ(span.end, 300);

    // The 9s in bytes 1 and 2 must not leak into a field; the kind sits in byte 3 and the
    // milliseconds, 0x03E8, begin at byte 4.
    auto mark = recordOf<MTTimeMark>({1, 9, 9, 2, 0xE8, 0x03, 0, 0});
    EXPECT_EQ(mark.present, 1);
    EXPECT_EQ(mark.kind, 2);
    EXPECT_EQ(mark.milliseconds, 1000u);
    EXPECT_EQ(recordOf<MTTimeMark>({0, 1, 1, 1, 1, 1, 1, 1}).present, 0);
}

TEST(ProtocolRecords, StreamRequestBodies)
{
    MTFrameRequest frame;
    // Eight different byte values make any swap visible; the lowest, 08, goes first.
    frame.time = 0x0102030405060708;
    frame.channel = 4;
    frame.analyzerPacket = 1;
    EXPECT_EQ(bytesOf(frame), (Bytes{8, 7, 6, 5, 4, 3, 2, 1, 4, 0, 0, 0, 1, 0, 0, 0}));

    // The two 8-byte times come first, then the channel at byte 16, one-byte flags at 20 and 21,
    // and the milliseconds as a u16 at 22, where 500 is F4 01. After the flag at byte 24 the
    // record stays zero up to its 32 bytes.
    MTPlaybackRequest play;
    play.start = 10;
    play.end = 20;
    play.channel = 3;
    play.exportStream = 1;
    play.hasMilliseconds = 1;
    play.milliseconds = 500;
    play.wantBlock = 1;
    EXPECT_EQ(bytesOf(play), (Bytes{10, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 1, 0xF4, 0x01,
                                    1, 0, 0, 0, 0, 0, 0, 0}));

    MTPreviewRequest preview;
    preview.start = 1;
    preview.channel = 2;
    preview.count = 3;
    EXPECT_EQ(bytesOf(preview), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
}

TEST(ProtocolRecords, OneShotBodies)
{
    MTQueryRequest q;
    q.subCode = QUERY_EMAP_IMAGE;
    q.imageId = 0x1a2f;
    EXPECT_EQ(bytesOf(q), (Bytes{2, 0, 0, 0, 0x2F, 0x1A, 0, 0}));
    // Starting from a new record clears the image id, which would otherwise still show in bytes 4
    // and 5.
    q = MTQueryRequest{};
    q.subCode = QUERY_CHANNEL_AVAILABLE;
    q.channel = 6;
    EXPECT_EQ(bytesOf(q), (Bytes{101, 0, 6, 0, 0, 0, 0, 0}));

    MTDayDataRequest events;
    events.kind = MTDayDataRequest::kEvents;
    events.month = 10;
    events.day = 27;
    events.year = 2024;
    // 640 is 0x0280, sent as 80 02 from byte 12. The channel data offset has its own field at byte
    // 8, so the two requests below fill different places.
    events.recordOffset = 5 * 128;
    EXPECT_EQ(bytesOf(events), (Bytes{0, 10, 27, 0, 0xE8, 0x07, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0, 0}));
    MTDayDataRequest data;
    data.kind = MTDayDataRequest::kChannelData;
    data.month = 1;
    data.day = 2;
    data.year = 2025;
    data.channelId = 12;
    data.channelDataOffset = 4096;
    EXPECT_EQ(bytesOf(data), (Bytes{255, 1, 2, 0, 0xE9, 0x07, 12, 0, 0, 0x10, 0, 0, 0, 0, 0, 0}));

    // A 30-byte name goes out as its first 24 bytes; a read carries no length.
    Bytes text = bytesOf(MTAnalyzerTextRequest::make(true, 258, "abcdefghijklmnopqrstuvwxyz1234", 99));
    // The length argument 99 must come out as zero in bytes 4 to 7 because this is a read; the
    // write below keeps its 10. The id 258 is 0x0102, sent as 02 01.
    EXPECT_EQ(Bytes(text.begin(), text.begin() + 8), (Bytes{1, 0, 2, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::string(text.begin() + 8, text.end()), "abcdefghijklmnopqrstuvwx");
    Bytes write = bytesOf(MTAnalyzerTextRequest::make(false, 1, "AREA", 10));
    EXPECT_EQ(Bytes(write.begin(), write.begin() + 12), (Bytes{0, 0, 1, 0, 10, 0, 0, 0, 'A', 'R', 'E', 'A'}));
    EXPECT_EQ(write[12], 0);
}

// The value is a little-endian u16, followed by one byte of flags and one of type. Type 7 matches
// none of the named kinds used here and must come through unchanged.
TEST(ProtocolRecords, EventFeedHeader)
{
    struct Case {
        Bytes bytes;
        int value, flags, type;
    } cases[] = {
        {{0xFF, 0xFF, 0x00, 0x00}, 0xFFFF, 0, RemoteEventHeader::kStatus},
        {{0xFF, 0xFF, 0x01, 0x00}, 0xFFFF, 1, RemoteEventHeader::kStatus},
        {{0x03, 0x00, 0x05, 0x00}, 3, 5, RemoteEventHeader::kStatus},
        {{0x00, 0x00, 0x00, 0x01}, 0, 0, RemoteEventHeader::kEvent},
        {{0x00, 0x00, 0x00, 0x02}, 0, 0, RemoteEventHeader::kRefresh},
        {{0x34, 0x12, 0x00, 0x07}, 0x1234, 0, 7},
    };
    for (const Case& c : cases) {
        auto h = recordOf<RemoteEventHeader>(c.bytes);
        EXPECT_EQ(h.value, c.value);
        EXPECT_EQ(h.flags, c.flags);
        EXPECT_EQ(h.type, c.type);
    }
}

TEST(ProtocolRecords, EventRecordFields)
{
    // A default record carries its two lead bytes already, and the 126 zeros counted after them
    // make up the 128-byte record.
    MTEventItem empty;
    Bytes e = bytesOf(empty);
    EXPECT_EQ(e[0], 0x45);
    EXPECT_EQ(e[1], 0x30);
    EXPECT_EQ(std::count(e.begin() + 2, e.end(), 0), 126);

    Bytes b(128, 0);
    const Bytes head{0x45, 0x30, 10, 3, 0xFF, 0xFF, 0x39, 0x30,           // type, shape, duration, code
                     0x80, 0x8A, 0xBE, 0x65, 0, 0, 0, 0,                  // start time
                     0x58, 0x02, 0x02, 0x00, 0x84, 0x03, 0x01, 0x00};     // channel 600, sub 2, vId 900, active
    std::copy(head.begin(), head.end(), b.begin());
    // Copies through memcpy because the byte buffer holds no float objects to assign to. The
    // values used are exact in binary, so the checks below can compare with plain equality.
    auto putFloat = [&](std::size_t at, float f) { std::memcpy(b.data() + at, &f, 4); };
    putFloat(40, 0.25f);
    putFloat(44, 0.5f);
    putFloat(48, 0.125f);
    putFloat(52, 0.75f);
    // The upper temperature comes before the lower one on the wire: "to" at byte 56, "from" at
    // byte 60.
    putFloat(56, 30.0f);
    putFloat(60, 20.5f);
    const char16_t text[] = u"Gate 1";
    // sizeof counts the terminating zero unit too, so textString has an end to find after "Gate
    // 1".
    std::memcpy(b.data() + 72, text, sizeof text);
    auto item = recordOf<MTEventItem>(b);
    EXPECT_EQ(item.type, MTEventItem::kThermal);
    EXPECT_EQ(item.regionShape, 3);
    EXPECT_EQ(item.duration, MTEventItem::kOpenDuration);
    EXPECT_EQ(item.code, 12345);
    EXPECT_EQ(item.startTime, 0x65BE8A80);
    EXPECT_EQ(item.channel, 600);
    EXPECT_EQ(item.subId, 2);
    EXPECT_EQ(item.vId, 900);
    EXPECT_EQ(item.active, 1);
    EXPECT_EQ(item.regionX, 0.25f);
    EXPECT_EQ(item.regionY, 0.5f);
    EXPECT_EQ(item.regionWidth, 0.125f);
    EXPECT_EQ(item.regionHeight, 0.75f);
    EXPECT_EQ(item.temperatureTo, 30.0f);
    EXPECT_EQ(item.temperatureFrom, 20.5f);
    EXPECT_EQ(item.textString(), L"Gate 1");

    // A text without a terminator ends at the field's end.
    std::fill(b.begin() + 72, b.end(), 0);
    // Only the low byte of each UTF-16 unit is written; the high bytes are zero from the fill
    // above, so each unit reads as 'a'.
    for (std::size_t i = 0; i < MTEventItem::kTextUnits; ++i)
        b[72 + 2 * i] = 'a';
    EXPECT_EQ(recordOf<MTEventItem>(b).textString(), std::wstring(MTEventItem::kTextUnits, L'a'));
}
