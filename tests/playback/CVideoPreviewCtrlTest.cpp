// The preview strip in a window, offscreen, with a test page as its delegate and the slim belt
// as its time belt; no server answers (the worker's fetch fails at once or waits on a latch), so
// pictures are placed by the test. Settings, page arithmetic, paging, input, animations, the
// belt's modes and the pictures at 1.0 and 1.5.
#include "playback/CVideoPreviewCtrl.h"

#include "TimebeltTestSupport.h"
#include "platform/Profile.h"
#include "support/RenderToPng.h"
#include "ui/TableTestSupport.h"

#include <QApplication>
#include <QPainter>

#include <condition_variable>
#include <mutex>

using namespace belttest;
using preview_geometry::ZoomWindow;

namespace
{

constexpr std::int64_t kT = 1718186400; // 2024-06-12 10:00 UTC

class PreviewTestPage : public CVideoPreviewCtrlDelegate
{
public:
    void onPreviewPlay(const ZoomWindow& zoom) override { plays.push_back(zoom); }
    int aspectRatioMode() override { return aspect; }
    // Holds the worker while `hold` is set: it counts as fetching.
    void serverEndpoint(int, std::string& host, int& port, int& session) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++asked;
        changed.wait(lock, [this] { return !hold; });
        host.clear();
        port = 0;
        session = 0;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        hold = false;
        changed.notify_all();
    }
    std::vector<ZoomWindow> plays;
    int aspect = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool hold = false;
    int asked = 0;
};

class TestPreview : public CVideoPreviewCtrl
{
public:
    using CVideoPreviewCtrl::onTimer;
};

} // namespace

class PreviewCtrl : public TimebeltTest
{
protected:
    void TearDown() override
    {
        previewPage.release();
        preview.reset();
        previewHost.reset();
        TimebeltTest::TearDown();
    }
    void make(int w = 600, int h = 450)
    {
        preview.reset();
        previewHost = std::make_unique<QWidget>();
        previewHost->resize(w, h);
        preview = std::make_shared<TestPreview>();
        preview->delegate = &previewPage;
        ASSERT_TRUE(preview->createWindow(previewHost.get(), 1));
        preview->setGeometry(0, 0, w, h);
        previewHost->show();
        preview->updateSize();
        preview->loadSettings();
    }
    void withBelt(float scale = 1.0f)
    {
        makeBelt(800, 140, scale);
        preview->timeBelt = belt.get();
    }
    // A ready picture of one colour in cell n of the current page (rotation r).
    void place(int n, QColor colour, int r = 0, QSize size = QSize(320, 240))
    {
        CFScopedLock hold(preview->lock);
        const std::int64_t time = preview->cellTime(n);
        auto item = std::make_unique<CVideoPreviewCtrl::Item>();
        item->bitmap = preview->bitmapPool->acquire(size.width(), size.height());
        item->bitmap->fill(colour);
        // A white band along the top shows which way the picture stands.
        QPainter(item->bitmap).fillRect(0, 0, size.width(), size.height() / 8, Qt::white);
        item->ready = 1;
        item->rotation = std::uint8_t(r);
        item->time = time;
        item->key = std::to_wstring(time);
        preview->items[item->key] = std::move(item);
    }
    // Waits for the fetch that the last step started (it asks the page for the server) to end.
    void settle()
    {
        ASSERT_TRUE(zyntest::pumpUntil([&] {
            std::lock_guard<std::mutex> lock(previewPage.mutex);
            return previewPage.asked > settledAsks && !preview->isBusy();
        }));
        std::lock_guard<std::mutex> lock(previewPage.mutex);
        settledAsks = previewPage.asked;
    }
    QImage frame()
    {
        const int before = preview->renderCount.load();
        preview->render();
        EXPECT_GT(preview->renderCount.load(), before);
        return preview->presented.convertToFormat(QImage::Format_ARGB32);
    }
    QPoint cellCentre(int n) const { return preview->cellRectDip(n).center().toPoint(); }

    PreviewTestPage previewPage;
    std::unique_ptr<QWidget> previewHost;
    std::shared_ptr<TestPreview> preview;
    int settledAsks = 0;
};

TEST_F(PreviewCtrl, ProfileValuesAreClampedToWhatTheGridShows)
{
    make();
    EXPECT_EQ(preview->interval, 1);
    EXPECT_EQ(preview->count, 36);
    EXPECT_EQ(preview->gridSide, 6);
    struct Case {
        int storedInterval, storedCount;
        int interval, count, side;
    } cases[] = { { 5, 0, 5, 1, 1 }, { 0, 101, 1, 100, 10 }, { -3, 37, 1, 37, 6 }, { 60, 100, 60, 100, 10 } };
    for (const Case& c : cases) {
        preview.reset();
        platform::Profile::writeInt(L"General", L"PreviewInterval_1", c.storedInterval);
        platform::Profile::writeInt(L"General", L"PreviewCount_1", c.storedCount);
        make();
        EXPECT_EQ(preview->interval, c.interval) << c.storedInterval;
        EXPECT_EQ(preview->count, c.count) << c.storedCount;
        EXPECT_EQ(preview->gridSide, c.side) << c.storedCount;
    }
    // What the control ends with is stored again.
    preview->setPreviewLayout(10, 49, kT);
    preview.reset();
    EXPECT_EQ(platform::Profile::readInt(L"General", L"PreviewInterval_1", 0), 10);
    EXPECT_EQ(platform::Profile::readInt(L"General", L"PreviewCount_1", 0), 49);
}

TEST_F(PreviewCtrl, PagesAboutTheTimeAndTheBeltFollows)
{
    make();
    withBelt();
    preview->openPreview(2, kT, ZoomWindow {}, 0, nullptr, 0, 0);
    EXPECT_EQ(preview->startTime, kT - 18);
    EXPECT_EQ(preview->selectedIndex, 18);
    EXPECT_EQ(preview->channel, 2);
    EXPECT_EQ(belt->previewStart, kT - 18);
    EXPECT_EQ(belt->previewFocusTime, kT);

    preview->setPreviewLayout(5, 25, kT);
    EXPECT_EQ(preview->startTime, kT - 60);
    EXPECT_EQ(preview->selectedIndex, 12);
    EXPECT_EQ(preview->cellTime(12), kT);
    EXPECT_EQ(belt->previewInterval, 5);
    EXPECT_EQ(belt->previewCount, 25);

    preview->centerOn(kT + 100);
    EXPECT_EQ(preview->startTime, kT + 100 - 60);
    // Start 0 is no page.
    preview->setPreview(-1, -1, 0, 1, 36, false);
    EXPECT_EQ(preview->startTime, kT + 40);
}

// A page move crosses side rows, one at once and one per timer-3 tick, then stops.
TEST_F(PreviewCtrl, PagingMovesOneRowPerTick)
{
    make();
    preview->setPreview(-1, 1, kT, 2, 36, false);
    std::vector<std::int64_t> starts;
    preview->step(+1);
    starts.push_back(preview->startTime);
    EXPECT_TRUE(preview->hasTimer(CVideoPreviewCtrl::kTimerPage));
    while (preview->hasTimer(CVideoPreviewCtrl::kTimerPage)) {
        preview->onTimer(CVideoPreviewCtrl::kTimerPage);
        starts.push_back(preview->startTime);
    }
    EXPECT_EQ(starts, (std::vector<std::int64_t> { kT + 12, kT + 24, kT + 36, kT + 48, kT + 60, kT + 72 }));
    preview->step(-1);
    while (preview->hasTimer(CVideoPreviewCtrl::kTimerPage))
        preview->onTimer(CVideoPreviewCtrl::kTimerPage);
    EXPECT_EQ(preview->startTime, kT);
}

TEST_F(PreviewCtrl, ClicksOpenTheSingleViewOnlyWhenIdleAndReady)
{
    make();
    withBelt();
    {
        std::lock_guard<std::mutex> lock(previewPage.mutex);
        previewPage.hold = true;
    }
    preview->setPreview(-1, 1, kT, 1, 36, false);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return preview->isBusy(); }));
    place(7, Qt::blue);
    // While the worker fetches, a click opens nothing.
    zyntest::mouseMove(preview.get(), cellCentre(7));
    zyntest::mouseClick(preview.get(), cellCentre(7));
    EXPECT_EQ(preview->viewMode, 0);
    previewPage.release();
    settle();
    // A cell without a picture opens nothing either.
    zyntest::mouseMove(preview.get(), cellCentre(8));
    zyntest::mouseClick(preview.get(), cellCentre(8));
    EXPECT_EQ(preview->viewMode, 0);
    zyntest::mouseMove(preview.get(), cellCentre(7));
    zyntest::mouseClick(preview.get(), cellCentre(7));
    EXPECT_EQ(preview->viewMode, 1);
    EXPECT_EQ(preview->largeTime, kT + 7);
    EXPECT_EQ(preview->animKind, 2);
    EXPECT_EQ(belt->previewFocusTime, kT + 7);
    EXPECT_EQ(belt->controlMode, 2);
    // Next on the page's last picture does nothing; previous goes back one cell.
    settle();
    preview->animKind = 0;
    place(35, Qt::green);
    place(34, Qt::green);
    ASSERT_TRUE(preview->cellReady(35));
    ASSERT_FALSE(preview->isBusy());
    preview->openSingle(kT + 35, false, false);
    settle();
    preview->step(+1);
    EXPECT_EQ(preview->largeTime, kT + 35);
    preview->step(-1);
    EXPECT_EQ(preview->largeTime, kT + 34);
    preview->backToGrid();
    EXPECT_EQ(preview->viewMode, 0);
    EXPECT_EQ(belt->controlMode, 1);
}

// A drag from a cell two places to the left moves the page two intervals later.
TEST_F(PreviewCtrl, DraggingACellMovesThePage)
{
    make();
    preview->setPreview(-1, 1, kT, 5, 36, false);
    settle();
    zyntest::mouseMove(preview.get(), cellCentre(9));
    zyntest::mousePress(preview.get(), cellCentre(9));
    zyntest::mouseMove(preview.get(), cellCentre(8));
    zyntest::mouseMove(preview.get(), cellCentre(7));
    zyntest::mouseRelease(preview.get(), cellCentre(7));
    EXPECT_EQ(preview->startTime, kT + 10);
    EXPECT_EQ(preview->selectedIndex, 7);
    EXPECT_EQ(preview->cellTime(7), kT + 45);
}

TEST_F(PreviewCtrl, SingleViewRubberBandClickAndPan)
{
    make(640, 480);
    preview->setPreview(-1, 1, kT, 1, 36, false);
    settle();
    place(3, Qt::darkCyan);
    preview->openSingle(kT + 3, false, false);
    settle();
    {
        CFScopedLock hold(preview->lock);
        preview->largeBitmap = preview->bitmapPool->acquire(640, 480);
        preview->largeBitmap->fill(Qt::darkCyan);
        preview->largeReady = true;
    }
    frame(); // lays the picture out over the whole control
    // A band from (0.2, 0.2) dragged 0.3 right and 0.1 down.
    const QPoint from(128, 96), to(320, 144);
    zyntest::mouseMove(preview.get(), from);
    zyntest::mousePress(preview.get(), from);
    zyntest::mouseMove(preview.get(), to);
    zyntest::mouseRelease(preview.get(), to);
    EXPECT_TRUE(preview->zoomed);
    EXPECT_EQ(preview->animKind, 4);
    EXPECT_NEAR(preview->zoomRect.left, 0.2, 1e-9);
    EXPECT_NEAR(preview->zoomRect.right, 0.5, 1e-9);
    EXPECT_NEAR(preview->zoomRect.bottom, 0.5, 1e-9);
    preview->animKind = 0;

    // A pan stays within the picture.
    zyntest::mousePress(preview.get(), QPoint(320, 240));
    zyntest::mouseMove(preview.get(), QPoint(639, 479));
    zyntest::mouseRelease(preview.get(), QPoint(639, 479));
    EXPECT_GE(preview->zoomRect.left, 0.0);
    EXPECT_LE(preview->zoomRect.right, 1.0);
    EXPECT_NEAR(preview->zoomRect.width(), 0.3, 1e-9);

    // Under 10 pixels of travel is a click: zoomed, it zooms out over (1 - 0.3) x 0.5 s.
    zyntest::mousePress(preview.get(), QPoint(300, 300));
    zyntest::mouseRelease(preview.get(), QPoint(309, 309));
    EXPECT_FALSE(preview->zoomed);
    EXPECT_TRUE(preview->zoomRect.isWhole());
    EXPECT_EQ(preview->animKind, 4);
    EXPECT_NEAR(preview->animDuration, 0.35, 1e-6);
    preview->animKind = 0;
    // Not zoomed, a click goes back to the grid.
    zyntest::mousePress(preview.get(), QPoint(300, 300));
    zyntest::mouseRelease(preview.get(), QPoint(300, 300));
    EXPECT_EQ(preview->viewMode, 0);
    EXPECT_EQ(preview->animKind, 3);
}

// The overlay's buttons: previous and next step through the page, play hands the zoom window
// to the page, back returns to the grid.
TEST_F(PreviewCtrl, OverlayButtonsStepPlayAndGoBack)
{
    make(640, 480);
    preview->setPreview(-1, 1, kT, 1, 36, false);
    settle();
    for (int n : { 4, 5, 6 })
        place(n, Qt::darkGreen);
    preview->openSingle(kT + 5, false, false);
    settle();
    const auto press = [&](QPoint p) {
        zyntest::mouseMove(preview.get(), p);
        zyntest::mouseClick(preview.get(), p);
        QApplication::processEvents();
    };
    press(QPoint(380, 430)); // next
    EXPECT_EQ(preview->largeTime, kT + 6);
    settle();
    press(QPoint(260, 430)); // previous
    EXPECT_EQ(preview->largeTime, kT + 5);
    settle();
    preview->zoomRect = { 0.1, 0.2, 0.6, 0.7 };
    press(QPoint(320, 430)); // play
    ASSERT_EQ(previewPage.plays.size(), 1u);
    EXPECT_EQ(previewPage.plays[0], (ZoomWindow { 0.1, 0.2, 0.6, 0.7 }));
    EXPECT_EQ(preview->viewMode, 1);
    press(QPoint(600, 80)); // back
    EXPECT_EQ(preview->viewMode, 0);
}

// Each animation reaches half its course at half its time and ends once the worker is idle.
TEST_F(PreviewCtrl, AnimationsAtHalfTime)
{
    make();
    platform::ManualClock clock;
    for (int kind = 1; kind <= 5; ++kind) {
        preview->startAnimation(kind, 0.5);
        clock.advanceMs(250);
        preview->onTimer(CVideoPreviewCtrl::kTimerAnimation);
        EXPECT_NEAR(preview->animProgress, 0.5, 1e-6) << kind;
        EXPECT_EQ(preview->animKind, kind);
        clock.advanceMs(300);
        preview->onTimer(CVideoPreviewCtrl::kTimerAnimation);
        EXPECT_EQ(preview->animKind, 0) << kind;
        EXPECT_FALSE(preview->hasTimer(CVideoPreviewCtrl::kTimerAnimation));
    }
}

TEST_F(PreviewCtrl, DeviceResetLogsAndDropsThePictures)
{
    make();
    preview->setPreview(-1, 1, kT, 1, 36, false);
    settle();
    place(0, Qt::red);
    preview->resetDevice();
    // The woken worker may already have made the page's items again: none holds a picture.
    CFScopedLock hold(preview->lock);
    for (const auto& [key, item] : preview->items) {
        EXPECT_FALSE(item->ready);
        EXPECT_EQ(item->bitmap, nullptr);
    }
    EXPECT_NE(preview->bitmapPool, nullptr);
}

class PreviewPicture : public PreviewCtrl, public ::testing::WithParamInterface<float>
{
};

// The grid with a selected and a hovered cell, black gaps and a marked range; the single view
// zoomed with its minimap and turned a quarter; the opening animation halfway.
TEST_P(PreviewPicture, GridSingleViewAndOpening)
{
    const float scale = GetParam();
    loadTheme(scale);
    const QString suffix = scale > 1 ? "-15" : "-10";
    make(int(600 * scale), int(450 * scale));
    withBelt(scale);
    preview->setPreview(-1, 1, kT, 10, 36, false);
    settle();
    const QColor colours[] = { QColor(40, 90, 160), QColor(60, 140, 70), QColor(150, 60, 60) };
    for (int n = 0; n < 36; ++n)
        if (n % 7 != 3) // every seventh from 3 is a gap
            place(n, colours[n % 3]);
    preview->selectedIndex = 14;
    preview->hoverId = 21 * 10;
    belt->exportMarkStart = kT + 200;
    belt->exportMarkEnd = kT + 260;
    QImage image = frame();
    zyntest::savePng(image, "preview-grid" + suffix);
    const auto at = [&](QPointF p) { return image.pixelColor(p.toPoint()); };
    // A gap cell is black; a plain cell shows its picture.
    EXPECT_TRUE(zyntest::near(at(preview->cellRectDip(3).center()), Qt::black, 8));
    EXPECT_TRUE(zyntest::near(at(preview->cellRectDip(0).center()), colours[0], 8));
    // Cells 20 to 26 lie in the marked range: a green bar at their bottom.
    const QRectF marked = preview->cellRectDip(23);
    EXPECT_TRUE(zyntest::near(at(QPointF(marked.center().x(), marked.bottom() - 8)), QColor(0, 90, 0), 50));
    const QRectF plain = preview->cellRectDip(8);
    EXPECT_TRUE(zyntest::near(at(QPointF(plain.center().x(), plain.bottom() - 8)), colours[2], 8));
    // The selected cell's red halo and the hovered cell's orange one.
    const QRectF selected = preview->cellRectDip(14);
    EXPECT_GT(at(QPointF(selected.left() - 2, selected.center().y())).red(), 100);
    const QRectF hovered = preview->cellRectDip(21);
    const QColor halo = at(QPointF(hovered.right() + 2, hovered.center().y()));
    EXPECT_GT(halo.red(), 150);
    EXPECT_GT(halo.green(), 80);

    // Zoomed single view turned a quarter, with its minimap.
    preview->openSingle(kT + 20, false, false);
    settle();
    {
        CFScopedLock hold(preview->lock);
        preview->largeBitmap = preview->bitmapPool->acquire(640, 360);
        preview->largeBitmap->fill(QColor(90, 60, 140));
        QPainter(preview->largeBitmap).fillRect(0, 0, 640, 45, Qt::white);
        preview->largeReady = true;
        preview->largeRotation = 1;
    }
    preview->zoomed = true;
    preview->zoomRect = { 0.25, 0.25, 0.75, 0.75 };
    preview->hoverValid = true;
    preview->hoverId = 1003;
    previewPage.aspect = 1;
    preview->aspectMode = 1;
    image = frame();
    zyntest::savePng(image, "preview-single-zoomed" + suffix);
    // Turned a quarter clockwise, the picture's top (white) is at the right.
    const int w = image.width(), h = image.height();
    EXPECT_TRUE(zyntest::near(image.pixelColor(w / 2, h / 2), QColor(90, 60, 140), 12));
    // The minimap's red frame sits near the bottom right corner.
    int red = 0;
    for (int y = h - 120; y < h - 5; ++y)
        for (int x = w - 120; x < w - 5; ++x)
            red += image.pixelColor(x, y).red() > 200 && image.pixelColor(x, y).green() < 60 ? 1 : 0;
    EXPECT_GT(red, 20);

    // The panel is lit while the pointer is on it.
    const QColor panel = image.pixelColor(int(w / 2 - 90 * scale), int(h - 40 * scale));
    EXPECT_GT(panel.red(), 180);
    EXPECT_GT(panel.green(), 90);
    // A rubber band on the unzoomed picture.
    preview->hoverValid = false;
    preview->zoomed = false;
    preview->zoomRect = ZoomWindow {};
    preview->selecting = true;
    preview->selection = { 0.2, 0.2, 0.5, 0.5 };
    zyntest::savePng(frame(), "preview-single-band" + suffix);
    preview->selecting = false;

    // The opening animation halfway: the display's picture between the whole control and the
    // centre cell.
    std::vector<std::uint8_t> pixels(320 * 240 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 30;
        pixels[i + 1] = 200;
        pixels[i + 2] = 220;
    }
    platform::ManualClock clock;
    preview->openPreview(1, kT + 500, ZoomWindow {}, 0, pixels.data(), 320, 240);
    EXPECT_EQ(preview->animKind, 1);
    clock.advanceMs(250);
    preview->onTimer(CVideoPreviewCtrl::kTimerAnimation);
    image = frame();
    zyntest::savePng(image, "preview-opening" + suffix);
    EXPECT_NEAR(preview->animProgress, 0.5, 1e-6);
    // Halfway from the whole control to the cell of the time (18): the corner is black, the
    // middle of the halfway rectangle shows the picture.
    const QRectF cell = preview->cellRectDip(18);
    const QRectF halfway(QPointF(cell.left() / 2, cell.top() / 2), QPointF((w + cell.right()) / 2, (h + cell.bottom()) / 2));
    EXPECT_TRUE(zyntest::near(image.pixelColor(w - 3, 3), Qt::black, 8));
    EXPECT_TRUE(zyntest::near(image.pixelColor(halfway.center().toPoint()), QColor(220, 200, 30), 12));
    EXPECT_TRUE(zyntest::near(image.pixelColor(int(halfway.right()) + 3, int(halfway.center().y())), Qt::black, 8));
}

INSTANTIATE_TEST_SUITE_P(Scales, PreviewPicture, ::testing::Values(1.0f, 1.5f));
