// Every fault knob of zynsim against the client library: each is reported as an empty result
// (or a message in the connect sequence), nothing grows past its bound, and both sides go on.
#include "E2eSupport.h"

#include "core/CFData.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"

#include <chrono>
#include <utility>

using namespace e2e;

namespace {

constexpr int kStallMs = 120000;

class FaultKnobs : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sim::SimOptions o = options();
        // Far past the client's 2000 ms receive time-out: a client that waited out the stall would
        // pass the ceilings below, which otherwise only guard against a hang.
        o.stallMs = kStallMs;
        startSim(o);
        RemoteConnMngr& m = newManager();
        ASSERT_TRUE(connectSequence(m, "admin", "1234"));
        ASSERT_FALSE(m.requestTimeZone().empty()); // range requests carry server-local times
        command = &m;
        server = currentServerEndpoint();
    }
    // Ten seconds where channel 0 records: a day of its marks (one a frame) takes a loaded
    // sanitizer build longer than the client's receive time-out to make.
    std::pair<std::int64_t, std::int64_t> recordedSeconds() const
    {
        for (const sim::Span& s : sim->timeline().spans(0, e2e::kNow - 86400, e2e::kNow))
            if (s.end - s.start >= 10)
                return { s.start, s.start + 10 };
        ADD_FAILURE() << "channel 0 records nothing in the day before now";
        return { e2e::kNow - 10, e2e::kNow };
    }
    // The server still answers, and the client still asks.
    void expectBothStillUp()
    {
        EXPECT_EQ(requestLatestRecordTime(server), sim->recordings().lastRecorded());
    }

    RemoteConnMngr* command = nullptr;
    MTServerEndpoint server;
};

std::int64_t ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

} // namespace

TEST_F(FaultKnobs, CommandConnectionReplies)
{
    sim->faults().set(22, sim::Fault::Stall, 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(command->requestServerVersion(), 0);
    EXPECT_LT(ms(std::chrono::steady_clock::now() - t0), kStallMs - 1000);

    RemoteConnMngr& m = newManager();
    ASSERT_TRUE(connectSequence(m, "operator", "op-pass"));
    sim->faults().set(21, sim::Fault::Oversized, 1);
    EXPECT_TRUE(m.requestTimeZone().empty());
    EXPECT_FALSE(m.commandConnection().hasHandle()); // dropped past the bound

    RemoteConnMngr& n = newManager();
    ASSERT_TRUE(connectSequence(n, "viewer", "view"));
    sim->faults().set(21, sim::Fault::CloseMidRecord, 1);
    EXPECT_TRUE(n.requestTimeZone().empty());

    // A count the reply does not keep to: the reading stops at the receive time-out.
    RemoteConnMngr& o = newManager();
    ASSERT_TRUE(connectSequence(o, "viewer", "view"));
    sim->faults().set(18, sim::Fault::Oversized, 1);
    std::vector<std::uint8_t> states(4, 0);
    EXPECT_FALSE(o.requestChannelStates(states));
    EXPECT_EQ(states, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    expectBothStillUp();
}

TEST_F(FaultKnobs, LoginBrokenOffIsANetworkFailureNotAWrongPassword)
{
    sim->faults().set(0, sim::Fault::CloseMidRecord, 1);
    RemoteConnMngr& m = newManager();
    ASSERT_TRUE(m.connect("127.0.0.1", sim->loginPort(), "operator", "op-pass"));
    EXPECT_FALSE(m.login());
    EXPECT_EQ(m.lastMessage(), shownText("MsgMainConnectionFailed"));

    sim->faults().set(0, sim::Fault::Stall, 1);
    RemoteConnMngr& n = newManager();
    ASSERT_TRUE(n.connect("127.0.0.1", sim->loginPort(), "operator", "op-pass"));
    EXPECT_FALSE(n.login());
    EXPECT_EQ(n.lastMessage(), shownText("MsgMainConnectionFailed"));

    sim->faults().set(0, sim::Fault::Refuse, 1);
    RemoteConnMngr& r = newManager();
    ASSERT_TRUE(r.connect("127.0.0.1", sim->loginPort(), "operator", "op-pass"));
    EXPECT_FALSE(r.login());
    EXPECT_EQ(r.lastMessage(), shownText("MsgMainConnectionIdPwNotMatch"));
}

TEST_F(FaultKnobs, OneShotRequestsGiveTheirEmptyResults)
{
    sim->faults().set(15, sim::Fault::Refuse, 1);
    EXPECT_EQ(requestLatestRecordTime(server), 0);
    sim->faults().set(15, sim::Fault::Stall, 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(requestLatestRecordTime(server), 0);
    EXPECT_LT(ms(std::chrono::steady_clock::now() - t0), kStallMs - 1000);
    sim->faults().set(32, sim::Fault::CloseMidRecord, 1);
    std::int64_t first = 0, last = 0;
    EXPECT_FALSE(requestRecordingRange(server, first, last));

    // A time-mark list broken off after two marks gives exactly two.
    int marks = 0;
    const auto [from, to] = recordedSeconds();
    sim->faults().set(36, sim::Fault::CloseMidRecord, 1);
    requestTimeMarks(server, from, to, 0, [&](std::uint8_t, std::uint32_t) { ++marks; });
    EXPECT_EQ(marks, 2);

    CFData events;
    sim->faults().set(96, sim::Fault::CloseMidRecord, 1);
    requestDayEvents(server, 2024, 3, 30, 0, events);
    EXPECT_EQ(events.length(), 0);
    expectBothStillUp();
}

TEST_F(FaultKnobs, OversizedLengthsAreRefusedBeforeAnythingIsAllocated)
{
    CFData events;
    sim->faults().set(96, sim::Fault::Oversized, 1);
    requestDayEvents(server, 2024, 3, 30, 0, events);
    EXPECT_EQ(events.length(), 0);
    EXPECT_LT(events.capacity(), 1 << 20);

    CFData thermal;
    sim->faults().set(96, sim::Fault::Oversized, 1);
    requestDayChannelData(server, 2, 2024, 3, 30, 0, thermal);
    EXPECT_EQ(thermal.length(), 0);
    EXPECT_LT(thermal.capacity(), 1 << 20);

    CFData picture;
    sim->faults().set(15, sim::Fault::Oversized, 1);
    requestEmapImage(server, 0x1a2f, picture);
    EXPECT_EQ(picture.length(), 0);
    EXPECT_LT(picture.capacity(), 1 << 20);

    sim->faults().set(80, sim::Fault::Oversized, 1);
    EXPECT_EQ(requestAnalyzerText("AREA", 0), L"");
    EXPECT_LT(CFDataRegistry::get("static_AnalyzerUtilData").capacity(), 1 << 20);

    int spans = 0;
    sim->faults().set(35, sim::Fault::Oversized, 1);
    requestRecordingSpans(server, e2e::kNow - 86400, e2e::kNow, 0, [&](std::int64_t, std::int64_t) { ++spans; });
    EXPECT_EQ(spans, 0);
    expectBothStillUp();
}

TEST_F(FaultKnobs, EndlessListsAreCutOff)
{
    int marks = 0;
    const auto [from, to] = recordedSeconds();
    sim->faults().set(36, sim::Fault::EndlessList, 1);
    requestTimeMarks(server, from, to, 0, [&](std::uint8_t, std::uint32_t) { ++marks; });
    // The count bound cuts it; on a slow (sanitizer) build the whole-reply deadline may cut it
    // first. Never more than the bound.
    EXPECT_GT(marks, 0);
    EXPECT_LE(marks, MTLimits::kTimeMarks);

    int spans = 0;
    sim->faults().set(35, sim::Fault::EndlessList, 1);
    requestRecordingSpans(server, e2e::kNow - 86400, e2e::kNow, 0, [&](std::int64_t, std::int64_t) { ++spans; });
    EXPECT_EQ(spans, 0); // its count is past the bound before a single span is read

    // Channel numbers past the table reach the caller as they came; it is the caller's to check.
    std::vector<std::int64_t> starts;
    sim->faults().set(35, sim::Fault::ChannelOutOfRange, 1);
    requestRecordingSpans(server, e2e::kNow - 86400, e2e::kNow, 0,
                          [&](std::int64_t s, std::int64_t) { starts.push_back(s); });
    EXPECT_EQ(starts.size(), sim->timeline().spans(0, e2e::kNow - 86400, e2e::kNow).size());
    expectBothStillUp();
}

// A server that sends every byte of a reply just inside the receive time-out: each exchange the
// window waits for still ends at its whole-reply deadline, as a broken connection. The bytes come
// slowly enough that the whole reply takes seconds longer than the deadline, so the bound below
// holds on a loaded machine and still fails when the deadline is missing.
TEST_F(SimFixture, TrickledRepliesEndAtTheirWholeReplyDeadline)
{
    sim::SimOptions o = options();
    o.trickleMs = 1800;
    startSim(o);
    using Clock = std::chrono::steady_clock;
    const std::int64_t budget = CFSocket::kReceiveTimeoutMs;
    const std::int64_t slack = 3000;

    sim->faults().set(0, sim::Fault::Trickle, 1);
    RemoteConnMngr& login = newManager();
    ASSERT_TRUE(login.connect("127.0.0.1", sim->loginPort(), "admin", "1234"));
    auto t0 = Clock::now();
    EXPECT_FALSE(login.login()); // 4 bytes in 5.4 s
    EXPECT_LT(ms(Clock::now() - t0), budget + slack);
    EXPECT_EQ(login.lastMessage(), shownText("MsgMainConnectionFailed"));

    sim->faults().set(17, sim::Fault::Trickle, 1);
    RemoteConnMngr& setup = newManager();
    ASSERT_TRUE(setup.connect("127.0.0.1", sim->loginPort(), "operator", "op-pass") && setup.login());
    t0 = Clock::now();
    EXPECT_FALSE(setup.receiveSetup(setupPath()));
    EXPECT_LT(ms(Clock::now() - t0), budget + slack);
    EXPECT_EQ(setup.lastMessage(), shownText("MsgMainConnectionFailed"));
    EXPECT_FALSE(std::filesystem::exists(setupPath()));

    sim->faults().set(18, sim::Fault::Trickle, 1);
    RemoteConnMngr& states = newManager();
    ASSERT_TRUE(connectSequence(states, "viewer", "view"));
    std::vector<std::uint8_t> stateBytes(4, 0);
    t0 = Clock::now();
    EXPECT_FALSE(states.requestChannelStates(stateBytes)); // 20 bytes, each read on its own: 34 s
    EXPECT_LT(ms(Clock::now() - t0), 2 * budget + slack);

    sim->faults().set(35, sim::Fault::Trickle, 1);
    const MTServerEndpoint server = currentServerEndpoint();
    int spans = 0;
    t0 = Clock::now();
    requestRecordingSpans(
        server, e2e::kNow - 86400, e2e::kNow, 0, [&](std::int64_t, std::int64_t) { ++spans; });
    EXPECT_LT(ms(Clock::now() - t0), 2 * budget + slack);
    EXPECT_EQ(spans, 0);
}
