// The client reads the simulator's zone block (built from the real Europe/Berlin rules) and must
// turn server-local times into the same UTC moments the zone database gives, on change days too.
#include "SimZone.h"
#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    int month, day, hour, minute;
    std::uint64_t utc;
    const char* what;
};

} // namespace

TEST(ServerZone, BerlinBlockConvertsAcrossBothChanges)
{
    sim::SimZone zone;
    std::string error;
    ASSERT_TRUE(sim::SimZone::load("Europe/Berlin", zone, &error)) << error;
    auto block = zone.block(2023, 2026);
    ASSERT_TRUE(CFTimeZone::instance().setServerZone(block.data(), block.size()));

    // 2024-03-31 02:00 CET becomes 03:00 CEST; 2024-10-27 03:00 CEST becomes 02:00 CET.
    const Case cases[] = {
        {3, 31, 1, 30, 1711845000, "before the spring change"},
        {3, 31, 3, 30, 1711848600, "after the spring change, before noon"},
        {3, 31, 13, 0, 1711882800, "afternoon of the spring change day"},
        {10, 27, 1, 30, 1729985400, "before the autumn change"},
        {10, 27, 4, 0, 1729998000, "after the autumn change, before noon"},
        {10, 27, 14, 0, 1730034000, "afternoon of the autumn change day"},
        {7, 1, 12, 0, 1719828000, "summer"},
        {1, 15, 12, 0, 1705316400, "winter"},
    };
    for (const Case& c : cases) {
        CFZonedTime t;
        ASSERT_TRUE(t.setServerTime(2024, c.month, c.day, c.hour, c.minute, 0)) << c.what;
        EXPECT_EQ(t.utcSeconds, c.utc) << c.what;
        EXPECT_EQ(t.serverTime.hour, c.hour) << c.what;
        EXPECT_EQ(t.serverTime.minute, c.minute) << c.what;
    }
    CFTimeZone::instance().setServerZone(nullptr, 0);
}
