// The simulator's control plane, spoken to byte by byte.
#include "SimServer.h"
#include "SimTestClient.h"
#include "SimWire.h"
#include "media/MediaLoop.h"

#include "core/CFCrypt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <thread>

using simtest::RawClient;
using Bytes = std::vector<std::uint8_t>;
using simtest::operator+;

namespace {

constexpr std::int64_t kNow = 1'711'900'800; // 2024-03-31 16:00 UTC: the day summer time began in Berlin

// Runs a real server on local ports for each test. SetUp starts one with the default options; a
// test that needs others resets the server and calls start again. Clients log in on the login
// port, and requests outside the command connection go to the server port.
class SimServerTest : public ::testing::Test {
protected:
    // The ASSERT below leaves only this function: when a test body calls start itself, it carries
    // on after a failure.
    void start(sim::SimOptions o = sim::SimOptions::defaults())
    {
        // Port 0 lets the system choose a free port, which the tests then ask the server for. Runs
        // side by side do not collide.
        o.loginPort = 0;
        o.now = kNow;
        // The test of the stall fault measures against this value, so the two have to change
        // together.
        o.stallMs = 400;
        // Only a ceiling against a hang: a loaded machine may leave a long body unsent for seconds.
        o.idleTimeoutMs = 60000;
        if (!streams)
            o.media = false;
        server = std::make_unique<sim::SimServer>(o);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }
    void SetUp() override { start(); }
    // One channel of this format, small and slow, with streams.
    static sim::SimOptions oneChannel(const sim::ChannelFormat& format)
    {
        sim::SimOptions o = sim::SimOptions::defaults();
        o.channels.resize(1);
        o.groups.clear();
        o.mediaOptions.fps = 5;
        o.mediaOptions.loopSeconds = 1;
        o.formats = {format};
        return o;
    }
    void startStreaming(const sim::SimOptions& o)
    {
        // The flag has to be set before start, which otherwise turns the media plane off.
        streams = true;
        server.reset();
        start(o);
    }

    // Opens a command connection with request code 0 and reads the four-byte reply. The returned
    // client keeps the login alive; a caller that drops it closes the connection and so ends the
    // session.
    std::unique_ptr<RawClient> login(const std::string& user, const std::string& password, Bytes* reply = nullptr)
    {
        auto c = std::make_unique<RawClient>(server->loginPort());
        EXPECT_TRUE(c->send(Bytes{0, 0, 0, 0} + simtest::loginBody(user, password)));
        Bytes r = c->receive(4);
        if (reply)
            *reply = r;
        return c;
    }
    // Opens a connection that starts directly with a request. Byte 0 of the header is the request
    // code and byte 1 the session byte.
    std::unique_ptr<RawClient> fresh(Bytes header, const Bytes& body = {})
    {
        auto c = std::make_unique<RawClient>(server->serverPort());
        EXPECT_TRUE(c->send(header + body));
        return c;
    }
    // Waits instead of looking once, because the server writes its log while the test is already
    // running on.
    bool faultLogged(const std::string& words, int timeoutMs = 20000)
    {
        return server->log().waitFor(
            [&](const sim::LogEntry& e) { return e.fault && e.note.find(words) != std::string::npos; }, timeoutMs);
    }

    std::unique_ptr<sim::SimServer> server;
    bool streams = false; // encoding picture loops costs time; only the stream test wants them
};

// Builds the eight bytes of a local time as the protocol has them: the year in two bytes, then
// month, day, hour, minute, second and a constant 255. The year 2024 is sent as E8 07.
Bytes localHalf(const sim::LocalTime& t)
{
    return sim::wire::Writer()
        .u16(std::uint32_t(t.year))
        .u8(std::uint32_t(t.month))
        .u8(std::uint32_t(t.day))
        .u8(std::uint32_t(t.hour))
        .u8(std::uint32_t(t.minute))
        .u8(std::uint32_t(t.second))
        .u8(255)
        .take();
}

// Builds the 20 bytes that requests 35 and 36 share: a local base time and the range as seconds
// from it. The last field differs: request 35 gives the number of channels listed behind it,
// request 36 the channel itself.
Bytes rangeRequest(const sim::LocalTime& base, std::int32_t before, std::int32_t after, std::int32_t last)
{
    return localHalf(base) + sim::wire::Writer().i32(before).i32(after).i32(last).take();
}

} // namespace

TEST_F(SimServerTest, LoginAcceptedRefusedAndAlreadyConnected)
{
    Bytes reply;
    auto admin = login("admin", "1234", &reply);
    // Byte 1 of the reply reports that the id and password are right; byte 2, seen below, that the
    // account already has all the logins it may have.
    EXPECT_EQ(reply, (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(server->liveSessions(), (std::vector<int>{0}));

    auto again = login("admin", "1234", &reply);
    EXPECT_EQ(reply, (Bytes{0, 1, 1, 0}));
    // A correct login over the limit is answered first and then disconnected.
    EXPECT_TRUE(again->closedByPeer());

    login("operator", "wrong", &reply);
    EXPECT_EQ(reply, (Bytes{0, 0, 0, 0}));
    login("Admin", "1234", &reply); // ids are compared exactly
    EXPECT_EQ(reply, (Bytes{0, 0, 0, 0}));

    auto viewer1 = login("viewer", "view", &reply);
    EXPECT_EQ(reply, (Bytes{0, 1, 0, 0}));
    auto viewer2 = login("viewer", "view", &reply); // two live logins allowed
    EXPECT_EQ(reply, (Bytes{0, 1, 0, 0}));
    // The list has one entry per login, holding the user's position among the accounts, so two
    // logins of the viewer give 2 twice.
    EXPECT_EQ(server->liveSessions(), (std::vector<int>{0, 2, 2}));

    admin.reset(); // the login ends with its command connection
    // The server notices the closed connection in its own time, so this polls for up to a second
    // before logging in again.
    for (int i = 0; i < 100 && server->isLiveSession(0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto third = login("admin", "1234", &reply);
    EXPECT_EQ(reply, (Bytes{0, 1, 0, 0}));

    // The log keeps the user id but not the password.
    for (const sim::LogEntry& e : server->log().entries()) {
        if (e.code() == 0 && e.role == sim::Role::Command) {
            EXPECT_EQ(e.body.size(), 132u);
        }
    }
}

TEST_F(SimServerTest, CommandConnectionServesSetupVersionStatesAndZone)
{
    auto c = login("operator", "op-pass");
    // Code 17 is answered with a four-byte length, the setup file and a four-byte checksum
    // trailer.
    ASSERT_TRUE(c->send({17, 0, 0, 0}));
    Bytes length = c->receive(4);
    ASSERT_EQ(length.size(), 4u);
    const Bytes& served = server->setup().bytes;
    ASSERT_EQ(simtest::u32(length, 0), served.size());
    Bytes data = c->receive(served.size());
    EXPECT_EQ(data, served);
    Bytes trailer = c->receive(4);
    // Four sums run side by side, one for each byte position modulo 4, starting at 255 and
    // wrapping at 256. The trailer holds their complements: bytes 1 and 2 in one lane give 255 + 3
    // = 258, wrapped to 2, and so 253.
    std::uint8_t sums[4] = {255, 255, 255, 255};
    for (std::size_t i = 0; i < data.size(); ++i)
        sums[i % 4] = std::uint8_t(sums[i % 4] + data[i]);
    EXPECT_EQ(trailer, (Bytes{std::uint8_t(~sums[0]), std::uint8_t(~sums[1]), std::uint8_t(~sums[2]),
                              std::uint8_t(~sums[3])}));

    ASSERT_TRUE(c->send({22, 0, 0, 0}));
    EXPECT_EQ(c->receive(4), (Bytes{1, 2, 0, 0}));

    ASSERT_TRUE(c->send({18, 0, 0, 0}));
    // Byte 2 is the number of channels; a four-byte state for each of them follows.
    EXPECT_EQ(c->receive(4), (Bytes{0, 0, 4, 0}));
    EXPECT_EQ(c->receive(16), (Bytes{0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0}));

    ASSERT_TRUE(c->send({21, 0, 0, 0}));
    // The head of the zone reply is eight bytes, with the size of the block in the second half.
    Bytes head = c->receive(8);
    ASSERT_EQ(head.size(), 8u);
    Bytes block = server->zoneBlock();
    EXPECT_EQ(simtest::u32(head, 4), block.size());
    EXPECT_EQ(c->receive(block.size()), block);

    // Passwords in the text are enciphered with the client's own cipher and key.
    sim::SetupContent read;
    // Reading the served file back with the client's cipher shows that a client can recover the
    // password; the search below shows that it is not in the text as typed.
    ASSERT_TRUE(sim::readSetup(served, [](const std::string& s) { return CFCrypt().decrypt(s); }, read, nullptr));
    EXPECT_EQ(read.users[1].password, "op-pass");
    std::string text = sim::textFromFileBytes(served);
    EXPECT_EQ(text.find("op-pass"), std::string::npos);
    EXPECT_NE(text.find("ZYN_SERVER_PORT = " + std::to_string(server->serverPort())), std::string::npos);
}

TEST_F(SimServerTest, RoleComesFromTheFirstHeader)
{
    auto command = login("admin", "1234");
    ASSERT_TRUE(command->send({17, 0, 0, 0}));
    ASSERT_EQ(command->receive(4).size(), 4u); // the setup file's length: code 17 after the login

    // The same code means two things: on a logged-in command connection it asks for the setup
    // file, as a first header it opens a stream.
    auto stream = fresh({17, 0, 2, 1}); // code 17 opening a connection: a live stream
    ASSERT_TRUE(server->log().waitFor(
        [](const sim::LogEntry& e) { return e.code() == 17 && e.role == sim::Role::Fresh; }, 2000));
    auto feed = fresh({16, 0, 0, 0});
    EXPECT_TRUE(server->waitForFeeds(1, 2000));
    EXPECT_TRUE(stream->closedByPeer()); // this server runs without streams
    auto odd = fresh({99, 0, 0, 0});
    EXPECT_TRUE(faultLogged("unknown request code 99"));
    // Code 22 was answered on the command connection in the test above; as a first header it is
    // logged as a fault and the connection closed.
    auto early = fresh({22, 0, 0, 0});
    EXPECT_TRUE(faultLogged("outside a logged-in command connection"));
    EXPECT_TRUE(early->closedByPeer());
}

TEST_F(SimServerTest, SessionByteIsCheckedAgainstLiveLogins)
{
    // The first login is session 0, which makes 0 a valid session byte for the requests below.
    auto admin = login("admin", "1234");
    auto ok = fresh({15, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ok->receive(8).size(), 8u);
    EXPECT_TRUE(server->log().faults().empty());
    auto wrong = fresh({15, 1, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(wrong->receive(8).size(), 8u); // answered, and logged as a fault
    EXPECT_TRUE(faultLogged("session byte 1 does not belong to a live login"));
    auto none = fresh({16, 255, 0, 0});
    EXPECT_TRUE(faultLogged("session byte 255"));
}

TEST_F(SimServerTest, FaultKnobsOnTheCommandConnection)
{
    // The count of 1 limits the fault to the next request with this code, so later requests on the
    // same connection are answered normally.
    server->faults().set(17, sim::Fault::BadTrailer, 1);
    auto c = login("admin", "1234");
    ASSERT_TRUE(c->send({17, 0, 0, 0}));
    Bytes length = c->receive(4);
    Bytes data = c->receive(simtest::u32(length, 0));
    Bytes trailer = c->receive(4);
    // One lane of the checksum is enough: the first trailer byte has to differ from the right one.
    std::uint8_t sum0 = 255;
    for (std::size_t i = 0; i < data.size(); i += 4)
        sum0 = std::uint8_t(sum0 + data[i]);
    EXPECT_NE(trailer[0], std::uint8_t(~sum0));

    server->faults().set(22, sim::Fault::Stall, 1);
    // The clock is read before sending, so the measured time includes the whole stall.
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(c->send({22, 0, 0, 0}));
    EXPECT_EQ(c->receive(4).size(), 4u);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));

    server->faults().set(21, sim::Fault::Oversized, 1);
    ASSERT_TRUE(c->send({21, 0, 0, 0}));
    Bytes head = c->receive(8);
    // The announced size is the largest signed 32-bit number, to see whether a client believes it.
    EXPECT_EQ(simtest::u32(head, 4), 0x7FFFFFFFu);

    // The zone reply announced far more than a client could read, so the next fault is tried on a
    // new connection.
    auto d = login("viewer", "view");
    server->faults().set(17, sim::Fault::Oversized, 1);
    ASSERT_TRUE(d->send({17, 0, 0, 0}));
    EXPECT_EQ(simtest::u32(d->receive(4), 0), 0xFFFFFFF0u);

    server->faults().set(0, sim::Fault::Refuse, 1);
    Bytes reply;
    // The password is right; only the fault makes the server refuse.
    login("operator", "op-pass", &reply);
    EXPECT_EQ(reply, (Bytes{0, 0, 0, 0}));

    server->faults().set(18, sim::Fault::ChannelOutOfRange, 1);
    auto e = login("operator", "op-pass");
    ASSERT_TRUE(e->send({18, 0, 0, 0}));
    EXPECT_EQ(e->receive(4), (Bytes{0, 0, 7, 0})); // three records more than channels
}

TEST_F(SimServerTest, QueriesAnswerFromTheTimeline)
{
    // Not used again, but it must stay alive: the requests below carry session byte 0, which is
    // valid only while this login lasts.
    auto admin = login("admin", "1234");
    auto latest = fresh({15, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0});
    Bytes t = latest->receive(8);
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(sim::wire::i64At(t.data(), 0), server->recordings().lastRecorded());
    EXPECT_LE(server->recordings().lastRecorded(), kNow);

    // The first body byte selects the query: 1 asks for the latest recorded time, 2 for a map
    // picture. The picture's id follows at byte 4, low byte first, here 0x1A2F.
    auto emap = fresh({15, 0, 0, 0}, {2, 0, 0, 0, 0x2F, 0x1A, 0, 0});
    Bytes len = emap->receive(4);
    Bytes png = emap->receive(simtest::u32(len, 0));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));
    auto unknown = fresh({15, 0, 0, 0}, {2, 0, 0, 0, 0x30, 0x1A, 0, 0});
    // For an id that has no picture the length is 0 and nothing follows it.
    EXPECT_EQ(unknown->receive(4), (Bytes{0, 0, 0, 0}));

    // Query 101 takes a number at byte 2: 3 is answered with 1, while 4, the first number past the
    // four channels, is answered with 0.
    EXPECT_EQ(fresh({15, 0, 0, 0}, {101, 0, 3, 0, 0, 0, 0, 0})->receive(1), Bytes{1});
    EXPECT_EQ(fresh({15, 0, 0, 0}, {101, 0, 4, 0, 0, 0, 0, 0})->receive(1), Bytes{0});
}

TEST_F(SimServerTest, RecordingRangeSpansAndMarksAgree)
{
    auto admin = login("admin", "1234");
    const sim::SimZone& zone = server->zone();
    // Request 32: a month asked by its first day at noon, server-local.
    auto range = fresh({32, 0, 0, 0}, localHalf({2024, 3, 1, 12, 0, 0}) + localHalf({2024, 4, 1, 12, 0, 0}));
    // The reply holds the first and last recorded times as two local halves, the number of
    // channels and one day mask of four bytes for each.
    Bytes reply = range->receive(16 + 4 + 16);
    ASSERT_EQ(reply.size(), 36u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8), localHalf(zone.toLocal(server->recordings().firstRecorded())));
    EXPECT_EQ(Bytes(reply.begin() + 8, reply.begin() + 16),
              localHalf(zone.toLocal(server->recordings().lastRecorded())));
    EXPECT_EQ(simtest::u32(reply, 16), 4u);
    std::vector<std::uint32_t> masks = server->recordings().dayMasks(2024, 3);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(simtest::u32(reply, 20 + 4 * std::size_t(c)), masks[std::size_t(c)]);

    // Request 35 over the change to summer time, for channels 2 and 0.
    const sim::LocalTime base{2024, 3, 31, 0, 0, 0};
    const std::int64_t from = zone.toUtc(base);
    // The day of the change has 23 hours; with 24 the range would run into 1 April.
    const std::int64_t to = from + 23 * 3600;
    // The count 2 is followed by the channels 2 and 0 in two bytes each. The answers must come in
    // the order asked, not sorted.
    auto spans = fresh({35, 0, 0, 0}, rangeRequest(base, 0, 23 * 3600, 2) + Bytes{2, 0, 0, 0});
    Bytes block = spans->receive(12);
    EXPECT_EQ(sim::wire::i64At(block.data(), 4), from);
    for (int channel : {2, 0}) {
        // Each channel opens with 16 bytes: its number, the number of its spans and a 64-bit base
        // time.
        Bytes h = spans->receive(16);
        ASSERT_EQ(h.size(), 16u);
        EXPECT_EQ(sim::wire::i32At(h.data(), 0), channel);
        std::vector<sim::Span> expected = server->timeline().spans(channel, from, to);
        ASSERT_EQ(sim::wire::i32At(h.data(), 4), int(expected.size()));
        std::int64_t b = sim::wire::i64At(h.data(), 8);
        for (const sim::Span& s : expected) {
            Bytes r = spans->receive(8);
            // Starts and ends are sent as 32-bit seconds from the channel's own base, so the base
            // has to be added before comparing.
            EXPECT_EQ(b + sim::wire::i32At(r.data(), 0), s.start);
            EXPECT_EQ(b + sim::wire::i32At(r.data(), 4), s.end);
        }
    }

    // Request 36: the same range's marks, then the end record.
    // Request 36 marks every recorded frame: two minutes of it.
    auto marks = fresh({36, 0, 0, 0}, rangeRequest(base, 0, 120, 1));
    EXPECT_EQ(marks->receive(12).size(), 12u);
    for (const sim::TimeMark& m : server->recordings().timeMarks(1, from, from + 120)) {
        Bytes r = marks->receive(8);
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[3], m.kind);
        EXPECT_EQ(simtest::u32(r, 4), m.ms);
    }
    // Marks have 1 in their first byte, so a record of eight zero bytes can be told from them and
    // ends the list.
    EXPECT_EQ(marks->receive(8), Bytes(8, 0));
}

TEST_F(SimServerTest, AnalyzerTextsAndDayData)
{
    auto admin = login("admin", "1234");
    // The name field has a fixed width of 24 bytes and is filled up with zeros.
    Bytes name(24, 0);
    std::string n = "AREA";
    std::copy(n.begin(), n.end(), name.begin());
    Bytes text{'h', 0, 'i', 0};
    // Body byte 0 selects writing (0) or reading (1), and byte 2 is the channel. Then come the
    // text length in bytes, the name and, when writing, the text with two bytes per character.
    auto write = fresh({80, 0, 0, 0}, Bytes{0, 0, 3, 0} + simtest::le32(4) + name + text);
    // A write has no reply, so the closing of the connection is the sign that the stored text can
    // be looked at.
    EXPECT_TRUE(write->closedByPeer());
    EXPECT_EQ(server->analyzerText(3, "AREA"), u"hi");
    auto read = fresh({80, 0, 0, 0}, Bytes{1, 0, 3, 0} + simtest::le32(0) + name);
    // The reply repeats the 32 bytes of the request's layout with the length filled in, then the
    // text.
    Bytes head = read->receive(32);
    ASSERT_EQ(simtest::u32(head, 4), 4u);
    EXPECT_EQ(read->receive(4), text);

    // The body holds month 3, day 30 and the year as E8 07. The last four bytes are a byte offset,
    // 0x0100 = 256, which is two records of 128 bytes.
    auto events = fresh({96, 0, 0, 0}, {0, 3, 30, 0, 0xE8, 0x07, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}); // from record 2
    Bytes all = server->recordings().dayEvents(2024, 3, 30);
    ASSERT_GT(all.size(), 256u);
    Bytes len = events->receive(4);
    EXPECT_EQ(simtest::u32(len, 0), all.size() - 256);
    EXPECT_EQ(events->receive(all.size() - 256), Bytes(all.begin() + 256, all.end()));

    // A day that does not exist gets an empty answer and a fault in the log.
    auto badDay = fresh({96, 0, 0, 0}, {0, 2, 30, 0, 0xE8, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(badDay->receive(4), (Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(faultLogged("2024-02-30"));
}

// What a hostile client sends cannot overflow the simulator's arithmetic or grow its memory
// without end.
TEST_F(SimServerTest, HostileRangesAndTextsAreBounded)
{
    auto admin = login("admin", "1234");
    // These numbers fill the 16 bytes where request 32 expects two local times. INT64_MAX gives
    // the year 65535 and month 255, so the values must be checked before any date arithmetic.
    const std::int64_t extremes[][2]
        = { { INT64_MAX, INT64_MAX }, { INT64_MIN, INT64_MAX }, { INT64_MAX - 1, INT64_MIN } };
    for (const auto& halves : extremes) {
        auto range = fresh({ 32, 0, 0, 0 }, sim::wire::Writer().i64(halves[0]).i64(halves[1]).take());
        Bytes reply = range->receive(16 + 4, 20000);
        ASSERT_EQ(reply.size(), 20u) << halves[0];
        EXPECT_LE(simtest::u32(reply, 16), 31u);
    }

    Bytes name(24, 0);
    const std::uint32_t textBytes = sim::SimServer::kMaxTextBytes;
    const Bytes text(textBytes, 'a');
    const std::size_t fit = sim::SimServer::kMaxStoredTextBytes / textBytes;
    // The loop runs once more than there is room for: fit texts of the largest size are stored
    // under the names A, B and so on, and the one after them must be refused.
    for (std::size_t i = 0; i <= fit; ++i) {
        name[0] = std::uint8_t('A' + i);
        auto write = fresh({ 80, 0, 0, 0 }, Bytes { 0, 0, 1, 0 } + simtest::le32(textBytes) + name + text);
        EXPECT_TRUE(write->closedByPeer());
    }
    EXPECT_TRUE(faultLogged("past their total bound"));
    EXPECT_EQ(server->analyzerText(1, std::string(1, char('A' + fit))), u"");
    // The length is counted in 16-bit characters, hence half the bytes sent.
    EXPECT_EQ(server->analyzerText(1, "A").size(), textBytes / 2);
    // Replacing a stored text counts only the difference.
    name[0] = 'A';
    auto again
        = fresh({ 80, 0, 0, 0 }, Bytes { 0, 0, 1, 0 } + simtest::le32(4) + name + Bytes { 'o', 0, 'k', 0 });
    EXPECT_TRUE(again->closedByPeer());
    EXPECT_EQ(server->analyzerText(1, "A"), u"ok");
}

TEST_F(SimServerTest, EventFeedPlaysItsScriptAndBroadcasts)
{
    // mkstemp replaces the X characters in place, so the path has to be a writable array.
    char path[] = "/tmp/zynsim-feed-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    {
        std::ofstream out(path);
        out << "status 3 0x05\nstatus all 1\nevent type=11 channel=1 start=now vid=42\nheader 0 0 0 7\nrefresh\n";
    }
    sim::SimOptions o = sim::SimOptions::defaults();
    o.eventScript = path;
    server.reset();
    start(o);
    // The file can go as soon as the server has started; the feed below still plays the whole
    // script.
    std::remove(path);

    auto admin = login("admin", "1234");
    auto feed = fresh({16, 0, 0, 0});
    EXPECT_EQ(feed->receive(4), (Bytes{3, 0, 5, 0}));
    EXPECT_EQ(feed->receive(4), (Bytes{0xFF, 0xFF, 1, 0}));
    // Type 1 announces an event record, which has to be read next to stay in step with the stream.
    EXPECT_EQ(feed->receive(4), (Bytes{0, 0, 0, 1}));
    Bytes record = feed->receive(128);
    ASSERT_EQ(record.size(), 128u);
    EXPECT_EQ(record[2], 11);
    EXPECT_EQ(sim::wire::u16At(record.data(), 20), 42);
    // A script can send a bare header of any type; nothing follows it, and the next four bytes are
    // the refresh notice.
    EXPECT_EQ(feed->receive(4), (Bytes{0, 0, 0, 7}));
    EXPECT_EQ(feed->receive(4), (Bytes{0, 0, 0, 2}));
    // The script has ended; the feed stays open and takes records pushed by hand.
    EXPECT_EQ(server->broadcast({4, 0, 1, 0}), 1);
    EXPECT_EQ(feed->receive(4), (Bytes{4, 0, 1, 0}));
    server->closeFeeds();
    EXPECT_TRUE(feed->closedByPeer());
    // The feed's end is registered separately from the closing of its connection, so the count is
    // waited for.
    EXPECT_TRUE(server->waitForFeeds(0, 2000));
}

TEST_F(SimServerTest, RequestLogFileHasOneLinePerEntry)
{
    char path[] = "/tmp/zynsim-log-XXXXXX";
    int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    sim::SimOptions o = sim::SimOptions::defaults();
    o.logFile = path;
    server.reset();
    start(o);
    {
        auto admin = login("admin", "1234");
        // Reading each answer before the next request keeps the log in the order that the checks
        // below expect.
        fresh({15, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0})->receive(8);
        // Session 7 has no live login, so this request is answered but must also leave a fault
        // line.
        fresh({15, 7, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0})->receive(8);
    }
    // The server is stopped before the file is read, so that no entry is still to be written.
    server->stop();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::remove(path);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_NE(lines[0].find("role=command header=0,0,0,0 body=10000000"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("login accepted: admin is session 0"), std::string::npos);
    EXPECT_NE(lines[1].find("role=fresh header=15,0,0,0 body=0100000000000000"), std::string::npos) << lines[1];
    // The fault may stand on any line, so all of them are searched.
    bool faultLine = false;
    for (const std::string& l : lines)
        faultLine |= l.find("header=15,7,0,0 FAULT session byte 7") != std::string::npos;
    EXPECT_TRUE(faultLine);
}

TEST_F(SimServerTest, StreamRequestsGoToTheMediaPlane)
{
    startStreaming(oneChannel({sim::VideoCodec::Mpeg4, 34, 0, 0, sim::AudioCodec::None})); // 320 x 240
    ASSERT_NE(server->media(), nullptr);
    auto admin = login("admin", "1234");
    auto live = fresh({17, 0, 0, 0});
    // The first 24 bytes are a packet header with the frame type at byte 19.
    Bytes header = live->receive(24);
    ASSERT_EQ(header.size(), 24u);
    // A live stream opens with packets; frame types are status, key, delta, audio or data.
    EXPECT_TRUE(header[19] == 244 || header[19] == 1) << int(header[19]);
    EXPECT_TRUE(server->log().faults().empty());
}

// Recorded changes from the options: a second counted back from the start or given as it is; a
// change for a channel the server lacks stops the start.
TEST_F(SimServerTest, RecordChangesFromTheOptionsReachTheMediaPlane)
{
    sim::SimOptions o = oneChannel({sim::VideoCodec::H264, 34, 0, 0, sim::AudioCodec::None});
    // The first change is counted back, to kNow - 3600; the second gives its time directly, kNow -
    // 60. A change takes effect in its own second, which the probes on either side of both limits
    // check.
    o.recordChanges = {{0, 3600, true, {sim::VideoCodec::Hevc, 34, 0, 0, sim::AudioCodec::None}},
        {0, kNow - 60, false, {sim::VideoCodec::Mpeg4, 34, 0, 0, sim::AudioCodec::Mulaw}}};
    startStreaming(o);
    ASSERT_NE(server->media(), nullptr);
    EXPECT_EQ(server->media()->recordedLoop(0, kNow - 3601)->format.codec, sim::VideoCodec::H264);
    EXPECT_EQ(server->media()->recordedLoop(0, kNow - 3600)->format.codec, sim::VideoCodec::Hevc);
    EXPECT_EQ(server->media()->recordedLoop(0, kNow - 61)->format.codec, sim::VideoCodec::Hevc);
    EXPECT_EQ(server->media()->recordedLoop(0, kNow - 60)->format.audio, sim::AudioCodec::Mulaw);

    o.recordChanges = {{1, 10, true, {sim::VideoCodec::Hevc, 34, 0, 0, sim::AudioCodec::None}}};
    // This server does not go through start, which expects success, so the free port and the fixed
    // time have to be set by hand.
    o.loginPort = 0;
    o.now = kNow;
    sim::SimServer refused(o);
    std::string error;
    // The server has one channel, number 0, so a change for channel 1 must keep it from starting.
    EXPECT_FALSE(refused.start(&error));
    EXPECT_EQ(error, "no such channel");
}

TEST_F(SimServerTest, RandomFeedSendsWellFormedRecords)
{
    sim::SimOptions o = sim::SimOptions::defaults();
    // A short interval lets the 40 records below arrive quickly.
    o.randomEventsMs = 10;
    server.reset();
    start(o);
    auto admin = login("admin", "1234");
    auto feed = fresh({16, 0, 0, 0});
    int events = 0, statuses = 0;
    for (int i = 0; i < 40; ++i) {
        Bytes h = feed->receive(4);
        ASSERT_EQ(h.size(), 4u);
        ASSERT_LE(h[3], 2) << "record " << i;
        if (h[3] == 1) {
            // The 128 bytes must be taken off the stream here, or the next header would be read
            // from the middle of a record.
            Bytes record = feed->receive(128);
            ASSERT_EQ(record.size(), 128u);
            EXPECT_EQ(record[0], 0x45);
            EXPECT_LT(sim::wire::u16At(record.data(), 16), 4);
            ++events;
        } else if (h[3] == 0) {
            EXPECT_LT(sim::wire::u16At(h.data(), 0), 4);
            ++statuses;
        }
    }
    // Both kinds must turn up among the 40 records; otherwise the checks in one branch would never
    // have run.
    EXPECT_GT(events, 0);
    EXPECT_GT(statuses, 0);
}
