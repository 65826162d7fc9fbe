// The playback dispenser against zynsim's recorded streams: pacing against the shared clock,
// single steps, speed and sound, gaps, lag, seeks, stops, and a bounded teardown.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"

#include "SimTimeline.h"
#include "platform/Clock.h"
#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"
#include "video/stream/CPlaybackSpanLists.h"
#include "video/stream/CVideoDispenser.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace e2e;

namespace
{

// Fixture for two recorded channels, the second with sound. Each test drives the dispenser
// directly and learns what it did from the sink's event log and the simulator's request log. The
// streams run on their own threads, so tests poll with waitFor and take a snapshot of the events
// before walking through them.
class PlaybackDispenser : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        startSim(streamingOptions(options(), "vv", { smallFormat(), smallFormat(sim::AudioCodec::Mulaw) }));
        // A failed assertion here returns from SetUp and the test body is skipped, but TearDown
        // still runs, so destroyItems also has to cope with items that were never created.
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        dispenser.setDisplay(&sink);
        dispenser.setSpanLists(&spanLists);
        dispenser.createItems();
        dispenser.selectChannels({ 0, 1 });
    }
    // The items go before the simulator, so the streams end while their server still exists. The
    // stalled-server test has already destroyed them by then, which makes this a second call.
    void TearDown() override
    {
        dispenser.destroyItems();
        SimFixture::TearDown();
    }

    // A second from which both channels are recorded for at least `seconds`.
    std::int64_t recordedStretch(int seconds) const
    {
        const sim::Timeline& t = sim->timeline();
        // Tries the last four hours in one-minute steps. For 120 seconds, both channels must
        // return exactly one span running from s to s + 120; a recording that breaks off at s +
        // 100 is rejected. Failure is not fatal: the test is marked as failed and goes on with 0.
        for (std::int64_t s = t.now() - 4 * 3600; s < t.now() - seconds; s += 60) {
            bool all = true;
            for (int ch = 0; ch < 2 && all; ++ch)
                all = t.spans(ch, s, s + seconds).size() == 1 && t.spans(ch, s, s + seconds)[0].start == s
                    && t.spans(ch, s, s + seconds)[0].end == s + seconds;
            if (all)
                return s;
        }
        ADD_FAILURE() << "no recorded stretch";
        return 0;
    }

    // The playback requests so far: (channel, start) of each.
    std::vector<std::pair<int, std::int64_t>> playbackRequests() const
    {
        std::vector<std::pair<int, std::int64_t>> out;
        for (const auto& r : sim->media()->recordedRequests())
            if (r.code == REQ_PLAYBACK_STREAM)
                out.emplace_back(r.channel, r.start);
        return out;
    }

    // Looks only at existing items, so it is false as well once they have been destroyed.
    bool anySessionRunning() const
    {
        for (int i = 0; i < dispenser.itemCount(); ++i)
            if (dispenser.item(i)->sessionRunning)
                return true;
        return false;
    }

    // A test that drives the playback clock by hand; outlives the stream threads that read it.
    std::optional<platform::ManualClock> manualTime;
    // The sink and the span lists are declared before the dispenser, which holds pointers to both,
    // so they are destroyed after it.
    RecordingSink sink;
    CPlaybackSpanLists spanLists;
    CVideoDispenser dispenser;
};

} // namespace

TEST_F(PlaybackDispenser, PacesAgainstTheClockAndStepsOneFramePerChannel)
{
    const std::int64_t from = recordedStretch(120);
    dispenser.start(from, from + 120);
    ASSERT_TRUE(sink.waitFor([&] {
        return sink.count(RecordingSink::Video, 0) >= 6 && sink.count(RecordingSink::Video, 1) >= 6;
    }));
    // Paced: frames arrive with the clock, none far ahead of it.
    for (const auto& e : sink.events()) {
        // Event times are absolute milliseconds, the clock's position is seconds since the start.
        // A frame stamped 1.2 seconds in needs a position of at least 0.95. The position is read
        // after the snapshot, so the clock can only have moved on since, and that cannot cause a
        // false failure.
        if (e.kind == RecordingSink::Video) {
            EXPECT_LE(e.time - from * 1000, std::int64_t(dispenser.clock().position() * 1000) + 250);
        }
    }

    dispenser.pause();
    // Frames already under way when the pause came may still land; the counts taken after this
    // delay are the baseline for everything below.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(dispenser.clock().paused());
    const int before0 = sink.count(RecordingSink::Video, 0), before1 = sink.count(RecordingSink::Video, 1);
    const float position = dispenser.clock().position();
    // Longer than the 200 ms between frames, so a stream that ignored the pause would show up in
    // the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.count(RecordingSink::Video, 0), before0) << "nothing while paused";
    EXPECT_FLOAT_EQ(dispenser.clock().position(), position);

    dispenser.stepFrame();
    ASSERT_TRUE(sink.waitFor([&] {
        return sink.count(RecordingSink::Video, 0) > before0 && sink.count(RecordingSink::Video, 1) > before1;
    }));
    // Reaching one more frame is not enough: this leaves time for a wrong second one, so the exact
    // counts below mean one frame per channel.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(sink.count(RecordingSink::Video, 0), before0 + 1);
    EXPECT_EQ(sink.count(RecordingSink::Video, 1), before1 + 1);
    EXPECT_TRUE(dispenser.clock().paused());
    // Two channels step together but the clock moves once, by 0.2 seconds and not 0.4.
    EXPECT_NEAR(dispenser.clock().position() - position, 0.2f, 0.05f) << "one frame at 5 frames a second";

    dispenser.resume();
    // One of these four frames is the stepped one, so three must come from the resumed clock.
    EXPECT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= before0 + 4; }));
    EXPECT_FALSE(dispenser.clock().paused());
}

TEST_F(PlaybackDispenser, NoSoundAwayFromNormalSpeedThenFromTheNextKeyFrame)
{
    const std::int64_t from = recordedStretch(120);
    sink.setAudioChannel(1);
    // Set before the start, so the check for silence also relies on start keeping the chosen
    // speed.
    dispenser.clock().setSpeed(2.0f);
    dispenser.start(from, from + 120);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 1) >= 10; }));
    EXPECT_EQ(sink.count(RecordingSink::Audio), 0);

    // The channel's key frames since the sound was switched to it already let it flow.
    dispenser.clock().setSpeed(1.0f);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Audio) >= 3; }));
    const auto events = sink.events();
    bool key = false;
    // Only the first sound matters: a key frame of channel 1 must come somewhere before it in the
    // log, and one shown at double speed counts too.
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == RecordingSink::Video && events[i].channel == 1
            && events[i].frameType == MTDataHeader::kKeyFrame)
            key = true;
        if (events[i].kind == RecordingSink::Audio) {
            EXPECT_TRUE(key) << "sound before a key frame";
            break;
        }
    }
}

TEST_F(PlaybackDispenser, AGapWaitsForTheNextSpanAndAsksFromItsStart)
{
    const sim::Timeline& t = sim->timeline();
    std::int64_t gap = 0, next = 0;
    // Finds a second that is recorded and followed by one that is not. If 1000 is the last
    // recorded second, gap is 1001 and next is the first recorded second after it. Gaps over 300
    // seconds are passed over, and recording five seconds earlier is required because playback
    // starts three seconds before the gap.
    for (std::int64_t s = t.now() - 30 * 3600; s < t.now() - 3600 && !gap; ++s) {
        if (t.isRecorded(0, s) && !t.isRecorded(0, s + 1)) {
            auto n = t.nextRecorded(0, s + 1);
            if (n && *n - (s + 1) <= 300 && t.isRecorded(0, s - 5))
                gap = s + 1, next = *n;
        }
    }
    ASSERT_NE(gap, 0);
    const std::int64_t from = gap - 3;
    CPlaybackSpanList list;
    list.channelIndex = 0;
    // Span offsets are seconds from this base, so the gap begins at offset 3.
    list.baseTime = from;
    for (const sim::Span& s : t.spans(0, from, from + 3600))
        list.spans.push_back({ std::int32_t(s.start - from), std::int32_t(s.end - from) });
    spanLists.set({ list });
    dispenser.selectChannels({ 0 });
    // The clock moves by hand: the channel meets the gap with the clock inside it, however long
    // the stream takes to get there.
    platform::ManualClock& time = manualTime.emplace();
    dispenser.start(from, from + 3600);
    auto item = dispenser.item(0);
    // Half a second at a time, each once the stream has caught up (a jump of more than a second
    // would have it asked for again from the clock).
    auto shownUpToMs = [&] {
        std::int64_t last = 0;
        for (const auto& e : sink.events())
            if (e.kind == RecordingSink::Video && e.channel == 0)
                last = std::max(last, e.time);
        return last;
    };
    // Twenty half-second steps cover ten seconds, well past the gap at 3 seconds. The result of
    // each wait is ignored; the assertion after the loop decides.
    for (int step = 0; step < 20 && !item->waitingForRecording.load(); ++step) {
        time.advanceMs(500);
        const std::int64_t clockMs = from * 1000 + std::int64_t(dispenser.clock().position() * 1000);
        // With the clock at 1.0 seconds, a frame from 0.5 seconds or later counts as caught up.
        sink.waitFor([&] { return item->waitingForRecording.load() || shownUpToMs() >= clockMs - 500; }, 60000);
    }
    ASSERT_TRUE(sink.waitFor([&] { return item->waitingForRecording.load(); }, 60000)) << [&] {
        std::string text = "gap " + std::to_string(gap - from) + " next " + std::to_string(next - from) + " clock "
            + std::to_string(dispenser.clock().position()) + " requests";
        for (const auto& r : playbackRequests())
            text += " " + std::to_string(r.second - from);
        for (const auto& e : sink.events())
            text += " " + std::to_string(int(e.kind)) + "@" + std::to_string(e.time / 1000 - from);
        return text;
    }();
    EXPECT_GE(sink.count(RecordingSink::NoVideo, 0), 1) << "the tile shows no video over the gap";
    // Still waiting with the clock a second short of the next span.
    time.advanceMs((next - from - 1) * 1000 - std::int64_t(dispenser.clock().position() * 1000));
    const auto askedForNext = [&] {
        for (const auto& r : playbackRequests())
            if (r.first == 0 && r.second == next)
                return true;
        return false;
    };
    // Real time passes while the playback clock stands still, giving a stream that wakes too early
    // the chance to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(item->waitingForRecording.load());
    EXPECT_FALSE(askedForNext());
    // Takes the clock from one second before the next span to half a second past it. The request
    // must still carry the span's own start: 60 in the example, not 60.5.
    time.advanceMs(1500);
    ASSERT_TRUE(sink.waitFor([&] { return !item->waitingForRecording.load(); }, 60000));
    ASSERT_TRUE(sink.waitFor(askedForNext, 60000));
    const int videos = sink.count(RecordingSink::Video, 0);
    time.advanceMs(500);
    EXPECT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) > videos; }, 60000));
    dispenser.stopStreamsAndWait();
}

TEST_F(PlaybackDispenser, AStreamMoreThanASecondBehindIsAskedForAgainFromTheClock)
{
    const std::int64_t from = recordedStretch(600);
    dispenser.selectChannels({ 0 });
    dispenser.start(from, from + 600);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= 3; }));
    // The clock jumps ahead of the stream (a loopback server is never slow enough to fall behind).
    dispenser.clock().pauseAt(10.0f);
    dispenser.clock().resume();
    const float position = dispenser.clock().position();
    // Resuming has to keep the position given to pauseAt; otherwise the stream would not be behind
    // and the wait below would prove nothing.
    ASSERT_GT(position, 8.0f);
    // The first request starts at from and cannot match. Any start from offset 8 on is accepted,
    // two seconds short of the jump.
    EXPECT_TRUE(sink.waitFor([&] {
        for (const auto& r : playbackRequests())
            if (r.first == 0 && r.second >= from + 8)
                return true;
        return false;
    })) <<
        [&] {
            std::string text;
            for (const auto& r : playbackRequests())
                text += std::to_string(r.first) + ":" + std::to_string(r.second - from) + " ";
            return text + " events " + std::to_string(sink.events().size()) + " last "
                + std::to_string(sink.events().back().time / 1000 - from);
        }();
    // From there on it keeps pace again.
    const auto events = sink.events();
    ASSERT_TRUE(sink.waitFor([&] { return sink.events().size() > events.size() + 3; }));
    EXPECT_GE(sink.events().back().time, (from + 8) * 1000);
}

TEST_F(PlaybackDispenser, SeekShowsTheFrameAtOrBeforeTheTime)
{
    // Ten seconds into the stretch, so both channels have recorded frames before the time sought.
    const std::int64_t at = recordedStretch(60) + 10;
    dispenser.seek(at);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video) >= 2; }));
    for (const auto& e : sink.events()) {
        if (e.kind == RecordingSink::Video) {
            EXPECT_LE(e.time, at * 1000);
            EXPECT_EQ(e.singleFrame, 1);
        }
    }
    EXPECT_EQ(dispenser.seekTime(), at);

    // Inside a gap the server answers with the next recorded frame, after the time: not shown.
    const sim::Timeline& t = sim->timeline();
    std::int64_t inGap = 0;
    // Both channels must be in a gap and both must have a later recording, so that the server has
    // a later frame to answer with for each.
    for (std::int64_t s = t.now() - 30 * 3600; s < t.now() && !inGap; s += 30)
        if (!t.isRecorded(0, s) && !t.isRecorded(1, s) && t.nextRecorded(0, s) && t.nextRecorded(1, s))
            inGap = s;
    ASSERT_NE(inGap, 0);
    // Drops the frames of the first seek, which would otherwise spoil the check that no video is
    // shown.
    sink.clear();
    dispenser.seek(inGap);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::NoVideo) >= 2; }));
    EXPECT_EQ(sink.count(RecordingSink::Video), 0);
}

TEST_F(PlaybackDispenser, StopKeepsOrClearsThePicture)
{
    const std::int64_t from = recordedStretch(120);
    // The second round also shows that the same dispenser can start again after a stop.
    for (bool keep : { true, false }) {
        SCOPED_TRACE(keep);
        sink.clear();
        dispenser.start(from, from + 120);
        ASSERT_TRUE(sink.waitFor([&] {
            return sink.count(RecordingSink::Video, 0) >= 3 && sink.count(RecordingSink::Video, 1) >= 3;
        }));
        // Only events after this mark are counted, so a tile cleared earlier in the round is not
        // put down to the stop.
        const std::size_t mark = sink.events().size();
        dispenser.stopStreams(keep);
        ASSERT_TRUE(sink.waitFor([&] { return !anySessionRunning(); }));
        // The sessions have ended by now; waiting for the streams as well makes the event list
        // final before the clearings are counted, one for each of the two channels.
        dispenser.stopStreamsAndWait();
        EXPECT_FALSE(dispenser.playing());
        const auto events = sink.events();
        int cleared = 0;
        for (std::size_t i = mark; i < events.size(); ++i)
            cleared += events[i].kind == RecordingSink::NoVideo;
        EXPECT_EQ(cleared, keep ? 0 : 2);
        const CSetupDevice& device = *CSetupData::current()->channels[0];
        EXPECT_EQ(device.playbackStream.hasVideo.load(), 0) << "a stop clears what the stream had seen";
    }
}

TEST_F(PlaybackDispenser, DestroyingItemsOnAStalledServerIsBounded)
{
    sim->faults().set(REQ_PLAYBACK_STREAM, sim::Fault::Stall);
    const std::int64_t from = recordedStretch(60);
    // The stalled reply's receive begins after this: waiting out its time-out would end no
    // earlier than this plus the time-out, however slow the machine.
    const auto started = std::chrono::steady_clock::now();
    dispenser.start(from, from + 60);
    ASSERT_TRUE(sink.waitFor([&] { return anySessionRunning(); }));
    // Gives the session time to send its request and block on the reply, so that destroyItems
    // meets a receive in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dispenser.destroyItems();
    EXPECT_LT(std::chrono::steady_clock::now(), started + std::chrono::milliseconds(CFSocket::kReceiveTimeoutMs));
    EXPECT_EQ(dispenser.itemCount(), 0);
}

TEST_F(PlaybackDispenser, AFrameFarAheadOfTheClockWaitsWithoutVideoThenShows)
{
    // The server goes over the gap without marking it: the next packet lies well after the clock.
    sim->media()->setQuietGaps(true);
    const sim::Timeline& t = sim->timeline();
    std::int64_t gap = 0, next = 0;
    for (std::int64_t s = t.now() - 30 * 3600; s < t.now() - 3600 && !gap; ++s) {
        if (t.isRecorded(0, s) && !t.isRecorded(0, s + 1)) {
            auto n = t.nextRecorded(0, s + 1);
            if (n && *n - (s + 1) <= 180 && t.isRecorded(0, s - 5))
                gap = s + 1, next = *n;
        }
    }
    ASSERT_NE(gap, 0);
    dispenser.selectChannels({ 0 });
    // Scales the clock so that a gap of any length passes in about 2.5 real seconds: a gap of 180
    // seconds plays at 72 times normal speed. That leaves time to see the tile without video and
    // still finish within the 8 second wait.
    const float speed = float(next - gap) / 2.5f;
    dispenser.clock().setSpeed(speed);
    dispenser.start(gap - 2, gap + 3600);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::NoVideo, 0) >= 1; }));
    // Taken as soon as the tile reports no video, while the clock is still crossing the gap, so a
    // frame from beyond it would have been shown too early.
    const auto reported = sink.events();
    for (const auto& e : reported) {
        if (e.kind == RecordingSink::Video) {
            EXPECT_LT(e.time, gap * 1000) << "nothing from after the gap while the clock is before it";
        }
    }
    ASSERT_TRUE(sink.waitFor(
        [&] {
            for (const auto& e : sink.events())
                if (e.kind == RecordingSink::Video && e.time >= next * 1000)
                    return true;
            return false;
        },
        8000));
    // Added as doubles because a float cannot hold present-day epoch seconds to the second. The
    // frame may be shown up to one second before the clock reaches the recording.
    EXPECT_GE(double(gap - 2) + double(dispenser.clock().position()), double(next) - 1.0);
    EXPECT_FALSE(dispenser.item(0)->waitingForRecording) << "no span lists: the packet itself was waited for";
}
