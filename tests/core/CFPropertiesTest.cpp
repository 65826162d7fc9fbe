#include "core/CFProperties.h"

#include <gtest/gtest.h>

TEST(CFProperties, TextFormIsByteExactInTypeThenNameOrder)
{
    CFProperties props;
    props.flags["on"] = true;
    props.ints["b"] = 2;
    props.ints["a"] = -1;
    EXPECT_EQ(props.toText(), L"\\\n\t$Ia = -1\\\n\t$Ib = 2\\\n\t$Bon = YES");

    props.setString("t", L"a:b:c");
    props.floats["x"] = 0.1f;
    props.flags["off"] = false;
    props.ints["ab"] = 7; // a prefix sorts first
    EXPECT_EQ(props.toText(),
        L"\\\n\t$Ia = -1\\\n\t$Iab = 7\\\n\t$Ib = 2"
        L"\\\n\t$Fx = 0.100000"
        L"\\\n\t$St = abc"
        L"\\\n\t$Boff = NO\\\n\t$Bon = YES");
    EXPECT_EQ(CFProperties().toText(), L"");
}

TEST(CFProperties, NamesOrderByteByByte)
{
    CFProperties props;
    props.ints["\xc3\xa9"] = 3; // e acute in UTF-8: bytes above 0x7f sort last
    props.ints["Z"] = 1;
    props.ints["a"] = 2;
    EXPECT_EQ(props.toText(), L"\\\n\t$IZ = 1\\\n\t$Ia = 2\\\n\t$I\u00e9 = 3");
}

TEST(CFProperties, ParseEntryReadsEachTypeBack)
{
    CFProperties props;
    props.parseEntry(L"$Fx", L"1.5");
    props.parseEntry(L"$Icount", L" -42 ");
    props.parseEntry(L"$Slabel", L"Gate:North");
    props.parseEntry(L"$Bshow", L"yes");
    props.parseEntry(L"$B", L"T"); // the empty name
    props.parseEntry(L"$Q1", L"9"); // unknown type letter
    props.parseEntry(L"I1", L"9"); // no dollar sign
    props.parseEntry(L"$", L"9");
    props.parseEntry(L"", L"9");

    EXPECT_FLOAT_EQ(props.floats.at("x"), 1.5f);
    EXPECT_EQ(props.ints.at("count"), -42);
    EXPECT_EQ(props.texts.at("label"), L"GateNorth");
    EXPECT_TRUE(props.flags.at("show"));
    EXPECT_TRUE(props.flags.at(""));
    EXPECT_EQ(props.ints.size(), 1u);
    EXPECT_EQ(props.floats.size(), 1u);

    props.parseEntry(L"$Icount", L"5"); // replaces
    EXPECT_EQ(props.ints.at("count"), 5);
}

TEST(CFProperties, ATextWithLineBreaksCannotBreakTheTextForm)
{
    CFProperties props;
    props.setString("note", L"one\r\n\t$Iinjected = 1");
    EXPECT_EQ(props.toText(), L"\\\n\t$Snote = one\t$Iinjected = 1");
    // Nor one ending in "\" (it would continue the line) or blanks (readers trim the line).
    props.setString("note", L" share\\dir \\ \t\\");
    EXPECT_EQ(props.toText(), L"\\\n\t$Snote =  share\\dir");
    // Nor one read from a record: written last, it would not read back.
    props.parseEntry(L"$Snote", L" share\\dir \\ ");
    EXPECT_EQ(props.texts.at("note"), L" share\\dir");
}

TEST(CFProperties, UniqueLookupsGiveTheStoredValueOrTheFallback)
{
    CFProperties p;
    p.parseEntry(L"$FLOWER_LIMIT", L"10.5");
    p.parseEntry(L"$FLOWER_LIMIT", L"12.25"); // a repeated line keeps the last value
    p.setString("TITLE", L"Tank: north");
    p.ints["UPPER_LIMIT"] = 7; // another type's map is not looked at
    EXPECT_FLOAT_EQ(findUniqueFloat(p, "LOWER_LIMIT", 0.0f), 12.25f);
    EXPECT_FLOAT_EQ(findUniqueFloat(p, "UPPER_LIMIT", 100.0f), 100.0f);
    EXPECT_EQ(findUniqueValue(p, "TITLE"), L"Tank north");
    EXPECT_EQ(findUniqueValue(p, "title"), L"");
}
