/*
 * Runs a timebelt widget over a synthetic day of temperature records and checks its legend, graph
 * scale, channel choice, painted frame and CSV export. SetUp publishes the channels, builds the
 * analyzer and fills the records; makeBelt ties the belt to them through the fetchDay and
 * analyzerOf hooks, and show then selects channels and pumps events until the legend follows.
 * Clicks and button ids change which items are visible, and the effect is read from the belt, the
 * analyzer's legend marks or the output. The published setup, the shared crop window and the theme
 * are process-wide, so TearDown sets them again after the widgets are gone.
 */
#include "ThermalTestSupport.h"

#include "core/CFEncoding.h"
#include "core/CFSharedThread.h"
#include "platform/FilePicker.h"
#include "playback/TimebeltTestSupport.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "thermal/XARTimebelt.h"
#include "thermal/XARVideoAnalyzer.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

namespace
{
using namespace belttest;

// Channel 0 a thermal camera (id 7), channel 1 an ordinary one (id 8).
std::shared_ptr<const CSetupData> twoChannelSetup()
{
    auto setup = std::make_shared<CSetupData>();
    for (int i = 0; i < 2; ++i) {
        auto device = std::make_shared<CSetupDevice>();
        device->channelIndex = i;
        // Ids differ from the indexes so that a mix-up shows: for channel index 0 the fetch has to
        // report 7, not 0.
        device->channelId = 7 + i;
        device->kind = i == 0 ? CSetupDevice::kKindMaker : CSetupDevice::kKindDevice;
        device->makerModel = i == 0 ? CSetupDevice::kModelXar160x120 : CSetupDevice::kModelNone;
        device->title = i == 0 ? L"Kiln" : L"Gate";
        setup->channels.push_back(device);
    }
    return setup;
}

// Three point regions, one record each. The backslash before the line break continues the record,
// so each $STITLE line belongs to the region above it. The titles come back as legend titles and
// CSV headers.
const wchar_t* const kItemsText = L"ROI = TYPE=POINT : BOUND=(0.1,0.1,0,0) : ROTATE=0\\\n\t$STITLE = Tank\n"
                                  L"ROI = TYPE=POINT : BOUND=(0.2,0.2,0,0) : ROTATE=0\\\n\t$STITLE = Pipe\n"
                                  L"ROI = TYPE=POINT : BOUND=(0.3,0.3,0,0) : ROTATE=0\\\n\t$STITLE = Valve\n";

class XARTimebeltTest : public zyntest::UserFolderTest
{
protected:
    void SetUp() override
    {
        zyntest::UserFolderTest::SetUp();
        useBerlinServerZone();
        day = berlin(2024, 5, 6);
        CSetupData::publish(twoChannelSetup());
        // The graph's temperature window of the process-wide settings.
        XAREtcConfig& shared = XAREtcConfig::instance();
        // Saved before the change because the instance outlives this test. The new window from
        // -100 to 200 holds all the samples below, so the graph's scale comes from the data and
        // not from the crop.
        savedCrop = { shared.cropMinValue, shared.cropMaxValue };
        shared.cropMinValue = -100.0f;
        shared.cropMaxValue = 200.0f;
        // Takes the place of the server: every channel reads the same three regions, a write
        // reports success, and a posted job runs at once on the caller's thread, so nothing is
        // left queued.
        XARTextStore store;
        store.read = [](int) { return std::wstring(kItemsText); };
        store.write = [](int, const std::wstring&) { return true; };
        store.post = [](std::function<void()> job) { job(); };
        analyzer = std::make_unique<XARVideoAnalyzer>(0, 160, 120, XARVideoAnalyzer::kFilterAll, store, config);
        // Items 0..2 every second from 10:00:00 for 100 s; item 1 from 21.3 to 24.8 degrees.
        records.base(day + 10 * 3600);
        for (int s = 0; s < 100; ++s) {
            // After the item and the second come maximum, minimum and mean in hundredths of a
            // degree: item 0 has 23.00, 22.50 and 22.80, the figures the CSV test finds in its
            // rows.
            records.sample(0, s, 2300, 2250, 2280);
            records.sample(1, s, 2480, 2130, 2200);
            records.sample(2, s, 2400, 2350, 2375);
        }
    }
    void TearDown() override
    {
        // The belt goes first: it was created inside the host, and its analyzerOf hook hands out a
        // raw pointer to the analyzer.
        belt.reset();
        host.reset();
        analyzer.reset();
        CSetupData::publish(std::make_shared<CSetupData>());
        XAREtcConfig::instance().cropMinValue = savedCrop.first;
        XAREtcConfig::instance().cropMaxValue = savedCrop.second;
        loadTheme(1.0f);
        zyntest::UserFolderTest::TearDown();
    }

    void makeBelt(int width, int height, float scale)
    {
        // The picture test calls this once per scale, so the previous belt has to go before its
        // host, and the theme is loaded at the new scale before the new widgets are built.
        belt.reset();
        host.reset();
        loadTheme(scale);
        host = std::make_unique<QWidget>();
        host->resize(width, height);
        belt = std::make_shared<XARTimebelt>(&page);
        page.belt = belt.get();
        // Logs who was asked for and when, the date packed as a number: 2024 * 10000 + 5 * 100 + 6
        // = 20240506. The same records are returned whatever the channel id is.
        belt->fetchDay = [this](XARTimebeltData& data, int channelId, int year, int month, int dayOfMonth,
                             std::int64_t start) {
            fetched.push_back({ channelId, year * 10000 + month * 100 + dayOfMonth });
            data.setRecords(records.bytes, start);
        };
        belt->analyzerOf = [this](int index) -> MTAnalyzerItems* { return index == 0 ? analyzer.get() : nullptr; };
        ASSERT_TRUE(belt->createWindow(host.get(), 500));
        belt->setGeometry(0, 0, width, height);
        belt->initialize(0);
        belt->updateLayout();
        host->show();
    }

    // Shows the day of these channels and waits until the legend has been rebuilt for it.
    void show(std::vector<std::int32_t> list)
    {
        // Held in a member because the belt is given the address of the list, which has to stay
        // valid after this function returns.
        channels = std::move(list);
        // Read before the request, so an update that arrives early still counts as new.
        const int before = belt->overlayUpdates();
        page.setSpans(0, { { day + 10 * 3600, day + 11 * 3600 } });
        belt->setChannelsAndRange(&channels, nullptr, day, day + 86400, true);
        // The fetch posts its day before it counts as done.
        ASSERT_TRUE(zyntest::pumpUntil([&] {
            // Three conditions, because the end of the fetch alone is too early: the posted day
            // may still wait in the belt's UI queue, and the legend follows only once it has been
            // handled.
            return !belt->loadingSpans() && belt->overlayUpdates() > before
                && CFSharedThread::instance().isUiQueueEmpty(belt->handle());
        }));
    }

    QImage nextFrame()
    {
        belt->requestRedraw(true);
        const std::uint64_t serial = belt->requestSerial();
        // A frame with this serial or a later one was drawn after the request, so it shows the
        // state the test has set up. Waiting for equality could miss it if another redraw came in
        // between.
        EXPECT_TRUE(zyntest::pumpUntil([&] { return belt->renderedSerial() >= serial; }));
        return belt->frame();
    }

    XAREtcConfig config;
    std::pair<float, float> savedCrop;
    std::int64_t day = 0;
    thermaltest::DayRecords records;
    std::unique_ptr<XARVideoAnalyzer> analyzer;
    TestPage page;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<XARTimebelt> belt;
    std::vector<std::int32_t> channels;
    std::vector<std::pair<int, int>> fetched;
};
} // namespace

TEST_F(XARTimebeltTest, LegendTitlesScaleAndButtonRowOfTheThermalChannel)
{
    makeBelt(900, 270, 1.0f);
    // The ordinary channel stands first in the list, so the belt has to pass over it to reach the
    // thermal one.
    show({ 1, 0 });
    // The first selected thermal channel, its server-local date.
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back(), std::make_pair(7, 20240506));
    EXPECT_EQ(belt->shownChannelIndex(), 0);
    const wchar_t* titles[] = { L"Tank", L"Pipe", L"Valve" };
    for (int i = 0; i < 3; ++i) {
        const TimebeltButton* legend = belt->item(i).legend;
        ASSERT_NE(legend, nullptr) << i;
        EXPECT_FALSE(legend->hidden);
        EXPECT_EQ(legend->title, titles[i]);
        EXPECT_EQ(legend->rect.top, 110 + 16 * i);
        EXPECT_EQ(legend->rect.left, 10);
        EXPECT_EQ(legend->rect.width(), int(std::lround(belt->widestLegendTitle())) + 160);
        EXPECT_EQ(analyzer->itemAt(i)->legendMark, 1);
    }
    // The text holds three regions, so the fourth slot has no button.
    EXPECT_EQ(belt->item(3).legend, nullptr);
    const XARGraphInput in = belt->graphInput();
    // Whole degrees around the extremes of all three items: item 1's 21.30 goes down to 21 and its
    // 24.80 up to 25.
    EXPECT_EQ(in.scale.minimum, 21);
    EXPECT_EQ(in.scale.maximum, 25);
    // Bottom right, right to left: CSV, image, video, end mark, start mark.
    const std::int32_t row[] = { 3000, 1023, 1022, 1021, 1020 };
    for (int k = 0; k < 5; ++k) {
        const TimebeltButton* b = belt->button(row[k]);
        ASSERT_NE(b, nullptr) << row[k];
        // Steps of 33 are a 30 pixel button and a gap of 3: the left edges are 864, 831, 798, 765
        // and 732, and the first button ends 6 pixels short of the right border.
        EXPECT_EQ(b->rect, UIRect::fromXYWH(900 - 36 - 33 * k, 270 - 36, 30, 30)) << row[k];
    }
    EXPECT_EQ(belt->clockArea, UIRect::fromXYWH(6, 33, 161, 30));
    EXPECT_EQ(belt->button(1024)->rect, UIRect::fromXYWH(6, 66, 38, 38));
    EXPECT_EQ(belt->button(1001)->rect.top, 66);
}

TEST_F(XARTimebeltTest, ClickingALegendButtonHidesTheItemAndFadesItsMark)
{
    makeBelt(900, 270, 1.0f);
    show({ 0 });
    const TimebeltButton* legend = belt->item(1).legend;
    ASSERT_NE(legend, nullptr);
    // Kept as a point for the second click, which comes after the day has been shown again; the
    // legend button has to be in the same place then.
    const QPoint centre = legend->rect.toQRect().center();
    QTest::mouseClick(belt.get(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(belt->item(1).visible);
    // The mark is 1 for a shown item and 2 for a hidden one; the analyzer's overlay reads the same
    // field.
    EXPECT_EQ(analyzer->itemAt(1)->legendMark, 2);
    EXPECT_EQ(analyzer->itemAt(0)->legendMark, 1);
    EXPECT_TRUE(page.called("redrawHost"));
    // Still counted for the scale while hidden.
    EXPECT_EQ(belt->graphInput().scale.minimum, 21);
    EXPECT_FALSE(belt->graphInput().items[1].visible);
    // A new day keeps it hidden; the next click shows it again.
    show({ 0 });
    EXPECT_FALSE(belt->item(1).visible);
    QTest::mouseClick(belt.get(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(belt->item(1).visible);
    EXPECT_EQ(analyzer->itemAt(1)->legendMark, 1);
}

TEST_F(XARTimebeltTest, OrdinaryChannelsShowNoGraph)
{
    makeBelt(900, 270, 1.0f);
    show({ 0 });
    // The thermal channel is shown first so that legend buttons exist; the switch to the ordinary
    // channel then has to hide them without asking for a day.
    ASSERT_NE(belt->item(0).legend, nullptr);
    const std::size_t fetches = fetched.size();
    show({ 1 });
    EXPECT_EQ(fetched.size(), fetches);
    EXPECT_EQ(belt->shownChannelIndex(), -1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(belt->item(i).present);
        EXPECT_TRUE(belt->item(i).legend->hidden);
    }
    EXPECT_FALSE(belt->graphInput().scale.valid);
}

TEST_F(XARTimebeltTest, PicturesWithOneItemHiddenAndCursorValues)
{
    for (const float scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        makeBelt(int(900 * scale), int(270 * scale), scale);
        show({ 0 });
        // With a whole day across 900 pixels, the 100 s of records would be about one pixel wide.
        // The cursor is put in their middle, at 10:00:50.
        belt->setZoom(belt->zoom() * 400);
        belt->setCursorTime(day + 10 * 3600 + 50);
        // Ids from 2000 up toggle the item of that offset, so 2001 hides item 1.
        belt->customButtonClicked(2001);
        const QImage frame = nextFrame();
        zyntest::savePng(frame, QString("thermal-belt-x%1").arg(double(scale)));
        // The legend square of item 0 in its colour, item 1's faint.
        const UIRect r0 = belt->item(0).legend->rect, r1 = belt->item(1).legend->rect;
        const int side = r0.height() - 4;
        const QColor c0 = thermalItemColour(0);
        // Sampled in the middle of the square, away from its smoothed edges. The square starts 4
        // pixels in and 2 down, and its side is the button's height less 4.
        const QRgb p0 = frame.pixel(r0.left + 4 + side / 2, r0.top + 2 + side / 2);
        EXPECT_LE(std::abs(qRed(p0) - c0.red()) + std::abs(qGreen(p0) - c0.green()) + std::abs(qBlue(p0) - c0.blue()), 30)
            << std::hex << p0;
        const QRgb p1 = frame.pixel(r1.left + 4 + side / 2, r1.top + 2 + side / 2);
        const QColor c1 = thermalItemColour(1);
        EXPECT_GT(std::abs(qRed(p1) - c1.red()) + std::abs(qGreen(p1) - c1.green()) + std::abs(qBlue(p1) - c1.blue()), 60)
            << std::hex << p1;
    }
}

TEST_F(XARTimebeltTest, CsvButtonWritesTheShownItemsOfTheShownDay)
{
    makeBelt(900, 270, 1.0f);
    show({ 0 });
    belt->customButtonClicked(2001);
    QTemporaryDir dir;
    struct Asked {
        std::wstring name, filter, suffix;
    };
    std::vector<Asked> asked;
    // The picker reads this by reference, so clearing it later turns the next dialog into a
    // cancelled one.
    std::wstring answer = dir.filePath("day.csv").toStdWString();
    platform::setSaveFilePickerForTesting(
        [&](QWidget*, const std::wstring& name, const std::wstring& filter, const std::wstring& suffix) {
            asked.push_back({ name, filter, suffix });
            return answer;
        });
    belt->customButtonClicked(3000);
    ASSERT_EQ(asked.size(), 1u);
    // Channel id 7 padded to two digits, the channel's title, then the start of the shown day as
    // date and time.
    EXPECT_EQ(asked[0].name, L"07-Kiln-20240506-000000.csv");
    EXPECT_EQ(asked[0].filter, L"CSV file(*.csv)");
    EXPECT_EQ(asked[0].suffix, L"csv");
    std::ifstream in(dir.filePath("day.csv").toStdString(), std::ios::binary);
    const std::wstring text = utf16LeToWide(std::string(std::istreambuf_iterator<char>(in), {}));
    // The hidden item is left out; one row a second, items 0 and 2 in header order.
    EXPECT_EQ(text.substr(0, text.find(L"\r\n")), L"Time,\"Tank(mean)\",(max),(min),\"Valve(mean)\",(max),(min)");
    int rows = 0;
    // The pattern starts at the comma after the time, so it matches rows of any second. Mean,
    // maximum and minimum of item 0 come first, then those of item 2.
    for (std::size_t at = 0; (at = text.find(L",22.80,23.00,22.50,23.75,24.00,23.50\r\n", at)) != std::wstring::npos; ++at)
        ++rows;
    EXPECT_EQ(rows, 100);

    // Cancelled: nothing written. Every item hidden: no dialog at all.
    answer.clear();
    belt->customButtonClicked(3000);
    EXPECT_EQ(asked.size(), 2u);
    belt->customButtonClicked(2000);
    belt->customButtonClicked(2002);
    belt->customButtonClicked(3000);
    EXPECT_EQ(asked.size(), 2u);
    // The installed picker refers to locals of this test, so it is taken out before they go.
    platform::setSaveFilePickerForTesting({});
}
