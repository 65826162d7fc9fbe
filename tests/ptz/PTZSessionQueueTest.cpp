// The session's records and queue, and the names a refusal gives, without a server.
#include "ptz/PTZSession.h"
#include "server/CSetupData.h"
#include "server/CSetupUser.h"

#include <gtest/gtest.h>

namespace {

TEST(PtzRecords, SpeedsAreTruncatedAndTiltIsUpPositive)
{
    struct Case {
        float x, y;
        PTZCommand expected;
    };
    // Speeds are multiplied by 1000 and cut toward zero, and y changes its sign. So -0.3337 gives
    // -333 rather than -334, 0.9999 as tilt gives -999, and -0.0009 gives 0 where rounding would
    // give 1.
    const Case cases[] = {
        {0.5f, -0.25f, PTZCommand::make(102, 500, 250)},
        {-1.0f, 1.0f, PTZCommand::make(102, -1000, -1000)},
        {0.0004f, -0.0009f, PTZCommand::make(102, 0, 0)},
        {-0.3337f, 0.9999f, PTZCommand::make(102, -333, -999)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PTZSession::panTiltCommand(c.x, c.y), c.expected) << c.x << ", " << c.y;
    EXPECT_EQ(PTZSession::zoomCommand(0.0004f), PTZCommand::make(103, 0, 0));
    EXPECT_EQ(PTZSession::zoomCommand(-0.75f), PTZCommand::make(103, -750, 0));
}

// 203 is 0xCB, and -1 is stored as FF FF. 70000 - 65536 is 4464, or 0x1170, so its bytes are 70
// 11. The last two bytes must be zero.
TEST(PtzRecords, WireLayoutIsLittleEndianWithLow16Bits)
{
    const PTZCommand c = PTZCommand::make(203, -1, 70000);
    std::uint8_t bytes[8];
    std::memcpy(bytes, &c, 8);
    const std::uint8_t expected[8] = {0xCB, 0x00, 0xFF, 0xFF, 0x70, 0x11, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 8));
}

// Copies out the bare records in queue order, leaving out the text and channel of each entry, so
// the tests can compare a whole queue at once.
std::vector<PTZCommand> records(const PTZCommandQueue& q)
{
    std::vector<PTZCommand> out;
    for (const auto& e : q.waiting())
        out.push_back(e.record);
    return out;
}

// A third speed of the same kind overwrites the second one waiting, so 1, 2, 3 leaves 1 and 3: the
// oldest is still sent and the newest value is never lost. Merging looks only at the last record.
// A zoom or a 202 in between therefore makes the next pan and tilt queue behind it, which keeps a
// zoom stop from being overwritten and a stop from overtaking the 202.
TEST(PtzQueue, PostKeepsTwoWaitingSpeedsAndOtherRecordsQueue)
{
    struct Case {
        const char* name;
        std::vector<PTZCommand> posts;
        std::vector<PTZCommand> left;
    };
    const auto pt = [](int p1, int p2) { return PTZCommand::make(102, p1, p2); };
    const auto zm = [](int p1) { return PTZCommand::make(103, p1, 0); };
    const Case cases[] = {
        {"threeSpeeds", {pt(1, 1), pt(2, 2), pt(3, 3)}, {pt(1, 1), pt(3, 3)}},
        {"manySpeeds", {pt(1, 1), pt(2, 2), pt(3, 3), pt(4, 4), pt(5, 5)}, {pt(1, 1), pt(5, 5)}},
        {"zoomStopStays", {pt(1, 1), zm(0), pt(3, 3)}, {pt(1, 1), zm(0), pt(3, 3)}},
        {"zoomReplacesZoom", {pt(1, 1), zm(500), zm(0)}, {pt(1, 1), zm(0)}},
        {"addStays", {pt(1, 1), PTZCommand::make(202, -1, 4), pt(0, 0)},
         {pt(1, 1), PTZCommand::make(202, -1, 4), pt(0, 0)}},
        {"endAfterSpeeds", {pt(1, 1), pt(2, 2), PTZCommand::make(2)}, {pt(1, 1), pt(2, 2), PTZCommand::make(2)}},
    };
    for (const Case& c : cases) {
        PTZCommandQueue q;
        for (const PTZCommand& p : c.posts)
            q.post(p.code, p.p1, p.p2);
        EXPECT_EQ(records(q), c.left) << c.name;
    }
}

// The texts must come out with the records they were posted with, in order. The two equal 105
// records both stay, since append does not merge, and dropSpeeds removes only the 102 behind them.
TEST(PtzQueue, TextTravelsWithItsRecordAndEndDropsSpeeds)
{
    PTZCommandQueue q;
    q.post(202, -1, 4, L"Gate");
    q.post(203, 0, 9, L"Yard");
    q.append(105, 4, 0);
    q.append(105, 4, 0);
    q.post(102, 100, 0);
    q.dropSpeeds();
    auto first = q.take();
    auto second = q.take();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->text, L"Gate");
    EXPECT_EQ(second->text, L"Yard");
    EXPECT_EQ(records(q), (std::vector<PTZCommand>{PTZCommand::make(105, 4), PTZCommand::make(105, 4)}));
}

// An end made for one camera keeps its channel. A start takes back only the last session
// record, and only an end of its own camera: an end followed by another camera's start stays.
TEST(PtzQueue, EndRecordsCarryTheirChannelAndOnlyTheLastIsTakenBack)
{
    PTZCommandQueue q;
    q.post(102, 100, 0);
    // Code 2 ends a session and code 1 starts one; the second argument is the camera's channel. A
    // record from a plain post has channel -1.
    q.postSession(2, 1);
    EXPECT_TRUE(q.endsLast());
    EXPECT_TRUE(q.endsLast(1));
    EXPECT_FALSE(q.endsLast(3));
    EXPECT_FALSE(q.cancelLastEnd(3));
    EXPECT_EQ(q.waiting().back().channel, 1);
    EXPECT_EQ(q.waiting().front().channel, -1);

    // The start for channel 3 now follows the end for channel 1, so that end can no longer be
    // taken back, even by its own channel.
    q.postSession(1, 3);
    q.append(209, 0, 0);
    EXPECT_FALSE(q.endsLast());
    EXPECT_FALSE(q.cancelLastEnd(1));
    q.postSession(2, 3);
    EXPECT_FALSE(q.cancelLastEnd(1));
    // Only the end just queued for channel 3 goes. The earlier end for channel 1 stays until
    // dropEnds, which leaves the start in place.
    EXPECT_TRUE(q.cancelLastEnd(3));
    EXPECT_EQ(records(q), (std::vector<PTZCommand>{PTZCommand::make(102, 100), PTZCommand::make(2),
                                                   PTZCommand::make(1), PTZCommand::make(209)}));
    q.dropEnds();
    EXPECT_EQ(records(q), (std::vector<PTZCommand>{PTZCommand::make(102, 100), PTZCommand::make(1),
                                                   PTZCommand::make(209)}));

    // A record taken and not sent goes back in front.
    auto first = q.take();
    ASSERT_TRUE(first);
    q.putBack(std::move(*first));
    EXPECT_EQ(records(q).front(), PTZCommand::make(102, 100));
}

// The session is never started here, so each request is refused and leaves no record that a later
// session could send.
TEST(PtzSession, InactiveSessionQueuesNothing)
{
    PTZSession session;
    session.panTilt(0.5f, 0.5f);
    session.zoom(1.0f);
    EXPECT_FALSE(session.recallPreset(4));
    EXPECT_FALSE(session.addPreset(4, L"x"));
    EXPECT_FALSE(session.saveTour(L"YES : - : 0000 : 0000 : "));
    EXPECT_TRUE(session.queue().waiting().empty());
}

TEST(PtzSession, HolderNames)
{
    CSetupData setup;
    for (const wchar_t* id : {L"admin", L"guard", L"night", L"day", L"boss"}) {
        auto user = std::make_shared<CSetupUser>();
        user->userId = id;
        setup.users.push_back(user);
    }
    struct Case {
        int index;
        const wchar_t* name;
    };
    // With five users, 0 to 4 are valid and 5 is the first index past the end. 255 stands for the
    // server itself and is checked apart from the user list.
    const Case cases[] = {{255, L"ZYN Server"}, {7, L"Unknown Server"}, {5, L"Unknown Server"},
                          {-1, L"Unknown Server"}, {0, L"admin"}, {4, L"boss"}};
    for (const Case& c : cases) {
        PTZReply reply;
        reply.bytes[0] = 304 & 0xFF;
        reply.bytes[1] = 304 >> 8;
        // The index is split into low and high byte. Both matter: 255 is FF 00, while -1 is FF FF
        // and must not be taken for the server.
        reply.bytes[6] = std::uint8_t(c.index & 0xFF);
        reply.bytes[7] = std::uint8_t((c.index >> 8) & 0xFF);
        EXPECT_EQ(PTZSession::holderName(reply, setup), c.name) << c.index;
    }
    EXPECT_NE(PTZSession::occupiedMessage(L"guard").find(L"guard"), std::wstring::npos);
}

} // namespace
