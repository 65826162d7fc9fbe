// The preset lists' load on a thread of its own: what the UI thread takes over, and the list
// going while a fetch is held at a gate.
#include "ptz/PTZPresetMngr.h"

#include "support/TeardownGate.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

const wchar_t* const kPresetText = L"P1:Gate\nP2:Yard\nEY\nS5\nF10\nT1/10\nT2/20\n";

} // namespace

// The managers are built on the load's thread and read unlocked on the UI thread (the tables and
// the tour editor do): the hand-over orders those reads after the writes.
TEST(PresetLoad, TheUiThreadReadsTheLoadedManagersWhole)
{
    auto list = std::make_shared<PTZPresetMngrList>();
    list->loadAll({ true, false, true }, [](int) { return std::optional<std::wstring>(kPresetText); });
    ASSERT_TRUE(zyntest::pumpUntil([&] { return list->loadsApplied() == 1; }));
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->managerFor(1), nullptr);
    for (int channel : { 0, 2 }) {
        const auto manager = list->managerFor(channel);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->presets(), (std::vector<PTZPreset> { { 1, L"Gate" }, { 2, L"Yard" } }));
        ASSERT_NE(manager->tour(), nullptr);
        EXPECT_EQ(manager->tour()->toLine(), L"YES : - : 0005 : 0010 : 1/10, 2/20");
    }
}

// The list goes while the first channel's fetch is held: the list waits for it, the fetcher's
// state (freed right after the list) is never written later, and no further channel is asked.
TEST(PresetLoad, TheListGoesWhileAFetchIsInFlight)
{
    zyntest::TeardownGate gate;
    auto asked = std::make_unique<std::vector<int>>();
    auto list = std::make_shared<PTZPresetMngrList>();
    list->loadAll({ true, true, true }, [&gate, seen = asked.get()](int channel) {
        gate.pass();
        seen->push_back(channel);
        return std::optional<std::wstring>(kPresetText);
    });
    ASSERT_TRUE(gate.reached());
    list.reset();
    EXPECT_EQ(*asked, std::vector<int> { 0 });
    asked.reset();
    gate.open();
    zyntest::pumpEvents(50);
}
