/*
 * Checks how feed scripts and random feeds become the bytes of the simulator's event feed. A
 * script is parsed into steps that hold bytes to send, a wait or a close, and the tests compare
 * those bytes offset by offset. On the wire a four-byte header comes first and its last byte gives
 * the type; type 1 is followed by a 128-byte event record with little-endian fields. The current
 * time is passed in as a number, so the results do not depend on the machine's clock.
 */
#include "SimEventScript.h"
#include "SimWire.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SimEventScript, RecordsAreLaidOutByOffset)
{
    sim::EventSpec e;
    e.type = 10;
    e.shape = 3;
    e.duration = 0xFFFF;
    // The fields get different values where possible, so that two swapped offsets show up as a
    // failed comparison.
    e.code = 77;
    e.start = 1'700'000'123;
    e.channel = 5;
    e.subId = 2;
    e.vId = 900;
    e.active = 1;
    e.x = 0.5f;
    e.temperatureFrom = 20.5f;
    e.temperatureTo = 30.0f;
    e.text = u"Hot";
    std::vector<std::uint8_t> r = sim::eventRecord(e);
    ASSERT_EQ(r.size(), 128u);
    EXPECT_EQ(r[0], 0x45);
    EXPECT_EQ(r[1], 0x30);
    EXPECT_EQ(r[2], 10);
    EXPECT_EQ(r[3], 3);
    EXPECT_EQ(sim::wire::u16At(r.data(), 4), 0xFFFF);
    EXPECT_EQ(sim::wire::u16At(r.data(), 6), 77);
    EXPECT_EQ(sim::wire::i64At(r.data(), 8), 1'700'000'123);
    EXPECT_EQ(sim::wire::u16At(r.data(), 16), 5);
    EXPECT_EQ(sim::wire::u16At(r.data(), 18), 2);
    EXPECT_EQ(sim::wire::u16At(r.data(), 20), 900);
    EXPECT_EQ(r[22], 1);
    float f;
    std::memcpy(&f, r.data() + 40, 4);
    // The end temperature lies at 56 and the start temperature at 60, the reverse of the order in
    // which the spec names them.
    EXPECT_EQ(f, 0.5f);
    std::memcpy(&f, r.data() + 56, 4);
    EXPECT_EQ(f, 30.0f);
    std::memcpy(&f, r.data() + 60, 4);
    EXPECT_EQ(f, 20.5f);
    // Text starts at offset 72 with two bytes per unit, so the third letter of "Hot" is at 72 + 2
    // * 2 = 76 and the terminating zero at 78.
    EXPECT_EQ(r[72], 'H');
    EXPECT_EQ(r[76], 't');
    EXPECT_EQ(r[78], 0);

    // A status record is the channel number in two bytes, the flags and type 0. Channel 0xFFFF
    // addresses all channels, which is what "status all" writes in a script.
    EXPECT_EQ(sim::statusRecord(0xFFFF, 1), (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 0}));
    EXPECT_EQ(sim::refreshNotice(), (std::vector<std::uint8_t>{0, 0, 0, 2}));
}

TEST(SimEventScript, ParsesEveryStep)
{
    const std::string script = "# a feed\n"
                               "status 3 0x05\n"
                               "status all 1   # restart all\n"
                               "wait 150\n"
                               "event type=12 shape=4 channel=2 start=now-10 duration=5 text=Leak\n"
                               "refresh\n"
                               "header 1 2 3 7\n"
                               "partial 60\n"
                               "close\n";
    std::vector<sim::FeedStep> steps;
    std::string error;
    ASSERT_TRUE(sim::parseEventScript(script, 1000, steps, &error)) << error;
    // The nine script lines give eight steps, because the comment line produces none.
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[0].bytes, (std::vector<std::uint8_t>{3, 0, 5, 0}));
    EXPECT_EQ(steps[1].bytes, (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 0}));
    EXPECT_EQ(steps[2].kind, sim::FeedStep::Wait);
    EXPECT_EQ(steps[2].waitMs, 150);
    ASSERT_EQ(steps[3].bytes.size(), 4u + 128u);
    EXPECT_EQ(steps[3].bytes[3], 1); // event header type
    EXPECT_EQ(steps[3].bytes[4 + 2], 12);
    // The record follows the four header bytes, so its start time is at 4 + 8. With 1000 passed as
    // the current time, now-10 gives 990.
    EXPECT_EQ(sim::wire::i64At(steps[3].bytes.data(), 4 + 8), 990);
    EXPECT_EQ(steps[4].bytes, (std::vector<std::uint8_t>{0, 0, 0, 2}));
    EXPECT_EQ(steps[5].bytes, (std::vector<std::uint8_t>{1, 2, 3, 7}));
    // A partial step holds the header and the first 60 bytes of a record, 64 in all, so a reader
    // is left waiting for the rest.
    EXPECT_EQ(steps[6].bytes.size(), 64u);
    EXPECT_EQ(steps[7].kind, sim::FeedStep::Close);
}

TEST(SimEventScript, RejectsBadLinesWithTheirNumber)
{
    // Covers missing arguments, values out of range, unknown names and an unknown command.
    // "partial 128" is refused because that would be a whole record.
    const char* bad[] = {"wait", "status 3", "status x 1", "event type=300", "event colour=red",
                         "header 1 2 3", "partial 128", "dance"};
    for (const char* line : bad) {
        std::vector<sim::FeedStep> steps;
        std::string error;
        EXPECT_FALSE(sim::parseEventScript(std::string("refresh\n") + line, 0, steps, &error)) << line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
}

TEST(SimEventScript, RandomFeedIsReproducibleAndWellFormed)
{
    // Feeds a and b share a seed and must agree step by step; c differs only in its seed and must
    // part from them somewhere in the 200 steps.
    sim::RandomFeed a(42, 100, 4), b(42, 100, 4), c(43, 100, 4);
    bool differs = false;
    int events = 0;
    for (int i = 0; i < 200; ++i) {
        sim::FeedStep x = a.next(5000), y = b.next(5000), z = c.next(5000);
        EXPECT_EQ(x.kind, y.kind);
        EXPECT_EQ(x.bytes, y.bytes);
        EXPECT_EQ(x.waitMs, y.waitMs);
        differs |= x.bytes != z.bytes || x.waitMs != z.waitMs;
        if (x.kind == sim::FeedStep::Wait) {
            // The interval of 100 ms is spread by half to either side: 50 is possible, 150 is not.
            EXPECT_GE(x.waitMs, 50);
            EXPECT_LT(x.waitMs, 150);
            continue;
        }
        ASSERT_GE(x.bytes.size(), 4u);
        std::uint8_t type = x.bytes[3];
        ASSERT_LE(type, 2);
        // Type 1 is a header with its record, 4 + 128 = 132 bytes; the other two types are a bare
        // header.
        EXPECT_EQ(x.bytes.size(), type == 1 ? 132u : 4u);
        if (type == 0) {
            EXPECT_LT(sim::wire::u16At(x.bytes.data(), 0), 4);
        } else if (type == 1) {
            EXPECT_LT(sim::wire::u16At(x.bytes.data(), 4 + 16), 4);
            // Every event closes after a few seconds: none stays open (65535) on the tiles.
            const int duration = sim::wire::u16At(x.bytes.data(), 4 + 4);
            EXPECT_GE(duration, sim::kRandomEventShortest);
            EXPECT_LE(duration, sim::kRandomEventLongest);
            ++events;
        }
    }
    EXPECT_TRUE(differs);
    EXPECT_GT(events, 10);
}

TEST(SimEventScript, TextsKeepBlanksNonAsciiAndAllTwentyEightUnits)
{
    struct Case {
        std::string line;
        std::u16string text; // empty with ok false: refused
        bool ok;
    } cases[] = {
        {"event text=\"Door 1 # north\"", u"Door 1 # north", true},
        {"event text=T\xC3\xBCr\\x", u"T\u00fcr\\x", true},
        {"event \"text=\xE6\x9D\xB1 \xF0\x9F\x94\xA5\"", u"\u6771 \U0001F525", true}, // a pair of units
        {"event text=ABCDEFGHIJKLMNOPQRSTUVWXYZ01", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01", true},
        {"event text=ABCDEFGHIJKLMNOPQRSTUVWXYZ012", u"", false},
        {"event text=\"open", u"", false},
    };
    for (const Case& c : cases) {
        std::vector<sim::FeedStep> steps;
        std::string error;
        // The comment added to each line must be cut off, while the # inside the quoted text of
        // the first case must stay.
        ASSERT_EQ(sim::parseEventScript(c.line + "  # comment\n", 1000, steps, &error), c.ok) << c.line << error;
        if (!c.ok)
            continue;
        ASSERT_EQ(steps.size(), 1u);
        const std::vector<std::uint8_t>& b = steps[0].bytes;
        ASSERT_EQ(b.size(), 4u + 128u);
        std::u16string text;
        // A text of 28 units fills bytes 72 to 127 of the record and leaves no room for a
        // terminating zero, so the loop also ends at the end of the record.
        for (std::size_t at = 4 + 72; at < b.size(); at += 2) {
            const char16_t unit = char16_t(sim::wire::u16At(b.data(), at));
            if (unit == 0)
                break;
            text += unit;
        }
        EXPECT_EQ(text, c.text) << c.line;
    }
}

TEST(SimEventScript, FloodSendsNumberedEventsEachFollowedByItsStatus)
{
    std::vector<sim::FeedStep> steps;
    std::string error;
    // The count is above 65535 on purpose, so that the event number no longer fits the 16-bit code
    // field.
    ASSERT_TRUE(sim::parseEventScript("flood 70000 3\n", 5000, steps, &error)) << error;
    ASSERT_EQ(steps.size(), 1u);
    const std::vector<std::uint8_t>& b = steps[0].bytes;
    ASSERT_EQ(b.size(), 70000u * (4 + 128 + 4));
    std::uint8_t lastFlags[3] = {};
    // The stride leaves remainder 1 when divided by 3, so the samples move through all three
    // channels. The last sample, 69970, is also past 65535.
    for (int i = 0; i < 70000; i += 6997) {
        const std::uint8_t* at = b.data() + std::size_t(i) * 136;
        EXPECT_EQ(at[3], 1) << i; // event header
        const std::uint8_t* r = at + 4;
        EXPECT_EQ(sim::wire::u16At(r, 16), i % 3);
        EXPECT_EQ(sim::wire::i64At(r, 8), 5000);
        // The event number is split: the low 16 bits go to offset 6 and the rest to offset 18.
        // Number 69970 is stored as 4434 and 1.
        EXPECT_EQ(sim::wire::u16At(r, 6), i & 0xFFFF);
        EXPECT_EQ(sim::wire::u16At(r, 18), i >> 16);
        EXPECT_EQ(r[72], '#');
        const std::uint8_t* status = r + 128;
        EXPECT_EQ(status[3], 0) << i;
        EXPECT_EQ(sim::wire::u16At(status, 0), i % 3);
        EXPECT_EQ(status[2], sim::floodStatusFlags(i, 3));
    }
    // Later statuses overwrite earlier ones per channel, as in a client that keeps the latest
    // state. The flags are byte 2 of the status, which starts 132 bytes into each block of 136.
    for (int i = 0; i < 70000; ++i)
        lastFlags[i % 3] = b[std::size_t(i) * 136 + 132 + 2];
    // The expression finds the last event number of channel c: 69999 for channel 0, 69997 for
    // channel 1 and 69998 for channel 2.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(lastFlags[c], sim::floodStatusFlags(69999 - (69999 - c) % 3, 3)) << c;
    EXPECT_FALSE(sim::parseEventScript("flood 0\n", 0, steps, &error));
    EXPECT_FALSE(sim::parseEventScript("flood 10 0\n", 0, steps, &error));
}
