// The stream sources and a thermal channel's analyser, made through the factory the thermal
// analysis installs (here a recording fake): the live item owns its own, the playback item
// keeps the device's, and a single frame asked with the analyser flag carries the sensor packet.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"

#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "server/MTVideoAnalyzer.h"
#include "video/stream/CVideoDispenser.h"
#include "video/stream/MTStreamReceiverClientLive.h"

using namespace e2e;

namespace
{

// Tests count what the analyser of a thermal channel is asked to do while real streams run against
// the simulator. The fixture connects first and then installs a factory, before a test creates its
// items; each analyser it makes writes to one shared AnalyzerLog. Packets reach both that log and
// the fixture's sink, so a test waits on the sink for pictures and then reads the counts through
// read(). Every access to the log goes through its mutex.
struct AnalyzerLog {
    std::mutex lock;
    int made = 0, sizes = 0, reloads = 0, frames = 0, sensorPackets = 0, emptyPackets = 0;
    int width = 0, height = 0, madeWidth = 0;
};

// Holds a share of the log, so the counts can still be read after the analyser's owner has
// destroyed it.
class RecordingAnalyzer : public MTVideoAnalyzer
{
public:
    explicit RecordingAnalyzer(std::shared_ptr<AnalyzerLog> log)
        : m_log(std::move(log))
    {
    }
    bool wantsRawFrames() const override { return true; }
    void setFrameSize(int width, int height) override
    {
        std::lock_guard g(m_log->lock);
        ++m_log->sizes;
        m_log->width = width, m_log->height = height;
    }
    void reloadItems(int) override
    {
        std::lock_guard g(m_log->lock);
        ++m_log->reloads;
    }
    void analyzeFrame(const MTData& packet, const std::uint8_t*, int, const std::uint8_t*) override
    {
        std::lock_guard g(m_log->lock);
        ++m_log->frames;
        // Both the type and the size must match: 160 x 120 values of two bytes are 38400 bytes. A
        // packet that fails either test still counts in frames.
        if (packet.header.frameType == MTDataHeader::kDataAlt && packet.length() == 160 * 120 * 2)
            ++m_log->sensorPackets;
        if (packet.length() == 0)
            ++m_log->emptyPackets;
    }

private:
    std::shared_ptr<AnalyzerLog> m_log;
};

class ThermalStreams : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // The "t" makes channel 0 thermal and the "v" makes channel 1 an ordinary camera, the
        // counterpart that must get no analyser.
        startSim(streamingOptions(options(), "tv", { smallFormat(), smallFormat() }));
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        log = std::make_shared<AnalyzerLog>();
        // Captures the shared pointer by value rather than the fixture, so a call never reaches
        // through a fixture that is gone.
        setVideoAnalyzerFactory([log = log](const CSetupDevice&, int width, int) {
            {
                std::lock_guard g(log->lock);
                ++log->made;
                log->madeWidth = width;
            }
            return std::make_unique<RecordingAnalyzer>(log);
        });
    }
    void TearDown() override
    {
        // The factory is not held by the fixture, so it is emptied here or it would stay installed
        // after this test.
        setVideoAnalyzerFactory({});
        SimFixture::TearDown();
    }
    // Takes a pointer to member so that one locked reader serves the int fields. Two calls are two
    // separate snapshots.
    int read(int AnalyzerLog::*field)
    {
        std::lock_guard g(log->lock);
        return (*log).*field;
    }

    std::shared_ptr<AnalyzerLog> log;
    RecordingSink sink;
};

} // namespace

TEST_F(ThermalStreams, LiveItemsAnalyseEveryVideoPacketAndGiveTheTileTheirAnalyser)
{
    const MTServerEndpoint server = currentServerEndpoint();
    MTStreamReceiverClientLive live(&sink);
    live.createItems(server.sessionIndex, false, server.host, server.port);
    EXPECT_EQ(read(&AnalyzerLog::made), 1) << "only the thermal channel has one";
    EXPECT_EQ(read(&AnalyzerLog::madeWidth), 160);
    live.startItems();
    sink.setVisible({ 0, 1 });
    ASSERT_TRUE(live.syncVisibleChannels());
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video, 0) >= 4; }));
    // At least, not exactly: the stream runs on, so more packets may be analysed between the wait
    // and this read.
    EXPECT_GE(read(&AnalyzerLog::frames), 4);
    EXPECT_EQ(read(&AnalyzerLog::sizes), 1);
    EXPECT_EQ(read(&AnalyzerLog::reloads), 1);
    // The picture's width, while the factory was given 160, the sensor's.
    EXPECT_EQ(read(&AnalyzerLog::width), 320);
    EXPECT_EQ(sink.count(RecordingSink::Analyzer, 0), 1);
    EXPECT_EQ(sink.count(RecordingSink::Analyzer, 1), 0);
    live.destroyItems();
    // The tile lets go of the analyser before its owner goes.
    const auto events = sink.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, RecordingSink::Analyzer);
    EXPECT_EQ(events.back().codecId, 0);
}

TEST_F(ThermalStreams, ASingleFrameAskedWithTheAnalyserFlagCarriesTheSensorPacket)
{
    CVideoDispenser dispenser;
    dispenser.setDisplay(&sink);
    dispenser.createItems();
    const CSetupDevice& device = *CSetupData::current()->channels[0];
    ASSERT_NE(device.analyzer(), nullptr) << "the device keeps the playback analyser";
    EXPECT_EQ(device.analyzer()->mode.load(), 0);
    dispenser.selectChannels({ 0, 1 });

    const sim::Timeline& t = sim->timeline();
    std::int64_t at = 0;
    // Steps by minutes from three hours back and stops at the first second recorded on both
    // channels, so that the seek can bring a picture from each; at stays 0 if there is none.
    for (std::int64_t s = t.now() - 3 * 3600; s < t.now() && !at; s += 60)
        if (t.isRecorded(0, s) && t.isRecorded(1, s))
            at = s;
    ASSERT_NE(at, 0);
    dispenser.seek(at);
    ASSERT_TRUE(sink.waitFor([&] { return sink.count(RecordingSink::Video) >= 2; }));
    int flagged = 0, plain = 0;
    for (const auto& r : sim->media()->recordedRequests()) {
        // Channel 0 adds its flag and channel 1 adds the inverse, so one correct request each
        // gives 1 and 1. A thermal request without the flag would leave flagged at 0, and a
        // flagged one on channel 1 would leave plain at 0.
        if (r.code == REQ_FRAME)
            (r.channel == 0 ? flagged : plain) += r.channel == 0 ? r.flag : 1 - r.flag;
    }
    EXPECT_EQ(flagged, 1) << "the thermal channel asks for the sensor packet";
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(read(&AnalyzerLog::sensorPackets), 1);
    EXPECT_EQ(sink.count(RecordingSink::Analyzer, 0), 1);
    EXPECT_EQ(read(&AnalyzerLog::width), 320);
    dispenser.destroyItems();
}
