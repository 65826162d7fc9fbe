/*
 * Feeds synthetic raw frames, region texts and a scripted server to the thermal analyzer and
 * checks what it measures, saves and paints. load hands text to the FakeServer and has the
 * analyzer read it; measure packs a RawFrame into a packet and analyzes it; results are then read
 * from the items, from label functions or from the pixels of a painted image. Posted jobs wait in
 * the FakeServer until runJobs, which separates work done at once from work left to a worker. A
 * test that needs other settings replaces config before make, which passes the current one to the
 * analyzer.
 */
#include "ThermalTestSupport.h"
#include "support/RenderToPng.h"

#include "thermal/XARVideoAnalyzer.h"
#include "ui/render/UID2D.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>

#include <chrono>
#include <future>
#include <thread>

using thermaltest::RawFrame;

namespace
{
// One record over four lines, joined by backslashes. On a 160 x 120 picture the region starts at
// pixel (40, 30) and is 40 wide and 30 high, so it holds both spots of the default scene.
constexpr const wchar_t* kRect = L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.25,0.25) : ROTATE=0\\\n\t$FLOWER_LIMIT = 0\\\n"
                                 L"\t$FUPPER_LIMIT = 90\\\n\t$STITLE = Tank\n";

// The thermal settings of a test: a file of its own.
std::unique_ptr<XAREtcConfig> settings(const std::string& lines)
{
    // One directory serves all calls and lives until the process ends. Each call writes the same
    // file name again and loads it straight into a new config.
    static QTemporaryDir dir;
    auto config = std::make_unique<XAREtcConfig>();
    config->load(thermaltest::writeFile(dir, "configEtcXar.ini", thermaltest::utf16le(lines, true)));
    return config;
}

// The store's functions capture this object's address, so it has to stay in place and outlive the
// analyzers that use them.
struct FakeServer {
    std::wstring text;
    std::vector<std::wstring> stored;
    std::vector<std::function<void()>> jobs;
    XARTextStore store()
    {
        XARTextStore s;
        s.read = [this](int) { return text; };
        // Keeps each text in the order of the writes, so a test can count them and load the last
        // one again.
        s.write = [this](int, const std::wstring& t) {
            stored.push_back(t);
            return true;
        };
        // Only queued: a test can check that nothing has happened yet, and then run the job
        // itself.
        s.post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
        return s;
    }
    void runJobs()
    {
        // Moved out before the loop, so a job that posts another one doesn't change the vector
        // being walked; the new job waits for the next call.
        auto pending = std::move(jobs);
        jobs.clear();
        for (auto& job : pending)
            job();
    }
};

class XARAnalyzerTest : public ::testing::Test
{
protected:
    // The analyzer starts without items, since its store is not read until a reload. The frame
    // size is set here too, because the rectangle of the thermal picture within the stream depends
    // on it.
    std::unique_ptr<XARVideoAnalyzer> make(int filter = XARVideoAnalyzer::kFilterAll, int w = 160, int h = 120)
    {
        auto a = std::make_unique<XARVideoAnalyzer>(0, w, h, filter, server.store(), *config);
        a->setFrameSize(w, h);
        return a;
    }
    void load(XARVideoAnalyzer& a, const std::wstring& text)
    {
        server.text = text;
        // Reads the store on the calling thread, so the items are there when this returns and no
        // runJobs is needed.
        a.reloadItems(0);
    }
    // The default type and codec are those of a single thermal camera's raw frame; the dual camera
    // tests pass a type of their own.
    void measure(XARVideoAnalyzer& a, const RawFrame& frame, std::uint8_t type = 1, std::uint8_t codec = 255)
    {
        MTData packet;
        frame.fill(packet, type, codec);
        a.analyzeFrame(packet, nullptr, 0, nullptr);
    }
    // The scene the simulator streams: 25 °C ground, a 3 x 3 spot of 100 °C, one of -10 °C.
    static RawFrame scene(int spotX = 50, int spotY = 40)
    {
        RawFrame f(160, 120);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                f.set(spotX + x, spotY + y, 100.0);
        f.set(60, 45, -10.0);
        return f;
    }

    FakeServer server;
    // A 160 x 120 stream is thermal picture all over. In a 1600 x 1200 one it fills the middle:
    // offset a quarter, size a half, both ways.
    std::unique_ptr<XAREtcConfig> config = settings("ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1\r\n"
                                                    "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 1600x1200 : 0.25 : 0.25 : 0.5 : 0.5\r\n");
};
} // namespace

TEST_F(XARAnalyzerTest, ItemListOperationsAtTheirEdges)
{
    auto a = make();
    EXPECT_EQ(a->frameWidth(), 160);
    load(*a, std::wstring(kRect) + kRect + kRect);
    ASSERT_EQ(a->itemCount(), 3);
    EXPECT_EQ(a->itemAt(-1), nullptr);
    EXPECT_EQ(a->itemAt(3), nullptr);
    EXPECT_EQ(a->itemAt(2)->itemIndex, 2);
    EXPECT_EQ(a->itemAt(2)->frameWidth, 160);
    a->removeItemAt(3);
    a->removeItemAt(-1);
    EXPECT_EQ(a->itemCount(), 3);
    // The shape stays alive as long as its item does, so the bare pointer can still be looked up
    // after item 0 is removed and this one has moved from index 1 to 0.
    UIShapeDrawer* second = a->itemAt(1)->shape.get();
    EXPECT_EQ(a->indexOfShape(second), 1);
    auto stranger = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    EXPECT_EQ(a->indexOfShape(stranger.get()), -1);
    a->removeItemAt(0);
    EXPECT_EQ(a->indexOfShape(second), 0);
    a->clearItems();
    EXPECT_EQ(a->itemCount(), 0);
}

TEST(MTOverlayGeometry, ZoomFollowsTheVisiblePart)
{
    struct Case {
        MTAnalyzerBox visible;
        float zoom, offsetX, offsetY;
    } cases[] = {
        { { 0, 0, 1, 1 }, 1.0f, 0.0f, 0.0f },
        { { 0.25f, 0.25f, 0.75f, 0.75f }, 2.0f, 400.0f, 300.0f },
    };
    for (const Case& c : cases) {
        // The view is 800 x 600 at (10, 20). Half of the picture visible gives zoom 2, and the
        // hidden quarter on the left gives an offset of 0.25 * 800 * 2 = 400. The picture's middle
        // maps to x 410 in both cases: 10 + 400 - 0 and 10 + 800 - 400.
        const auto g = MTOverlayGeometry::from({ 10, 20, 810, 620 }, c.visible);
        EXPECT_FLOAT_EQ(g.zoom, c.zoom);
        EXPECT_FLOAT_EQ(g.offsetX, c.offsetX);
        EXPECT_FLOAT_EQ(g.offsetY, c.offsetY);
        EXPECT_FLOAT_EQ(g.mapX(0.5f), 10 + 400 * c.zoom - c.offsetX);
    }
}

TEST_F(XARAnalyzerTest, RegionsOnTheSceneGiveItsHotAndColdSpots)
{
    auto a = make();
    // 0.3875 * 160 = 62 and 0.3792 * 120 = 45.5, so the point reads plain ground two pixels beside
    // the cold one.
    const std::wstring point = L"ROI = TYPE=POINT : BOUND=(0.3875,0.3792,0,0) : ROTATE=0\n"; // pixel (62, 45)
    load(*a, std::wstring(L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.25,0.25) : ROTATE=0\n") + point);
    measure(*a, scene());
    auto lock = a->lockItems();
    auto* rect = a->thermalItemAt(0);
    ASSERT_NE(rect, nullptr);
    EXPECT_NEAR(rect->maxTemp, 100.0f, 0.005f);
    EXPECT_NEAR(rect->minTemp, -10.0f, 0.005f);
    // The first hottest pixel in run order, as a pixel centre.
    EXPECT_FLOAT_EQ(rect->maxPosition.x, 50.5f / 160.0f);
    EXPECT_FLOAT_EQ(rect->maxPosition.y, 40.5f / 120.0f);
    EXPECT_FLOAT_EQ(rect->minPosition.x, 60.5f / 160.0f);
    EXPECT_FLOAT_EQ(rect->minPosition.y, 45.5f / 120.0f);
    int pixels = 0;
    rect->mask->forEach([&](const UIShapeDrawer::Mask::Data* run) {
        // Both ends of a run belong to it, hence the + 1: columns 40 to 79 are 40 pixels.
        pixels += run->lastColumn - run->firstColumn + 1;
        return true;
    });
    ASSERT_GT(pixels, 100);
    // Ten pixels differ from the ground: nine of 100 °C and one of -10 °C. For a region of 1200
    // pixels that makes (29750 + 900 - 10) / 1200, about 25.53.
    EXPECT_NEAR(rect->meanTemp, (25.0 * (pixels - 10) + 9 * 100.0 - 10.0) / pixels, 0.01);

    auto* dot = a->thermalItemAt(1);
    EXPECT_NEAR(dot->meanTemp, 25.0f, 0.005f);
    // A point covers a single pixel, so minimum, maximum and mean are the same number and can be
    // compared exactly.
    EXPECT_EQ(dot->minTemp, dot->maxTemp);
    EXPECT_EQ(dot->meanTemp, dot->maxTemp);
    EXPECT_FLOAT_EQ(dot->maxPosition.x, dot->minPosition.x);
    EXPECT_FLOAT_EQ(dot->maxPosition.x, 62.5f / 160.0f);
}

TEST_F(XARAnalyzerTest, RawValuesReadAsHundredthsOfAKelvin)
{
    auto a = make();
    load(*a, L"ROI = TYPE=POINT : BOUND=(0.5,0.5,0,0) : ROTATE=0\n"); // pixel (80, 60)
    struct Case {
        std::uint16_t raw;
        const wchar_t* label;
    } cases[] = { { 0, L"-273.15(C)" }, { 27315, L"0.00(C)" }, { 37315, L"100.00(C)" }, { 29815, L"25.00(C)" } };
    // Raw / 100 - 273.15 gives degrees Celsius: 29815 is 298.15 K, which is 25.00. Raw 0 is a
    // value like the others and reads as -273.15.
    for (const Case& c : cases) {
        RawFrame f(160, 120);
        f.setRaw(80, 60, c.raw);
        measure(*a, f);
        auto lock = a->lockItems();
        EXPECT_EQ(thermalMainLabel(*a->thermalItemAt(0)), c.label);
    }
}

TEST_F(XARAnalyzerTest, AlarmNeedsALimitBrokenInsideTheCheckRange)
{
    // Two conditions have to hold: the extreme lies strictly beyond its limit, and it lies within
    // the check range, ends included. With the range ending at 80.5, a maximum of 80.5 breaks the
    // limit of 80 and raises the alarm; 80.51 breaks it too but is out of range. 49.99 and 80.01
    // are one raw step, a hundredth of a degree, past the limits.
    struct Case {
        const char* settings;
        double lowest;
        double highest;
        bool alarm;
    } cases[] = {
        { "", 49.99, 60.0, true }, // below the lower limit 50
        { "", 50.0, 60.0, false }, // on it: strict
        { "TEMP_CHECK_RANGE_LOWER = 0\r\nTEMP_CHECK_RANGE_UPPER = 0\r\n", 49.99, 60.0, false },
        { "", 55.0, 80.01, true }, // above the upper limit 80
        { "", 55.0, 80.0, false }, // on it: strict
        { "TEMP_CHECK_RANGE_UPPER = 80.5\r\n", 55.0, 80.5, true }, // the range's end counts
        { "TEMP_CHECK_RANGE_UPPER = 80.5\r\n", 55.0, 80.51, false },
    };
    for (const Case& c : cases) {
        // The config is replaced before the analyzer is made, and the geometry line is repeated
        // because the new config starts empty.
        config = settings(std::string("ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1\r\n") + c.settings);
        auto a = make();
        load(*a, L"ROI = TYPE=RECT : BOUND=(0,0,0.1,0.1) : ROTATE=0\\\n\t$FLOWER_LIMIT = 50\\\n\t$FUPPER_LIMIT = 80\n");
        // The ground of 55 lies between both limits, so just the two pixels set below, both inside
        // the region, can decide the case.
        RawFrame f(160, 120, 55.0);
        f.set(1, 1, c.lowest);
        f.set(2, 2, c.highest);
        measure(*a, f);
        auto lock = a->lockItems();
        EXPECT_EQ(a->thermalItemAt(0)->alarm, c.alarm) << c.settings << c.lowest << " " << c.highest;
    }
}

TEST_F(XARAnalyzerTest, OnlyWholeRawFramesOfTheRightKindAreMeasured)
{
    auto single = make();
    auto dual = make(XARVideoAnalyzer::kFilterRawOnly);
    for (auto* a : { single.get(), dual.get() })
        load(*a, L"ROI = TYPE=POINT : BOUND=(0.5,0.5,0,0) : ROTATE=0\n");
    RawFrame hot(160, 120, 40.0);
    measure(*single, hot, 1, 255);
    measure(*dual, hot, 255, 253);
    // The lock ends when the lambda returns, so none is held during the next measure call.
    auto mean = [](XARVideoAnalyzer& a) {
        auto lock = a.lockItems();
        return a.thermalItemAt(0)->meanTemp;
    };
    // Both analyzers must have taken a good frame first. The 40 degrees then show whether a later
    // frame of 70 was ignored.
    ASSERT_NEAR(mean(*single), 40.0f, 0.005f);
    ASSERT_NEAR(mean(*dual), 40.0f, 0.005f);

    RawFrame other(160, 120, 70.0);
    measure(*dual, other, 1, 253); // the dual camera's visible picture
    measure(*dual, other, 2, 253);
    measure(*single, other, 1, 2); // H.264 holds no temperatures
    EXPECT_NEAR(mean(*dual), 40.0f, 0.005f);
    EXPECT_NEAR(mean(*single), 40.0f, 0.005f);

    // Short, odd and header-longer-than-payload packets leave the values.
    MTData packet;
    other.fill(packet);
    // A whole frame is 160 * 120 * 2 = 38400 bytes. One pixel less, one byte less and a mere 3
    // bytes are each refused as a whole, and no part of them is measured.
    for (std::int32_t length : { 160 * 120 * 2 - 2, 160 * 120 * 2 - 1, 3 }) {
        packet.setLength(length);
        single->analyzeFrame(packet, nullptr, 0, nullptr);
        EXPECT_NEAR(mean(*single), 40.0f, 0.005f) << length;
    }
    packet.setLength(160 * 120 * 2);
    // The payload is complete again but the header names another length, and the frame is still
    // refused: both have to fit.
    packet.header.length = 100;
    single->analyzeFrame(packet, nullptr, 0, nullptr);
    EXPECT_NEAR(mean(*single), 40.0f, 0.005f);
    // A decoded picture has no temperatures either.
    packet.header.length = 160 * 120 * 2;
    const std::uint8_t plane[4] = {};
    // The packet itself would be good here; the picture plane passed beside it is what rules it
    // out.
    single->analyzeFrame(packet, plane, 4, nullptr);
    EXPECT_NEAR(mean(*single), 40.0f, 0.005f);

    // No packet (a paused frame without raw data) clears the values.
    MTData none;
    // Unlike a refused packet, which leaves the old values, an empty one resets them to zero.
    single->analyzeFrame(none, nullptr, 0, nullptr);
    auto lock = single->lockItems();
    EXPECT_EQ(single->thermalItemAt(0)->meanTemp, 0.0f);
    EXPECT_EQ(single->thermalItemAt(0)->maxPosition.x, 0.0f);
}

TEST_F(XARAnalyzerTest, ARegionOutsideThePictureMeasuresNothingAndRaisesNoAlarm)
{
    auto a = make();
    // Raw values can't read lower than -273.15, so a single measured pixel would break the upper
    // limit of -300.
    load(*a, L"ROI = TYPE=POINT : BOUND=(1.5,1.5,0,0) : ROTATE=0\\\n\t$FUPPER_LIMIT = -300\n");
    measure(*a, scene());
    auto lock = a->lockItems();
    const auto* item = a->thermalItemAt(0);
    // The start values of the search for the extremes are left in place when no pixel is visited,
    // and they must not be taken for a broken limit.
    EXPECT_EQ(item->minTemp, 10000.0f);
    EXPECT_EQ(item->maxTemp, -10000.0f);
    EXPECT_EQ(item->meanTemp, 0.0f);
    EXPECT_FALSE(item->alarm);
    EXPECT_LT(item->maxPosition.x, 0.0f);
}

TEST_F(XARAnalyzerTest, ServerTextMakesItemsAndSaveSendsTheExactText)
{
    auto a = make();
    load(*a, kRect);
    EXPECT_EQ(a->itemCount(), 1);
    // The same region without its closing line break makes no item, and the reload also drops the
    // item loaded before.
    load(*a, L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.25,0.25) : ROTATE=0");
    EXPECT_EQ(a->itemCount(), 0);

    // A bitmap record counts as an item and keeps its place between the two regions; saving has to
    // give its line back unchanged.
    const std::wstring bitmap = L"ROI = TYPE=BITMAP : BOUND=(0,0,1,1) : FILE=(x.png)";
    load(*a, std::wstring(kRect) + bitmap + L"\n" + kRect);
    ASSERT_EQ(a->itemCount(), 3);
    bool sent = false;
    a->saveItems([&](bool ok) { sent = ok; });
    EXPECT_TRUE(server.stored.empty()); // never on the caller's thread
    server.runJobs();
    ASSERT_EQ(server.stored.size(), 1u);
    EXPECT_TRUE(sent);
    const std::wstring written = server.stored[0];
    const auto records = splitRecordText(written);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].firstLine, bitmap);
    EXPECT_EQ(written.back(), L'\n');
    // Read back, the same text again.
    load(*a, written);
    // Loading and writing have to settle: text the analyzer wrote itself comes out identical the
    // next time, so repeated saves don't drift.
    EXPECT_EQ(a->itemsText(), written);
    auto lock = a->lockItems();
    EXPECT_EQ(a->thermalItemAt(2)->title, L"Tank");
}

// The channel text as a server may send it: a line break first, or CR LF line ends. Each
// region is one item either way.
TEST_F(XARAnalyzerTest, LeadingLineBreakAndCrLfLineEndsKeepEveryRegion)
{
    const std::wstring two = std::wstring(kRect) + kRect;
    std::wstring crlf;
    // Each line feed gets a carriage return in front, including those after a continuation
    // backslash.
    for (wchar_t c : two)
        crlf += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
    for (const std::wstring& text : { L"\n" + two, crlf, L"\r\n" + crlf }) {
        auto a = make();
        load(*a, text);
        ASSERT_EQ(a->itemCount(), 2);
        auto lock = a->lockItems();
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(a->thermalItemAt(i)->shape, nullptr);
            // The exact match also shows that no carriage return is left on the title. The limit
            // stands on a continued line, so it is found only if a backslash before CR LF still
            // joins the lines.
            EXPECT_EQ(a->thermalItemAt(i)->title, L"Tank");
            EXPECT_FLOAT_EQ(a->thermalItemAt(i)->upperLimit, 90.0f);
        }
    }
}

// A record that ends in "\" would take the next record in: a title typed with one, and a record
// kept as read at the end of the text, are written so that a region added after them stays.
TEST_F(XARAnalyzerTest, BackslashAtTheEndOfARecordNeverSwallowsTheNextRegion)
{
    // The backslash asks for a following line that doesn't exist. As the last record of the text,
    // it would join whatever is appended after it.
    const std::wstring keptText = L"ROI = TYPE=TEXT : BOUND=(0,0,1,1) : ROTATE=0\\\n";
    for (const std::wstring& text : { std::wstring(kRect), std::wstring(kRect) + keptText }) {
        auto a = make();
        load(*a, text);
        const int before = a->itemCount();
        {
            auto lock = a->lockItems();
            auto* first = a->thermalItemAt(0);
            first->title = L"Tank\\";
            first->lowerLimit = 0.0f;
            first->upperLimit = 100.0f;
            // Drops the closing backslash from the title, in the item as well as in what will be
            // written.
            first->writeProperties();
            EXPECT_EQ(first->title, L"Tank");
        }
        auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeOval);
        shape->setBounds(0.1f, 0.1f, 0.2f, 0.2f);
        {
            auto lock = a->lockItems();
            // The shape belongs to no item yet, so a new one is appended. Its fields are set under
            // the same lock, before the save.
            auto* added = a->applyItemEdit(shape).first;
            ASSERT_NE(added, nullptr);
            added->title = L"Added";
            added->lowerLimit = 5.0f;
            added->upperLimit = 50.0f;
        }
        a->saveItems();
        server.runJobs();
        ASSERT_FALSE(server.stored.empty());
        load(*a, server.stored.back());
        // The first text gives 1 + 1 items, the second 2 + 1. A swallowed region would leave the
        // count where it was.
        ASSERT_EQ(a->itemCount(), before + 1) << server.stored.back();
        auto lock = a->lockItems();
        const auto* first = a->thermalItemAt(0);
        EXPECT_EQ(first->title, L"Tank");
        EXPECT_FLOAT_EQ(first->lowerLimit, 0.0f);
        EXPECT_FLOAT_EQ(first->upperLimit, 100.0f);
        const auto* last = a->thermalItemAt(before);
        ASSERT_NE(last->shape, nullptr);
        EXPECT_EQ(last->title, L"Added");
        EXPECT_FLOAT_EQ(last->lowerLimit, 5.0f);
        EXPECT_FLOAT_EQ(last->upperLimit, 50.0f);
    }
}

TEST_F(XARAnalyzerTest, ApplyItemEditUpdatesOrAppends)
{
    auto a = make();
    load(*a, kRect);
    auto* first = a->thermalItemAt(0);
    first->title = L"A:B";
    // The item is found by its shape. The colon in the title is dropped on the way into the
    // properties, as it separates the fields of a record.
    const auto same = a->applyItemEdit(first->shape);
    EXPECT_EQ(same.first, first);
    EXPECT_EQ(same.second, 0);
    EXPECT_EQ(findUniqueValue(first->shape->properties, "TITLE"), L"AB");

    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeOval);
    shape->setBounds(0.1f, 0.1f, 0.2f, 0.2f);
    const auto added = a->applyItemEdit(shape);
    ASSERT_NE(added.first, nullptr);
    EXPECT_EQ(added.second, 1);
    // Items read from the text carry their position there; one appended by an edit has none yet
    // and holds -1, although the returned index is 1.
    EXPECT_EQ(added.first->itemIndex, -1);
    // A new item brings default limits, and they are written into the shape's properties at once.
    EXPECT_FLOAT_EQ(findUniqueFloat(shape->properties, "UPPER_LIMIT", 0.0f), 100.0f);
    EXPECT_TRUE(shape->hasDrawCallback());
    // Without a shape nothing is appended, and the result is a null item with index -1.
    EXPECT_EQ(a->applyItemEdit(nullptr), (std::pair<XARVideoAnalyzerItem*, int>(nullptr, -1)));
}

TEST_F(XARAnalyzerTest, ASlowServerNeverHoldsTheMeasuringOrTheRenderThread)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> asked { false };
    XARTextStore slow = server.store();
    slow.read = [&](int) {
        asked = true;
        // Holds the reload thread inside the server call until the test lets it go. If the
        // analyzer kept its item lock during the read, the measure and drawOverlay calls below
        // would never return.
        released.wait();
        return std::wstring(kRect);
    };
    XARVideoAnalyzer a(0, 160, 120, XARVideoAnalyzer::kFilterAll, slow, *config);
    a.setFrameSize(160, 120);
    std::thread reload([&] { a.reloadItems(0); });
    // Waits until the read has really begun, as otherwise the calls below could run before the
    // reload; the deadline keeps a reload that never asks from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!asked && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(asked);
    // Measuring and drawing go on while the server is asked.
    measure(a, scene());
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    a.drawOverlay(p, { 0, 0, 320, 240 }, { 0, 0, 320, 240 }, { 0, 0, 1, 1 }, true, MTOverlayTools {});
    p.end();
    // The reload can finish only now, and the join makes sure its item is in the list before it is
    // counted.
    release.set_value();
    reload.join();
    EXPECT_EQ(a.itemCount(), 1);
}

TEST_F(XARAnalyzerTest, APendingReloadIsHandedToTheWorkerByTheRenderThread)
{
    server.text = kRect;
    XARVideoAnalyzer a(0, 160, 120, XARVideoAnalyzer::kFilterAll, server.store(), *config);
    a.setFrameSize(160, 120);
    // A new analyzer starts out owing a reload; make leaves it that way too, but load then reads
    // the text directly.
    ASSERT_TRUE(a.reloadPending());
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    a.drawOverlay(p, { 0, 0, 320, 240 }, { 0, 0, 320, 240 }, { 0, 0, 1, 1 }, true, MTOverlayTools {});
    // The second draw finds the job already posted and adds none, so repainting doesn't pile up
    // requests. Neither draw reads the store itself, which is why there are still no items.
    a.drawOverlay(p, { 0, 0, 320, 240 }, { 0, 0, 320, 240 }, { 0, 0, 1, 1 }, true, MTOverlayTools {});
    p.end();
    EXPECT_EQ(a.itemCount(), 0);
    ASSERT_EQ(server.jobs.size(), 1u);
    server.runJobs();
    EXPECT_EQ(a.itemCount(), 1);
    EXPECT_FALSE(a.reloadPending());

    // A job left for an analyser already gone does nothing.
    auto gone = std::make_unique<XARVideoAnalyzer>(0, 160, 120, XARVideoAnalyzer::kFilterAll, server.store(), *config);
    QImage other(64, 48, QImage::Format_ARGB32_Premultiplied);
    QPainter q(&other);
    gone->drawOverlay(q, { 0, 0, 64, 48 }, { 0, 0, 64, 48 }, { 0, 0, 1, 1 }, true, MTOverlayTools {});
    q.end();
    // The job outlives the analyzer it was posted for, so it has to notice that before it touches
    // any of its members.
    gone.reset();
    server.runJobs();
}

namespace
{
// Counts clearly red pixels; blended edges and grey fall outside the thresholds. The area is
// clipped to the image, and since QRect's right and bottom still belong to the rectangle, both
// loops include them.
int redPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    return n;
}
} // namespace

TEST_F(XARAnalyzerTest, LabelsNeedMoreThan400PixelsOfThermalPicture)
{
    // The 1600 x 1200 stream holds the thermal picture in its middle half.
    auto a = make();
    a->setFrameSize(1600, 1200);
    load(*a, L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.25,0.25) : ROTATE=0\n");
    measure(*a, scene());
    MTOverlayTools tools;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    tools.textFormat = &font;
    // The thermal picture takes half of the width: 800 gives exactly 400 pixels and no labels, 802
    // gives 401 and labels.
    for (const auto& [width, labels] : { std::pair { 800, false }, std::pair { 802, true } }) {
        QImage image(width, 700, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        a->drawOverlay(p, { 0, 0, float(width), 700 }, { 0, 0, float(width), 600 }, { 0, 0, 1, 1 }, true, tools);
        p.end();
        // Text rows below the region: the thermal picture spans x 200..600, the region's bottom
        // is at y 150 + 0.5 * 0.5 * 600.
        EXPECT_EQ(redPixels(image, QRect(303, 303, 190, 30)) > 20, labels) << width;
    }
}

// A dual camera whose stream size the settings do not name: the regions, crosshairs and values
// are drawn over the whole picture, the rectangle the setup dialog edits in.
TEST_F(XARAnalyzerTest, ADualStreamOfAnUnnamedSizeDrawsOverTheWholePicture)
{
    // Two sizes are named and 320 x 240 is neither, so no rectangle applies and the geometry falls
    // back to the whole picture.
    config = settings("ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1\r\n"
                      "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 80x60 : 0 : 0 : 1 : 1\r\n");
    auto a = make(XARVideoAnalyzer::kFilterRawOnly);
    a->setFrameSize(320, 240);
    EXPECT_TRUE(a->sizeMismatch());
    EXPECT_EQ(a->roiGeometry(), (XARRoiGeometry { 0, 0, 1, 1 }));
    load(*a, L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.25,0.25) : ROTATE=0\n");
    measure(*a, scene(), XARVideoAnalyzer::kRawFrameType);
    {
        auto lock = a->lockItems();
        ASSERT_NEAR(a->thermalItemAt(0)->maxTemp, 100.0f, 0.01f);
    }
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    MTOverlayTools tools;
    tools.textFormat = &font;
    tools.textSize = 12.0f;
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    a->drawOverlay(p, { 0, 0, 640, 480 }, { 0, 0, 640, 480 }, { 0, 0, 1, 1 }, true, tools);
    p.end();
    zyntest::savePng(image, QStringLiteral("thermal-overlay-dual-unnamed"));
    // The hot spot's crosshair where the whole picture puts it; the values under the region
    // (its bottom edge at 0.5 x 480); the region's outline at its left edge.
    const QPoint hot(int(51.5 / 160 * 640), int(41.5 / 120 * 480));
    EXPECT_GT(redPixels(image, QRect(hot - QPoint(10, 10), QSize(21, 21))), 10);
    EXPECT_GT(redPixels(image, QRect(160, 242, 200, 36)), 20);
    int outline = 0;
    for (int y = 125; y < 235; ++y)
        outline += qGray(image.pixel(160, y)) > 60 || qGray(image.pixel(161, y)) > 60 ? 1 : 0;
    EXPECT_GT(outline, 80);
}

// The region's readout under its outline in the editor at both scales: the range line's longest
// text is whole where the picture has room for it, and ends in an ellipsis at a narrow picture's
// right edge.
TEST_F(XARAnalyzerTest, ReadoutShowsTheWholeRangeWhereThereIsRoom)
{
    auto a = make();
    load(*a, kRect);
    for (const float scale : { 1.0f, 1.5f })
        for (const int width : { 640, 120 }) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " width " << width);
            auto lock = a->lockItems();
            auto& item = static_cast<XARVideoAnalyzerItem&>(*a->itemAt(0));
            // Set by hand and not measured, to get a long range text with a minus sign and three
            // digits before the point.
            item.minTemp = -40.55f;
            item.maxTemp = 150.25f;
            item.meanTemp = 25.5f;
            UID2D renderer;
            const int w = int(float(width) * scale), h = int(480 * scale);
            ASSERT_TRUE(renderer.create(w, h));
            renderer.setScale(scale);
            ASSERT_TRUE(renderer.beginDraw());
            renderer.clear({ 0, 0, 0, 1 });
            item.shape->drawD2D(renderer, false, true);
            renderer.endDraw();
            const QImage image = renderer.pixels().convertToFormat(QImage::Format_ARGB32);
            zyntest::savePng(image, QStringLiteral("thermal-readout-%1-%2").arg(scale).arg(width));
            // The two text lines: the range is the lower one.
            int top = h, bottom = -1;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (qGray(image.pixel(x, y)) > 128)
                        top = std::min(top, y), bottom = std::max(bottom, y);
            ASSERT_GT(bottom, top);
            int left = w, right = -1;
            for (int y = (top + bottom) / 2 + 1; y <= bottom; ++y)
                for (int x = 0; x < w; ++x)
                    if (qGray(image.pixel(x, y)) > 128)
                        left = std::min(left, x), right = std::max(right, x);
            const QFont* font = renderer.textFormat(); // the one the labels were drawn in
            ASSERT_TRUE(font);
            // The width the uncut label would have in the very font it was drawn in; it decides
            // which of the two outcomes is expected.
            const double whole = QFontMetricsF(*font, &image).horizontalAdvance(QString::fromStdWString(thermalRangeLabel(item)));
            if (left + whole < w)
                EXPECT_NEAR(right - left, whole, 4 * scale) << "the range line is cut";
            else // an ellipsis that uses the room, no letter cut at the edge
                EXPECT_TRUE(right > w - 15 * scale && right < w - 1) << right << " of " << w;
        }
}

TEST_F(XARAnalyzerTest, OverlayPicturesAtTwoScales)
{
    config = settings("ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1\r\n"
                      "TEST_SHOULD_SHOW_ROI_BOUNDARY = yes\r\n");
    auto a = make();
    // One region of each drawn kind. The oval's upper limit of 20 lies below the 25 °C ground, so
    // it raises the alarm.
    load(*a, L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.25,0.25) : ROTATE=0\\\n\t$STITLE = Tank\n"
             L"ROI = TYPE=OVAL : BOUND=(0.6,0.2,0.3,0.3) : ROTATE=0\\\n\t$FUPPER_LIMIT = 20\n"
             L"ROI = TYPE=POLY : BOUND=(0.1,0.6,0.3,0.3) : ROTATE=0\\\n\tV=(0.1,0.6)\\\n\tV=(0.4,0.65)\\\n\tV=(0.2,0.9)\n"
             L"ROI = TYPE=POINT : BOUND=(0.7,0.75,0,0) : ROTATE=0\\\n\t$STITLE = Spot\n");
    {
        auto lock = a->lockItems();
        // Set by hand, as no timebelt is there to do it: item 0 gets the mark of a shown item,
        // item 1 that of a hidden one.
        a->itemAt(0)->legendMark = 1;
        a->itemAt(1)->legendMark = 2;
    }
    // Measured once for both scales: positions are kept as fractions of the picture, so just the
    // drawing depends on the size.
    measure(*a, scene());
    for (float scale : { 1.0f, 1.5f }) {
        const int w = int(640 * scale), h = int(480 * scale);
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        // The thermal grey of 25 °C, as the decoder shows it.
        image.fill(QColor(116, 116, 116));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(int(12 * scale));
        MTOverlayTools tools;
        tools.textFormat = &font;
        tools.textSize = 12.0f;
        tools.uiScale = scale;
        QPainter p(&image);
        a->drawOverlay(p, { 0, 0, float(w), float(h) }, { 0, 0, float(w), float(h) }, { 0, 0, 1, 1 }, true, tools);
        p.end();
        zyntest::savePng(image, QStringLiteral("thermal-overlay-%1").arg(scale));
        // The hot spot's crosshair centre in red, the region outline, the alarm's ellipse.
        const QPoint hot(int(50.5 / 160 * w), int(40.5 / 120 * h));
        EXPECT_GT(redPixels(image, QRect(hot - QPoint(10, 10), QSize(21, 21))), 10) << scale;
        // The outline asked for in the settings runs around the thermal picture, here the whole
        // image, so its left side is a red line down the full height.
        EXPECT_GT(redPixels(image, QRect(0, 0, 6, h)), h / 2) << "outline " << scale;
        // Inside the region nothing but the crosshairs.
        EXPECT_EQ(redPixels(image, QRect(int(w * 0.42), int(h * 0.27), 20, 10)), 0) << scale;
    }
}
