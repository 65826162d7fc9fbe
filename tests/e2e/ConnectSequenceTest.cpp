// The connect sequence of the live page against zynsim: login, setup download, session index,
// version, channel states and the server's zone.
#include "E2eSupport.h"

#include "SimCipher.h"
#include "SimSetupText.h"
#include "SimWire.h"

#include "core/CFZonedTime.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTOneShotRequests.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace e2e;

namespace {
class ConnectSequence : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        startSim();
    }
};
} // namespace

TEST_F(ConnectSequence, SecondUserIsSessionOneOnEveryLaterConnection)
{
    RemoteConnMngr& m = newManager();
    ASSERT_TRUE(connectSequence(m, "operator", "op-pass")) << std::string(m.lastMessage().begin(), m.lastMessage().end());
    EXPECT_FALSE(std::filesystem::exists(setupPath())); // parsed, then deleted
    EXPECT_EQ(m.sessionIndex(), 1);
    auto setup = CSetupData::current();
    EXPECT_EQ(setup->sessionIndex, 1);
    EXPECT_EQ(setup->serverHost, "127.0.0.1");
    EXPECT_EQ(setup->serverPort, sim->serverPort());
    EXPECT_NE(setup->serverPort, sim->loginPort());
    ASSERT_EQ(setup->channels.size(), 4u);
    ASSERT_EQ(setup->users.size(), 3u);
    ASSERT_EQ(setup->groups.size(), 1u);
    EXPECT_EQ(setup->groups[0]->emapImageId, 0x1a2f);
    EXPECT_TRUE(boxes->texts().empty());

    // Later connections go to the server port with session byte 1, and nothing looks wrong to it.
    EXPECT_EQ(requestLatestRecordTime(currentServerEndpoint()), sim->recordings().lastRecorded());
    EXPECT_TRUE(requestChannelAvailable(currentServerEndpoint(), 3));
    m.startEvents();
    ASSERT_TRUE(sim->waitForFeeds(1, 30000));
    EXPECT_EQ(countLogged([&](const sim::LogEntry& e) {
                  return (e.role == sim::Role::Fresh || e.role == sim::Role::Event) && !e.fault;
              }),
              3);
    // Fresh connections go to the port the setup names, the event connection to the login's.
    EXPECT_EQ(countLogged([&](const sim::LogEntry& e) {
                  const int port = e.role == sim::Role::Event ? sim->loginPort() : sim->serverPort();
                  return (e.role == sim::Role::Fresh || e.role == sim::Role::Event) && !e.fault &&
                         (e.session() != 1 || e.port != port);
              }),
              0);
    EXPECT_TRUE(sim->log().faults().empty());
    m.stopEvents();
}

TEST_F(ConnectSequence, RefusalsShowTheirTexts)
{
    sim->stop();
    sim::SimOptions o = options();
    o.unlistedUsers = {{"ghost", "boo", 1}};
    startSim(o);
    RemoteConnMngr& first = newManager();
    ASSERT_TRUE(connectSequence(first, "admin", "1234"));

    struct Case {
        std::string user, password;
        bool loginAccepted;
        std::wstring text;
    } cases[] = {
        {"admin", "1234", false, shownText("MsgMainConnectionAleradyConnected")},
        {"operator", "nope", false, shownText("MsgMainConnectionIdPwNotMatch")},
        {"nobody", "x", false, shownText("MsgMainConnectionIdPwNotMatch")},
        {"Operator", "op-pass", false, shownText("MsgMainConnectionIdPwNotMatch")}, // ids are exact
        {"ghost", "boo", true, L"User ID not registered"},
    };
    for (const Case& c : cases) {
        boxes->clear();
        RemoteConnMngr& m = newManager();
        ASSERT_TRUE(m.connect("127.0.0.1", sim->loginPort(), c.user, c.password));
        bool ok = m.login();
        EXPECT_EQ(ok, c.loginAccepted) << c.user;
        if (ok) {
            EXPECT_FALSE(m.receiveSetup(setupPath()));
        }
        EXPECT_EQ(m.lastMessage(), c.text) << c.user;
        EXPECT_EQ(boxes->texts(), std::vector<std::wstring>{c.text}) << c.user;
        EXPECT_FALSE(m.commandConnection().hasHandle()) << c.user;
    }
    // The unregistered user's setup was not kept.
    EXPECT_FALSE(CSetupData::current()->hasServerSetup());
    EXPECT_FALSE(std::filesystem::exists(setupPath()));
}

TEST_F(ConnectSequence, NothingListeningIsAConnectionFailure)
{
    RemoteConnMngr& m = newManager();
    const int port = sim->loginPort();
    sim->stop();
    EXPECT_FALSE(m.connect("127.0.0.1", port, "admin", "1234"));
    EXPECT_EQ(m.lastMessage(), shownText("MsgMainConnectionFailed"));
}

TEST_F(ConnectSequence, BrokenSetupDownloadsLeaveNoFileBehind)
{
    for (sim::Fault fault : {sim::Fault::BadTrailer, sim::Fault::Oversized, sim::Fault::CloseMidRecord}) {
        sim->faults().set(17, fault, 1);
        boxes->clear();
        RemoteConnMngr& m = newManager();
        EXPECT_FALSE(connectSequence(m, "viewer", "view")) << sim::faultName(fault);
        EXPECT_EQ(boxes->texts(), std::vector<std::wstring>{shownText("MsgMainConnectionFailed")}) << sim::faultName(fault);
        EXPECT_TRUE(std::filesystem::is_empty(scratch)) << sim::faultName(fault);
        EXPECT_FALSE(m.commandConnection().hasHandle());
    }
    // The server and the client are both still fine.
    RemoteConnMngr& m = newManager();
    EXPECT_TRUE(connectSequence(m, "viewer", "view"));
    EXPECT_EQ(m.sessionIndex(), 2);
}

TEST_F(ConnectSequence, VersionChannelStatesAndZone)
{
    sim->stop();
    sim::SimOptions o = options();
    o.version[0] = 3;
    o.version[1] = 2;
    o.version[2] = 1;
    o.channelStates = {5, 7}; // fewer records than channels
    startSim(o);
    RemoteConnMngr& m = newManager();
    ASSERT_TRUE(connectSequence(m, "admin", "1234"));
    EXPECT_EQ(m.requestServerVersion(), 3 + 200 + 10'000);
    std::vector<std::uint8_t> states(4, 0xEE);
    EXPECT_TRUE(m.requestChannelStates(states));
    EXPECT_EQ(states, (std::vector<std::uint8_t>{5, 7, 0xEE, 0xEE}));

    // More records than channels: all are read, the extra ones dropped, the connection stays in step.
    sim->faults().set(18, sim::Fault::ChannelOutOfRange, 1);
    EXPECT_TRUE(m.requestChannelStates(states));
    EXPECT_EQ(states, (std::vector<std::uint8_t>{5, 7, 1, 1}));

    std::vector<std::uint8_t> block = m.requestTimeZone();
    EXPECT_EQ(block, sim->zoneBlock());
    ASSERT_FALSE(CFTimeZone::instance().serverZone()->table.isEmpty());
    EXPECT_EQ(CFTimeZone::instance().serverZone()->standardName, L"CET");

    // The client now reads times as the simulator's zone does, on both sides of the change.
    const sim::SimZone& zone = sim->zone();
    for (std::int64_t t : {kNow - 86400, std::int64_t(1'711'846'799), std::int64_t(1'711'846'800), kNow,
                           std::int64_t(1'698'019'199), std::int64_t(1'698'019'200)}) {
        CFZonedTime z;
        z.utcSeconds = std::uint64_t(t);
        z.update();
        sim::LocalTime local = zone.toLocal(t);
        EXPECT_EQ(z.serverTime.year, local.year) << t;
        EXPECT_EQ(z.serverTime.month, local.month) << t;
        EXPECT_EQ(z.serverTime.day, local.day) << t;
        EXPECT_EQ(z.serverTime.hour, local.hour) << t;
        EXPECT_EQ(z.serverTime.minute, local.minute) << t;
    }
    // Back from server-local fields, away from the hours between the change and noon of that day.
    for (sim::LocalTime local : {sim::LocalTime{2024, 3, 30, 23, 0, 0}, sim::LocalTime{2024, 3, 31, 13, 0, 0},
                                 sim::LocalTime{2023, 10, 29, 1, 30, 0}, sim::LocalTime{2023, 10, 29, 14, 0, 0}}) {
        CFZonedTime z;
        ASSERT_TRUE(z.setServerTime(local.year, local.month, local.day, local.hour, local.minute, local.second));
        EXPECT_EQ(std::int64_t(z.utcSeconds), zone.toUtc(local)) << local.month << "-" << local.day;
    }
}

// A broken ADD_USER line adds no user on either side, so the session byte the client sends
// after it is the number the server gave the login.
TEST_F(SimFixture, BrokenUserLineShiftsLaterUsersOnBothSides)
{
    sim::SimOptions o = options();
    o.serverPort = -1;
    std::vector<std::string> lines = sim::setupLines(o, 3300, sim::clientEncipher());
    auto firstUser = std::find_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("ADD_USER", 0) == 0; });
    ASSERT_NE(firstUser, lines.end());
    lines.insert(firstUser, "ADD_USER = ghost");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    const std::filesystem::path file = scratch / "setup-with-broken-user.ini";
    {
        const std::vector<std::uint8_t> bytes = sim::utf16leWithBom(text);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    o.setupFile = file.string();
    startSim(o);

    RemoteConnMngr& m = newManager();
    ASSERT_TRUE(connectSequence(m, "operator", "op-pass"));
    EXPECT_EQ(m.sessionIndex(), 1); // admin, operator, viewer: the ghost line counts for nothing
    MTServerEndpoint server = currentServerEndpoint();
    server.port = sim->serverPort();
    EXPECT_NE(requestLatestRecordTime(server), 0);
    EXPECT_EQ(countLogged([](const sim::LogEntry& e) { return e.fault; }), 0);
}
