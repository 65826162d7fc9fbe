// The live receivers against zynsim's live streams: what they ask for (byte 3 of request 17),
// what they hand the display, and how they reconnect after refusals, stalls and broken streams.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"

#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "video/stream/MTStreamReceiverClientLive.h"

#include <algorithm>

using namespace e2e;

namespace
{

class LiveReceiver : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        startSim(simOptions());
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        server = currentServerEndpoint();
        live.setDisplay(&sink);
    }
    void TearDown() override
    {
        live.destroyItems();
        SimFixture::TearDown();
    }

    virtual sim::SimOptions simOptions()
    {
        return streamingOptions(options(), "vv",
            { smallFormat(sim::AudioCodec::Aac),
                { sim::VideoCodec::Mpeg4, 0, 320, 240, sim::AudioCodec::Mulaw } });
    }

    void startLive(int sessionIndex, bool keyFramesOnly, std::set<int> visible)
    {
        live.createItems(sessionIndex, keyFramesOnly, server.host, server.port);
        live.startItems();
        sink.setVisible(std::move(visible));
        ASSERT_TRUE(live.syncVisibleChannels());
    }

    // The live requests of a channel so far, by their flag byte (-1: any).
    int liveRequests(int channel, int flag = -1) const
    {
        return countLogged([&](const sim::LogEntry& e) {
            return e.role == sim::Role::Fresh && e.code() == REQ_LIVE_STREAM && e.header[2] == channel
                && (flag < 0 || e.header[3] == flag);
        });
    }
    bool waitRequests(int channel, int atLeast, int flag = -1, int ms = 60000) const
    {
        return sink.waitFor([&] { return liveRequests(channel, flag) >= atLeast; }, ms);
    }

    MTServerEndpoint server;
    RecordingSink sink;
    MTStreamReceiverClientLive live;
};

} // namespace

TEST_F(LiveReceiver, KeyFramesOnlyFlagFollowsFullFrameSwitchAndLayout)
{
    startLive(server.sessionIndex, true, { 0 });
    ASSERT_TRUE(waitRequests(0, 1, 1));
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= 2; }));
    for (const auto& e : sink.events()) {
        if (e.kind == RecordingSink::Video) {
            EXPECT_EQ(e.frameType, MTDataHeader::kKeyFrame);
        }
    }

    // The single view asks for every frame of its tile.
    sink.layout = 1;
    live.item(0)->switchToFullFrames();
    ASSERT_TRUE(waitRequests(0, 1, 0));
    EXPECT_TRUE(sink.waitFor([&] {
        for (const auto& e : sink.events())
            if (e.kind == RecordingSink::Video && e.frameType == MTDataHeader::kDeltaFrame)
                return true;
        return false;
    }));
    // Leaving the single view goes back to key frames only.
    sink.layout = 4;
    ASSERT_TRUE(live.syncVisibleChannels());
    EXPECT_TRUE(waitRequests(0, 2, 1));
    EXPECT_EQ(liveRequests(1), 0) << "a hidden tile asks for nothing";
    EXPECT_TRUE(sim->log().faults().empty());
}

TEST_F(LiveReceiver, WithoutASessionNothingIsOpened)
{
    startLive(-1, false, { 0, 1 });
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(liveRequests(0) + liveRequests(1), 0);
    EXPECT_FALSE(live.item(0)->connected);
}

TEST_F(LiveReceiver, KeyFrameFormatsReachTheTileAndStatusZeroMeansNoVideo)
{
    startLive(server.sessionIndex, false, { 0, 1 });
    ASSERT_TRUE(sink.waitFor([&] {
        return sink.count(RecordingSink::Video, 0) >= 3 && sink.count(RecordingSink::Video, 1) >= 3;
    }));
    int formats0 = 0, formats1 = 0;
    for (const auto& e : sink.events()) {
        if (e.kind != RecordingSink::Format)
            continue;
        EXPECT_EQ(e.width, 320);
        EXPECT_EQ(e.height, 240);
        EXPECT_NE(e.codecId, 0);
        (e.channel == 0 ? formats0 : formats1)++;
    }
    EXPECT_EQ(formats0, 1) << "an unchanged key frame changes nothing";
    EXPECT_EQ(formats1, 1) << "resolution code 0 takes the packet's picture size";
    const CSetupDevice& device = *CSetupData::current()->channels[0];
    EXPECT_EQ(device.liveStream.hasVideo.load(), 1);
    EXPECT_EQ(device.liveStream.resolutionCode.load(), 34);

    EXPECT_EQ(sink.count(RecordingSink::NoVideo, 0), 0);
    sim->media()->setVideoLost(0, true);
    EXPECT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::NoVideo, 0) >= 1; }));
    EXPECT_EQ(sink.count(RecordingSink::NoVideo, 1), 0);
    sim->media()->setVideoLost(0, false);
}

TEST_F(LiveReceiver, SoundStartsAtAKeyFrameAndStopsAtAnAudioStoppedPacket)
{
    sink.setAudioChannel(1);
    startLive(server.sessionIndex, false, { 0, 1 });
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Audio) >= 5; }));
    bool keySeen = false;
    for (const auto& e : sink.events()) {
        if (e.kind == RecordingSink::Video && e.channel == 1 && e.frameType == MTDataHeader::kKeyFrame)
            keySeen = true;
        if (e.kind == RecordingSink::Audio) {
            EXPECT_TRUE(keySeen) << "audio before the channel's first key frame";
            EXPECT_EQ(e.channel, 1);
        }
    }
    const CSetupDevice& device = *CSetupData::current()->channels[1];
    EXPECT_EQ(device.liveStream.audioCodec.load(), 3);

    sim->media()->setAudioStopped(1, true);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::TurnedOff) >= 1; }));
    EXPECT_EQ(sink.soundChannel(), -1);
    const int audio = sink.count(RecordingSink::Audio);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.count(RecordingSink::Audio), audio);
}

TEST_F(LiveReceiver, ThreeRefusedConnectionsIdleTheItemUntilWoken)
{
    sim->faults().set(REQ_LIVE_STREAM, sim::Fault::Refuse);
    startLive(server.sessionIndex, false, { 0 });
    ASSERT_TRUE(waitRequests(0, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(liveRequests(0), 3);
    EXPECT_TRUE(live.item(0)->active);

    sim->faults().clear();
    live.item(0)->wake.set();
    EXPECT_TRUE(waitRequests(0, 4));
    EXPECT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= 2; }));
}

TEST_F(LiveReceiver, StallsDropsAndOversizedLengthsReconnect)
{
    startLive(server.sessionIndex, false, { 0 });
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= 2; }));
    struct Case {
        const char* what;
        std::function<void()> fault;
        std::function<void()> ended; // once the client asked again
    };
    // The stall lasts until the client gave up on it and asked again, however long a loaded
    // machine takes to get there.
    const Case cases[] = {
        { "stall past the receive time-out", [&] { sim->media()->stall(0, 3'600'000); },
            [&] { sim->media()->stall(0, 0); } },
        { "clean drop", [&] { sim->media()->drop(0, sim::DropKind::Clean); }, {} },
        { "drop inside a packet", [&] { sim->media()->drop(0, sim::DropKind::MidPacket); }, {} },
        { "oversized length", [&] { sim->media()->drop(0, sim::DropKind::OversizedLength); }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = liveRequests(0);
        c.fault();
        ASSERT_TRUE(waitRequests(0, before + 1, -1, 60000));
        if (c.ended)
            c.ended();
        const int videos = sink.count(RecordingSink::Video, 0);
        EXPECT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= videos + 2; }));
    }
    // A stop wakes the blocked receive: the owner does not wait for the time-out. The receive
    // began after the receiving thread handed over its last packet, so waiting out the time-out
    // would end no earlier than that hand-over plus the time-out, however slow the machine.
    sim->media()->stall(0, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto handedOver = sink.events().back().at;
    live.stopAll();
    EXPECT_LT(std::chrono::steady_clock::now(), handedOver + std::chrono::milliseconds(CFSocket::kReceiveTimeoutMs));
    EXPECT_FALSE(live.item(0)->workerRunning());
    EXPECT_GE(sink.count(RecordingSink::NoVideo, 0), 1) << "a stopped item leaves its tile without video";
    const CSetupDevice& device = *CSetupData::current()->channels[0];
    EXPECT_EQ(device.liveStream.hasVideo.load(), 0);
}

TEST_F(LiveReceiver, HiddenTilesDropTheirStreamAndTheSound)
{
    sink.setAudioChannel(0);
    startLive(server.sessionIndex, false, { 0 });
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= 2; }));
    sink.setVisible({});
    ASSERT_TRUE(live.syncVisibleChannels());
    EXPECT_EQ(sink.soundChannel(), -1);
    EXPECT_TRUE(sink.waitFor([&] { return !live.item(0)->connected; }));
    // Visible again while the old connection winds down: refused until it has.
    sink.setVisible({ 0 });
    EXPECT_TRUE(sink.waitFor([&] { return live.syncVisibleChannels(); }));
    EXPECT_TRUE(waitRequests(0, 2));
}

namespace
{

// A bursty camera with a live delay, and a mobile source that comes and goes.
class LiveReceiverSpecialChannels : public LiveReceiver
{
protected:
    sim::SimOptions simOptions() override
    {
        sim::SimOptions o = LiveReceiver::simOptions();
        o.channels = sim::SimOptions::channelsFromKinds("vm");
        o.channels[0].liveBufferSeconds = 2.0f;
        o.formats[0].audio = sim::AudioCodec::None;
        return o;
    }
    int availabilityQueries() const
    {
        return countLogged([](const sim::LogEntry& e) { return e.code() == REQ_QUERY; });
    }
};

} // namespace

TEST_F(LiveReceiverSpecialChannels, ABurstyChannelWithALiveDelayComesOutEven)
{
    ASSERT_FLOAT_EQ(CSetupData::current()->channels[0]->liveBufferSeconds, 2.0f);
    sim->media()->setBursty(0, 1000);
    startLive(server.sessionIndex, false, { 0 });
    ASSERT_NE(live.item(0)->pacingBuffer(), nullptr);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= 40; }, 30000));
    std::vector<double> gaps;
    std::chrono::steady_clock::time_point last {};
    int seen = 0;
    for (const auto& e : sink.events()) {
        if (e.kind != RecordingSink::Video || e.channel != 0)
            continue;
        if (++seen > 15) // past the first bursts, while the buffer fills
            gaps.push_back(std::chrono::duration<double>(e.at - last).count());
        last = e.at;
    }
    ASSERT_GE(gaps.size(), 20u);
    // Delivered in bursts of five a second; released about 0.2 s apart. Unpaced, most gaps would
    // be nothing and one a second long. The median holds on a loaded machine, where a release
    // held up by the scheduler shortens the gap after it.
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    EXPECT_GT(median, 0.08);
    EXPECT_LT(median, 0.45);
}

TEST_F(LiveReceiverSpecialChannels, AnUnavailableMobileChannelIsAskedAboutOnceASecond)
{
    sim->setChannelAvailable(1, false);
    const auto started = std::chrono::steady_clock::now();
    startLive(server.sessionIndex, false, { 1 });
    ASSERT_TRUE(sink.waitFor([&] { return availabilityQueries() >= 3; }, 30000));
    const int queries = availabilityQueries();
    // Once a second from the start: however slow the machine, no more than the seconds gone by
    // and the first.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LE(queries, int(seconds) + 1);
    EXPECT_EQ(liveRequests(1), 0);
    EXPECT_EQ(sink.count(RecordingSink::NoVideo, 1), 1) << "no video is shown once, not every second";

    sim->setChannelAvailable(1, true);
    EXPECT_TRUE(waitRequests(1, 1));
    EXPECT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 1) >= 2; }));
}
