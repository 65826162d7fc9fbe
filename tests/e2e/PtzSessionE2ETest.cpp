// The PTZ session and the preset manager list against zynsim's request 64: what goes over the
// wire byte for byte, pacing and idling, refusals, confirmations and the camera they move.
#include "E2eSupport.h"

#include "support/RenderToPng.h"
#include "SimWire.h"
#include "media/TestPattern.h"

#include "core/CFEncoding.h"
#include "ptz/PTZPresetMngr.h"
#include "ptz/PTZSession.h"
#include "server/CSetupDevice.h"
#include "server/MTDataCodes.h"
#include "server/MTSocket.h"
#include "video/CVideoDecoderPool.h"

#include <set>

using namespace e2e;

namespace {

// Takes plain ints so that character literals, codes and values such as 0xFF can stand side by
// side in one list; the cast below keeps the low eight bits of each.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(std::uint8_t(v));
    return out;
}

// Builds the 8-byte command record the session is expected to send: code, two parameters and a
// closing zero, 16 bits each, low byte first. recordBytes(105, 2) gives 69 00 02 00 00 00 00 00.
std::vector<std::uint8_t> recordBytes(int code, int p1 = 0, int p2 = 0)
{
    sim::wire::Writer w;
    // The inner cast to 16 bits drops the sign extension of a negative parameter: -1 becomes
    // 0xFFFF, not 0xFFFFFFFF.
    w.u16(std::uint32_t(code)).u16(std::uint32_t(std::uint16_t(p1))).u16(std::uint32_t(std::uint16_t(p2))).u16(0);
    return w.data();
}

// One kMsgPtzResult as it reached the target window. For PTZ_NOTICE_CURRENT_PRESET the lparam is
// the value itself and the payload stays empty; for other notices the lparam is what takeNotice
// needs to hand over the payload.
struct Received {
    int notice;
    platform::LParam lparam;
    PTZSession::Notice payload;
};

// Runs a real PTZSession against the simulator and collects what it posts. Tests drive the
// session, pump the event loop until the simulator or the notices show the effect, then compare
// the recorded bytes. The session works on its own thread, so effects are awaited with pumpUntil
// and not expected right after a call.
class PtzE2E : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sim::SimOptions o = options();
        // The position in the string is the channel number, so channels 1 and 3 are the PTZ
        // cameras and 0 and 2 have none.
        o.channels = sim::SimOptions::channelsFromKinds("vpvp");
        // Must come before startSim, since the simulator is started from these options. SetUp runs
        // on a fully built object, so the override of a derived fixture is the one called.
        adjust(o);
        startSim(o);
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        // The receiver is made before the session because the session needs its handle. The
        // callback uses the session member, which is set by the time messages are pumped.
        target = std::make_unique<platform::MessageReceiver>(
            [this](std::uint32_t id, platform::WParam w, platform::LParam l) -> platform::LParam {
                if (id == platform::kMsgPtzResult) {
                    Received r{int(w), l, {}};
                    if (w != PTZ_NOTICE_CURRENT_PRESET)
                        if (auto n = session->takeNotice(l))
                            r.payload = *n;
                    received.push_back(r);
                }
                return 0;
            });
        session = std::make_unique<PTZSession>();
        session->setTargetWindow(target->handle());
        session->setChannel(1);
        session->startThread();
    }

    void TearDown() override
    {
        // The session goes first, while its target window and the simulator it talks to still
        // exist.
        session.reset();
        SimFixture::TearDown();
    }

    virtual void adjust(sim::SimOptions&) {}

    // Opens a session on channel 1 and waits for its first idle record.
    void openSession()
    {
        session->startSession();
        // The idle record follows the start and the question for the current preset, so one idle
        // record means the opening exchange is through.
        ASSERT_TRUE(pumpUntil([&] { return session->isActive() && countCommands(3) >= 1; }));
    }

    // Counts the 8-byte chunks on channel 1 whose first field is the code. The length test leaves
    // out the 4-byte lengths that precede a text.
    int countCommands(int code) const
    {
        int n = 0;
        for (const auto& bytes : sim->ptz().clientBytes(1))
            n += bytes.size() == 8 && sim::wire::u16At(bytes.data(), 0) == code ? 1 : 0;
        return n;
    }

    // The client's bytes on channel 1 after the n-th command of this code (the texts that follow it).
    std::vector<std::vector<std::uint8_t>> afterCommand(int code)
    {
        const auto all = sim->ptz().clientBytes(1);
        // The first match wins, and the slice begins with the command itself: at most three
        // chunks, which for a command with a text are the record, the 4-byte length and the text.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].size() == 8 && sim::wire::u16At(all[i].data(), 0) == code)
                return {all.begin() + std::ptrdiff_t(i), std::min(all.end(), all.begin() + std::ptrdiff_t(i) + 3)};
        return {};
    }

    // Pumps until a notice of this kind is in the list and returns the newest one, or null after
    // the time-out. Notices that arrived earlier count too, so a test clears the list before it
    // waits for a second one of the same kind. The pointer goes stale with the next notice added
    // or with a clear.
    const Received* waitNotice(int notice)
    {
        const Received* found = nullptr;
        pumpUntil([&] {
            for (const Received& r : received)
                if (r.notice == notice)
                    found = &r;
            return found != nullptr;
        });
        return found;
    }

    std::unique_ptr<platform::MessageReceiver> target;
    std::unique_ptr<PTZSession> session;
    std::vector<Received> received;
};

TEST_F(PtzE2E, LoadAllAsksOnlyPtzChannelsAndParsesTheirTexts)
{
    auto list = std::make_shared<PTZPresetMngrList>();
    list->loadAll(
        [] {
            // One flag per channel, in channel order: true where the setup names a PTZ protocol.
            // loadAll asks only for those.
            std::vector<bool> ptz;
            for (const auto& d : CSetupData::current()->channels)
                ptz.push_back(d->ptzProtocol != 0);
            return ptz;
        }(),
        &PTZPresetMngrList::fetchText);
    ASSERT_TRUE(pumpUntil([&] { return list->loadsApplied() == 1; }));
    // The list keeps a place for every channel, four here, though only two get a manager.
    EXPECT_EQ(list->size(), 4);
    EXPECT_EQ(list->managerFor(0), nullptr);
    EXPECT_EQ(list->managerFor(2), nullptr);
    for (int channel : {1, 3}) {
        auto m = list->managerFor(channel);
        ASSERT_NE(m, nullptr);
        // The seeded texts hold the awkward titles: a colon inside, a leading space, an empty one
        // and characters beyond ASCII. The numbers have gaps as well, so a number is not a
        // position in the list.
        EXPECT_EQ(m->presets(), (std::vector<PTZPreset>{
                                    {1, L"Gate"}, {2, L"Yard: North"}, {3, L" Dock"}, {5, L""}, {7, L"T\u00fcr \u2603"}}));
        ASSERT_NE(m->tour(), nullptr);
        EXPECT_EQ(m->tour()->toLine(), L"YES : - : 0000 : 0000 : 1/10, 2/25");
    }
    // The server logs a connection once it has answered it.
    ASSERT_TRUE(pumpUntil([&] { return countLogged([](const sim::LogEntry& e) { return e.code() == 64; }) == 2; }));
    std::set<int> asked;
    for (const sim::LogEntry& e : sim->log().entries())
        if (e.code() == 64) {
            // The header is {64, session, channel, 1}. The last byte tells a text fetch from a
            // session opening, which sends 0 there.
            asked.insert(e.header[2]);
            EXPECT_EQ(e.header[3], 1);
            EXPECT_EQ(e.header[1], CSetupData::current()->sessionIndex);
        }
    EXPECT_EQ(asked, (std::set<int>{1, 3}));
}

// A text announced longer than what comes (the wire's largest length, then the connection
// closes) leaves that channel without presets; the next channel is read as usual.
TEST_F(PtzE2E, LoadAllSkipsAChannelWhoseTextIsCutShort)
{
    sim->faults().set(64, sim::Fault::Oversized, 1); // the first PTZ channel's fetch
    auto list = std::make_shared<PTZPresetMngrList>();
    list->loadAll({false, true, false, true}, &PTZPresetMngrList::fetchText);
    ASSERT_TRUE(pumpUntil([&] { return list->loadsApplied() == 1; }));
    EXPECT_EQ(list->managerFor(1), nullptr);
    ASSERT_NE(list->managerFor(3), nullptr);
    EXPECT_EQ(list->managerFor(3)->presetCount(), 5);
}

// Checks the order start (1), current preset (209), idle (3), then the identity each connection
// presents and the spacing of the idles, and last that closing sends exactly one end record (2) as
// the final bytes.
TEST_F(PtzE2E, OpeningStartsAsksCurrentPresetThenIdlesOncePerSecond)
{
    openSession();
    ASSERT_TRUE(pumpUntil([&] { return countCommands(3) >= 3; }));
    const auto bytes = sim->ptz().clientBytes(1);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], recordBytes(1));
    EXPECT_EQ(bytes[1], recordBytes(209));
    EXPECT_EQ(bytes[2], recordBytes(3));

    // The opening of each connection: {64, session, channel, 0}, then the id ({1} got one).
    const int id = sim->ptz().holderSession(1);
    ASSERT_GT(id, 0);
    std::vector<sim::SimPtz::WireRecord> openings;
    std::vector<std::int64_t> idleTimes;
    int connection = 0;
    // The first client chunk of a new connection is its opening. Later chunks are looked at only
    // for idle records, whose times are kept for the spacing check.
    for (const auto& r : sim->ptz().wire())
        if (r.fromClient && r.channel == 1) {
            if (r.connection != connection) {
                connection = r.connection;
                openings.push_back(r);
            } else if (r.bytes == recordBytes(3)) {
                idleTimes.push_back(r.timeMs);
            }
        }
    const auto s = std::uint8_t(CSetupData::current()->sessionIndex);
    EXPECT_EQ(openings[0].bytes, bytesOf({64, s, 1, 0}));
    const auto all = sim->ptz().wire();
    // Stops one short of the end because each opening is compared with the chunk after it, which
    // may not have arrived for the newest connection.
    for (std::size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i].fromClient && all[i].bytes.size() == 4 && all[i].bytes[0] == 64) {
            const bool first = all[i].connection == openings[0].connection;
            // The first connection sends 0 as it has no id yet; later ones repeat the id they were
            // given, which is how the server knows the holder again.
            EXPECT_EQ(sim::wire::i32At(all[i + 1].bytes.data(), 0), first ? 0 : id);
        }
    // Nothing queued: the worker waits its second between idle connections.
    for (std::size_t i = 1; i < idleTimes.size(); ++i)
        EXPECT_GE(idleTimes[i] - idleTimes[i - 1], 900);

    session->endSession();
    // The server frees the camera once it has read the end record, maybe after the worker let go.
    ASSERT_TRUE(pumpUntil([&] { return !session->isRunning() && sim->ptz().holderSession(1) == 0; }));
    EXPECT_EQ(countCommands(2), 1);
    EXPECT_FALSE(session->isActive());
    const auto last = sim->ptz().clientBytes(1).back();
    EXPECT_EQ(last, recordBytes(2));
}

// Twenty speeds are set faster than the pace allows. The last one must still reach the camera, and
// the recorded 102 commands must keep their distance from each other.
TEST_F(PtzE2E, SpeedsArePacedAndTheCameraPansTheRightWay)
{
    openSession();
    const double startPan = sim->ptz().camera(1).pan;
    // Runs from 0.05 to 1.0. The wire carries thousandths, so the last call, 0.05 * 20 = 1.0, is
    // the panSpeed of 1000 awaited below.
    for (int i = 1; i <= 20; ++i) {
        session->panTilt(0.05f * float(i), 0.0f);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(pumpUntil([&] { return sim->ptz().camera(1).panSpeed == 1000; }));
    ASSERT_TRUE(pumpUntil([&] { return sim->ptz().camera(1).pan > startPan + 1.0; }));
    session->queue().post(102, 0, 0);
    session->wake();
    ASSERT_TRUE(pumpUntil([&] { return sim->ptz().camera(1).panSpeed == 0; }));
    EXPECT_EQ(sim->ptz().camera(1).tiltSpeed, 0);

    // One command per connection and at most one every 100 ms, counted from the opening reply.
    std::vector<std::int64_t> commandTimes;
    for (const auto& r : sim->ptz().wire())
        if (r.fromClient && r.channel == 1 && r.bytes.size() == 8 && sim::wire::u16At(r.bytes.data(), 0) == 102)
            commandTimes.push_back(r.timeMs);
    // With fewer than two commands the spacing loop would have nothing to compare.
    ASSERT_GE(commandTimes.size(), 2u);
    // 95 ms allows a little jitter below the 100 ms pace.
    for (std::size_t i = 1; i < commandTimes.size(); ++i)
        EXPECT_GE(commandTimes[i] - commandTimes[i - 1], 95);
}

// Adds a preset, renumbers one and saves a tour, checking the bytes of each, then fetches the text
// again to see that the server understood all three.
TEST_F(PtzE2E, PresetEditsGoOutByteForByteAndAreConfirmed)
{
    openSession();
    ASSERT_TRUE(session->addPreset(9, L"D\u00e4:"));
    const Received* done = waitNotice(PTZ_NOTICE_DONE);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->payload.confirmedCode, 202);
    // {202, -1, 9}, then the title: i32 byte count, UTF-16LE, no terminator.
    const auto add = afterCommand(202);
    ASSERT_EQ(add.size(), 3u);
    // A new preset has no predecessor, so the first parameter is -1 (FF FF) and the second is the
    // new number, 9.
    EXPECT_EQ(add[0], bytesOf({0xCA, 0, 0xFF, 0xFF, 9, 0, 0, 0}));
    // Three characters at two bytes each make 6; the length counts bytes, not characters.
    EXPECT_EQ(add[1], bytesOf({6, 0, 0, 0}));
    EXPECT_EQ(add[2], bytesOf({'D', 0, 0xE4, 0, ':', 0}));

    // Without this the next wait would be satisfied by the notice of the edit before.
    received.clear();
    // The first argument is a position counted from 0, not a preset number: position 1 is preset
    // 2, which becomes 12 and gets the title "Y". The list read back at the end has no 2 any more.
    ASSERT_TRUE(session->modifyPreset(1, 12, L"Y"));
    ASSERT_NE(waitNotice(PTZ_NOTICE_DONE), nullptr);
    const auto modify = afterCommand(203);
    ASSERT_EQ(modify.size(), 3u);
    EXPECT_EQ(modify[0], bytesOf({0xCB, 0, 1, 0, 12, 0, 0, 0}));
    EXPECT_EQ(modify[1], bytesOf({2, 0, 0, 0}));
    EXPECT_EQ(modify[2], bytesOf({'Y', 0}));

    // A tour edited by hand goes out as its line and comes back in the next 208.
    PTZPresetMngr edited;
    // Starts from the text the server holds now, fetched on a connection of its own, so that only
    // the tour's switch and steps differ from the stored one.
    edited.parseText(*PTZPresetMngrList::fetchText(1));
    PTZTour& tour = edited.ensureTour();
    tour.enabled = false;
    tour.steps = {{9, 15}, {1, 300}};
    received.clear();
    ASSERT_TRUE(session->saveTour(tour.toLine()));
    ASSERT_NE(waitNotice(PTZ_NOTICE_DONE), nullptr);
    const auto save = afterCommand(205);
    ASSERT_EQ(save.size(), 3u);
    EXPECT_EQ(save[0], recordBytes(205));
    const std::string line = wideToUtf16Le(L"NO : - : 0000 : 0000 : 9/15, 1/300");
    // The line has 34 characters, 68 bytes in UTF-16, so the length fits the lowest byte and the
    // other three are zero.
    EXPECT_EQ(save[1], bytesOf({int(line.size()), 0, 0, 0}));
    EXPECT_EQ(save[2], std::vector<std::uint8_t>(line.begin(), line.end()));

    PTZPresetMngr reread;
    reread.parseText(*PTZPresetMngrList::fetchText(1));
    // The outcome of both edits, in order of number: 9 added, 2 gone, 12 new, the rest untouched.
    EXPECT_EQ(reread.presets(), (std::vector<PTZPreset>{
                                    {1, L"Gate"}, {3, L" Dock"}, {5, L""}, {7, L"T\u00fcr \u2603"}, {9, L"D\u00e4:"}, {12, L"Y"}}));
    ASSERT_NE(reread.tour(), nullptr);
    EXPECT_EQ(reread.tour()->toLine(), tour.toLine());
    EXPECT_EQ(reread.tour()->steps, tour.steps);
}

TEST_F(PtzE2E, ChangeAnsweredWith300PostsNothing)
{
    sim->ptz().setRefuseChanges(true);
    openSession();
    // True means the command was accepted for sending, not that the server agreed: the server
    // refuses this one and keeps its five presets.
    ASSERT_TRUE(session->deletePreset(0));
    session->queue().append(209, 0, 0);
    ASSERT_NE(waitNotice(PTZ_NOTICE_CURRENT_PRESET), nullptr);
    for (const Received& r : received)
        EXPECT_NE(r.notice, PTZ_NOTICE_DONE);
    EXPECT_EQ(sim->ptz().presets(1).size(), 5u);
}

// Moves the camera off, stores that view as preset 12, recalls the seeded preset 2, then recalls
// 12 and expects the stored pan and tilt again.
TEST_F(PtzE2E, RecallBringsTheStoredViewBackAndReportsItsPosition)
{
    openSession();
    session->queue().post(102, 1000, -500);
    session->wake();
    ASSERT_TRUE(pumpUntil([&] { return sim->ptz().camera(1).pan > 5.0; }));
    session->queue().post(102, 0, 0);
    session->wake();
    ASSERT_TRUE(pumpUntil([&] { return sim->ptz().camera(1).panSpeed == 0; }));
    // Taken only once the camera stands still; a view read while panning would differ from the one
    // stored a moment later.
    const sim::SimPtz::Camera moved = sim->ptz().camera(1);
    ASSERT_TRUE(session->storePreset(12));
    ASSERT_TRUE(session->recallPreset(2)); // seeded: pan -20
    // The server records a command before it carries it out: wait for the camera.
    ASSERT_TRUE(pumpUntil([&] { return std::abs(sim->ptz().camera(1).pan + 20.0) < 0.01; }));
    session->queue().append(209, 0, 0);
    session->wake();
    // The opening already brought one current-preset notice, so at least two are required before
    // the newest can be the answer to the 209 just queued.
    ASSERT_TRUE(pumpUntil([&] { return received.size() >= 2 && received.back().notice == PTZ_NOTICE_CURRENT_PRESET; }));
    EXPECT_EQ(received.back().lparam, 1); // preset 2 sits at position 1
    EXPECT_EQ(countCommands(105), 1) << "one choice, one recall";
    // The command carries the preset number, 2, while the notice above reports the position, 1.
    EXPECT_EQ(afterCommand(105).front(), recordBytes(105, 2));
    ASSERT_TRUE(session->recallPreset(12));
    ASSERT_TRUE(pumpUntil([&] { return std::abs(sim->ptz().camera(1).pan - moved.pan) < 0.01; }));
    EXPECT_EQ(countCommands(105), 2);
    EXPECT_NEAR(sim->ptz().camera(1).tilt, moved.tilt, 0.01);
    // A parameter is a signed 16-bit field with a largest value of 32767; 40000 is turned down
    // with false.
    EXPECT_FALSE(session->recallPreset(40000));
}

// Each case arranges a reason for the opening to fail and expects one refusal with the matching
// text, after which the worker has stopped and the session is not active.
TEST_F(PtzE2E, RefusalsNameTheHolderOrTheMissingAnswer)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::wstring expected;
    };
    // The cases run in order against the same camera. The first three set a holder, and the holder
    // decides the name in the message. The fourth replaces the hold left by the third, so that the
    // refused connection and not a holder brings the result, and the fifth builds on that.
    const Case cases[] = {
        {"server", [&] { sim->ptz().hold(1, 255); }, PTZSession::occupiedMessage(L"ZYN Server")},
        {"login", [&] { sim->ptz().hold(1, 0); }, PTZSession::occupiedMessage(L"admin")},
        {"unknown", [&] { sim->ptz().hold(1, 77); }, PTZSession::occupiedMessage(L"Unknown Server")},
        {"noAnswer", [&] { sim->ptz().hold(1, -1); sim->faults().set(64, sim::Fault::Refuse, 1); },
         PTZSession::noAnswerMessage()},
        {"cutOpening", [&] { sim->faults().set(64, sim::Fault::CloseMidRecord, 1); }, PTZSession::noAnswerMessage()},
    };
    for (const Case& c : cases) {
        received.clear();
        c.arrange();
        session->startSession();
        const Received* refused = waitNotice(PTZ_NOTICE_REFUSED);
        ASSERT_NE(refused, nullptr) << c.name;
        EXPECT_EQ(refused->payload.text, c.expected) << c.name;
        // The worker has to be finished before the next case calls startSession, or that start
        // would meet a session still running.
        ASSERT_TRUE(pumpUntil([&] { return !session->isRunning(); })) << c.name;
        EXPECT_FALSE(session->isActive()) << c.name;
        // Commands left over from the refused start must not go out in the next case.
        session->queue().clear();
    }
}

// endSession comes straight after startSession. The session must still send one end record, since
// otherwise the camera would stay held by a window nobody sees.
TEST_F(PtzE2E, HidingWhileStartingStillEndsTheSession)
{
    session->startSession();
    session->endSession(); // before the first connection
    // The server may read the end record after the worker has let go.
    ASSERT_TRUE(pumpUntil([&] { return !session->isRunning() && countCommands(2) == 1; }))
        << session->isRunning() << " " << countCommands(1) << " " << countCommands(209) << " " << countCommands(3)
        << " " << countCommands(2) << " " << received.size();
    ASSERT_TRUE(pumpUntil([&] { return sim->ptz().holderSession(1) == 0; }));
}

TEST_F(PtzE2E, ShortTextAnnouncementPostsNothing)
{
    openSession();
    sim->faults().set(64, sim::Fault::Oversized, 1);
    // 208 asks for the preset text, which would arrive as PTZ_NOTICE_PRESET_TEXT. The fault is
    // armed for a single request 64, so connections after it are answered as usual.
    session->queue().append(208, 0, 0);
    session->queue().append(209, 0, 0);
    session->wake();
    ASSERT_NE(waitNotice(PTZ_NOTICE_CURRENT_PRESET), nullptr);
    for (const Received& r : received)
        EXPECT_NE(r.notice, PTZ_NOTICE_PRESET_TEXT);
}

// The worker held inside one pass (its opening reply stalled) while the window hides and shows.
class PtzHeldPassE2E : public PtzE2E {
protected:
    void adjust(sim::SimOptions& o) override { o.stallMs = 1500; } // below the 2 s reply time-out

    // Returns once the worker waits for a stalled opening reply.
    void holdTheWorker()
    {
        // The fault is armed before the command is queued, so that the connection carrying the
        // command, or an idle one before it, runs into the stall.
        sim->faults().set(64, sim::Fault::Stall, 1);
        session->queue().append(209, 0, 0);
        session->wake();
        // The fault reads None once the server has used it up, which means a connection is now
        // stalled. The calls a test makes next have to fit into the 1500 ms of the stall.
        ASSERT_TRUE(pumpUntil([&] { return sim->faults().peek(64) == sim::Fault::None; }));
    }

    // Like countCommands, for a channel of choice; the switching tests compare both cameras.
    int commandsOn(int channel, int code) const
    {
        int n = 0;
        for (const auto& bytes : sim->ptz().clientBytes(channel))
            n += bytes.size() == 8 && sim::wire::u16At(bytes.data(), 0) == code ? 1 : 0;
        return n;
    }

    // The pad's speed reaches the camera of the channel, and only that one.
    void expectPanMoves(int channel, int other)
    {
        // A session that only looks open would fail here: the speed must arrive as 0.5 * 1000 =
        // 500 on one camera while the other stays at 0. The stop at the end leaves the camera at
        // rest for the steps that follow.
        ASSERT_TRUE(session->isActive());
        session->panTilt(0.5f, 0.0f);
        ASSERT_TRUE(pumpUntil([&] { return sim->ptz().camera(channel).panSpeed == 500; }));
        EXPECT_EQ(sim->ptz().camera(other).panSpeed, 0);
        session->panTilt(0.0f, 0.0f);
        ASSERT_TRUE(pumpUntil([&] { return sim->ptz().camera(channel).panSpeed == 0; }));
    }
};

// An end and a start that both fall into one pass cancel out: the camera keeps its holder and its
// id, with no end and no second start on the wire.
TEST_F(PtzHeldPassE2E, HiddenAndShownAgainWithinOnePassKeepsTheSession)
{
    openSession();
    const int id = sim->ptz().holderSession(1);
    ASSERT_GT(id, 0);
    holdTheWorker();
    session->endSession();
    session->startSession();
    // The shown window asks where the camera stands, as at a start; no end went out.
    ASSERT_TRUE(pumpUntil([&] { return countCommands(209) == 3 || !session->isRunning(); }));
    EXPECT_TRUE(session->isRunning());
    EXPECT_EQ(countCommands(2), 0);
    EXPECT_EQ(countCommands(1), 1);
    EXPECT_EQ(sim->ptz().holderSession(1), id);
    expectPanMoves(1, 3);

    session->endSession();
    ASSERT_TRUE(pumpUntil([&] { return !session->isRunning() && sim->ptz().holderSession(1) == 0; }));
    EXPECT_EQ(countCommands(2), 1);
}

// setChannel is called before the worker has sent the end, so the end must go to the channel the
// session was opened on, not to the one set last.
TEST_F(PtzHeldPassE2E, AQuickSwitchEndsTheFirstCameraAndOpensTheSecond)
{
    openSession();
    holdTheWorker();
    session->endSession();
    session->setChannel(3);
    session->startSession();
    ASSERT_TRUE(pumpUntil([&] {
        return (sim->ptz().holderSession(1) == 0 && sim->ptz().holderSession(3) != 0 && session->isActive())
            || !session->isRunning();
    }));
    EXPECT_EQ(sim->ptz().holderSession(1), 0) << "the end record went to the first camera";
    ASSERT_NE(sim->ptz().holderSession(3), 0);
    EXPECT_EQ(commandsOn(1, 2), 1);
    EXPECT_EQ(sim->ptz().clientBytes(1).back(), recordBytes(2));
    ASSERT_FALSE(sim->ptz().clientBytes(3).empty());
    EXPECT_EQ(sim->ptz().clientBytes(3).front(), recordBytes(1));
    // The second camera must not receive the end meant for the first.
    EXPECT_EQ(commandsOn(3, 2), 0);
    expectPanMoves(3, 1);

    session->endSession();
    ASSERT_TRUE(pumpUntil([&] { return !session->isRunning() && sim->ptz().holderSession(3) == 0; }));
    EXPECT_EQ(sim->ptz().holderSession(1), 0);
    EXPECT_EQ(commandsOn(3, 2), 1);
}

// Over to the second camera and back before the worker moved on: each end reaches its camera,
// the session runs on the camera shown last, and closing it leaves nothing held.
TEST_F(PtzHeldPassE2E, OverAndBackWithinOnePassEndsOnTheCameraShownLast)
{
    // By the end of these calls the channel is 1 again, as at the start, so comparing channels
    // alone would not show that camera 1 was left in between.
    openSession();
    holdTheWorker();
    session->endSession();
    session->setChannel(3);
    session->startSession();
    session->endSession();
    session->setChannel(1);
    session->startSession();
    ASSERT_TRUE(pumpUntil([&] {
        // Channel 3 gets its one end although it was shown only for a moment. Channel 1 counts two
        // starts, the first opening and the return, and is the one held.
        return commandsOn(3, 2) == 1 && commandsOn(1, 1) == 2 && session->isActive()
            && sim->ptz().holderSession(3) == 0 && sim->ptz().holderSession(1) != 0;
    }));
    expectPanMoves(1, 3);
    session->endSession();
    ASSERT_TRUE(pumpUntil([&] { return !session->isRunning() && sim->ptz().holderSession(1) == 0; }));
    EXPECT_EQ(sim->ptz().holderSession(3), 0);
}

// The same with pictures: channel 1's live stream read and decoded as a tile would show it.
class PtzPictureE2E : public PtzE2E {
protected:
    static constexpr int kW = 352, kH = 288; // a PTZ channel's picture

    void adjust(sim::SimOptions& o) override
    {
        o.media = true;
        o.mediaOptions.loopSeconds = 1;
        o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
        const sim::ChannelFormat video{sim::VideoCodec::Mpeg4, 34, 0, 0, sim::AudioCodec::None};
        o.formats = {video}; // the PTZ channels keep their own
    }

    void TearDown() override
    {
        // The stream is closed and the decoder handed back to the pool before the base class takes
        // down the session and the simulator. There is no decoder if no key frame came.
        stream.shutdown();
        if (decoder)
            CVideoDecoderPool::instance().release(std::move(decoder));
        PtzE2E::TearDown();
    }

    // What one decoded picture shows. The view is read from the stamp in the picture, not asked
    // from the camera, so it belongs to the same moment as the square's place and width.
    struct Sight {
        sim::PtzView view;
        double x = 0, y = 0; // the red square's centre
        int width = 0;
    };

    // Rounds a camera position to the whole degrees and tenths of zoom a view holds, so that the
    // two can be compared for equality: pan -20.4 becomes -20, zoom 1.5 becomes 15.
    static sim::PtzView viewOf(const sim::SimPtz::Camera& c)
    {
        return {int(std::lround(c.pan)), int(std::lround(c.tilt)), int(std::lround(c.zoom * 10))};
    }

    // Reads the live stream until a decoded picture shows `wanted` with the red square in it.
    std::optional<Sight> sightOf(const sim::PtzView& wanted)
    {
        // Only the first call connects and sends the live request {17, session, channel 1, 0}.
        // Later calls go on reading the same stream with the same decoder.
        if (!streaming) {
            const std::uint8_t header[4] = {17, std::uint8_t(CSetupData::current()->sessionIndex), 1, 0};
            if (!stream.connect("127.0.0.1", sim->serverPort()) || !stream.sendBuffer(header, 4))
                return std::nullopt;
            streaming = true;
        }
        // The deadline is looked at between packets; a failed read ends the loop as well, and both
        // give no sight.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        MTData packet;
        while (std::chrono::steady_clock::now() < deadline && stream.recvData(packet)) {
            if (!packet.header.isVideo())
                continue;
            // The decoder waits for the first key frame, since frames before it refer to pictures
            // never received. The packet also names the codec to open.
            if (!decoder && packet.header.frameType == MTDataHeader::kKeyFrame)
                decoder = CVideoDecoderPool::instance().acquire(
                    videoCodecCodeToAVCodecId(packet.header.codec), kW, kH, 0);
            // Every video packet is decoded from then on, also those whose view is not wanted,
            // because later frames build on them.
            const std::uint8_t* image = decoder ? decoder->decodeFrame(packet, true) : nullptr;
            Sight sight;
            // The view is compared before the search for the square, so the picture is searched
            // only when its stamp matches.
            if (image && sim::readPtzViewStamp(image, kW * 4, kW, kH, sight.view) && sight.view == wanted
                && sim::findPtzMarker(image, kW * 4, kW, kH, sight.x, sight.y, sight.width)) {
                // A QImage built on a foreign buffer does not own it. The copy keeps the pixels
                // once the decoder moves on.
                picture = QImage(image, kW, kH, kW * 4, QImage::Format_RGB32).copy();
                return sight;
            }
        }
        return std::nullopt;
    }

    MTSocket stream;
    bool streaming = false;
    QImage picture; // the last one sightOf found
    std::unique_ptr<CVideoDecoder> decoder;
};

// Follows a command the whole way: pad or bar, wire, camera, encoded stream, decoded picture. It
// checks the direction of the change first and then the square's exact place and width.
TEST_F(PtzPictureE2E, TheLivePictureFollowsPadAndBarTheRightWay)
{
    openSession();
    std::optional<Sight> sight = sightOf(viewOf(sim->ptz().camera(1)));
    ASSERT_TRUE(sight);
    struct Case {
        const char* what;
        // Screen sense means that y grows downward, so pushing the pad up is a negative y.
        float x, y, zoom; // pad (screen sense) and bar
        int dx, dy, dw;   // which way the square must go and grow
    };
    const Case cases[] = {
        {"pad right: the scene moves left", 0.3f, 0.0f, 0.0f, -1, 0, 0},
        {"pad up: the scene moves down", 0.0f, -0.3f, 0.0f, 0, 1, 0},
        {"zoom in: the scene grows", 0.0f, 0.0f, 0.5f, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sim::PtzView before = sight->view;
        if (c.zoom != 0.0f)
            session->zoom(c.zoom);
        else
            session->panTilt(c.x, c.y);
        // Lets the camera travel until the change is clear in the picture: 6 degrees of pan or
        // tilt, or 0.3 of zoom. Zoom is compared one way only, as no case zooms out.
        ASSERT_TRUE(pumpUntil([&] {
            const sim::PtzView now = viewOf(sim->ptz().camera(1));
            return std::abs(now.pan - before.pan) >= 6 || std::abs(now.tilt - before.tilt) >= 6
                || now.zoomTenths >= before.zoomTenths + 3;
        }));
        if (c.zoom != 0.0f)
            session->zoom(0.0f);
        else
            session->panTilt(0.0f, 0.0f);
        // All three speeds must be 0 before the camera's view is read, or the stream could pass
        // the wanted view before it is looked for.
        ASSERT_TRUE(pumpUntil([&] {
            const auto camera = sim->ptz().camera(1);
            return camera.panSpeed == 0 && camera.tiltSpeed == 0 && camera.zoomSpeed == 0;
        }));
        const std::optional<Sight> after = sightOf(viewOf(sim->ptz().camera(1)));
        ASSERT_TRUE(after);
        // Multiplying by the sign turns every expected direction into a positive number: with dx
        // -1, a square going from x 176 to 150 gives 26. A 0 leaves that direction unchecked here.
        if (c.dx != 0)
            EXPECT_GT(c.dx * (after->x - sight->x), 10.0);
        if (c.dy != 0)
            EXPECT_GT(c.dy * (after->y - sight->y), 10.0);
        if (c.dw != 0)
            EXPECT_GT(after->width, sight->width + 4);
        // Where the panorama puts the square for the view the picture names.
        const double perDegree = kW / after->view.fieldWidthDegrees();
        EXPECT_NEAR(after->x, kW / 2.0 - after->view.pan * perDegree, 4.0);
        // The tilt is added where the pan is subtracted, because picture rows count downward: a
        // camera looking up sees the square lower.
        EXPECT_NEAR(after->y, kH / 2.0 + after->view.tilt * perDegree, 4.0);
        EXPECT_NEAR(after->width, 6.0 * perDegree, 4.0);
        // The pointer difference is the index of the case, so the pictures are named ptz-live-0 to
        // ptz-live-2.
        zyntest::savePng(picture, QString("ptz-live-%1").arg(int(&c - cases)));
        // The camera is not brought back between cases, so each one is measured from where the
        // last one ended.
        sight = after;
    }
}

} // namespace
