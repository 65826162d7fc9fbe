// The thermal settings dialog offscreen with synthetic input: regions drawn, moved and deleted
// on the picture and the list kept in step, the tool bar both ways, the alarm switches, the
// store on close and the channel's reload, the region list and its limit editor, pictures
// handed over while the dialog closes, and the camera's display settings over a fake camera.
#include "ThermalTestSupport.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "ui/ToolkitTestSupport.h"

#include "app/live/LiveHooks.h"
#include "core/CFMessageBox.h"
#include "core/CFSharedThread.h"
#include "shapes/UIShapeDrawer.h"
#include "thermal/MTVideoAnalyzerDataItemList.h"
#include "thermal/XARVideoAnalyzer.h"
#include "thermal/XARVideoAnalyzerSetupDlg.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace
{

// The backslash at the end of each ROI line joins the title line to it, so the six text lines
// split into three records. None carries a limit line, so all three regions start with the limits
// 0 and 100. In fractions of the picture, A is at the top left, B to its right and C below A.
constexpr const wchar_t* kThreeRegions
    = L"ROI = TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2) : ROTATE=0\\\n\t$STITLE = A\n"
      L"ROI = TYPE=RECT : BOUND=(0.4,0.1,0.2,0.2) : ROTATE=0\\\n\t$STITLE = B\n"
      L"ROI = TYPE=RECT : BOUND=(0.1,0.5,0.2,0.2) : ROTATE=0\\\n\t$STITLE = C\n";

// Answers a message box at once with a preset button, so a test never waits for a user. The texts
// are kept in the order shown, which lets a test check both the wording and that no further box
// appeared.
struct Boxes : CFMessageBoxSink {
    std::mutex lock;
    std::vector<std::wstring> texts;
    int answer = kMessageBoxIdOk;
    int show(const std::wstring& text, std::uint32_t) override
    {
        std::lock_guard guard(lock);
        texts.push_back(text);
        return answer;
    }
};

// Holds the channel text in memory. Reads come from text while writes are appended to stored, so a
// write does not change what the next read returns; a test that wants the stored records reloaded
// copies them into text itself. A refused write is still recorded, which lets a test tell a
// refused store from one that was not tried.
struct Server {
    std::mutex lock;
    std::wstring text;
    std::vector<std::wstring> stored;
    bool accepts = true;
    // Both functions capture this object by pointer, so the server has to outlive every analyser
    // that was given the store.
    XARTextStore store()
    {
        XARTextStore s;
        s.read = [this](int) {
            std::lock_guard guard(lock);
            return text;
        };
        s.write = [this](int, const std::wstring& t) {
            std::lock_guard guard(lock);
            stored.push_back(t);
            return accepts;
        };
        return s;
    }
};

// A camera that answers from a table and records every path asked, on its own worker.
struct Camera {
    std::mutex lock;
    std::vector<std::string> paths;
    std::map<std::string, std::string> replies; // by path prefix up to "="
    std::string writeReply = "OK";
    // The name is cut from between the first '&' and the next '='. For
    // "/httpapi/GetParam?action=readparam&CAM_GEOW3_NMode=0" the search for '=' starts at the '&',
    // which skips the one after "action" and leaves "CAM_GEOW3_NMode". A write is answered before
    // the table is consulted, and a name the table lacks gets an empty reply.
    std::string answer(const std::string& path)
    {
        std::lock_guard guard(lock);
        paths.push_back(path);
        if (path.find("SetParam") != std::string::npos)
            return writeReply;
        const std::size_t q = path.find('&'), eq = path.find('=', q);
        const auto it = replies.find(path.substr(q + 1, eq - q - 1));
        return it == replies.end() ? std::string() : it->second;
    }
    // Returns a copy made under the lock, because the worker may add another path while the test
    // looks at the list.
    std::vector<std::string> asked()
    {
        std::lock_guard guard(lock);
        return paths;
    }
};

// Sets up one analyser on channel 0 with the in-memory store, the recording message box and the
// table camera. A test calls makeAnalyzer() first and open() second, since the dialog takes its
// stream size and its regions from the analyser. Destroying the dialog is how the tests close it,
// and that is when the records are stored.
class SetupDialogTest : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        zyntest::ToolkitTest::SetUp();
        // The dual stream shows the sensor picture in its middle quarter.
        config.load(thermaltest::writeFile(dir, "configEtcXar.ini",
            thermaltest::utf16le("ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1\r\n"
                                 "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 320x240 : 0.25 : 0.25 : 0.5 : 0.5\r\n",
                true)));
        boxes = std::make_shared<Boxes>();
        setMessageBoxSink(boxes);
        // These switches are global and an open dialog turns them off, so each test starts from
        // the same known state.
        LiveAlarmSwitches::showEventListOnEvent = true;
        LiveAlarmSwitches::playAlarmSound = true;
    }
    void TearDown() override
    {
        // The dialog goes first because it holds a plain pointer to the analyser and stores
        // through it while closing. The message box sink is removed only after that, as a store
        // that fails on closing shows a message.
        dialog.reset();
        others.clear();
        analyzer.reset();
        setMessageBoxSink(nullptr);
        zyntest::ToolkitTest::TearDown();
    }
    XARVideoAnalyzer& makeAnalyzer(const std::wstring& text, int streamWidth = 160, int streamHeight = 120)
    {
        // The text has to be in place before reloadItems(), which reads it through the store. The
        // default 160 x 120 stream matches the first geometry line of the configuration and a 320
        // x 240 one the second. A dialog still open on the previous analyser must be closed before
        // this call, because the assignment below destroys that analyser.
        server.text = text;
        analyzer = std::make_unique<XARVideoAnalyzer>(0, 160, 120, XARVideoAnalyzer::kFilterAll, server.store(), config);
        analyzer->setFrameSize(streamWidth, streamHeight);
        analyzer->reloadItems(0);
        return *analyzer;
    }
    XARVideoAnalyzerSetupDlg& open(bool dual = false)
    {
        // Close an earlier dialog before calling this again: the new one is constructed before the
        // assignment destroys the old one, so both would exist for a moment.
        dialog = std::make_unique<XARVideoAnalyzerSetupDlg>(nullptr, nullptr);
        dialog->frameWidth = analyzer->streamWidth();
        dialog->frameHeight = analyzer->streamHeight();
        dialog->analyzer = analyzer.get();
        dialog->isDual = dual;
        // The camera functions are set before Create(), because a dual dialog queues its reads as
        // it opens. Requests run as jobs on the worker, so answer() is called away from the test's
        // thread and tests have to wait for its effects.
        dialog->camera.get = [this](const XARCameraAccess&, const std::string& path) { return camera.answer(path); };
        dialog->camera.post = [this](std::function<void()> job) { worker.postJob(std::move(job)); };
        analyzer->setSetupDialog(dialog.get());
        EXPECT_TRUE(dialog->Create());
        feedPicture();
        return *dialog;
    }
    // One picture the way the tile's decode thread hands it over.
    bool feedPicture(std::uint32_t bgrx = 0x00303030u)
    {
        // The hold has to cover both the lookup of the canvas and the copy into it. Closing the
        // dialog takes the canvas away, so a pointer used after the hold has ended could belong to
        // a dialog that is gone. Without an open dialog the canvas is null and nothing is handed
        // over.
        const auto hold = analyzer->lockSetupCanvas();
        int w = 0, h = 0;
        UIWidgetImage* canvas = analyzer->setupCanvas(w, h);
        if (!canvas)
            return false;
        // The canvas reports the size it wants through w and h, and the buffer is made to fit.
        // Each pixel is one 32-bit value with blue in its lowest byte, so 0x00806040 is red 0x80,
        // green 0x60 and blue 0x40.
        std::vector<std::uint32_t> pixels(std::size_t(w * h), bgrx);
        canvas->setImage(reinterpret_cast<const std::uint8_t*>(pixels.data()), w, h);
        return true;
    }
    // A canvas point of a fraction of the shapes' picture.
    QPoint at(float fx, float fy)
    {
        // Starts from where the picture lies inside the control, so the same fractions work for
        // any window size or theme scale. With a picture 400 wide at x 10, the fraction 0.25 gives
        // 10 + 100 = 110. The result is cut to whole pixels, which is why positions read back are
        // compared with a tolerance.
        const ShapeCanvas g = dialog->imageCtrl->imageGeometry();
        return QPoint(g.x + int(fx * float(g.width)), g.y + int(fy * float(g.height)));
    }
    void drag(QWidget* w, QPoint from, QPoint to)
    {
        // The first move puts the pointer at the start before the button goes down, and the stop
        // halfway makes the control see a drag in progress rather than a single jump to the end.
        zyntest::mouseMove(w, from);
        zyntest::mousePress(w, from);
        zyntest::mouseMove(w, (from + to) / 2);
        zyntest::mouseMove(w, to);
        zyntest::mouseRelease(w, to);
    }
    void clickSegment(const wchar_t* key)
    {
        // Segments are looked up by key, so a test doesn't depend on their order. The bar is
        // divided evenly and the middle of the segment is clicked: in a bar 500 wide with five
        // segments, index 2 is clicked at 2 * 100 + 50 = 250. An unknown key fails the test
        // instead of passing silently.
        const auto& items = dialog->toolBar->items;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].key == key) {
                const int w = dialog->toolBar->width() / int(items.size());
                // The bar presses what the pointer hovers.
                zyntest::mouseMove(dialog->toolBar.get(), QPoint(int(i) * w + w / 2, dialog->toolBar->height() / 2));
                zyntest::mouseClick(dialog->toolBar.get(), QPoint(int(i) * w + w / 2, dialog->toolBar->height() / 2));
                return;
            }
        ADD_FAILURE() << "no segment";
    }
    std::wstring selectedSegment() const
    {
        // An empty string means that no segment is selected, which differs from every key the bar
        // has.
        const auto& bar = *dialog->toolBar;
        return bar.selectedIndex >= 0 ? bar.items[std::size_t(bar.selectedIndex)].key : std::wstring();
    }
    int items() const { return analyzer->itemCount(); }
    // Dereferences the analyser's item directly, so the index must be below items(). Tests assert
    // the count before they use it.
    XARVideoAnalyzerItem& item(int i) { return *analyzer->thermalItemAt(i); }

    QTemporaryDir dir;
    XAREtcConfig config;
    Server server;
    Camera camera;
    // Members are destroyed in reverse order, so the worker goes before the camera and the server
    // declared above it, which its jobs may still be using.
    CFSharedThread worker;
    std::shared_ptr<Boxes> boxes;
    std::unique_ptr<XARVideoAnalyzer> analyzer;
    std::vector<std::unique_ptr<XARVideoAnalyzer>> others;
    std::unique_ptr<XARVideoAnalyzerSetupDlg> dialog;
};

} // namespace

TEST_F(SetupDialogTest, SizeIsHeldToNinetyPercentOfTheScreen)
{
    struct Case {
        QSize wanted, available, expected;
    };
    // Each side is limited by itself. For 800 x 600 the limits are 720 and 540 and both sides are
    // cut. For 1920 x 950 they are 1728 and 855, so the width of 1500 stays and only the height
    // shrinks; the proportions are not kept.
    const Case cases[] = {
        { { 1000, 580 }, { 1920, 1040 }, { 1000, 580 } },
        { { 1000, 580 }, { 800, 600 }, { 720, 540 } },
        { { 1500, 870 }, { 1920, 950 }, { 1500, 855 } },
        { { 1000, 580 }, { 0, 0 }, { 1000, 580 } }, // no screen known
    };
    for (const Case& c : cases)
        EXPECT_EQ(MTVideoAnalyzerSetupDlg::fittedSize(c.wanted, c.available), c.expected) << c.available.width();
}

TEST_F(SetupDialogTest, DrawMoveSelectAndDeleteKeepTheItemsAndTheListInStep)
{
    makeAnalyzer(L"");
    XARVideoAnalyzerSetupDlg& d = open();
    EXPECT_EQ(d.title, L"Thermal Settings");
    EXPECT_EQ(d.itemList->itemCount, 0);
    EXPECT_TRUE(d.imageCtrl->shapes.empty());
    EXPECT_EQ(selectedSegment(), L"SELECT");
    EXPECT_EQ(d.imageCtrl->currentTool, MTVideoAnalyzerSetupDlg::kToolSelect);
    // The picture handed over by open() has to reach the control before at() is used, since at()
    // works from the geometry of the picture shown.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.imageCtrl->hasPicture(); }));

    // Tool bar to canvas, then the canvas back to the bar once the shape is finished.
    clickSegment(L"RECT");
    EXPECT_EQ(d.imageCtrl->currentTool, MTVideoAnalyzerSetupDlg::kToolRect);
    drag(d.imageCtrl.get(), at(0.25f, 0.25f), at(0.5f, 0.5f));
    ASSERT_EQ(items(), 1);
    EXPECT_EQ(item(0).title, L"");
    EXPECT_FLOAT_EQ(item(0).lowerLimit, 0.0f);
    EXPECT_FLOAT_EQ(item(0).upperLimit, 100.0f);
    // The item and the canvas share one shape object. That is why a move on the canvas changes the
    // item without any copying back.
    EXPECT_EQ(item(0).shape, d.imageCtrl->shapes.front());
    EXPECT_EQ(d.itemList->itemCount, 1);
    EXPECT_EQ(d.itemList->selectedIndex, 0);
    EXPECT_EQ(selectedSegment(), L"SELECT");
    EXPECT_EQ(d.imageCtrl->currentTool, MTVideoAnalyzerSetupDlg::kToolSelect);

    // Moving keeps the item, its row selected.
    const float x0 = item(0).shape->x;
    // The row is deselected first, so the selection found after the drag can only come from the
    // drag itself. The drag starts at 0.375, the centre of a rectangle that spans 0.25 to 0.5 both
    // ways.
    d.itemList->selectedIndex = -1;
    drag(d.imageCtrl.get(), at(0.375f, 0.375f), at(0.475f, 0.375f));
    EXPECT_EQ(items(), 1);
    EXPECT_NEAR(item(0).shape->x, x0 + 0.1f, 0.01f);
    EXPECT_EQ(d.itemList->selectedIndex, 0);

    // A click on empty picture clears the list's selection; a click on the shape selects it again.
    zyntest::mouseClick(d.imageCtrl.get(), at(0.9f, 0.9f));
    EXPECT_EQ(d.itemList->selectedIndex, -1);
    // After the move the rectangle spans about 0.35 to 0.6 across, so 0.45 lies inside it, while
    // the click at 0.9 before this one was well outside.
    zyntest::mouseClick(d.imageCtrl.get(), at(0.45f, 0.375f));
    EXPECT_EQ(d.itemList->selectedIndex, 0);

    // A second region drawn with the point tool, then the first deleted on the canvas.
    d.onItemClicked(d.toolBar.get(), &d.toolBar->items[0], 0);
    // The handler was called directly with the bar's first segment, which is the point tool. A
    // point needs no drag, so the single click below finishes the region.
    EXPECT_EQ(d.imageCtrl->currentTool, MTVideoAnalyzerSetupDlg::kToolPoint);
    zyntest::mouseClick(d.imageCtrl.get(), at(0.8f, 0.2f));
    ASSERT_EQ(items(), 2);
    EXPECT_EQ(item(1).shape->type, UIShapeDrawer::kTypePoint);
    EXPECT_EQ(d.itemList->selectedIndex, 1);
    // The shape is remembered because the second item takes index 0 once the first is deleted.
    // Comparing the pointer shows that the right one survived, which the count alone would not.
    const auto point = item(1).shape;
    d.selectItemShape(0);
    d.imageCtrl->deleteSelectedShape();
    ASSERT_EQ(items(), 1);
    EXPECT_EQ(item(0).shape, point);
    EXPECT_EQ(d.itemList->itemCount, 1);
    // A deletion on the canvas leaves no row selected, unlike one made with a row's own button,
    // which moves the selection to a neighbour.
    EXPECT_EQ(d.itemList->selectedIndex, -1);
    EXPECT_EQ(d.imageCtrl->shapes.size(), 1u);
}

// The regions keep being measured while the dialog is open: a region drawn over the hot spot
// shows the scene's values, not zeros.
TEST_F(SetupDialogTest, RegionsAreMeasuredWhileTheDialogIsOpen)
{
    // On the 160 x 120 frame this region covers x 32 to 96 and y 24 to 72. The one drawn below
    // covers about x 112 to 152 and y 84 to 114, so the two share no pixel.
    makeAnalyzer(L"ROI = TYPE=RECT : BOUND=(0.2,0.2,0.4,0.4) : ROTATE=0\n");
    XARVideoAnalyzerSetupDlg& d = open();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.imageCtrl->hasPicture(); }));
    clickSegment(L"RECT");
    drag(d.imageCtrl.get(), at(0.7f, 0.7f), at(0.95f, 0.95f));
    ASSERT_EQ(items(), 2);
    // One hot and one cold pixel are set, each inside just one region, and the rest of the frame
    // reads 25. A region that picked up the other's pixel would show it in the extreme that is
    // expected to stay at 25.
    thermaltest::RawFrame frame(160, 120);
    frame.set(50, 40, 100.0); // in the stored region
    frame.set(130, 100, -10.0); // in the drawn one
    MTData packet;
    frame.fill(packet);
    analyzer->analyzeFrame(packet, nullptr, 0, nullptr);
    // The measured values are written by analyzeFrame(), so they are read while the item lock is
    // held.
    auto lock = analyzer->lockItems();
    EXPECT_NEAR(item(0).maxTemp, 100.0f, 0.01f);
    EXPECT_NEAR(item(0).minTemp, 25.0f, 0.01f);
    EXPECT_NEAR(item(1).minTemp, -10.0f, 0.01f);
    EXPECT_NEAR(item(1).maxTemp, 25.0f, 0.01f);
}

// Opened from a tile before any drawing loaded the regions, the dialog still lists them.
TEST_F(SetupDialogTest, OpeningLoadsRegionsStillPending)
{
    server.text = kThreeRegions;
    // The analyser is built by hand because makeAnalyzer() would reload the items, and this test
    // needs the reload to be still outstanding when the dialog opens.
    analyzer = std::make_unique<XARVideoAnalyzer>(0, 160, 120, XARVideoAnalyzer::kFilterAll, server.store(), config);
    analyzer->setFrameSize(160, 120);
    ASSERT_TRUE(analyzer->reloadPending());
    // Starting at -1 keeps a dialog that was never found apart from one that opened with an empty
    // list. The timer fires once openSetupDialog() runs an event loop. It notes what the dialog
    // shows and closes it with OnOK(), so that the call below can return.
    int listed = -1;
    std::size_t shapes = 0;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<XARVideoAnalyzerSetupDlg*>(w); d && d->isVisible()) {
                listed = d->itemList->itemCount;
                shapes = d->imageCtrl->shapes.size();
                d->OnOK();
            }
    });
    analyzer->openSetupDialog(nullptr);
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(shapes, 3u);
}

TEST_F(SetupDialogTest, ToolCodesAndSegmentsMatchBothWays)
{
    makeAnalyzer(L"");
    XARVideoAnalyzerSetupDlg& d = open();
    struct Case {
        const wchar_t* key;
        std::int32_t tool;
    };
    // The codes skip 2, which has no segment. SELECT is last on purpose: after the second loop the
    // bar stands on it, so the check with code 2 can tell that the bar was left alone.
    const Case cases[] = { { L"POINT", 1 }, { L"RECT", 3 }, { L"OVAL", 4 }, { L"POLY", 5 }, { L"SELECT", 0 } };
    ASSERT_EQ(d.toolBar->items.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(d.toolBar->items[i].key, cases[i].key); // in the bar's order
        clickSegment(cases[i].key);
        EXPECT_EQ(d.imageCtrl->currentTool, cases[i].tool) << cases[i].key;
    }
    for (const Case& c : cases) {
        d.onToolChanged(d.imageCtrl.get(), c.tool);
        EXPECT_EQ(selectedSegment(), c.key);
    }
    d.onToolChanged(d.imageCtrl.get(), 2); // a code without a segment leaves the bar alone
    EXPECT_EQ(selectedSegment(), L"SELECT");
}

TEST_F(SetupDialogTest, AlarmSwitchesAreOffWhileOpenAndComeBackUnlessAConnectSetThem)
{
    struct Case {
        bool popup, sound; // before opening
        int connectSets; // -1 nothing, else both set to this while open
        bool popupAfter, soundAfter;
    };
    // On closing, a switch that is still off gets back its value from before the opening, and one
    // that was turned on meanwhile is kept. In the fourth case the connect sets both to false,
    // which can't be told from the dialog's own switching off, so they return to true. In the last
    // case they were off before and the connect turned them on, so they stay on.
    const Case cases[] = {
        { true, true, -1, true, true },
        { false, true, -1, false, true },
        { true, false, -1, true, false },
        { true, true, 0, true, true }, // still off: restored
        { false, false, 1, true, true }, // the connect's values stay
    };
    makeAnalyzer(L"");
    for (const Case& c : cases) {
        // Both switches are set before open(), because the dialog takes the values to restore at
        // that moment.
        LiveAlarmSwitches::showEventListOnEvent = c.popup;
        LiveAlarmSwitches::playAlarmSound = c.sound;
        open();
        EXPECT_FALSE(LiveAlarmSwitches::showEventListOnEvent.load());
        EXPECT_FALSE(LiveAlarmSwitches::playAlarmSound.load());
        if (c.connectSets >= 0) {
            LiveAlarmSwitches::showEventListOnEvent = c.connectSets != 0;
            LiveAlarmSwitches::playAlarmSound = c.connectSets != 0;
        }
        dialog.reset();
        EXPECT_EQ(LiveAlarmSwitches::showEventListOnEvent.load(), c.popupAfter) << c.popup << c.connectSets;
        EXPECT_EQ(LiveAlarmSwitches::playAlarmSound.load(), c.soundAfter) << c.sound << c.connectSets;
    }
}

TEST_F(SetupDialogTest, ClosingStoresTheRecordsAndTheChannelsAnalysersReload)
{
    makeAnalyzer(L"");
    // Another analyser of the channel, and one of another channel.
    others.push_back(std::make_unique<XARVideoAnalyzer>(0, 160, 120, 0, server.store(), config));
    others.push_back(std::make_unique<XARVideoAnalyzer>(1, 160, 120, 0, server.store(), config));
    // A newly built analyser has a reload pending. Loading both here clears that, so a pending
    // reload found after closing must come from the store.
    for (auto& other : others)
        other->reloadItems(other->channelIndex());
    analyzer->reloadItems(0);
    XARVideoAnalyzerSetupDlg& d = open();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.imageCtrl->hasPicture(); }));
    EXPECT_TRUE(analyzer->setupDialogOpen.load());
    clickSegment(L"RECT");
    drag(d.imageCtrl.get(), at(0.25f, 0.25f), at(0.75f, 0.5f));
    ASSERT_EQ(items(), 1);
    // Edits go to the selected row, and the region just drawn is selected. Passing no edit control
    // is enough, since the key tells which value changes.
    d.itemList->onEditChanged(nullptr, L"LOWER", L"10");
    d.itemList->onEditChanged(nullptr, L"UPPER", L"60");
    {
        // The shape is shared with the canvas, so its bounds are changed under the canvas lock.
        // The drag above ends on whole pixels, which would make the six decimals of the record
        // depend on the window size.
        platform::ScopedLock guard(d.imageCtrl->shapesLock);
        item(0).shape->setBounds(0.25f, 0.25f, 0.5f, 0.25f); // exact fractions for the record
    }
    dialog.reset();

    // Two limit edits and a drawn region lead to a single write, made when the dialog closes and
    // not at each change.
    ASSERT_EQ(server.stored.size(), 1u);
    // Each line but the last of the record ends with a backslash, and the properties come in the
    // order lower limit, upper limit, title. An empty title is still written, as a line that ends
    // in a blank after the equals sign.
    EXPECT_EQ(server.stored[0],
        L"ROI = TYPE=RECT : BOUND=(0.250000,0.250000,0.500000,0.250000) : ROTATE=0.000000 : FILL=(NONE) : "
        L"STROKE=(NONE,0.000000,#FFFFFFFF) : ROUND=(0.000000,0.000000,0.000000,0.000000)\\\n"
        L"\t$FLOWER_LIMIT = 10.000000\\\n\t$FUPPER_LIMIT = 60.000000\\\n\t$STITLE = \n");
    EXPECT_FALSE(analyzer->setupDialogOpen.load());
    // The analyser that stored the text reloads too, like the others of channel 0. The one on
    // channel 1 is left alone, since its text has not changed.
    EXPECT_TRUE(analyzer->reloadPending());
    EXPECT_TRUE(others[0]->reloadPending());
    EXPECT_FALSE(others[1]->reloadPending());
    EXPECT_TRUE(boxes->texts.empty());
    // What the channel's other analyser reloads is what was stored.
    server.text = server.stored[0];
    others[0]->reloadItems(0);
    ASSERT_EQ(others[0]->itemCount(), 1);
    EXPECT_FLOAT_EQ(others[0]->thermalItemAt(0)->lowerLimit, 10.0f);
    EXPECT_FLOAT_EQ(others[0]->thermalItemAt(0)->upperLimit, 60.0f);
}

TEST_F(SetupDialogTest, AFailedStoreShowsAMessageAndKeepsTheEdits)
{
    makeAnalyzer(kThreeRegions);
    others.push_back(std::make_unique<XARVideoAnalyzer>(0, 160, 120, 0, server.store(), config));
    others[0]->reloadItems(0);
    server.accepts = false;
    XARVideoAnalyzerSetupDlg& d = open();
    d.itemList->selectedIndex = 1;
    d.itemList->onEditChanged(nullptr, L"TITLE", L"Kiln");
    dialog.reset();
    EXPECT_EQ(server.stored.size(), 1u);
    ASSERT_EQ(boxes->texts.size(), 1u);
    // Nothing may reload after a refused store: the server still has the old text, and reading it
    // would replace the edited title with B.
    EXPECT_FALSE(analyzer->reloadPending());
    EXPECT_FALSE(others[0]->reloadPending());
    EXPECT_EQ(item(1).title, L"Kiln");
}

TEST_F(SetupDialogTest, RowButtonsActOnlyOnTheSelectedRowAndDeletionMovesTheSelection)
{
    makeAnalyzer(kThreeRegions);
    XARVideoAnalyzerSetupDlg& d = open();
    auto& list = *d.itemList;
    ASSERT_EQ(list.itemCount, 3);
    const float s = RES->scale();
    // The two buttons lie one above the other around the middle of the cell, 12 unscaled pixels up
    // and down. With a cell 80 high at scale 1 they are hit at y 28 and y 52. The points are
    // relative to the cell, so the same two serve for every row.
    const QPoint edit(int(240 * s), list.cellHeight / 2 - int(12 * s));
    const QPoint trash(int(240 * s), list.cellHeight / 2 + int(12 * s));
    EXPECT_EQ(list.buttonAt(edit), 0);
    EXPECT_EQ(list.buttonAt(trash), 1);
    EXPECT_EQ(list.buttonAt(QPoint(int(100 * s), list.cellHeight / 2)), -1);

    int editorRuns = 0;
    // Replaces the editor dialog with a counter, so the test can see whether it would have run
    // without having to close it.
    list.runEditor = [&](XARVideoAnalyzerDataEditDlg&) { ++editorRuns; };
    // First click on a button of an unselected row only selects it (and its shape).
    list.onItemClicked(1, trash);
    EXPECT_EQ(list.selectedIndex, 1);
    EXPECT_EQ(items(), 3);
    EXPECT_EQ(d.imageCtrl->selectedShape, item(1).shape);
    // Row 2 is not selected yet, so this click only selects it and the editor stays shut. The same
    // click again finds the row selected and opens it.
    list.onItemClicked(2, edit);
    EXPECT_EQ(editorRuns, 0);
    list.onItemClicked(2, edit);
    EXPECT_EQ(editorRuns, 1);

    // Cancel keeps everything.
    boxes->answer = kMessageBoxIdCancel;
    list.onItemClicked(2, trash);
    EXPECT_EQ(items(), 3);
    EXPECT_EQ(boxes->texts.back(), L"Really Delete?");

    struct Case {
        int row;
        std::wstring gone;
        int selectedAfter;
    };
    // The last row selects the one before it, a middle row the one taking its place, the only
    // row none.
    const Case cases[] = { { 2, L"C", 1 }, { 0, L"A", 0 }, { 0, L"B", -1 } };
    // The cases build on each other: A B C becomes A B, then B, then an empty list. Their row
    // numbers therefore refer to what the case before has left.
    boxes->answer = kMessageBoxIdOk;
    for (const Case& c : cases) {
        list.selectedIndex = c.row;
        // The shape is fetched before the deletion, while the row still exists, so the canvas can
        // be searched for it afterwards. Deleting a row has to remove its shape from the picture
        // as well.
        const auto shape = item(c.row).shape;
        list.onItemClicked(c.row, trash);
        EXPECT_EQ(list.selectedIndex, c.selectedAfter) << c.row;
        EXPECT_EQ(list.itemCount, items());
        for (int i = 0; i < items(); ++i)
            EXPECT_NE(item(i).title, c.gone);
        EXPECT_EQ(std::count(d.imageCtrl->shapes.begin(), d.imageCtrl->shapes.end(), shape), 0);
    }
    EXPECT_EQ(items(), 0);
}

TEST_F(SetupDialogTest, DeleteAllAsksAndOnlyOkEmptiesListAndPicture)
{
    makeAnalyzer(kThreeRegions);
    XARVideoAnalyzerSetupDlg& d = open();
    UIWidgetTableButton::Item other;
    other.key = "OTHER";
    // A top button with any other key must not even ask, so the message list is checked before the
    // real one is pressed.
    d.itemList->onTopButtonClicked(other);
    EXPECT_TRUE(boxes->texts.empty());
    UIWidgetTableButton::Item all;
    all.key = "T_DELALL";
    boxes->answer = kMessageBoxIdCancel;
    // A selected row shows that Cancel leaves the selection alone too, not only the items and the
    // shapes.
    d.itemList->selectedIndex = 1;
    d.itemList->onTopButtonClicked(all);
    EXPECT_EQ(boxes->texts, std::vector<std::wstring> { L"Really Delete All?" });
    EXPECT_EQ(items(), 3);
    EXPECT_EQ(d.imageCtrl->shapes.size(), 3u);
    EXPECT_EQ(d.itemList->selectedIndex, 1);
    boxes->answer = kMessageBoxIdOk;
    d.itemList->onTopButtonClicked(all);
    EXPECT_EQ(items(), 0);
    EXPECT_EQ(d.itemList->itemCount, 0);
    EXPECT_TRUE(d.imageCtrl->shapes.empty());
    EXPECT_EQ(d.itemList->selectedIndex, -1);
}

TEST_F(SetupDialogTest, LimitEditsShowAtOnceAndAnyNumberIsTaken)
{
    makeAnalyzer(kThreeRegions);
    XARVideoAnalyzerSetupDlg& d = open();
    auto& list = *d.itemList;
    list.selectedIndex = 0;
    struct Case {
        const wchar_t* key;
        const wchar_t* text;
        std::vector<std::wstring> lines;
    };
    // The edits add up, so each case shows the values left by those before it. Text that is no
    // finite number, such as "abc" or "inf", counts as 0. The limits are not checked against each
    // other: 250 is accepted as the lower limit while the upper one is -3.
    const Case cases[] = {
        { L"LOWER", L"12.5", { L"A", L"Upper Limit : 100.00(C)", L"Lower Limit : 12.50(C)" } },
        { L"LOWER", L"abc", { L"A", L"Upper Limit : 100.00(C)", L"Lower Limit : 0.00(C)" } },
        { L"UPPER", L"-3", { L"A", L"Upper Limit : -3.00(C)", L"Lower Limit : 0.00(C)" } },
        { L"LOWER", L"250", { L"A", L"Upper Limit : -3.00(C)", L"Lower Limit : 250.00(C)" } }, // above upper
        { L"UPPER", L"inf", { L"A", L"Upper Limit : 0.00(C)", L"Lower Limit : 250.00(C)" } },
        { L"TITLE", L"", { L"", L"Upper Limit : 0.00(C)", L"Lower Limit : 250.00(C)" } },
    };
    for (const Case& c : cases) {
        list.onEditChanged(nullptr, c.key, c.text);
        EXPECT_EQ(list.itemLines(0), c.lines) << c.text;
    }
    EXPECT_FLOAT_EQ(item(0).lowerLimit, 250.0f);
    EXPECT_EQ(list.itemLines(1)[0], L"B"); // other rows untouched
    list.selectedIndex = -1;
    list.onEditChanged(nullptr, L"TITLE", L"nobody"); // no selected item: nothing
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(item(i).title, L"nobody");
}

TEST_F(SetupDialogTest, DraggingRowsKeepsTheSelectedItemSelected)
{
    struct Case {
        int selected, from, to, after;
    };
    // Taking rows A B C with B selected, moving row 0 to 2 gives B C A and B ends at 0, while
    // moving row 2 to 0 gives C A B and B ends at 2. Without a selection the result stays -1.
    const Case cases[] = {
        { 0, 0, 2, 2 }, // the selected row itself
        { 1, 0, 2, 0 }, // another row across it, downwards
        { 1, 2, 0, 2 }, // and upwards
        { 0, 1, 2, 0 }, // not across it
        { -1, 0, 2, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MTVideoAnalyzerDataItemList::selectionAfterMove(c.selected, c.from, c.to), c.after)
            << c.selected << c.from << c.to;

    makeAnalyzer(kThreeRegions);
    XARVideoAnalyzerSetupDlg& d = open();
    // A copy of the order in the picture, to compare after the rows have moved.
    const auto shapes = d.imageCtrl->shapes;
    d.itemList->selectedIndex = 0;
    d.itemList->moveItem(0, 2);
    EXPECT_EQ(item(0).title, L"B");
    EXPECT_EQ(item(1).title, L"C");
    EXPECT_EQ(item(2).title, L"A");
    EXPECT_EQ(d.itemList->selectedIndex, 2);
    EXPECT_EQ(d.imageCtrl->shapes, shapes); // the picture's order stays
    d.itemList->moveItem(0, 5); // outside the list: nothing moves
    EXPECT_EQ(item(0).title, L"B");
    EXPECT_EQ(d.itemList->selectedIndex, 2);
}

TEST_F(SetupDialogTest, EditorOpensOnADoubleClickWithTheItemsValuesAndWritesWhatIsTyped)
{
    for (float scale : { 1.0f, 1.5f }) {
        // The theme is loaded before the dialog is built, so that the layout is made at this
        // scale.
        loadShippedTheme(scale);
        makeAnalyzer(kThreeRegions);
        XARVideoAnalyzerSetupDlg& d = open();
        auto& list = *d.itemList;
        bool ran = false;
        // Runs in place of the editor's own loop. A failed ASSERT inside leaves only this function
        // and not the whole test, so the flag is set first and checked outside.
        list.runEditor = [&](XARVideoAnalyzerDataEditDlg& editor) {
            ran = true;
            ASSERT_TRUE(editor.Create());
            EXPECT_EQ(editor.item, analyzer->itemAt(1));
            EXPECT_EQ(editor.titleEdit->text, L"B");
            EXPECT_EQ(editor.lowerEdit->text, L"0.00");
            EXPECT_EQ(editor.upperEdit->text, L"100.00");
            const UIRect lower = editor.lowerEdit->nodeRect, upper = editor.upperEdit->nodeRect;
            // The distances are unscaled pixels times the scale: the fields start 97 apart and are
            // 92 wide, which leaves a gap of 5. At scale 1.5 that is 145.5 and 138, and the
            // tolerance of one pixel takes up the rounding.
            EXPECT_NEAR(upper.left - lower.left, 97 * scale, 1.0);
            EXPECT_NEAR(lower.width(), 92 * scale, 1.0);
            EXPECT_NEAR(lower.top - editor.titleEdit->nodeRect.top, 38 * scale, 1.0);
            // Typing goes to the item as it is typed.
            editor.activateWindow();
            editor.lowerEdit->setFocus();
            // Keyboard focus can't be counted on everywhere. If it doesn't arrive in time, the
            // same edit is passed straight to the list, so the check for 12.50 after the editor
            // holds either way.
            if (zyntest::pumpUntil([&] { return editor.lowerEdit->hasFocus(); }, 3000)) {
                editor.lowerEdit->selectAll();
                QTest::keyClicks(editor.lowerEdit.get(), "12.5");
                EXPECT_FLOAT_EQ(item(1).lowerLimit, 12.5f);
            } else {
                list.onEditChanged(editor.lowerEdit.get(), L"LOWER", L"12.5");
            }
            zyntest::renderToPng(&editor, QString("thermal-setup-editor-%1").arg(scale));
        };
        list.onItemDoubleClicked(1, QPoint(5, 5));
        EXPECT_TRUE(ran);
        EXPECT_EQ(list.selectedIndex, 1);
        EXPECT_EQ(list.itemLines(1)[2], L"Lower Limit : 12.50(C)");
        // Row 3 is just past the last of the three rows and -1 means no row; for both the list
        // refuses to open an editor.
        EXPECT_FALSE(list.editItem(3));
        EXPECT_FALSE(list.editItem(-1));
        zyntest::renderToPng(&d, QString("thermal-setup-selected-row-%1").arg(scale));
        // The next round replaces the analyser, which this dialog still points to, so it is closed
        // first.
        dialog.reset();
    }
}

TEST_F(SetupDialogTest, PicturesArriveOnlyWhileOpenAndClosingWaitsForTheOneBeingHanded)
{
    makeAnalyzer(kThreeRegions, 320, 240);
    open();
    std::atomic<bool> stop { false };
    std::atomic<int> handed { 0 };
    std::thread decoder([&] {
        // 25 pictures a second, as a tile's decode thread would.
        while (!stop.load()) {
            if (feedPicture(0x00806040u))
                handed.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    // Several pictures have to arrive first, so that the dialog is closed while the decoder is
    // really at work.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return handed.load() >= 3; }));
    dialog.reset();
    const int atClose = handed.load();
    int w = -1, h = -1;
    {
        // Takes the same hold as the decoder does. Once the dialog is closed the canvas is null
        // and the size is set to 0, which overwrites the -1 given above.
        const auto hold = analyzer->lockSetupCanvas();
        EXPECT_EQ(analyzer->setupCanvas(w, h), nullptr);
    }
    EXPECT_EQ(w, 0);
    // The decoder tries about every 40 ms, so it makes around five more attempts in this time.
    // None of them may raise the count.
    zyntest::pumpEvents(200);
    stop = true;
    decoder.join();
    EXPECT_EQ(handed.load(), atClose);
}

TEST_F(SetupDialogTest, ASingleStreamSendsNothingToTheCamera)
{
    makeAnalyzer(kThreeRegions);
    XARVideoAnalyzerSetupDlg& d = open(false);
    EXPECT_EQ(d.dualModeList, nullptr);
    EXPECT_EQ(d.ledSlider, nullptr);
    ASSERT_EQ(d.rightColumn->childNodes.size(), 1u);
    // Requests would go out on the worker, so they get time to show up before their absence is
    // checked.
    zyntest::pumpEvents(100);
    EXPECT_TRUE(camera.asked().empty());
    for (float scale : { 1.0f, 1.5f }) {
        dialog.reset();
        loadShippedTheme(scale);
        open(false);
        zyntest::renderToPng(dialog.get(), QString("thermal-setup-single-%1").arg(scale));
    }
}

TEST_F(SetupDialogTest, DisplayModeFollowsTheCamerasReadsAndAcceptedWrites)
{
    struct Read {
        const char* reply;
        int mode;
    };
    // The camera counts from 1 and the list from 0, so a reply of 3 selects row 2. A blank, a plus
    // sign and trailing letters around the number are accepted. Zero, a reply without an equals
    // sign, an empty one and a number too large to hold all give -1, no row.
    const Read reads[] = { { "NET_THERMAL_DISPLAY_MODE_PRIMARY=3", 2 }, { "X=0", -1 }, { "3", -1 }, { "", -1 },
        { "X= +5xyz", 4 }, { "X=7", 6 }, { "X=99999999999999999999", -1 } };
    makeAnalyzer(kThreeRegions, 320, 240);
    for (const Read& r : reads) {
        camera.replies["CAM_GEOW3_NMode"] = r.reply;
        // The recorded paths are cleared for each case, so that the first one checked below
        // belongs to this opening.
        camera.paths.clear();
        XARVideoAnalyzerSetupDlg& d = open(true);
        ASSERT_NE(d.dualModeList, nullptr);
        EXPECT_EQ(d.dualModeList->paramName, "CAM_GEOW3_NMode"); // no device kind
        // A dual dialog reads two values as it opens, the display mode and the LED brightness. The
        // mode is checked only after both were asked and the events that bring the answers back
        // have been handled.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return camera.asked().size() >= 2; }));
        zyntest::pumpEvents(50);
        EXPECT_EQ(d.dualModeList->currentMode, r.mode) << r.reply;
        EXPECT_EQ(camera.asked()[0], "/httpapi/GetParam?action=readparam&CAM_GEOW3_NMode=0");
        dialog.reset();
    }

    camera.replies["CAM_GEOW3_NMode"] = "CAM_GEOW3_NMode=3";
    XARVideoAnalyzerSetupDlg& d = open(true);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return d.dualModeList->currentMode == 2; }));
    struct Write {
        int row;
        const char* reply;
        int mode;
    };
    // The row changes only when the reply is exactly the two letters OK in either case. After the
    // first write sets row 4, the replies with a line end, an extra mark or nothing leave it
    // there, although row 1 was clicked. The last write shows that the list still follows an
    // accepted one.
    const Write writes[] = { { 4, "ok", 4 }, { 1, "OK\r\n", 4 }, { 1, "OK!", 4 }, { 1, "", 4 }, { 4, "Ok", 4 },
        { 0, "OK", 0 } };
    for (const Write& w : writes) {
        camera.writeReply = w.reply;
        const std::size_t before = camera.asked().size();
        d.dualModeList->onItemClicked(w.row, QPoint(5, 5));
        ASSERT_TRUE(zyntest::pumpUntil([&] { return camera.asked().size() > before; }));
        worker.postJob([] { });
        zyntest::pumpEvents(50);
        // The write carries the row plus 1, the reverse of what is done on reading: row 4 is sent
        // as 5.
        EXPECT_EQ(camera.asked().back(),
            "/httpapi/SetParam?action=writeparam&CAM_GEOW3_NMode=" + std::to_string(w.row + 1));
        EXPECT_TRUE(zyntest::pumpUntil([&] { return d.dualModeList->currentMode == w.mode; }, 5000)) << w.reply;
    }
}

TEST_F(SetupDialogTest, LedSliderWritesEachStepAndAFailedWriteReadsTheCameraBack)
{
    makeAnalyzer(kThreeRegions, 320, 240);
    camera.replies["NET_THERMAL_WHITE_LED_BRIGHTNESS"] = "NET_THERMAL_WHITE_LED_BRIGHTNESS=0";
    XARVideoAnalyzerSetupDlg& d = open(true);
    ASSERT_NE(d.ledSlider, nullptr);
    // Both opening reads must be in before the paths are counted, or a late one would be taken for
    // a write of the slider.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return camera.asked().size() >= 2; }));
    const std::size_t before = camera.asked().size();
    // A drag from 0 to 5 passes every step.
    auto* slider = d.ledSlider.get();
    const QPoint from(int(slider->positionOf(0)), slider->height() / 2);
    zyntest::mouseMove(slider, from);
    zyntest::mousePress(slider, from);
    // Moves of two pixels are meant to be finer than one step of the slider, so the pointer passes
    // each value from 0 to 5 and skips none.
    for (int x = from.x(); x <= int(slider->positionOf(5)); x += 2)
        zyntest::mouseMove(slider, QPoint(x, from.y()));
    zyntest::mouseRelease(slider, QPoint(int(slider->positionOf(5)), from.y()));
    // Waits for five writes but compares the whole rest of the list, so a repeated value would
    // fail too. The 0 is not expected, because the slider already stands there.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return camera.asked().size() >= before + 5; }));
    const std::vector<std::string> asked = camera.asked();
    const std::vector<std::string> writes(asked.begin() + long(before), asked.end());
    std::vector<std::string> expected;
    for (int v = 1; v <= 5; ++v)
        expected.push_back("/httpapi/SetParam?action=writeparam&NET_THERMAL_WHITE_LED_BRIGHTNESS=" + std::to_string(v));
    EXPECT_EQ(writes, expected);

    // A refused write: the camera's value comes back, as read.
    camera.writeReply = "ERR";
    camera.replies["NET_THERMAL_WHITE_LED_BRIGHTNESS"] = "NET_THERMAL_WHITE_LED_BRIGHTNESS=2.5";
    // The write is refused, so the slider doesn't keep the 3 but asks the camera again. The answer
    // of 2.5 is shown as it is and not rounded to a step.
    d.onSliderChanged(slider, 0, 3.0f);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return slider->values[0] == 2.5f; }));
    EXPECT_EQ(camera.asked().back(), "/httpapi/GetParam?action=readparam&NET_THERMAL_WHITE_LED_BRIGHTNESS=0");
    for (float scale : { 1.0f, 1.5f }) {
        dialog.reset();
        loadShippedTheme(scale);
        open(true);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return dialog->ledSlider->values[0] == 2.5f; }));
        // The camera table has no display mode in this test, so the list would have no row
        // selected. One is set by hand for the rendered picture.
        dialog->dualModeList->setCurrentMode(2);
        zyntest::renderToPng(dialog.get(), QString("thermal-setup-dual-%1").arg(scale));
    }
}

TEST_F(SetupDialogTest, AnAnswerAfterTheDialogClosedIsDropped)
{
    makeAnalyzer(kThreeRegions, 320, 240);
    // Holds the camera's answers back. The future is shared because it is copied into the function
    // below, and releasing it once lets every waiting request go on.
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::atomic<int> waiting { 0 };
    camera.replies["CAM_GEOW3_NMode"] = "CAM_GEOW3_NMode=3";
    camera.replies["NET_THERMAL_WHITE_LED_BRIGHTNESS"] = "NET_THERMAL_WHITE_LED_BRIGHTNESS=4";
    // The dialog is put together here instead of with open(), because its camera function has to
    // be the stalling one before Create() queues the first read.
    dialog = std::make_unique<XARVideoAnalyzerSetupDlg>(nullptr, nullptr);
    dialog->frameWidth = 320;
    dialog->frameHeight = 240;
    dialog->analyzer = analyzer.get();
    dialog->isDual = true;
    // A stalled camera: every answer waits until the dialog has gone.
    dialog->camera.get = [&, gate](const XARCameraAccess&, const std::string& path) {
        ++waiting;
        gate.wait();
        return camera.answer(path);
    };
    dialog->camera.post = [this](std::function<void()> job) { worker.postJob(std::move(job)); };
    ASSERT_TRUE(dialog->Create());
    // Makes sure that a request is already waiting inside the camera function. Closing earlier
    // would only test requests that had not started.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return waiting.load() >= 1; }));
    // A weak reference to the list that the answer is meant for. It doesn't keep the list alive,
    // so it shows at the end whether a late answer did.
    auto life = std::weak_ptr(dialog->dualModeList);
    dialog.reset();
    // Released only after the dialog is gone, so both answers arrive too late. Without this the
    // worker would stay blocked in the camera function.
    release.set_value();
    ASSERT_TRUE(zyntest::pumpUntil([&] { return camera.asked().size() >= 2; }));
    zyntest::pumpEvents(100);
    EXPECT_TRUE(life.expired());
}

TEST(CameraReplies, ValuesAndAcceptedWrites)
{
    struct Number {
        const char* body;
        std::optional<double> value;
    };
    const std::string huge = "X=1" + std::string(400, '0');
    // The number is taken from after the first equals sign, so "A=1=2" gives 1. Text there that is
    // no decimal number gives 0, and "0x10" stops at the x, which also gives 0. No value at all
    // means that the equals sign is missing or the number doesn't fit: 1 followed by 400 zeros is
    // beyond the range of a double, which ends near 1.8e308.
    const Number numbers[] = { { "X=2.5", 2.5 }, { "X= +4", 4.0 }, { "X=-1.5", -1.5 }, { "X=abc", 0.0 },
        { "X=inf", 0.0 }, { "X=0x10", 0.0 }, { "A=1=2", 1.0 }, { "2.5", std::nullopt }, { "", std::nullopt },
        { huge.c_str(), std::nullopt } };
    for (const Number& n : numbers)
        EXPECT_EQ(readReplyNumber(n.body), n.value) << n.body;
    // The integer reader follows the same rules: trailing letters are ignored, no digits give 0
    // and an overflow gives no value instead of the largest long.
    EXPECT_EQ(readReplyInteger("X=-7z"), -7L);
    EXPECT_EQ(readReplyInteger("X=z"), 0L);
    EXPECT_EQ(readReplyInteger(huge), std::nullopt);

    struct Ok {
        const char* body;
        bool ok;
    };
    // The whole body has to match, so a line end, a leading blank or further letters make it a
    // refusal. Only the case of the two letters is free.
    const Ok oks[] = { { "OK", true }, { "ok", true }, { "oK", true }, { "OK\r\n", false }, { " OK", false },
        { "", false }, { "O", false }, { "OKAY", false } };
    for (const Ok& o : oks)
        EXPECT_EQ(isReplyOk(o.body), o.ok) << o.body;

    struct Param {
        std::int32_t model;
        const char* name;
    };
    // From 6 to 9 the even models use one parameter and the odd ones the other. Models 3 and 5
    // share the name that the dialog also uses when no device kind is set.
    const Param params[] = { { 3, "CAM_GEOW3_NMode" }, { 5, "CAM_GEOW3_NMode" },
        { 6, "NET_THERMAL_DISPLAY_MODE_PRIMARY" }, { 8, "NET_THERMAL_DISPLAY_MODE_PRIMARY" },
        { 7, "NET_THERMAL_DISPLAY_MODE_SECONDARY" }, { 9, "NET_THERMAL_DISPLAY_MODE_SECONDARY" } };
    for (const Param& p : params)
        EXPECT_EQ(thermalDisplayModeParam(p.model), p.name) << p.model;
}
