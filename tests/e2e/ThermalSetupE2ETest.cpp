// The thermal settings dialog against the simulator: a dual camera's display mode and LED
// brightness over its HTTP parameter API (Digest and Basic), a single stream that asks nothing,
// a request stalled while the dialog closes, and the regions stored on close and reloaded by the
// channel's other analysers.
#include "E2eSupport.h"
#include "../ui/ThemeTestSupport.h"

#include "core/CFLanguage.h"
#include "core/CFSharedThread.h"
#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "shapes/UIShapeDrawer.h"
#include "support/UiTestSupport.h"
#include "thermal/MTVideoAnalyzerDataItemList.h"
#include "thermal/XARVideoAnalyzer.h"
#include "thermal/XARVideoAnalyzerSetupDlg.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <QTemporaryDir>

#include <fstream>

using namespace e2e;

namespace
{
constexpr int kDualId = 2, kSingleId = 3; // channel ids; indexes 1 and 2
constexpr const char* kModeParam = "NET_THERMAL_DISPLAY_MODE_PRIMARY"; // XAR_DUAL_160x120
constexpr const char* kLedParam = "NET_THERMAL_WHITE_LED_BRIGHTNESS";

// Tests start the cameras, create an analyzer with analyzerFor and hand it to open, which wires it
// to a dialog as a raw pointer. They then drive the dialog's handlers directly and watch the
// requests or texts that reach the simulator. Camera work runs on a shared worker and its results
// come back through the UI queue, so checks wait with pumpUntil or settle.
class ThermalSetup : public SimFixture
{
protected:
    void startCameras(bool basicOnly)
    {
        {
            // The guard covers just this block, in which the language and theme are loaded from
            // the shipped resources.
            zyntest::ProgramFolderGuard folder(zyntest::shippedResources());
            CFLanguage::instance().load("zyn", L"en");
            RES->clear();
            startTheme(1.0f, (zyntest::shippedResources() + "/").toStdWString());
        }
        sim::SimOptions o = options();
        // One letter for each channel in order: the second makes id 2 at index 1 the dual camera,
        // the third makes id 3 at index 2 the single stream.
        o.channels = sim::SimOptions::channelsFromKinds("vdt");
        o.cameraBasicOnly = basicOnly;
        startSim(o);
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        // Taken after the login, as the device list comes from the server; the shared pointer
        // keeps the devices alive for the dialogs.
        setup = CSetupData::current();
        const std::string path = (scratch / "configEtcXar.ini").string();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is loaded. For a 320x240 stream the first line places the thermal picture at 80,60
        // with a size of 160x120; the second uses the whole stream.
        std::ofstream(path) << "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 320x240 : 0.25 : 0.25 : 0.5 : 0.5\n"
                               "ADD_DUAL_ROI_GEOMETRY_FOR_RESOLUTION = 160x120 : 0 : 0 : 1 : 1\n";
        config.load(std::wstring(path.begin(), path.end()));
    }
    void TearDown() override
    {
        // The dialog points to its analyzer and stores the regions as it closes, so it goes while
        // the analyzers and the simulator still exist.
        dialog.reset();
        analyzers.clear();
        SimFixture::TearDown();
    }
    XARVideoAnalyzer& analyzerFor(int index, int streamWidth, int streamHeight)
    {
        const CSetupDevice* device = setup->channel(index);
        // The vector holds pointers, so a returned reference stays valid when later calls make it
        // grow.
        analyzers.push_back(std::make_unique<XARVideoAnalyzer>(index, device->thermalWidth(), device->thermalHeight(),
            device->thermalMode() == 2 ? XARVideoAnalyzer::kFilterRawOnly : XARVideoAnalyzer::kFilterAll,
            XARTextStore::server(), config));
        // The stream size is set apart from the thermal size given above; a difference between the
        // two marks a dual picture in open.
        analyzers.back()->setFrameSize(streamWidth, streamHeight);
        return *analyzers.back();
    }
    XARVideoAnalyzerSetupDlg& open(XARVideoAnalyzer& a)
    {
        dialog = std::make_unique<XARVideoAnalyzerSetupDlg>(nullptr, setup->channel(a.channelIndex()));
        // The fields are filled in before Create, which builds the controls from them: without
        // isDual there is no mode list and no LED slider.
        dialog->frameWidth = a.streamWidth();
        dialog->frameHeight = a.streamHeight();
        dialog->analyzer = &a;
        dialog->isDual = a.sizeMismatch();
        a.setSetupDialog(dialog.get());
        // Not an ASSERT, which returns without a value and cannot be used in a method that returns
        // a reference.
        EXPECT_TRUE(dialog->Create());
        return *dialog;
    }
    std::vector<sim::CameraRequest> requests(int id = kDualId) { return sim->cameras().requests(id); }
    // The requests the camera answered (each first comes without credentials and is challenged).
    std::vector<std::string> answered()
    {
        std::vector<std::string> paths;
        for (const auto& r : requests())
            if (r.accepted)
                paths.push_back(r.path);
        return paths;
    }
    // Every job posted so far ran on the shared worker, and what it posted for the UI ran too.
    void settle()
    {
        std::atomic<bool> ran { false };
        // The worker takes jobs in order, so once this marker has run the earlier ones have too.
        // The flag is atomic because the worker sets it while the UI thread reads it.
        CFSharedThread::instance().postJob([&] { ran = true; });
        ASSERT_TRUE(zyntest::pumpUntil([&] { return ran.load(); }));
        zyntest::pumpEvents(50);
    }
    // The line is added to the failure message, as one test may send many commands.
    void control(const std::string& line) { ASSERT_EQ(sim->cameras().runCommand(line), "ok") << line; }

    std::shared_ptr<const CSetupData> setup;
    XAREtcConfig config;
    std::vector<std::unique_ptr<XARVideoAnalyzer>> analyzers;
    std::unique_ptr<XARVideoAnalyzerSetupDlg> dialog;
};
} // namespace

TEST_F(ThermalSetup, DualCameraModeAndLedOverDigestAndBasic)
{
    for (const bool basic : { false, true }) {
        SCOPED_TRACE(basic ? "basic" : "digest");
        // On the second pass the first simulator is still running; dialog and analyzers go before
        // it stops, in the same order as in TearDown.
        if (sim) {
            dialog.reset();
            analyzers.clear();
            sim->stop();
        }
        startCameras(basic);
        const CSetupDevice* device = setup->channel(1);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->webPort, sim->cameras().port(kDualId)); // the device line's HTTP port
        // Set before the dialog opens, because opening reads it. The camera counts modes from 1
        // and the list from 0, so 3 becomes entry 2.
        control(std::string("camera 2 ") + kModeParam + "=3");
        XARVideoAnalyzerSetupDlg& d = open(analyzerFor(1, 320, 240));
        ASSERT_NE(d.dualModeList, nullptr);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return d.dualModeList->currentMode == 2; }));
        EXPECT_EQ(thermalDisplayModeName(2), L"Thermal");
        const std::string scheme = basic ? "basic" : "digest";
        for (const auto& r : requests())
            if (r.accepted)
                EXPECT_EQ(r.scheme, scheme) << r.path;

        // "Overlay2" sends 5; a lower-case "ok" is taken.
        control("camera 2 reply=ok");
        d.dualModeList->onItemClicked(4, QPoint(5, 5));
        ASSERT_TRUE(zyntest::pumpUntil([&] { return d.dualModeList->currentMode == 4; }));
        EXPECT_EQ(requests().back().path, std::string("/httpapi/SetParam?action=writeparam&") + kModeParam + "=5");
        EXPECT_EQ(sim->cameras().param(kDualId, kModeParam), "5");
        // "OK" with a line end is not.
        control("camera 2 reply=crlf");
        d.dualModeList->onItemClicked(1, QPoint(5, 5));
        // Entry 1 is sent as 2, so a path ending in 2 shows that the write has arrived.
        ASSERT_TRUE(zyntest::pumpUntil([&] { return requests().back().path.back() == '2'; }));
        // The mode is expected to stay the same, so the check means something only after the
        // refused answer has been handled.
        settle();
        EXPECT_EQ(d.dualModeList->currentMode, 4);

        // The slider dragged from 0 to 5 sends 1 to 5, in order.
        control("camera 2 reply=plain");
        // Requests from the mode changes are already in the list, so only those after this
        // position are counted.
        const std::size_t before = answered().size();
        // The calls follow one another without waiting for answers, which shows that quick changes
        // are neither merged nor reordered.
        for (int v = 1; v <= 5; ++v)
            d.onSliderChanged(d.ledSlider.get(), 0, float(v));
        ASSERT_TRUE(zyntest::pumpUntil([&] { return answered().size() >= before + 5; }));
        const auto asked = answered();
        // The wait accepts five or more; this also rejects extra requests that have arrived by
        // then.
        ASSERT_EQ(asked.size(), before + 5);
        for (int v = 1; v <= 5; ++v)
            EXPECT_EQ(asked[before + std::size_t(v) - 1],
                std::string("/httpapi/SetParam?action=writeparam&") + kLedParam + "=" + std::to_string(v));
        EXPECT_EQ(sim->cameras().param(kDualId, kLedParam), "5");
        // Answers to the five writes must be handled first, or a late one could mix with the
        // refused write below.
        settle();
        // A refused write reads the camera's value back: 2.5 shows as it is.
        control(std::string("camera 2 ") + kLedParam + "=2.5");
        control("camera 2 reply=text");
        // The handler is called directly, so the test moves the slider itself. Starting from 4, it
        // can reach 2.5 only through the value read back.
        d.ledSlider->values[0] = 4.0f;
        d.onSliderChanged(d.ledSlider.get(), 0, 4.0f);
        ASSERT_TRUE(zyntest::pumpUntil([&] { return d.ledSlider->values[0] == 2.5f; }));
        EXPECT_EQ(requests().back().path, std::string("/httpapi/GetParam?action=readparam&") + kLedParam + "=0");
    }
}

TEST_F(ThermalSetup, ASingleStreamAsksTheCameraNothing)
{
    startCameras(false);
    // The stream has the size of the thermal picture, so sizeMismatch is false and the dialog is
    // not dual.
    XARVideoAnalyzerSetupDlg& d = open(analyzerFor(2, 160, 120));
    EXPECT_EQ(d.dualModeList, nullptr);
    EXPECT_EQ(d.ledSlider, nullptr);
    // Gives a wrongly posted request time to reach the simulator before the lists are expected to
    // be empty.
    settle();
    EXPECT_TRUE(requests(kSingleId).empty());
    EXPECT_TRUE(requests(kDualId).empty());
}

TEST_F(ThermalSetup, AnAnswerToAClosedDialogChangesNothing)
{
    startCameras(false);
    control(std::string("camera 2 ") + kModeParam + "=3");
    // Set before the dialog opens, so that its first read is the one that hangs.
    control("camera 2 fault=stall");
    XARVideoAnalyzer& a = analyzerFor(1, 320, 240);
    open(a);
    // The request must have reached the camera before the dialog closes, or nothing would be
    // pending.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !requests().empty(); }));
    // A weak pointer shows whether the pending read keeps the list alive; it must expire as soon
    // as the dialog is gone, while the camera is still stalled.
    std::weak_ptr<XARVideoAnalyzerDualModeList> list = dialog->dualModeList;
    dialog.reset();
    EXPECT_TRUE(list.expired());
    // Lets the held answer arrive now that the list it was meant for no longer exists.
    control("camera 2 fault=none");
    settle();
    // The reads went on after the dialog had gone; a new dialog starts from the camera again.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return requests().size() >= 2; }));
    XARVideoAnalyzerSetupDlg& again = open(a);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return again.dualModeList->currentMode == 2; }));
}

TEST_F(ThermalSetup, ARegionsLimitsAreStoredOnCloseAndTheChannelReloadsThem)
{
    startCameras(false);
    control("camera 2 fault=refuse"); // the camera is no part of this
    XARVideoAnalyzer& a = analyzerFor(1, 320, 240);
    // A second analyzer on the same channel and one on another, to show that a store reaches the
    // first and leaves the second alone.
    XARVideoAnalyzer& other = analyzerFor(1, 320, 240);
    XARVideoAnalyzer& elsewhere = analyzerFor(2, 160, 120);
    // All load once beforehand, so the pending flags checked later concern the stored change and
    // not a first load.
    for (XARVideoAnalyzer* each : { &a, &other, &elsewhere })
        each->reloadItems(each->channelIndex());
    XARVideoAnalyzerSetupDlg& d = open(a);
    auto shape = UIShapeDrawer::createOfType(UIShapeDrawer::kTypeRect);
    // Left, top, width and height as fractions of the picture: at 320x240 this is 160x60 pixels at
    // 80,60, the upper half of the configured thermal area.
    shape->setBounds(0.25f, 0.25f, 0.5f, 0.25f);
    d.imageCtrl->addShape(shape);
    // Reports the finished shape the way the image control would, which creates and selects the
    // list item.
    d.onShapeEdited(d.imageCtrl.get(), shape, true);
    // The edits below go to the selected item, so the new region has to be the selected one.
    ASSERT_EQ(d.itemList->selectedIndex, 0);
    d.itemList->onEditChanged(nullptr, L"TITLE", L"Kiln");
    d.itemList->onEditChanged(nullptr, L"LOWER", L"10");
    d.itemList->onEditChanged(nullptr, L"UPPER", L"60");
    // Closing is what stores the regions; no other call here saves them.
    dialog.reset();

    const std::u16string expected = u"ROI = TYPE=RECT : BOUND=(0.250000,0.250000,0.500000,0.250000) : ROTATE=0.000000";
    // The text reaches the simulator some time after the close, so it is waited for.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !sim->analyzerText(1, "xar").empty(); }));
    const std::u16string stored = sim->analyzerText(1, "xar");
    // Start and end are compared separately, which leaves the fields between them free to vary.
    EXPECT_EQ(stored.substr(0, expected.size()), expected);
    const std::u16string tail = u"\\\n\t$FLOWER_LIMIT = 10.000000\\\n\t$FUPPER_LIMIT = 60.000000\\\n\t$STITLE = Kiln\n";
    ASSERT_GE(stored.size(), tail.size());
    EXPECT_EQ(stored.substr(stored.size() - tail.size()), tail);
    EXPECT_TRUE(other.reloadPending());
    EXPECT_FALSE(elsewhere.reloadPending());
    // The flag only announces a change; the items stay as they were until this call reads the text
    // again.
    other.reloadItems(1);
    ASSERT_EQ(other.itemCount(), 1);
    // Held to the end of the test, so the items cannot be replaced while they are read through
    // plain pointers.
    auto lock = other.lockItems();
    EXPECT_EQ(other.thermalItemAt(0)->title, L"Kiln");
    EXPECT_FLOAT_EQ(other.thermalItemAt(0)->lowerLimit, 10.0f);
    EXPECT_FLOAT_EQ(other.thermalItemAt(0)->upperLimit, 60.0f);
}
