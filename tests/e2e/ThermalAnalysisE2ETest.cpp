// The thermal analysers against the simulator's thermal scene: regions measured on the live raw
// stream of a single camera and on the sensor packets of a dual one, items stored and read back
// through the server, and a day of records fetched in parts.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"
#include "../ui/ThemeTestSupport.h"
#include "support/RenderToPng.h"

#include "SimMediaCommands.h"
#include "SimRecordings.h"
#include "media/MediaLoop.h"
#include "media/ThermalScene.h"
#include "server/CSetupDevice.h"
#include "server/MTDataCodes.h"
#include "server/MTOneShotRequests.h"
#include "thermal/XARTimebeltData.h"
#include "thermal/MTVideoAnalyzerDataItemList.h"
#include "thermal/XARVideoAnalyzer.h"
#include "thermal/XARVideoAnalyzerSetupDlg.h"
#include "core/CFLanguage.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"
#include "video/CVideoDecoderFFMPEG.h"
#include "video/stream/CVideoDispenser.h"
#include "video/stream/MTStreamReceiverClientLive.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <mutex>

using namespace e2e;

namespace
{
// Rows 35 to 48 across the picture (the hot spot's path), the cold pixel, a ground pixel.
const std::wstring kRegions = L"ROI = TYPE=RECT : BOUND=(0,0.2917,1,0.1167) : ROTATE=0\\\n\t$FUPPER_LIMIT = 90\n"
                              L"ROI = TYPE=POINT : BOUND=(0.7532,0.7532,0,0) : ROTATE=0\n"
                              L"ROI = TYPE=POINT : BOUND=(0.1,0.9,0,0) : ROTATE=0\n";

// What the regions showed after one raw packet. coldMean comes from the second region, the cold
// pixel, and the rest from the first, the band. hotX and hotY are fractions of the picture, and ms
// is the packet's own time, which lets expectScene() work out the frame it belongs to.
struct Probe {
    std::int64_t ms;
    float max, min, mean, hotX, hotY, coldMean;
    bool alarm;
};

// The real analyser, with what it measured on each packet kept for the test.
class ProbeAnalyzer : public XARVideoAnalyzer
{
public:
    using XARVideoAnalyzer::XARVideoAnalyzer;
    // The real measurement runs first, then its results are copied out of the items. A probe is
    // added for a raw packet even when the base class did not measure it; it then repeats the
    // earlier values, and the raw fault test relies on that.
    void analyzeFrame(const MTData& packet, const std::uint8_t* plane, int lineSize, const std::uint8_t* c) override
    {
        XARVideoAnalyzer::analyzeFrame(packet, plane, lineSize, c);
        // An analyser for raw packets only goes by the frame type, since its channel also carries
        // ordinary video. The other kind goes by the codec code, where 254 and up count as raw, as
        // with the 255 of raw160().
        const bool raw = packetFilter() == kFilterRawOnly ? packet.header.frameType == kRawFrameType
                                                          : packet.header.codec >= 254;
        // Items 0 and 1 are read below, so packets that arrive before the three regions of
        // kRegions are loaded leave no probe.
        if (!raw || itemCount() != 3)
            return;
        // The item lock is taken before probesLock. taken() holds probesLock alone, so the two
        // cannot block each other; code that takes both must keep this order.
        auto lock = lockItems();
        const auto* band = thermalItemAt(0);
        const auto* cold = thermalItemAt(1);
        std::lock_guard guard(probesLock);
        probes.push_back({ packet.header.time * 1000 + packet.header.milliseconds, band->maxTemp, band->minTemp,
            band->meanTemp, band->maxPosition.x, band->maxPosition.y, cold->meanTemp, band->alarm });
    }
    // Returns a copy, so a test can go through it while the stream adds more, and can keep it
    // after the analyser is gone.
    std::vector<Probe> taken()
    {
        std::lock_guard guard(probesLock);
        return probes;
    }

private:
    std::mutex probesLock;
    std::vector<Probe> probes;
};

// A display that decodes what it is given as a tile does, keeping each channel's latest picture.
class DecodingSink : public RecordingSink
{
public:
    // ms stays -1 until a picture is decoded, so an empty Picture matches no packet time.
    struct Picture {
        QImage image;
        std::int64_t ms = -1;
        int decoded = 0;
    };
    // Each format call replaces the channel's decoder with a new one. The picture and its count
    // stay, so decoded goes on rising across a change of format.
    void setTileFormat(int channel, int codecId, int width, int height) override
    {
        // The base class records the event under its own lock and gives it back before this class
        // takes its own, so the two are not held together.
        RecordingSink::setTileFormat(channel, codecId, width, height);
        std::lock_guard guard(m_lock);
        auto& decoder = m_decoders[channel];
        decoder = std::make_unique<CVideoDecoderFFMPEG>();
        decoder->open(codecId, width, height);
    }
    void pushVideoFrame(int channel, const MTData* packet) override
    {
        RecordingSink::pushVideoFrame(channel, packet);
        if (!packet || !packet->header.isVideo())
            return;
        std::lock_guard guard(m_lock);
        const auto decoder = m_decoders.find(channel);
        // A packet that comes before any format, or that the decoder refuses, leaves the last
        // picture and its count as they were. That makes decoded a count of successes, which the
        // raw fault test compares.
        if (decoder == m_decoders.end() || !decoder->second->decode(packet->data(), packet->length(), true))
            return;
        Picture& p = m_pictures[channel];
        // copy() gives the picture pixels of its own, so decoding the next packet cannot change an
        // image a test still holds.
        p.image = decoder->second->toImage().copy();
        p.ms = packet->header.time * 1000 + packet->header.milliseconds;
        ++p.decoded;
    }
    Picture picture(int channel) const
    {
        std::lock_guard guard(m_lock);
        const auto it = m_pictures.find(channel);
        return it == m_pictures.end() ? Picture {} : it->second;
    }

private:
    // A second lock beside the private one of RecordingSink. It guards the decoders and pictures,
    // not the events.
    mutable std::mutex m_lock;
    std::map<int, std::unique_ptr<CVideoDecoderFFMPEG>> m_decoders;
    std::map<int, Picture> m_pictures;
};

class ThermalAnalysis : public SimFixture
{
protected:
    // Thermal settings as shipped, or the given text.
    void start(const std::string& kinds, std::vector<sim::ChannelFormat> formats, const std::string& settings = {})
    {
        auto o = streamingOptions(options(), kinds, std::move(formats));
        startWith(o, settings);
    }
    void startWith(sim::SimOptions o, const std::string& settings = {})
    {
        // The simulator has to run before the login. The factory is set last, but still before a
        // test calls createItems(), which is when the analysers are made.
        startSim(o);
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        config = std::make_unique<XAREtcConfig>();
        std::string path;
        // Empty settings select the shipped file, found through ZYN_SOURCE_DIR; a missing variable
        // stops the set-up here. Other text goes to a file in the scratch folder, so both cases
        // load the same way.
        if (settings.empty()) {
            const char* source = std::getenv("ZYN_SOURCE_DIR");
            ASSERT_NE(source, nullptr);
            path = std::string(source) + "/resources/configEtcXar.ini";
        } else {
            path = (scratch / "configEtcXar.ini").string();
            // The unnamed stream is destroyed at the end of this statement, which writes the text
            // out and closes the file before load() reads it.
            std::ofstream(path) << settings;
        }
        config->load(std::wstring(path.begin(), path.end()));
        setVideoAnalyzerFactory([this](const CSetupDevice& device, int width, int height) {
            // thermalMode() 2 marks the dual cameras in these tests: their video is an ordinary
            // picture, so only the raw sensor packets may be measured.
            const int filter = device.thermalMode() == 2 ? XARVideoAnalyzer::kFilterRawOnly : XARVideoAnalyzer::kFilterAll;
            auto made = std::make_unique<ProbeAnalyzer>(
                device.channelIndex, width, height, filter, XARTextStore::server(), *config);
            // The caller gets the ownership; the lists keep plain pointers for the tests to look
            // through. These are good until the receivers are destroyed, so a test copies its
            // probes or finishes its checks before destroyItems().
            std::lock_guard guard(madeLock);
            analyzers.push_back(made.get());
            madeFor[device.channelIndex] = { made.get(), width, height, filter };
            return made;
        });
    }
    void TearDown() override
    {
        // The factory holds a pointer to this fixture, so it is taken away before the fixture
        // goes.
        setVideoAnalyzerFactory({});
        SimFixture::TearDown();
    }
    struct Made {
        ProbeAnalyzer* analyzer = nullptr;
        int width = 0, height = 0, filter = -1;
    };
    // Looks up by channel and gives the analyser made last for it, or an empty Made with a null
    // pointer and filter -1 if there is none yet.
    Made madeForChannel(int channel)
    {
        std::lock_guard guard(madeLock);
        const auto it = madeFor.find(channel);
        return it == madeFor.end() ? Made {} : it->second;
    }
    // Counts in the order of making, not by channel number. The two agree as long as each channel
    // gets one analyser, in turn. Null means it has not been made.
    ProbeAnalyzer* analyzer(std::size_t i)
    {
        std::lock_guard guard(madeLock);
        return i < analyzers.size() ? analyzers[i] : nullptr;
    }
    // Every channel's "xar" text is the three regions, stored through the server.
    void storeRegions(int channels)
    {
        // Storing is not finished when storeAnalyzerText() returns, so this waits until the
        // simulator holds a text for each channel. It checks that the text is there, not what it
        // says, so it suits channels that start without one.
        for (int i = 0; i < channels; ++i)
            ASSERT_TRUE(storeAnalyzerText("xar", i, kRegions));
        ASSERT_TRUE(sink.waitFor([&] {
            for (int i = 0; i < channels; ++i)
                if (sim->analyzerText(i, "xar").empty())
                    return false;
            return true;
        }));
    }
    // Channel 0 streamed live until its analyser measured and its pictures were decoded a few times.
    void streamChannel0(MTStreamReceiverClientLive& live)
    {
        // The order matters: createItems() makes the analyser, startItems() starts the receivers,
        // and the sink's visible set must be filled before syncVisibleChannels() acts on it. A
        // failed ASSERT leaves this method but not the test, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        const MTServerEndpoint server = currentServerEndpoint();
        live.createItems(server.sessionIndex, false, server.host, server.port);
        ASSERT_NE(analyzer(0), nullptr);
        live.startItems();
        sink.setVisible({ 0 });
        ASSERT_TRUE(live.syncVisibleChannels());
        ASSERT_TRUE(sink.waitFor([&] { return analyzer(0)->taken().size() >= 8 && sink.picture(0).decoded >= 8; }));
    }
    // Every probe against the scene at the packet's time, on a sensor of width x height.
    static void expectScene(const std::vector<Probe>& probes, double hot, double cold, int width = 160, int height = 120)
    {
        // Without a minimum, an empty list would pass the loop below with nothing checked.
        ASSERT_GE(probes.size(), 5u);
        // The band begins at 0.2917 * 120 = row 35 and is 0.1167 * 120 = 14 rows high. At a width
        // of 160 that makes 2240 pixels.
        const int pixels = width * 14; // the band's rows at 160 x 120, whole width
        for (const Probe& p : probes) {
            // The scene repeats, and its frame follows from the packet time alone: milliseconds
            // times frames a second, divided by 1000, then the remainder by the loop's length. No
            // state has to be shared with the simulator.
            const int frame = int(p.ms * sim::ThermalScene::kFps / 1000 % sim::ThermalScene::kFrames);
            const int hx = sim::ThermalScene::hotX(frame, width), hy = sim::ThermalScene::hotY(height);
            EXPECT_NEAR(p.max, hot, 0.01) << p.ms;
            EXPECT_NEAR(p.min, 25.0, 0.01) << p.ms;
            // Positions are measured at the middle of a pixel, hence the half: column 40 of 160 is
            // 40.5 / 160 = 0.253125.
            EXPECT_NEAR(p.hotX, (hx + 0.5) / width, 1e-4) << p.ms;
            EXPECT_NEAR(p.hotY, (hy + 0.5) / height, 1e-4) << p.ms;
            EXPECT_NEAR(p.coldMean, cold, 0.01) << p.ms;
            // Nine pixels of the band are hot and the others are at 25 degrees. With hot = 100 the
            // mean is (25 * 2231 + 9 * 100) / 2240, about 25.30. The pixel count holds for 120
            // rows, so the smaller sensor skips this check.
            if (height == 120)
                EXPECT_NEAR(p.mean, (25.0 * (pixels - 9) + 9 * hot) / pixels, 0.05) << p.ms;
        }
    }

    std::unique_ptr<XAREtcConfig> config;
    std::mutex madeLock;
    // Not owned; the pointers end with the receivers that hold the analysers.
    std::vector<ProbeAnalyzer*> analyzers;
    std::map<int, Made> madeFor;
    // Lives in the fixture, so it outlasts the receivers that a test body creates with a pointer
    // to it.
    DecodingSink sink;
};

sim::ChannelFormat raw160()
{
    return { sim::VideoCodec::RawThermal160, 255, 0, 0, sim::AudioCodec::None };
}
} // namespace

TEST_F(ThermalAnalysis, LiveRegionsMeasureTheSceneOfASingleAndADualCamera)
{
    start("td", { raw160(), smallFormat() });
    storeRegions(2);
    const MTServerEndpoint server = currentServerEndpoint();
    MTStreamReceiverClientLive live(&sink);
    live.createItems(server.sessionIndex, false, server.host, server.port);
    ASSERT_NE(analyzer(1), nullptr);
    EXPECT_EQ(analyzer(0)->packetFilter(), XARVideoAnalyzer::kFilterAll);
    EXPECT_EQ(analyzer(1)->packetFilter(), XARVideoAnalyzer::kFilterRawOnly);
    live.startItems();
    sink.setVisible({ 0, 1 });
    ASSERT_TRUE(live.syncVisibleChannels());
    // Eight probes a channel are more than the five expectScene() asks for.
    ASSERT_TRUE(sink.waitFor([&] { return analyzer(0)->taken().size() >= 8 && analyzer(1)->taken().size() >= 8; }));
    expectScene(analyzer(0)->taken(), 100.0, -10.0);
    expectScene(analyzer(1)->taken(), 100.0, -10.0);
    EXPECT_FALSE(analyzer(0)->sizeMismatch());
    EXPECT_TRUE(analyzer(1)->sizeMismatch()) << "the dual camera's video is not the sensor picture";
    EXPECT_TRUE(analyzer(0)->taken().back().alarm) << "100 is above the band's limit of 90";

    // The hot spot cools below the limit: the alarm follows.
    ASSERT_EQ(sim::runMediaCommand(*sim->media(), "thermal 1 hot=80 cold=-20"), "ok");
    // The command counts channels from 1, so "thermal 1" is analyzer(0). Packets already on their
    // way when it returned may still show 100 degrees, so probes after this index can be of either
    // temperature.
    const std::size_t before = analyzer(0)->taken().size();
    ASSERT_TRUE(sink.waitFor([&] {
        const auto t = analyzer(0)->taken();
        return t.size() > before + 3 && std::abs(t.back().max - 80.0f) < 0.01f;
    }));
    const auto after = analyzer(0)->taken();
    std::vector<Probe> cooled;
    // Keeps the probes that show 80 degrees and passes over the late ones at 100, whose alarm
    // would rightly still be on.
    for (std::size_t i = before; i < after.size(); ++i)
        if (std::abs(after[i].max - 80.0f) < 0.01f)
            cooled.push_back(after[i]);
    ASSERT_GE(cooled.size(), 1u);
    for (const Probe& p : cooled) {
        EXPECT_FALSE(p.alarm);
        EXPECT_NEAR(p.coldMean, -20.0, 0.01);
    }
    // analyzer(0) and analyzer(1) must not be used after this, as their receivers take the
    // analysers with them.
    live.destroyItems();
}

TEST_F(ThermalAnalysis, SavedItemsAreTheExactTextOnTheServer)
{
    start("t", { raw160() });
    ASSERT_TRUE(storeAnalyzerText("xar", 0, L"ROI = TYPE=POINT : BOUND=(0.5,0.5,0,0) : ROTATE=0\\\n\t$STITLE = Tank: north\n"));
    ASSERT_TRUE(sink.waitFor([&] { return !sim->analyzerText(0, "xar").empty(); }));
    // An analyser of the test's own, fed by no stream: it reads channel 0's text from the server
    // and writes it back.
    XARVideoAnalyzer a(0, 160, 120, XARVideoAnalyzer::kFilterAll, XARTextStore::server(), *config);
    a.setFrameSize(160, 120);
    a.reloadItems(0);
    ASSERT_EQ(a.itemCount(), 1);
    {
        auto lock = a.lockItems();
        // The text was stored with "Tank: north". The colon also separates the fields of a record,
        // and it is gone from the title once read.
        EXPECT_EQ(a.thermalItemAt(0)->title, L"Tank north");
        a.thermalItemAt(0)->lowerLimit = 45.5f;
    }
    // -1 means no answer yet, 0 failed and 1 sent. It is atomic because the callback may run on
    // another thread, and the wait below keeps it alive until the callback has written it.
    std::atomic<int> result { -1 };
    a.saveItems([&](bool ok) { result = ok ? 1 : 0; });
    ASSERT_TRUE(sink.waitFor([&] { return result.load() >= 0; }));
    EXPECT_EQ(result.load(), 1);
    // Sent is not yet stored: the server takes it in its own time.
    ASSERT_TRUE(sink.waitFor([&] { return sim->analyzerText(0, "xar").find(u"LOWER_LIMIT") != std::u16string::npos; }));
    // LOWER_LIMIT was not in the text stored at the start, so finding it proves that this is the
    // saved text and not the old one.
    const std::u16string stored = sim->analyzerText(0, "xar");
    // Numbers are written with six decimals, so the 0.5 that was read goes back as 0.500000. The
    // start and the tail of the text are compared; what stands between them is left open.
    const std::u16string expected = u"ROI = TYPE=POINT : BOUND=(0.500000,0.500000,0.000000,0.000000) : ROTATE=0.000000";
    ASSERT_GE(stored.size(), expected.size());
    EXPECT_EQ(stored.substr(0, expected.size()), expected);
    // The upper limit of 100 appears although the first text named none: saving writes the item's
    // value whether or not the text had it.
    const std::u16string tail = u"\\\n\t$FLOWER_LIMIT = 45.500000\\\n\t$FUPPER_LIMIT = 100.000000\\\n\t$STITLE = Tank north\n";
    EXPECT_EQ(stored.substr(stored.size() - tail.size()), tail);
    // UTF-16LE on the wire: the first units as bytes.
    const std::string bytes(reinterpret_cast<const char*>(stored.data()), 8);
    // The length 8 is needed because the bytes contain zeros; without it the expected string would
    // end after the R.
    EXPECT_EQ(bytes, std::string("R\0O\0I\0 \0", 8));
    EXPECT_EQ(requestAnalyzerText("xar", 0), a.itemsText());
}

TEST_F(ThermalAnalysis, ASecondDayFetchAsksOnlyForNewBytes)
{
    start("t", { raw160() });
    // Three records in the channel's text: the day carries items 0 to 2.
    ASSERT_TRUE(storeAnalyzerText("xar", 0, kRegions));
    ASSERT_TRUE(sink.waitFor([&] { return !sim->analyzerText(0, "xar").empty(); }));
    const std::int64_t now = sim->timeline().now();
    // Midnight UTC of the current day. For now = 1719828000 the remainder is 36000, ten hours, and
    // the day starts at 1719792000.
    const std::int64_t dayStart = now - now % 86400;
    std::time_t t = std::time_t(now);
    std::tm utc {};
    gmtime_r(&t, &utc);
    XARTimebeltData day;
    const MTServerEndpoint server = currentServerEndpoint();
    // struct tm counts years from 1900 and months from 0, hence the additions. The date and
    // dayStart must name the same UTC day, which is why gmtime_r() is used and not local time.
    day.fetch(server, 1, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, dayStart);
    const auto first = day.snapshot();
    ASSERT_GT(first->recordCount, 0);
    EXPECT_EQ(day.lastFetchOffset(), 0);
    day.fetch(server, 1, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, dayStart);
    // The second fetch starts at the number of bytes already held: after a first fetch of 300
    // bytes it asks from offset 300.
    EXPECT_EQ(day.lastFetchOffset(), std::int32_t(first->records.size()));
    // The simulator's day can grow between the two fetches, so there may be more records than
    // before, but the first ones must still stand unchanged at the front.
    EXPECT_GE(day.snapshot()->recordCount, first->recordCount);
    EXPECT_TRUE(std::equal(first->records.begin(), first->records.end(), day.snapshot()->records.begin()));
    for (int i = 0; i < XARDaySnapshot::kItems; ++i)
        EXPECT_EQ(first->items[std::size_t(i)].present, i < 3) << i;
    XARDayReader reader(first); // from the first record
    int checked = 0;
    while (auto sample = reader.next()) {
        // The expected value is worked out again from the sample's time and item number, so each
        // record can be checked without keeping a list of what was sent.
        const auto v = sim::SimRecordings::thermalSample(sample->time, sample->record.itemIndex());
        ASSERT_EQ(sample->record.mean(), v.mean);
        ++checked;
    }
    // A record takes ten bytes, and base records take up space without coming out of the reader as
    // samples. With 2 base records and 30 samples the buffer holds 320 bytes, and 30 * 10 = 320 -
    // 20.
    EXPECT_EQ(checked * 10, int(first->records.size()) - 10 * int(first->basePositions.size()));

    // Another day starts from nothing: none of the held day's records stay, and back again too.
    const std::int64_t yesterdayStart = dayStart - 86400;
    // The date is worked out again from the seconds, so the first of a month or year steps back
    // correctly.
    t = std::time_t(yesterdayStart);
    std::tm before {};
    gmtime_r(&t, &before);
    // What a buffer of its own reads of a day from the start.
    const auto sameAsFresh = [&](int year, int month, int mday, std::int64_t start) {
        XARTimebeltData fresh;
        fresh.fetch(server, 1, year, month, mday, start);
        const auto& mine = day.snapshot()->records;
        const auto& theirs = fresh.snapshot()->records;
        // The day may have grown between the two fetches, so the common length is compared. n > 0
        // keeps two empty buffers from counting as equal.
        const std::size_t n = std::min(mine.size(), theirs.size());
        return n > 0 && std::equal(mine.begin(), mine.begin() + long(n), theirs.begin());
    };
    day.fetch(server, 1, before.tm_year + 1900, before.tm_mon + 1, before.tm_mday, yesterdayStart);
    EXPECT_EQ(day.lastFetchOffset(), 0);
    EXPECT_TRUE(sameAsFresh(before.tm_year + 1900, before.tm_mon + 1, before.tm_mday, yesterdayStart));
    day.fetch(server, 1, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, dayStart);
    EXPECT_EQ(day.lastFetchOffset(), 0);
    EXPECT_TRUE(sameAsFresh(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, dayStart));
}

TEST_F(ThermalAnalysis, ADualCameraShowsTheSceneUnderCode253AndMeasuresItsSensorPackets)
{
    // The dual camera's picture is 320 x 240 with the sensor picture in its middle.
    start("d", {}, "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 320x240 : 0.25 : 0.25 : 0.5 : 0.5\n");
    storeRegions(1);
    MTStreamReceiverClientLive live(&sink);
    // A fatal failure inside the helper would leave just the helper; this macro ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(streamChannel0(live));
    // The sensor packet follows its picture: the picture first, then its packet's measurement.
    const DecodingSink::Picture shown = sink.picture(0);
    std::vector<Probe> probes;
    const auto ofShown = [&](const Probe& p) { return p.ms == shown.ms; };
    // The result is not asserted here: the search for the same time further down fails with a
    // message if no probe matches. The last copy in probes stays usable after the analyser is
    // gone.
    sink.waitFor([&] {
        probes = analyzer(0)->taken();
        return std::any_of(probes.begin(), probes.end(), ofShown);
    });
    EXPECT_TRUE(analyzer(0)->sizeMismatch());
    // The stream's 320x240 selects the settings line given above, which puts the sensor picture in
    // the middle half.
    EXPECT_EQ(analyzer(0)->roiGeometry(), (XARRoiGeometry { 0.25f, 0.25f, 0.5f, 0.5f }));
    live.destroyItems(); // the analysers go with their receivers

    std::vector<RecordingSink::Event> formats;
    for (const auto& e : sink.events())
        if (e.kind == RecordingSink::Format)
            formats.push_back(e);
    ASSERT_EQ(formats.size(), 1u) << "the sensor packets leave the tile's format alone";
    EXPECT_EQ(formats[0].codecId, videoCodecCodeToAVCodecId(2));
    EXPECT_EQ(formats[0].width, 320);
    EXPECT_EQ(formats[0].height, 240);
    expectScene(probes, 100.0, -10.0);

    // Where the analyser puts the hottest pixel through the picture's geometry, the picture of
    // the same moment is bright; the ground around it grey, the border black.
    ASSERT_EQ(shown.image.size(), QSize(320, 240));
    // Saving the picture is for looking at it; the test gives the same result without
    // ZYN_TEST_OUTPUT.
    if (const char* output = std::getenv("ZYN_TEST_OUTPUT"))
        shown.image.save(QString::fromStdString(std::string(output) + "/thermal-dual-253.png"));
    const auto same = std::find_if(probes.begin(), probes.end(), ofShown);
    ASSERT_NE(same, probes.end()) << "a sensor packet of the shown frame's time";
    // Turns a position on the sensor into a pixel of the camera's picture. The cold point 0.7532
    // gives 0.25 + 0.3766 = 0.6266, so column 200 of 320 and row 150 of 240.
    const auto grey = [&](double u, double v) {
        return qGray(shown.image.pixel(int((0.25 + u * 0.5) * 320), int((0.25 + v * 0.5) * 240)));
    };
    EXPECT_GT(grey(same->hotX, same->hotY), 215);
    EXPECT_NEAR(grey(0.1, 0.9), 100, 20);
    EXPECT_NEAR(grey(0.7532, 0.7532), 37, 25) << "the cold pixel, blurred by the encoder";
    // The sensor picture covers columns 80 to 239 and rows 60 to 179, so both of these points lie
    // in the border.
    EXPECT_LT(qGray(shown.image.pixel(20, 20)), 30);
    EXPECT_LT(qGray(shown.image.pixel(300, 220)), 30);
}

// The shipped settings name only the sensor sizes; zynsim's dual camera streams 320 x 240. The
// tile and the setup dialog both put the regions over the whole picture, with their values.
TEST_F(ThermalAnalysis, ADualCameraOfAnUnnamedSizeShowsRegionsAndValuesOnTheTileAndInTheDialog)
{
    start("d", {});
    storeRegions(1);
    MTStreamReceiverClientLive live(&sink);
    ASSERT_NO_FATAL_FAILURE(streamChannel0(live));
    ProbeAnalyzer& a = *analyzer(0);
    EXPECT_EQ(a.streamWidth(), 320);
    EXPECT_TRUE(a.sizeMismatch());
    // With no settings line for 320x240 the regions are laid over the whole picture.
    EXPECT_EQ(a.roiGeometry(), (XARRoiGeometry { 0, 0, 1, 1 }));

    // The tile, 640 x 480: the band region's crosshair on the hot spot, its values below it.
    QImage tile = sink.picture(0).image.scaled(640, 480).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    MTOverlayTools tools;
    tools.textFormat = &font;
    tools.textSize = 12.0f;
    Probe last {};
    {
        // The stream goes on changing the items, so position and value are copied together under
        // the lock. The scope gives the lock back before drawOverlay() is called.
        auto lock = a.lockItems();
        const auto* band = a.thermalItemAt(0);
        last.hotX = band->maxPosition.x;
        last.hotY = band->maxPosition.y;
        last.max = band->maxTemp;
    }
    EXPECT_NEAR(last.max, 100.0, 0.01);
    QPainter p(&tile);
    a.drawOverlay(p, { 0, 0, 640, 480 }, { 0, 0, 640, 480 }, { 0, 0, 1, 1 }, true, tools);
    // The painter has to finish before the image is saved and its pixels are counted.
    p.end();
    if (const char* output = std::getenv("ZYN_TEST_OUTPUT"))
        tile.save(QString::fromStdString(std::string(output) + "/thermal-dual-unnamed-tile.png"));
    // Counts clearly red pixels, held inside the 640 x 480 tile. QRect's bottom() and right() are
    // the last row and column inside the area, so the loops include them.
    const auto red = [&](const QRect& area) {
        int n = 0;
        for (int y = std::max(0, area.top()); y <= std::min(479, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(639, area.right()); ++x) {
                const QColor c = tile.pixelColor(x, y);
                n += c.red() > 180 && c.green() < 80 && c.blue() < 80;
            }
        return n;
    };
    const QPoint hot(int(last.hotX * 640), int(last.hotY * 480));
    // The spot may move between copying its position and drawing. A sensor column is 640 / 160 = 4
    // pixels wide here, so 12 pixels to each side leave room for three columns.
    EXPECT_GT(red(QRect(hot - QPoint(12, 12), QSize(25, 25))), 10) << "crosshair at " << hot.x() << "," << hot.y();
    // The band ends at 0.4084 of the picture's height: its texts start there.
    EXPECT_GT(red(QRect(0, 197, 250, 34)), 40) << "values under the band";

    // The dialog lists the three regions; their values follow the scene while it is open.
    {
        // The language and the theme are loaded while the guard is in place, so they come from the
        // shipped resources; it ends with this scope.
        zyntest::ProgramFolderGuard folder(zyntest::shippedResources());
        CFLanguage::instance().load("zyn", L"en");
        RES->clear();
        startTheme(1.0f, (zyntest::shippedResources() + "/").toStdWString());
    }
    const auto setup = CSetupData::current();
    auto dialog = std::make_unique<XARVideoAnalyzerSetupDlg>(nullptr, setup->channel(0));
    // The test fills in by hand what the dialog needs to know about the stream, and does so before
    // Create() builds the list and the shapes from it.
    dialog->frameWidth = a.streamWidth();
    dialog->frameHeight = a.streamHeight();
    dialog->analyzer = &a;
    dialog->isDual = a.sizeMismatch();
    dialog->camera.post = {}; // the camera's settings are no part of this
    a.setSetupDialog(dialog.get());
    ASSERT_TRUE(dialog->Create());
    EXPECT_EQ(dialog->itemList->itemCount, 3);
    EXPECT_EQ(dialog->imageCtrl->shapes.size(), 3u);
    {
        // The canvas lock is held from fetching the canvas until the picture has been handed over.
        // The canvas has the stream's width of 320, not the sensor's 160.
        const auto hold = a.lockSetupCanvas();
        int w = 0, h = 0;
        UIWidgetImage* canvas = a.setupCanvas(w, h);
        ASSERT_NE(canvas, nullptr);
        ASSERT_EQ(w, 320);
        const QImage shown = sink.picture(0).image.convertToFormat(QImage::Format_RGB32);
        canvas->setImage(shown.constBits(), shown.width(), shown.height());
    }
    ASSERT_TRUE(zyntest::pumpUntil([&] { return dialog->imageCtrl->hasPicture(); }));
    EXPECT_NEAR(dialog->imageCtrl->shapes.front()->y, 0.2917f, 1e-4f);
    ASSERT_EQ(sim::runMediaCommand(*sim->media(), "thermal 1 hot=80 cold=-20"), "ok");
    // Reads the item itself under its lock, as the dialog's values come from the same analyser
    // while the stream goes on measuring.
    ASSERT_TRUE(sink.waitFor([&] {
        auto lock = a.lockItems();
        return std::abs(a.thermalItemAt(0)->maxTemp - 80.0f) < 0.01f;
    })) << "measured while the dialog is open";
    {
        auto lock = a.lockItems();
        EXPECT_NEAR(a.thermalItemAt(1)->meanTemp, -20.0, 0.01);
    }
    zyntest::renderToPng(dialog.get(), "thermal-dual-unnamed-dialog");
    // The dialog holds a plain pointer to the analyser, so it must be gone before destroyItems()
    // ends the analyser.
    dialog.reset(); // stores the regions and lets go of the analyser
    live.destroyItems();
}

TEST_F(ThermalAnalysis, EveryThermalDeviceTypeMeasuresTheSceneAtItsSensorSize)
{
    struct Case {
        const char* type;
        int sensor; // width
        bool dual;
    };
    const Case cases[] = {
        { "XAR_160x120", 160, false },
        { "XAR_80x60", 80, false },
        { "XAR_DUAL", 80, true },
        { "XAR_DUAL_80x60", 80, true },
        { "XAR_DUAL_80x60_PRIMARY", 80, true },
        { "XAR_DUAL_80x60_SECONDARY", 80, true },
        { "XAR_DUAL_160x120", 160, true },
        { "XAR_DUAL_160x120_PRIMARY", 160, true },
        { "XAR_DUAL_160x120_SECONDARY", 160, true },
    };
    const int count = int(std::size(cases));
    // Starts with one plain video channel for each case; setThermalType() then turns each into the
    // device named. This has to happen before startWith(), which takes its own copy of the
    // options.
    auto o = streamingOptions(options(), std::string(std::size(cases), 'v'), {});
    o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(sim::setThermalType(o.channels[std::size_t(i)], cases[i].type));
    // The 320x240 line fits the dual cameras' video, with the sensor picture in the middle half.
    // The other two put a picture of sensor size over the whole area.
    startWith(o, "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 320x240 : 0.25 : 0.25 : 0.5 : 0.5\n"
                 "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 80x60 : 0 : 0 : 1 : 1\n"
                 "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1\n");
    storeRegions(count);
    const MTServerEndpoint server = currentServerEndpoint();
    MTStreamReceiverClientLive live(&sink);
    live.createItems(server.sessionIndex, false, server.host, server.port);
    live.startItems();
    std::set<int> all;
    for (int i = 0; i < count; ++i)
        all.insert(i);
    sink.setVisible(all);
    ASSERT_TRUE(live.syncVisibleChannels());
    ASSERT_TRUE(sink.waitFor([&] {
        for (int i = 0; i < count; ++i) {
            // Each channel must have both probes and pictures, so the wait lasts as long as the
            // slowest one.
            const Made m = madeForChannel(i);
            if (!m.analyzer || m.analyzer->taken().size() < 8 || sink.picture(i).decoded < 8)
                return false;
        }
        return true;
    })) << "every channel shows pictures and measures; " << [&] {
        // gtest evaluates what is streamed into an assertion when it fails, so this shows how far
        // each channel had come at the timeout and costs nothing otherwise.
        std::string state;
        for (int i = 0; i < count; ++i) {
            const Made m = madeForChannel(i);
            state += std::string(cases[i].type) + ": " + (m.analyzer ? std::to_string(m.analyzer->taken().size()) : "none")
                + " probes, " + std::to_string(sink.picture(i).decoded) + " pictures; ";
        }
        return state;
    }();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].type);
        const Made m = madeForChannel(i);
        // Both sensors are 4 to 3: 160 gives 120 rows and 80 gives 60.
        const int w = cases[i].sensor, h = w * 3 / 4;
        // The factory is told the sensor's size, also for a dual camera whose video is 320 x 240.
        EXPECT_EQ(m.width, w);
        EXPECT_EQ(m.height, h);
        EXPECT_EQ(m.filter, cases[i].dual ? XARVideoAnalyzer::kFilterRawOnly : XARVideoAnalyzer::kFilterAll);
        expectScene(m.analyzer->taken(), 100.0, -10.0, w, h);
        // Single cameras show the raw picture itself; dual ones their H.264.
        const QSize shown = sink.picture(i).image.size();
        EXPECT_EQ(shown, cases[i].dual ? QSize(320, 240) : QSize(w, h));
        EXPECT_EQ(m.analyzer->sizeMismatch(), cases[i].dual);
    }
    live.destroyItems();
}

// Sends damaged raw frames to a single and a dual camera, changing the scene's temperature with
// each fault. A frame that is measured shows the new temperature; one that is refused leaves the
// old one standing.
TEST_F(ThermalAnalysis, RawFramesShortOrCutAreNotMeasuredLongOrMislabelledOnesAre)
{
    start("td", {});
    storeRegions(2);
    const MTServerEndpoint server = currentServerEndpoint();
    MTStreamReceiverClientLive live(&sink);
    live.createItems(server.sessionIndex, false, server.host, server.port);
    live.startItems();
    sink.setVisible({ 0, 1 });
    ASSERT_TRUE(live.syncVisibleChannels());
    ASSERT_TRUE(sink.waitFor([&] { return analyzer(0)->taken().size() >= 4 && analyzer(1)->taken().size() >= 4; }));

    struct Case {
        const char* fault;
        bool measured;
    };
    const Case cases[] = { { "short", false }, { "long", true }, { "odd", false }, { "mismatched", true }, { "none", true } };
    // hot follows what the analysers should hold. "short" tries 110 and falls back to 100, "long"
    // reaches 110, "odd" tries 120 and falls back to 110, "mismatched" reaches 120 and "none" 130.
    double hot = 100.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const double was = hot;
        hot += 10.0;
        // The fault is set before the temperature. The other way round, a good frame with the new
        // temperature could still be measured, and a refused fault would look accepted.
        for (const char* channel : { "1", "2" })
            ASSERT_EQ(sim::runMediaCommand(*sim->media(), std::string("raw-fault ") + channel + " " + c.fault), "ok");
        const std::size_t before[2] = { analyzer(0)->taken().size(), analyzer(1)->taken().size() };
        const int decodedBefore = sink.picture(0).decoded;
        for (const char* channel : { "1", "2" })
            ASSERT_EQ(sim::runMediaCommand(*sim->media(), "thermal " + std::string(channel) + " hot=" + std::to_string(hot) + " cold=-10"), "ok");
        for (std::size_t ch = 0; ch < 2; ++ch) {
            // Looks only at probes added since the fault was set, and picks those with the new
            // temperature, since frames on their way may still show the old one.
            const auto measuredHot = [&] {
                std::vector<Probe> found;
                const auto t = analyzer(ch)->taken();
                for (std::size_t i = before[ch]; i < t.size(); ++i)
                    if (std::abs(t[i].max - float(hot)) < 0.01f)
                        found.push_back(t[i]);
                return found;
            };
            if (c.measured) {
                ASSERT_TRUE(sink.waitFor([&] { return measuredHot().size() >= 5; })) << "channel " << ch;
                expectScene(measuredHot(), hot, -10.0);
                continue;
            }
            // Twenty packets after the change, none of them measured: the values stay.
            ASSERT_TRUE(sink.waitFor([&] { return analyzer(ch)->taken().size() >= before[ch] + 20; })) << "channel " << ch;
            // Refused packets still add probes, because ProbeAnalyzer copies the items after each
            // raw packet. So there is something to count, and each probe must repeat the old
            // temperature.
            const auto t = analyzer(ch)->taken();
            for (std::size_t i = before[ch]; i < t.size(); ++i)
                ASSERT_NEAR(t[i].max, was, 0.01) << "channel " << ch << " probe " << i;
        }
        // The single camera's tile decodes what holds a whole picture, and nothing else.
        if (c.measured) {
            EXPECT_TRUE(sink.waitFor([&] { return sink.picture(0).decoded > decodedBefore + 3; }));
        } else {
            // The count is taken here, after twenty packets with the fault, so good pictures that
            // were on their way have been decoded. Ten more packets must then leave it unchanged.
            const int decoded = sink.picture(0).decoded;
            const std::size_t seen = analyzer(0)->taken().size();
            ASSERT_TRUE(sink.waitFor([&] { return analyzer(0)->taken().size() >= seen + 10; }));
            EXPECT_EQ(sink.picture(0).decoded, decoded);
            // The analysers still hold the old temperature, so the next case has to start from it.
            hot = was;
        }
    }
    // Mislabelled frames announced the other size: the analyser kept measuring at its sensor's.
    bool small = false;
    // The "mismatched" frames of the 160 x 120 camera must have led to an 80 x 60 format on its
    // tile; otherwise that case would have tested nothing.
    for (const auto& e : sink.events())
        small = small || (e.kind == RecordingSink::Format && e.channel == 0 && e.width == 80 && e.height == 60);
    EXPECT_TRUE(small);
    live.destroyItems();
}

TEST_F(ThermalAnalysis, APausedPlaybackFrameIsMeasuredOnItsSensorPacket)
{
    auto o = streamingOptions(options(), "tdt", {});
    ASSERT_TRUE(sim::setThermalType(o.channels[2], "XAR_80x60"));
    startWith(o);
    storeRegions(3);
    CVideoDispenser dispenser;
    dispenser.setDisplay(&sink);
    dispenser.createItems();
    for (int ch = 0; ch < 3; ++ch)
        ASSERT_NE(madeForChannel(ch).analyzer, nullptr) << ch;
    dispenser.selectChannels({ 0, 1, 2 });

    const sim::Timeline& t = sim->timeline();
    std::int64_t at = 0;
    // Tries every seventh second of the last three hours and stops at the first one recorded on
    // all three channels that is not a multiple of ten. Two steps in a row cannot both be
    // multiples of ten: after one ending in 0 comes one ending in 7. If nothing fits, at stays 0
    // and the test stops.
    for (std::int64_t s = t.now() - 3 * 3600; s < t.now() && !at; s += 7)
        if (t.isRecorded(0, s) && t.isRecorded(1, s) && t.isRecorded(2, s) && s % 10 != 0)
            at = s;
    ASSERT_NE(at, 0);
    dispenser.seek(at);
    const auto measuredAt = [&](int ch) {
        const auto probes = madeForChannel(ch).analyzer->taken();
        // The last probe must carry the very second asked for, with no milliseconds, so a nearby
        // frame does not pass.
        return !probes.empty() && probes.back().ms == at * 1000;
    };
    ASSERT_TRUE(sink.waitFor([&] { return measuredAt(0) && measuredAt(1) && measuredAt(2); })) << [&] {
        std::string state;
        for (int ch = 0; ch < 3; ++ch) {
            const auto probes = madeForChannel(ch).analyzer->taken();
            state += std::to_string(madeForChannel(ch).analyzer->itemCount()) + " items, "
                + std::to_string(probes.size()) + " probes, last at "
                + std::to_string(probes.empty() ? -1 : probes.back().ms) + "; ";
        }
        return state + "asked " + std::to_string(at * 1000);
    }();
    for (int ch = 0; ch < 3; ++ch) {
        const int w = ch == 2 ? 80 : 160;
        const auto probes = madeForChannel(ch).analyzer->taken();
        // A paused frame need not give more than one probe, while expectScene() asks for five, so
        // the last one is repeated.
        expectScene(std::vector<Probe>(5, probes.back()), 100.0, -10.0, w, w * 3 / 4);
    }
    // The frame shown is the one measured.
    ASSERT_TRUE(sink.waitFor([&] { return sink.picture(0).ms == at * 1000 && sink.picture(1).ms == at * 1000; }));

    // A reply without the sensor packet clears what the items showed.
    sim->media()->setThermal(0, false);
    // Seeks to another second so that a new frame is asked for, now that channel 0 has no thermal
    // data.
    dispenser.seek(at + 1);
    // Reads the items directly, because ProbeAnalyzer adds probes for raw packets only. Cleared
    // values are exactly 0, which the scene's 100 and -10 degrees cannot be mistaken for.
    ASSERT_TRUE(sink.waitFor([&] {
        auto* a = madeForChannel(0).analyzer;
        auto lock = a->lockItems();
        return a->thermalItemAt(0)->maxTemp == 0.0f && a->thermalItemAt(1)->meanTemp == 0.0f;
    }));
    dispenser.destroyItems();
}
