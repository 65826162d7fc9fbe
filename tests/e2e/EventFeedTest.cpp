// The event connection against zynsim's scripted feed: status messages, event records through the
// five-slot ring, refresh notices, unknown headers and exactly one end-of-feed message.
#include "E2eSupport.h"

#include <algorithm>
#include <fstream>
#include <thread>

using namespace e2e;

namespace {

class EventFeed : public SimFixture {
protected:
    void startWithScript(const std::string& script)
    {
        const std::filesystem::path path = scratch / "feed.txt";
        std::ofstream(path) << script;
        sim::SimOptions o = options();
        o.eventScript = path.string();
        startSim(o);
    }
    RemoteConnMngr& loggedIn()
    {
        RemoteConnMngr& m = newManager();
        m.setEventDelegate(&delegate);
        EXPECT_TRUE(connectSequence(m, "admin", "1234"));
        return m;
    }
    int feedEnds() const
    {
        return int(std::count_if(statuses.begin(), statuses.end(),
                                 [](const StatusMessage& s) { return s.wparam == -1; }));
    }

    RecordingDelegate delegate;
};

} // namespace

TEST_F(EventFeed, ScriptedFeedGivesTheDelegateCallsAndOneDisconnect)
{
    std::string script = "status 3 0x05\nstatus 2 0x04\nstatus all 0\nstatus all 1\n";
    for (int code = 1; code <= 6; ++code)
        script += "event type=1 shape=2 channel=1 code=" + std::to_string(code) + "\n";
    script += "header 9 9 9 7\nrefresh\nwait 100\nclose\n";
    startWithScript(script);
    RemoteConnMngr& m = loggedIn();
    m.startEvents();
    ASSERT_TRUE(pumpUntil([&] { return feedEnds() > 0; }));
    EXPECT_TRUE(pumpUntil([&] { return !m.isEventReaderRunning(); }));
    // Anything late would show up now.
    pumpUntil([] { return false; }, 200);

    ASSERT_EQ(statuses.size(), 4u);
    EXPECT_EQ(statuses[0].wparam, 3);
    EXPECT_EQ(statuses[0].lparam, 5);
    EXPECT_EQ(statuses[1].wparam, 2); // a status without bit 0 is posted as well
    EXPECT_EQ(statuses[1].lparam, 4);
    EXPECT_EQ(statuses[2].wparam, -2); // all channels, bit 0: restart the streams
    EXPECT_EQ(statuses[3].wparam, -1);
    EXPECT_EQ(feedEnds(), 1);

    std::vector<RecordingDelegate::Call> calls = delegate.calls();
    ASSERT_EQ(calls.size(), 7u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(calls[std::size_t(i)].refresh);
        EXPECT_EQ(calls[std::size_t(i)].copy.code, i + 1);
        EXPECT_EQ(calls[std::size_t(i)].copy.channel, 1);
        EXPECT_EQ(calls[std::size_t(i)].copy.type, MTEventItem::kMotion);
    }
    // Five slots: the sixth record came in the first one again.
    EXPECT_EQ(calls[5].slot, calls[0].slot);
    EXPECT_NE(calls[4].slot, calls[0].slot);
    EXPECT_TRUE(calls[6].refresh);
    EXPECT_EQ(calls[6].slot, nullptr);
    EXPECT_TRUE(sim->log().faults().empty());
}

TEST_F(EventFeed, StatusesWaitingForTheUiAreCoalescedPerChannel)
{
    // Everything arrives while the UI thread does not run: what reaches the window then is each
    // channel's latest status, one restart and the end last. A channel whose bit 0 went away on
    // the way gets the restart (bit 0 set) first and then its true latest state, which the lamp
    // keeps: channel 1 goes 1 -> 2 -> 0, channel 0 goes 3 -> 2.
    startWithScript("status 1 0x01\nstatus 1 0x02\nstatus 2 0x03\nstatus 0 0x03\nstatus all 1\n"
                    "status 1 0x00\nstatus 0 0x02\nstatus all 1\nstatus 3 0x02\nclose\n");
    RemoteConnMngr& m = loggedIn();
    m.startEvents();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (m.isEventReaderRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(m.isEventReaderRunning());
    ASSERT_TRUE(pumpUntil([&] { return feedEnds() == 1; }));
    pumpUntil([] { return false; }, 200);
    const std::pair<std::int64_t, std::int64_t> expected[] = { { 1, 0x01 }, { 1, 0x00 }, { 2, 0x03 },
        { 0, 0x03 }, { 0, 0x02 }, { 3, 0x02 }, { -2, 0 }, { -1, 0 } };
    ASSERT_EQ(statuses.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(statuses[i].wparam, expected[i].first) << i;
        EXPECT_EQ(statuses[i].lparam, expected[i].second) << i;
    }
    // What the lamp is left with, per channel: the last status posted for it.
    const std::pair<std::int64_t, std::int64_t> lamps[] = { { 0, 0x02 }, { 1, 0x00 }, { 2, 0x03 }, { 3, 0x02 } };
    for (const auto& [channel, lamp] : lamps) {
        const auto last = std::find_if(statuses.rbegin(), statuses.rend(),
                                       [c = channel](const StatusMessage& s) { return s.wparam == c; });
        ASSERT_NE(last, statuses.rend()) << channel;
        EXPECT_EQ(last->lparam, lamp) << channel;
    }
}

TEST_F(EventFeed, QuietFeedStaysUpAndStopsPromptly)
{
    startSim();
    RemoteConnMngr& m = loggedIn();
    m.startEvents();
    ASSERT_TRUE(sim->waitForFeeds(1, 30000));
    // Longer than the receive time-out: a feed with nothing to say is no failure.
    pumpUntil([] { return false; }, 2500);
    EXPECT_TRUE(m.isEventReaderRunning());
    EXPECT_EQ(feedEnds(), 0);
    // The reader's next receive begins after this status is read, so waiting out its 2 s
    // time-out would end no earlier than this moment plus the time-out, however slow the machine.
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(sim->broadcast({1, 0, 3, 0}), 1);
    ASSERT_TRUE(pumpUntil([&] { return !statuses.empty(); }));
    EXPECT_EQ(statuses[0].wparam, 1);
    EXPECT_EQ(statuses[0].lparam, 3);

    // The reader has just begun a receive with its time-out: the stop must not wait for it.
    m.stopEvents();
    EXPECT_LT(std::chrono::steady_clock::now(), sent + std::chrono::milliseconds(CFSocket::kReceiveTimeoutMs));
    EXPECT_FALSE(m.isEventReaderRunning());
    ASSERT_TRUE(pumpUntil([&] { return feedEnds() == 1; }));
    EXPECT_TRUE(sim->waitForFeeds(0, 30000));
}

TEST_F(EventFeed, NoServerNoReaderAndNoMessage)
{
    startSim();
    RemoteConnMngr& m = loggedIn();
    sim->stop();
    m.startEvents();
    EXPECT_FALSE(m.isEventReaderRunning());
    pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(EventFeed, BrokenFeedsEndOnceAndTheClientStaysUp)
{
    struct Case {
        sim::Fault fault;
        int events; // delegate calls before the end
    } cases[] = {
        {sim::Fault::CloseMidRecord, 0},    // a record cut short is not delivered
        {sim::Fault::Refuse, 0},            // the server closes at once
        {sim::Fault::ChannelOutOfRange, 1}, // numbers past the channel table are passed on as they are
    };
    startSim();
    RemoteConnMngr& m = loggedIn();
    for (const Case& c : cases) {
        statuses.clear();
        const std::size_t before = delegate.calls().size();
        sim->faults().set(16, c.fault, 1);
        m.startEvents();
        if (c.fault == sim::Fault::ChannelOutOfRange) {
            ASSERT_TRUE(pumpUntil([&] { return delegate.calls().size() == before + 1; }));
            EXPECT_EQ(delegate.calls().back().copy.channel, 600);
            ASSERT_TRUE(pumpUntil([&] { return !statuses.empty(); }));
            EXPECT_EQ(statuses[0].wparam, 60000);
            sim->closeFeeds();
        }
        ASSERT_TRUE(pumpUntil([&] { return feedEnds() == 1; })) << sim::faultName(c.fault);
        EXPECT_EQ(int(delegate.calls().size() - before), c.events) << sim::faultName(c.fault);
        EXPECT_TRUE(pumpUntil([&] { return !m.isEventReaderRunning(); }));
        m.stopEvents();
        pumpUntil([] { return false; }, 100);
        EXPECT_EQ(feedEnds(), 1) << sim::faultName(c.fault);
    }
}

TEST_F(EventFeed, AFloodIsReadWithoutPilingUp)
{
    startSim();
    RemoteConnMngr& m = loggedIn();
    sim->faults().set(16, sim::Fault::EndlessList, 1);
    m.startEvents();
    // Status records as fast as the server can write them; the reader keeps up and stops on
    // demand. What reaches the window is coalesced: at most one message per channel per
    // hand-over, so they keep coming while the UI runs, each for a channel of the setup.
    ASSERT_TRUE(pumpUntil([&] { return statuses.size() > 1000; }, 60000)) << statuses.size();
    EXPECT_TRUE(std::all_of(statuses.begin(), statuses.end(), [](const StatusMessage& s) {
        return s.wparam >= 0 && s.wparam < 4 && s.lparam == 0;
    }));
    m.stopEvents(); // returns at all: the flood never ends on its own
    EXPECT_FALSE(m.isEventReaderRunning());
}
