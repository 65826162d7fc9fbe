// The thermal belt against zynsim's day records: scale, cursor values and the CSV button's file
// equal what the simulator's published formula gives.
#include "E2eSupport.h"

#include "core/CFEncoding.h"
#include "core/CFSharedThread.h"
#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"
#include "platform/FilePicker.h"
#include "playback/TimebeltTestSupport.h"
#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "thermal/XAREtcConfig.h"
#include "thermal/XARTimebelt.h"
#include "thermal/XARVideoAnalyzer.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>

using namespace e2e;

namespace {

// Each test stores what it needs on the simulator, lets showBelt fetch and apply one day, then
// compares the belt's state with values worked out from the raw record bytes or the region text.
// The crop range, server zone and file picker are process-wide, so SetUp and TearDown bracket
// them. The belt is used through raw pointers and a parent widget, which is why the page, host and
// channel list are members.
class ThermalBeltE2E : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        startSim();
        RemoteConnMngr& m = newManager();
        ASSERT_TRUE(connectSequence(m, "operator", "op-pass"));
        const std::vector<std::uint8_t> zone = m.requestTimeZone();
        // The zone must be in place before showBelt, which turns a server-local date into UTC
        // seconds.
        ASSERT_TRUE(CFTimeZone::instance().setServerZone(zone.data(), zone.size()));
        XAREtcConfig& config = XAREtcConfig::instance();
        savedCrop = {config.cropMinValue, config.cropMaxValue};
        // Samples are 16-bit hundredths of a degree, so they lie between -327.68 and 327.67; this
        // range holds them all and cropping cannot affect the expected scale.
        config.cropMinValue = -1000.0f;
        config.cropMaxValue = 1000.0f;
    }
    void TearDown() override
    {
        // The picker set by the CSV test refers to a local path that is gone once the test body
        // ends, so it is dropped first.
        platform::setSaveFilePickerForTesting({});
        // The belt's window was created inside host, so the belt goes before it.
        belt.reset();
        host.reset();
        XAREtcConfig::instance().cropMinValue = savedCrop.first;
        XAREtcConfig::instance().cropMaxValue = savedCrop.second;
        CFTimeZone::instance().setServerZone(nullptr, 0);
        SimFixture::TearDown();
    }

    // The channel index of the thermal camera (channel id 2).
    static int thermalIndex()
    {
        for (const auto& device : CSetupData::current()->channels)
            if (device && device->channelId == 2)
                return device->channelIndex;
        // Both tests assert that the index is not negative before they use it.
        return -1;
    }
    // The belt shown with that server-local day of the channel, fetched and applied.
    void showBelt(int channel, int year, int month, int dayOfMonth, std::function<MTAnalyzerItems*(int)> analyzerOf)
    {
        CFZonedTime midnight;
        ASSERT_TRUE(midnight.setServerTime(year, month, dayOfMonth, 0, 0, 0));
        // The start of the range in UTC seconds; the end is 86400 seconds later.
        day = std::int64_t(midnight.utcSeconds);
        belttest::loadTheme(1.0f);
        host = std::make_unique<QWidget>();
        host->resize(900, 270);
        belt = std::make_shared<XARTimebelt>(&page);
        page.belt = belt.get();
        // Set before the channel list, so the lookup is already there when the belt learns of its
        // channel.
        belt->analyzerOf = std::move(analyzerOf);
        ASSERT_TRUE(belt->createWindow(host.get(), 500));
        belt->setGeometry(0, 0, 900, 270);
        belt->initialize(0);
        belt->updateLayout();
        host->show();
        channels = {channel};
        belt->setChannelsAndRange(&channels, nullptr, day, day + 86400, true);
        // The absence of loading spans could also hold before a load has begun, so at least one
        // overlay update is required as well.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->loadingSpans() && belt->overlayUpdates() > 0; }));
        // Results still queued for this window would change the belt after the checks, so the
        // queue has to run empty.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return CFSharedThread::instance().isUiQueueEmpty(belt->handle()); }));
    }
    // Draws the belt now and keeps the picture.
    void savePicture(const char* name)
    {
        belt->requestRedraw(true);
        // Read after the redraw request, so the number covers it; a frame with this serial or a
        // later one shows the current state.
        const std::uint64_t serial = belt->requestSerial();
        ASSERT_TRUE(zyntest::pumpUntil([&] { return belt->renderedSerial() >= serial; }));
        zyntest::savePng(belt->frame(), name);
    }

    std::int64_t day = 0;
    std::pair<float, float> savedCrop;
    belttest::TestPage page;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<XARTimebelt> belt;
    std::vector<std::int32_t> channels;
};

// One decoded record: time in UTC seconds, item as the zero-based region, temperatures in
// hundredths of a degree.
struct Sample {
    std::int64_t time;
    int item;
    std::int16_t highest, lowest, mean;
};

// The day's samples read straight from the bytes the simulator serves.
std::vector<Sample> samplesOf(const std::vector<std::uint8_t>& bytes)
{
    std::vector<Sample> out;
    std::int64_t base = 0;
    // Low byte first, with the sign kept: 0x10 0x27 gives 10000, or 100.00 degrees, and 0x18 0xFC
    // gives -1000, or -10.00.
    auto i16 = [&](std::size_t at) { return std::int16_t(bytes[at] | bytes[at + 1] << 8); };
    // Records are 10 bytes long; a shorter rest at the end is ignored.
    for (std::size_t at = 0; at + 10 <= bytes.size(); at += 10) {
        // A record starting with 0xFF carries no sample but the 64-bit base time for those after
        // it, in bytes 2 to 9, low byte first. The loop therefore runs from the highest byte down:
        // 0x2C 0x01 and six zeros give 300.
        if (bytes[at] == 0xFF) {
            base = 0;
            for (int k = 7; k >= 0; --k)
                base = base << 8 | bytes[at + 2 + std::size_t(k)];
            continue;
        }
        // Byte 3 is the offset in seconds from the last base, so one base reaches 255 seconds at
        // most: base 1000 and offset 7 give 1007.
        out.push_back({base + bytes[at + 3], bytes[at + 2], i16(at + 4), i16(at + 6), i16(at + 8)});
    }
    return out;
}

} // namespace

TEST_F(ThermalBeltE2E, GraphAndCsvFollowThePublishedFormula)
{
    const int thermal = thermalIndex();
    ASSERT_GE(thermal, 0);
    showBelt(thermal, 2024, 3, 30, [](int) -> MTAnalyzerItems* { return nullptr; });

    const std::vector<Sample> samples = samplesOf(sim->recordings().thermalDay(1, 2024, 3, 30));
    // Keeps the loop below from passing on an empty or nearly empty day.
    ASSERT_GT(samples.size(), 100u);
    // Both start near the opposite end of the float range, so the first sample replaces them.
    float lo = 3.4e38f, hi = -3.4e38f;
    for (const Sample& s : samples) {
        // Checks the decoded bytes against the formula first, so a later mismatch points to the
        // belt and not to the decoding.
        const auto expected = sim::SimRecordings::thermalSample(s.time, s.item);
        ASSERT_EQ(s.mean, expected.mean);
        ASSERT_EQ(s.highest, expected.highest);
        lo = std::min(lo, float(s.lowest) / 100.0f);
        hi = std::max(hi, float(s.highest) / 100.0f);
    }
    const XARGraphInput in = belt->graphInput();
    savePicture("thermal-belt-zynsim-day");
    // Built from the extremes of the raw bytes, so exact equality means the belt arrived at the
    // same scale from its own copy of the day.
    const XARGraphScale scale = thermalGraphScale(lo, hi);
    EXPECT_EQ(in.scale.minimum, scale.minimum);
    EXPECT_EQ(in.scale.maximum, scale.maximum);
    EXPECT_EQ(in.scale.middle, scale.middle);
    EXPECT_TRUE(belt->item(0).present && belt->item(1).present);
    // This day carries just items 0 and 1, unlike the titled day in the other test.
    EXPECT_FALSE(belt->item(2).present);
    // Values at the cursor: the records of that second.
    const Sample& some = samples[samples.size() / 2];
    // The result is indexed by item, and an item without a record has no valid value, hence the
    // check before the numbers are read.
    const auto at = thermalCursorValues(*in.day, in.dayStart, some.time);
    const auto expected = sim::SimRecordings::thermalSample(some.time, some.item);
    ASSERT_TRUE(at[std::size_t(some.item)].valid);
    EXPECT_FLOAT_EQ(at[std::size_t(some.item)].mean, float(expected.mean) / 100.0f);
    EXPECT_FLOAT_EQ(at[std::size_t(some.item)].lowest, float(expected.lowest) / 100.0f);

    // Button 3000: one row a second with both items, as a plain formatter writes them.
    const std::string path = (scratch / "day.csv").string();
    platform::setSaveFilePickerForTesting([&](QWidget*, const std::wstring&, const std::wstring&,
                                              const std::wstring&) { return std::wstring(path.begin(), path.end()); });
    // The file is read below without pumping events, so the click must have finished writing when
    // it returns.
    belt->customButtonClicked(3000);
    // Sorted by second and then by item, which gives the row and column order; a repeated item
    // within one second keeps its first record.
    std::map<std::int64_t, std::map<int, Sample>> bySecond;
    for (const Sample& s : samples)
        bySecond[s.time].emplace(s.item, s);
    std::string plain = "Time,\"(mean)\",(max),(min),\"(mean)\",(max),(min)\r\n";
    for (const auto& [time, items] : bySecond) {
        char clock[16];
        const std::time_t t = std::time_t(time);
        std::tm local {};
        // The expected clock column is in the local time of the test process.
        localtime_r(&t, &local);
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
        plain += clock;
        for (int item : {0, 1}) {
            const auto found = items.find(item);
            // An item missing in a second still takes three empty cells, so the columns stay
            // aligned: item 1 alone gives "12:00:05,,,,25.34,26.00,24.10".
            char cells[64] = ",,,";
            if (found != items.end())
                std::snprintf(cells, sizeof cells, ",%0.2f,%0.2f,%0.2f", found->second.mean / 100.0,
                    found->second.highest / 100.0, found->second.lowest / 100.0);
            plain += cells;
        }
        plain += "\r\n";
    }
    // Binary mode keeps the carriage returns and the UTF-16 bytes as they were written.
    std::ifstream file(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(file), {});
    EXPECT_EQ(utf16LeToWide(bytes), std::wstring(plain.begin(), plain.end()));
}

TEST_F(ThermalBeltE2E, LegendTitlesComeFromTheChannelsRegionText)
{
    const int thermal = thermalIndex();
    ASSERT_GE(thermal, 0);
    // Three titled regions: the day then carries three items.
    ASSERT_TRUE(storeAnalyzerText("xar", thermal,
        L"ROI = TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2) : ROTATE=0\\\n\t$STITLE = Kiln\n"
        L"ROI = TYPE=POINT : BOUND=(0.5,0.5,0,0) : ROTATE=0\\\n\t$STITLE = Door, left\n"
        L"ROI = TYPE=OVAL : BOUND=(0.6,0.6,0.2,0.2) : ROTATE=0\\\n\t$STITLE = Stack\n"));
    // The simulator must hold the text before the analyzer loads it and before the day is fetched,
    // or the third item would be missing.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !sim->analyzerText(thermal, "xar").empty(); }));
    XARVideoAnalyzer analyzer(thermal, 160, 120, XARVideoAnalyzer::kFilterAll, XARTextStore::server());
    analyzer.setFrameSize(160, 120);
    analyzer.reloadItems(thermal);
    // The titles below are looked up by position, so all three regions must have been read.
    ASSERT_EQ(analyzer.itemCount(), 3);

    // Another day than the other test's: the client keeps the day it fetched last and asks only
    // for what follows it, and this day's records differ from the first byte on.
    showBelt(thermal, 2024, 3, 29, [&](int channel) -> MTAnalyzerItems* { return channel == thermal ? &analyzer : nullptr; });

    // The comma in the second title shows that a title is not cut at the separator used elsewhere
    // in the region text.
    const wchar_t* titles[] = {L"Kiln", L"Door, left", L"Stack"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(belt->item(i).present) << i;
        // Must stop here on null, since the next line reads through the pointer.
        ASSERT_NE(belt->item(i).legend, nullptr) << i;
        EXPECT_EQ(belt->item(i).legend->title, titles[i]);
    }
    EXPECT_FALSE(belt->item(3).present);
    // The third item runs below 0 and above 100 degrees: the scale takes it all in.
    const XARGraphInput in = belt->graphInput();
    EXPECT_LE(in.scale.minimum, -10.0f);
    EXPECT_GE(in.scale.maximum, 110.0f);
    savePicture("thermal-belt-zynsim-titled-day");
}
