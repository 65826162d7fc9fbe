/*
 * Registers four callbacks and keeps one shared list of event analysers, indexed by channel.
 * createAnalyzers fills the list and hands the same objects to the display's tiles, analyzerEvent
 * looks one up and applies the event to it, and releaseAnalyzers empties the list. Events that
 * come before creation or after release find no entry and are dropped. The list is read and
 * changed under its own lock.
 */
#include "thermal/ThermalInstall.h"

#include "app/AppModules.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "thermal/MTVideoAnalyzerForClient.h"
#include "thermal/XARVideoAnalyzer.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <mutex>

namespace
{
struct LiveAnalyzers {
    std::mutex lock;
    std::vector<std::shared_ptr<MTVideoAnalyzerForClient>> list;
};

// A function-local static is built on first use, so the callbacks and the lookup share one list
// without depending on the start-up order of globals.
LiveAnalyzers& liveAnalyzers()
{
    static LiveAnalyzers value;
    return value;
}
} // namespace

MTVideoAnalyzerForClient* liveEventAnalyzer(int channelIndex)
{
    LiveAnalyzers& live = liveAnalyzers();
    std::lock_guard guard(live.lock);
    // The raw pointer carries no ownership: it stays valid only while the list or another holder
    // keeps the analyser.
    return channelIndex >= 0 && channelIndex < int(live.list.size()) ? live.list[std::size_t(channelIndex)].get()
                                                                      : nullptr;
}

void installThermal(AppModules& modules)
{
    setVideoAnalyzerFactory([](const CSetupDevice& device, int width, int height) -> std::unique_ptr<MTVideoAnalyzer> {
        const int filter = device.thermalMode() == 2 ? XARVideoAnalyzer::kFilterRawOnly : XARVideoAnalyzer::kFilterAll;
        return std::make_unique<XARVideoAnalyzer>(device.channelIndex, width, height, filter, XARTextStore::server());
    });
    modules.createAnalyzers = [](CVideoDisplayCtrl* display) {
        LiveAnalyzers& live = liveAnalyzers();
        std::vector<std::shared_ptr<MTVideoAnalyzerForClient>> made;
        const auto setup = CSetupData::current();
        // Without a display or a setup the count is 0, and the empty result still replaces the
        // former list.
        const std::size_t count = display && setup ? setup->channels.size() : 0;
        for (std::size_t i = 0; i < count; ++i)
            made.push_back(std::make_shared<MTVideoAnalyzerForClient>());
        {
            std::lock_guard guard(live.lock);
            live.list = made;
        }
        for (std::size_t i = 0; i < made.size(); ++i)
            display->setTileAnalyzer(int(i), made[i]);
    };
    modules.analyzerEvent = [](int channelIndex, const MTEventItem& event) {
        LiveAnalyzers& live = liveAnalyzers();
        std::shared_ptr<MTVideoAnalyzerForClient> analyzer;
        {
            // The lock covers only the copy of the shared pointer. That copy keeps the analyser
            // alive through applyEvent even if the list is cleared meanwhile.
            std::lock_guard guard(live.lock);
            if (channelIndex >= 0 && channelIndex < int(live.list.size()))
                analyzer = live.list[std::size_t(channelIndex)];
        }
        if (analyzer)
            analyzer->applyEvent(event);
    };
    modules.releaseAnalyzers = [] {
        LiveAnalyzers& live = liveAnalyzers();
        std::lock_guard guard(live.lock);
        // The display keeps the ones its tiles still show until it replaces them.
        live.list.clear();
    };
}
