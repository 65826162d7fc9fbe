/*
 * Tests the table of faults that the simulator plays on request, set in code or from
 * "code:fault:count" text, where taking a counted fault uses it up.
 */
#include "SimFaults.h"

#include <gtest/gtest.h>

TEST(SimFaults, KnobsByCodeAnyCodeAndCount)
{
    sim::SimFaults f;
    EXPECT_EQ(f.take(18), sim::Fault::None);
    ASSERT_TRUE(f.parse("18:stall"));
    ASSERT_TRUE(f.parse("any:refuse:2"));
    EXPECT_EQ(f.take(18), sim::Fault::Stall); // the code's own knob wins and stays
    EXPECT_EQ(f.take(18), sim::Fault::Stall);
    EXPECT_EQ(f.take(21), sim::Fault::Refuse);
    // Peeking does not use up the count: the refusal of code 21 was the first of two, and the take
    // below is still the second.
    EXPECT_EQ(f.peek(22), sim::Fault::Refuse);
    EXPECT_EQ(f.take(22), sim::Fault::Refuse);
    EXPECT_EQ(f.take(22), sim::Fault::None); // used up
    f.set(18, sim::Fault::None);
    EXPECT_EQ(f.take(18), sim::Fault::None);
    f.set(36, sim::Fault::EndlessList);
    f.clear();
    EXPECT_EQ(f.take(36), sim::Fault::None);
}

TEST(SimFaults, NamesAndBadSpecs)
{
    for (auto fault : {sim::Fault::Refuse, sim::Fault::Stall, sim::Fault::CloseMidRecord, sim::Fault::BadTrailer,
                       sim::Fault::Oversized, sim::Fault::EndlessList, sim::Fault::ChannelOutOfRange})
        EXPECT_EQ(sim::faultFromName(sim::faultName(fault)), fault);
    sim::SimFaults f;
    // Codes must fit in a byte, the fault name must be known, and a count, when given, must be at
    // least 1.
    for (const char* bad : {"", "18", "18:nap", "256:stall", "-1:stall", "x:stall", "17:stall:0", "17:stall:-3"})
        EXPECT_FALSE(f.parse(bad)) << bad;
    EXPECT_TRUE(f.parse("17:bad-trailer:1"));
}
