// The thermal analyser against the threads that use its items: the settings dialog's canvas
// drawing their labels on its render thread, the reload on the store's worker, and the dialog
// editing them while a reload comes.
#include "support/TeardownGate.h"

#include "shapes/UIShapeDrawer.h"
#include "thermal/XARVideoAnalyzer.h"
#include "ui/render/UID2D.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <thread>

namespace
{

constexpr const wchar_t* kTankRecord = L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.25,0.25) : ROTATE=0\\\n"
                                       L"\t$FLOWER_LIMIT = 0\\\n\t$FUPPER_LIMIT = 90\\\n\t$STITLE = Tank\n";
constexpr const wchar_t* kTwoRecords = L"ROI = TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2) : ROTATE=0\\\n"
                                       L"\t$STITLE = One\n"
                                       L"ROI = TYPE=OVAL : BOUND=(0.5,0.5,0.2,0.2) : ROTATE=0\\\n"
                                       L"\t$STITLE = Two\n";

// The channel's text on a server of the test's own; jobs queue until the test runs them.
struct ThermalTextServer {
    std::wstring text;
    std::vector<std::function<void()>> queued;
    XARTextStore store()
    {
        XARTextStore s;
        s.read = [this](int) { return text; };
        s.write = [this](int, const std::wstring& t) {
            text = t;
            return true;
        };
        s.post = [this](std::function<void()> job) { queued.push_back(std::move(job)); };
        return s;
    }
    void runQueued()
    {
        auto jobs = std::move(queued);
        queued.clear();
        for (auto& job : jobs)
            job();
    }
};

void drawOverlayOnce(XARVideoAnalyzer& analyzer)
{
    QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    analyzer.drawOverlay(p, { 0, 0, 320, 240 }, { 0, 0, 320, 240 }, { 0, 0, 1, 1 }, true, MTOverlayTools {});
}

class ThermalItemsTeardown : public ::testing::Test
{
protected:
    std::unique_ptr<XARVideoAnalyzer> make()
    {
        auto a = std::make_unique<XARVideoAnalyzer>(0, 160, 120, XARVideoAnalyzer::kFilterAll, server.store(), config);
        a->setFrameSize(160, 120);
        return a;
    }
    ThermalTextServer server;
    XAREtcConfig config;
};

} // namespace

// The dialog's canvas draws the items' value labels on its render thread while a reload frees
// the items: the callback left on a shape finds its item gone, and nothing changes the callback
// under the canvas (the thread sanitizer's check).
TEST_F(ThermalItemsTeardown, AReloadFreesItemsWhileTheCanvasDrawsTheirLabels)
{
    auto analyzer = make();
    server.text = kTankRecord;
    analyzer->reloadItems(0);
    ASSERT_EQ(analyzer->itemCount(), 1);
    const std::shared_ptr<UIShapeDrawer> shape = analyzer->thermalItemAt(0)->shape;
    ASSERT_TRUE(shape && shape->hasDrawCallback());
    std::atomic<int> passes { 0 };
    std::atomic<bool> closed { false };
    std::thread canvas([&] {
        UID2D renderer;
        renderer.create(320, 240);
        shape->setCanvasGeometry(0, 0, 320, 240, 1.0f);
        while (!closed.load(std::memory_order_relaxed)) {
            renderer.beginDraw();
            shape->drawD2D(renderer, false, true);
            renderer.endDraw();
            passes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    auto waitPasses = [&](int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (passes.load(std::memory_order_relaxed) < count && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return passes.load(std::memory_order_relaxed) >= count;
    };
    EXPECT_TRUE(waitPasses(2));
    server.text = kTwoRecords;
    analyzer->reloadItems(0);
    EXPECT_EQ(analyzer->itemCount(), 2);
    EXPECT_TRUE(waitPasses(passes.load(std::memory_order_relaxed) + 3));
    closed.store(true, std::memory_order_relaxed);
    canvas.join();
}

// A reload while the settings dialog is open waits until it has closed: a region the dialog moved
// meanwhile is saved as itself, with its title and limits, not as a second record.
TEST_F(ThermalItemsTeardown, AReloadWhileTheDialogIsOpenWaitsForItToClose)
{
    auto analyzer = make();
    server.text = kTankRecord;
    analyzer->reloadItems(0);
    analyzer->setSetupOpen(true);
    const std::shared_ptr<UIShapeDrawer> moved = analyzer->thermalItemAt(0)->shape;
    // Another client stored the channel's text; a reload comes while the dialog edits.
    server.text = kTwoRecords;
    analyzer->reloadItems(0);
    moved->setBounds(0.5f, 0.5f, 0.25f, 0.25f);
    const auto edited = analyzer->applyItemEdit(moved);
    EXPECT_EQ(edited.second, 0);
    ASSERT_EQ(analyzer->itemCount(), 1);
    EXPECT_TRUE(analyzer->storeItems());
    EXPECT_EQ(server.text,
        L"ROI = TYPE=RECT : BOUND=(0.500000,0.500000,0.250000,0.250000) : ROTATE=0.000000 : FILL=(NONE) : "
        L"STROKE=(NONE,0.000000,#FFFFFFFF) : ROUND=(0.000000,0.000000,0.000000,0.000000)\\\n"
        L"\t$FLOWER_LIMIT = 0.000000\\\n\t$FUPPER_LIMIT = 90.000000\\\n\t$STITLE = Tank\n");
    EXPECT_TRUE(analyzer->reloadPending());
    analyzer->setSetupOpen(false);
    // Closed: the next overlay hands the waiting reload to the worker.
    drawOverlayOnce(*analyzer);
    ASSERT_EQ(server.queued.size(), 1u);
    server.runQueued();
    EXPECT_EQ(analyzer->itemCount(), 1);
    EXPECT_FALSE(analyzer->reloadPending());
}

// The analyser goes while its reload runs on the worker, held in the server's read: it waits for
// the job, which never reaches it afterwards.
TEST_F(ThermalItemsTeardown, TheAnalyserGoesWhileItsReloadIsInFlight)
{
    zyntest::TeardownGate gate;
    std::thread worker;
    XARTextStore store = server.store();
    store.read = [&gate](int) {
        gate.pass();
        return std::wstring(kTankRecord);
    };
    store.post = [&worker](std::function<void()> job) { worker = std::thread(std::move(job)); };
    auto analyzer = std::make_unique<XARVideoAnalyzer>(0, 160, 120, XARVideoAnalyzer::kFilterAll, store, config);
    analyzer->setFrameSize(160, 120);
    drawOverlayOnce(*analyzer);
    ASSERT_TRUE(gate.reached());
    analyzer.reset();
    gate.open();
    worker.join();
}
