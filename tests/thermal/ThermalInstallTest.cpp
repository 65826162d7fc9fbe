/*
 * Installs the thermal module into an AppModules, then has the analyser factory build one analyser
 * for each of six maker models and checks its size, packet filter, channel and idle state. The
 * model alone decides these: the device works out its thermal size from it, and that size goes to
 * the factory. Afterwards the event and release hooks run with no connection made, in both orders.
 */
#include "app/AppModules.h"
#include "server/CSetupDevice.h"
#include "server/MTEventItem.h"
#include "thermal/ThermalInstall.h"
#include "thermal/XARVideoAnalyzer.h"

#include <gtest/gtest.h>

TEST(ThermalInstall, TheFactoryMakesEachThermalKindsAnalyserAndTheLiveSlotsAreFilled)
{
    AppModules modules;
    installThermal(modules);
    struct Case {
        CSetupDevice::MakerModel model;
        int width, filter;
    } cases[] = {
        { CSetupDevice::kModelXar160x120, 160, XARVideoAnalyzer::kFilterAll },
        { CSetupDevice::kModelXar80x60, 80, XARVideoAnalyzer::kFilterAll },
        { CSetupDevice::kModelXarDual, 80, XARVideoAnalyzer::kFilterRawOnly },
        { CSetupDevice::kModelXarDual80x60Secondary, 80, XARVideoAnalyzer::kFilterRawOnly },
        { CSetupDevice::kModelXarDual160x120Primary, 160, XARVideoAnalyzer::kFilterRawOnly },
        { CSetupDevice::kModelXarDual160x120Secondary, 160, XARVideoAnalyzer::kFilterRawOnly },
    };
    for (const Case& c : cases) {
        CSetupDevice device;
        device.kind = CSetupDevice::kKindMaker;
        device.makerModel = c.model;
        device.channelIndex = 3;
        auto made = makeVideoAnalyzer(device, device.thermalWidth(), device.thermalHeight());
        // The cast gives null both for a missing analyser and for one of another type, so the
        // assertion has to come before the calls below.
        auto* thermal = dynamic_cast<XARVideoAnalyzer*>(made.get());
        ASSERT_NE(thermal, nullptr) << c.model;
        EXPECT_EQ(thermal->sensorWidth(), c.width) << c.model;
        // The height follows from the width at 4:3: 160 gives 120 and 80 gives 60.
        EXPECT_EQ(thermal->sensorHeight(), c.width * 3 / 4) << c.model;
        EXPECT_EQ(thermal->packetFilter(), c.filter) << c.model;
        EXPECT_EQ(thermal->channelIndex(), 3);
        EXPECT_TRUE(thermal->wantsRawFrames());
        EXPECT_FALSE(thermal->isAnalysing()) << "hidden tiles are not decoded for it";
    }
    ASSERT_TRUE(modules.createAnalyzers && modules.analyzerEvent && modules.releaseAnalyzers);
    // Before any connection, and after a release, events find no analyser and change nothing.
    modules.analyzerEvent(0, MTEventItem {});
    modules.releaseAnalyzers();
    modules.analyzerEvent(0, MTEventItem {});
    EXPECT_EQ(liveEventAnalyzer(0), nullptr);
    // The factory is reached without `modules`, so it outlives this test unless an empty one is
    // put in its place.
    setVideoAnalyzerFactory({});
}
