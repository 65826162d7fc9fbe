// The shape text record: hand-written golden records read and written back byte for byte, a
// round-trip table, the reader's leniency, and hostile records.
#include "ShapeTestSupport.h"

#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeDrawerPolygon.h"
#include "shapes/UIShapeDrawerRectangle.h"

#include <gtest/gtest.h>

#include <limits>

#include <QFile>
#include <QString>

#include <cstdlib>
#include <functional>
#include <string>

namespace
{

using shapetest::fixture;
using shapetest::readRecord;
using shapetest::splitRecord;

// The fixture text has to equal what the writer produces down to the last character, so any change
// to number format, field order or line breaks in toRecordString shows up here. The test then
// looks at single members, because a reader and writer that are wrong in matching ways could still
// return the same text.
TEST(ShapeRecord, GoldenRecordsReadAndWriteBackByteForByte)
{
    // The type numbers belong to the record's words: 1 is a point, 3 a rectangle and 4 an ellipse.
    struct Case {
        const char* file;
        int type;
    } cases[] = {
        { "point-static.txt", 1 },
        { "point-timed.txt", 1 },
        { "rectangle-new.txt", 3 },
        { "rectangle-timed.txt", 3 },
        { "ellipse.txt", 4 },
        { "ellipse-magnifier.txt", 4 },
    };
    for (const Case& c : cases) {
        const std::wstring text = fixture(c.file);
        // An empty fixture stops the test here under its file name, before the reader gets a text
        // that holds no record.
        ASSERT_FALSE(text.empty()) << c.file;
        auto shape = readRecord(text);
        ASSERT_NE(shape, nullptr) << c.file;
        EXPECT_EQ(shape->type, c.type) << c.file;
        EXPECT_EQ(shape->toRecordString(), text) << c.file;
    }
    // What the golden records say, member by member.
    auto timedPoint = readRecord(fixture("point-timed.txt"));
    // This is an ASSERT because keyframes[1] is indexed below; with fewer keyframes the access
    // would run past the end.
    ASSERT_EQ(timedPoint->keyframeCount(), 2);
    EXPECT_EQ(timedPoint->baseTime, 1700000000u);
    // Keyframe times are milliseconds counted from baseTime, which is in whole seconds. 1500
    // therefore stands for one and a half seconds after 1700000000.
    EXPECT_EQ(timedPoint->keyframes[1], (ShapeKeyframe { 1500, 0.3f, 0.2f, 0.0f, 0.0f }));
    EXPECT_EQ(timedPoint->properties.ints.at("spot"), 3);
    auto rectangle
        = std::dynamic_pointer_cast<UIShapeDrawerRectangle>(readRecord(fixture("rectangle-timed.txt")));
    ASSERT_NE(rectangle, nullptr);
    EXPECT_EQ(rectangle->cornerRadius, 5.0f);
    // The top byte is the alpha, so 0x80FF0000 is red at about half opacity.
    EXPECT_EQ(rectangle->fillColor.argb, 0x80FF0000u);
    EXPECT_FLOAT_EQ(rectangle->fadeIn, 0.5f);
    auto magnifier = readRecord(fixture("ellipse-magnifier.txt"));
    EXPECT_EQ(magnifier->magnifierAlgorithm, 2);
    EXPECT_EQ(magnifier->magnifierOffsetY, -0.25f);
}

TEST(ShapeRecord, NewRectangleAndTheSecondKeyframeForm)
{
    UIShapeDrawerRectangle fresh;
    // Floats are written with six decimals, and fields that are switched off are still written:
    // the stroke of type NONE keeps its width and its opaque white.
    EXPECT_EQ(fresh.toRecordString(),
        L"TYPE=RECT : BOUND=(0.000000,0.000000,0.000000,0.000000) : ROTATE=0.000000 : FILL=(NONE) : "
        L"STROKE=(NONE,0.000000,#FFFFFFFF) : ROUND=(0.000000,0.000000,0.000000,0.000000)");
    UIShapeDrawerRectangle timed;
    // With a base time of 0, the keyframe inserted at second 1 is stored at 1000 ms, which is the
    // time expected in its TP line.
    timed.makeMovable(0);
    timed.insertKeyframe(0, 0, 0.1f, 0.1f, 0.2f, 0.2f);
    timed.insertKeyframe(1, 0, 0.3f, 0.1f, 0.2f, 0.2f);
    const std::wstring record = timed.toRecordString();
    // The second keyframe differs from the first in x alone, so y, width and height are each
    // written as "=", meaning the same as the keyframe before. The first has no predecessor and is
    // written in full. Every TP entry follows a backslash, a line break and a tab.
    EXPECT_NE(record.find(L"\\\n\tTP=(1000,0.300000,=,=,=)"), std::wstring::npos);
    EXPECT_NE(record.find(L"\\\n\tTP=(0,0.100000,0.100000,0.200000,0.200000)"), std::wstring::npos);
}

TEST(ShapeRecord, FadedShapeWritesItsOwnAlphaAndShowsFullOpacityAfterwards)
{
    // toRecordString changes the shape here: it writes the colour with its own alpha and leaves
    // the shape at full opacity. The faded value must therefore be checked before the record is
    // written.
    UIShapeDrawerEllipse shape;
    shape.fillType = UIShapeDrawer::kFillColor;
    // Six digits without "#" give an opaque colour, as the FF in the expected record shows.
    shape.fillColor.setFromHex(L"FF0000");
    shape.setOpacity(0.5f);
    // Half of 255 is 127.5, and the fraction is cut off, which gives 0x7F.
    EXPECT_EQ(shape.fillColor.argb, 0x7FFF0000u);
    EXPECT_NE(shape.toRecordString().find(L"FILL=(COLOR,#FFFF0000)"), std::wstring::npos);
    EXPECT_EQ(shape.fillColor.argb, 0xFFFF0000u);
}

TEST(ShapeRecord, RoundTrip)
{
    std::vector<std::shared_ptr<UIShapeDrawer>> shapes;
    auto rect = std::make_shared<UIShapeDrawerRectangle>();
    // Binary fractions such as 0.125 and 0.375 fit into six decimals without loss, so the copies
    // can be compared exactly instead of within a tolerance.
    rect->setBounds(0.125f, 0.25f, 0.5f, 0.375f);
    rect->setRotation(12.5f);
    rect->fillType = UIShapeDrawer::kFillBlur;
    rect->effectSize = 7.25f;
    rect->strokeType = UIShapeDrawer::kStrokeLine;
    rect->strokeWidth = 3.5f;
    rect->strokeColor.setFromHex(L"#40102030");
    rect->cornerRadius = 8.0f;
    rect->properties.ints["n"] = -4;
    rect->properties.floats["f"] = 0.5f;
    // Colons and blanks also separate the fields of a record's first line; inside a text they must
    // survive.
    rect->properties.setString("t", L"a:b c");
    rect->properties.flags["b"] = false;
    shapes.push_back(rect);
    auto point = std::make_shared<UIShapeDrawerPoint>();
    // The base time needs more than 32 bits. The keyframes below fall at 0, 1250 and 2000 ms; the
    // second repeats x and the third repeats y, so "=" is needed in different places.
    point->makeMovable(1234567890123ULL);
    point->insertKeyframe(1234567890123LL, 0, 0.5f, 0.5f, 0, 0);
    point->insertKeyframe(1234567890124LL, 250, 0.5f, 0.75f, 0, 0);
    point->insertKeyframe(1234567890125LL, 0, 0.25f, 0.75f, 0, 0);
    point->fadeIn = 0.5f;
    point->fadeOut = 1.0f;
    shapes.push_back(point);
    // A timed shape standing between keyframes: its current box is no part of the record.
    auto timedRect = std::make_shared<UIShapeDrawerRectangle>();
    timedRect->makeMovable(1700000000ULL);
    timedRect->insertKeyframe(1700000000LL, 0, 0.1f, 0.2f, 0.3f, 0.4f);
    timedRect->insertKeyframe(1700000002LL, 0, 0.5f, 0.6f, 0.2f, 0.1f);
    timedRect->setTime(1700000001LL, 0);
    // The box must have moved away from zero by now, otherwise the all-zero BOUND expected next
    // would prove nothing.
    ASSERT_NE(timedRect->x, 0.0f);
    EXPECT_NE(
        timedRect->toRecordString().find(L"BOUND=(0.000000,0.000000,0.000000,0.000000)"), std::wstring::npos);
    shapes.push_back(timedRect);
    auto ellipse = std::make_shared<UIShapeDrawerEllipse>();
    ellipse->setBounds(-0.25f, 0.5f, 1.5f, 0.125f);
    ellipse->fillType = UIShapeDrawer::kFillMagnifier;
    ellipse->magnifierScale = 4.0f;
    ellipse->magnifierOffsetX = 0.75f;
    ellipse->magnifierAlgorithm = 1;
    shapes.push_back(ellipse);
    auto colour = std::make_shared<UIShapeDrawerEllipse>();
    colour->fillType = UIShapeDrawer::kFillColor;
    colour->fillColor.setFromHex(L"#01ABCDEF");
    // The fill type changes after the colour is set, leaving a colour behind that a mosaic fill
    // does not name. The loop below compares fillType but not fillColor.
    colour->fillType = UIShapeDrawer::kFillMosaic;
    shapes.push_back(colour);

    for (const auto& original : shapes) {
        const std::wstring record = original->toRecordString();
        auto copy = readRecord(record);
        ASSERT_NE(copy, nullptr);
        // Equal text is not enough by itself: a value the writer left out would be missing from
        // both records. The members are compared one by one for that reason.
        EXPECT_EQ(copy->toRecordString(), record);
        EXPECT_EQ(copy->type, original->type);
        // A timed shape writes its BOUND as zeros, so its copy starts at zero until a time is set.
        EXPECT_EQ(copy->x, original->timed ? 0.0f : original->x);
        EXPECT_EQ(copy->w, original->timed ? 0.0f : original->w);
        EXPECT_EQ(copy->rotation, original->rotation);
        EXPECT_EQ(copy->fillType, original->fillType);
        EXPECT_EQ(copy->effectSize, original->effectSize);
        EXPECT_EQ(copy->strokeType, original->strokeType);
        EXPECT_EQ(copy->strokeWidth, original->strokeWidth);
        EXPECT_EQ(copy->strokeColor.argb, original->strokeColor.argb);
        EXPECT_EQ(copy->magnifierScale, original->magnifierScale);
        EXPECT_EQ(copy->magnifierOffsetX, original->magnifierOffsetX);
        EXPECT_EQ(copy->timed, original->timed);
        EXPECT_EQ(copy->baseTime, original->baseTime);
        EXPECT_EQ(copy->keyframes, original->keyframes);
        EXPECT_EQ(copy->fadeIn, original->fadeIn);
        EXPECT_EQ(copy->fadeOut, original->fadeOut);
        EXPECT_EQ(copy->properties.ints, original->properties.ints);
        EXPECT_EQ(copy->properties.floats, original->properties.floats);
        EXPECT_EQ(copy->properties.texts, original->properties.texts);
        EXPECT_EQ(copy->properties.flags, original->properties.flags);
    }
    // The loop works through base class pointers and cannot reach the corner radius, hence the
    // separate cast.
    auto roundCopy = std::dynamic_pointer_cast<UIShapeDrawerRectangle>(readRecord(rect->toRecordString()));
    EXPECT_EQ(roundCopy->cornerRadius, 8.0f);
}

TEST(ShapeRecord, WrittenRecordsReadBackTheSame)
{
    // These records hold values the reader must adjust, and one reading has to settle them. A fade
    // that is nan or inf becomes 0 while a valid one beside it stays: (0,10,-nan,1) gives 0 and 1.
    // A base time of -1 is kept as the wrapped unsigned value, whereas 18446744073709551615, the
    // same bits, is capped at the largest signed value. A wrapped time must therefore be written
    // with its minus sign, or the copy would be capped too.
    struct Case {
        const char* name;
        std::wstring line;
        std::vector<std::wstring> lines;
        // Runs twice, on the shape first read and on the copy read from its written record, so it
        // must hold for both.
        std::function<bool(UIShapeDrawer&)> check;
    } cases[] = {
        { "keyframes running backwards", L"TYPE=RECT : BOUND=(0,0,0,0)\\",
            { L"TIMED_POSITION=(2,10,0,0)\\", L"TP=(5000,0.1,0.1,0.1,0.1)\\", L"TP=(1000,0.2,0.2,0.2,0.2)" },
            [](UIShapeDrawer& s) { return s.fadeIn == 0.0f && s.fadeOut == 0.0f; } },
        { "fades of no number", L"TYPE=RECT : BOUND=(0,0,0,0)\\",
            { L"TIMED_POSITION=(2,10,nan,inf)\\", L"TP=(0,0.1,0.1,0.1,0.1)\\", L"TP=(9000,0.2,0.2,0.2,0.2)" },
            [](UIShapeDrawer& s) { return s.fadeIn == 0.0f && s.fadeOut == 0.0f; } },
        { "fades of no number without keyframes", L"TYPE=OVAL : BOUND=(0,0,0,0)\\",
            { L"TIMED_POSITION=(0,10,-nan,1)" },
            [](UIShapeDrawer& s) { return s.fadeIn == 0.0f && s.fadeOut == 1.0f; } },
        { "base time before 1970", L"TYPE=RECT : BOUND=(0,0,0,0)\\", { L"TIMED_POSITION=(0,-1,0,0)" },
            [](UIShapeDrawer& s) { return s.baseTime == ~std::uint64_t { 0 }; } },
        { "polygon's base time before 1970", L"TYPE=POLY : BOUND=(0,0,1,1)\\",
            { L"V=(0,0)\\", L"V=(1,0)\\", L"V=(0,1)\\", L"TIMED_POSITION=(0,-5,0,0)" },
            [](UIShapeDrawer& s) { return s.baseTime == std::uint64_t(-5); } },
        { "base time beyond the signed range", L"TYPE=OVAL : BOUND=(0,0,0,0)\\",
            { L"TIMED_POSITION=(0,18446744073709551615,0,0)" },
            [](UIShapeDrawer& s) { return s.baseTime == std::uint64_t(std::numeric_limits<std::int64_t>::max()); } },
        { "text ending in a backslash at the end of the record", L"TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2)\\",
            { L"$Sa = share\\" },
            [](UIShapeDrawer& s) { return s.properties.texts.at("a") == L"share"; } },
        { "continuation mark after a property on the first line",
            L"TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2) : $SNAME=abc\\", { L"$Iother = 4" },
            [](UIShapeDrawer& s) { return s.properties.texts.at("NAME") == L"abc"; } },
        // What ends a text is lost when it is written last (the line is trimmed, or continues):
        // it is dropped wherever the text stands.
        { "texts keep their leading blanks and inner backslashes", L"TYPE=RECT : BOUND=(0.1,0.1,0.2,0.2)\\",
            { L"$Sa =  two blanks  \\", L"$Sb = share\\dir\\\\", L"$Sc = last" },
            [](UIShapeDrawer& s) {
                // One blank after "=" belongs to the separator, so of the two before "two blanks"
                // one remains. Blanks and backslashes at the end go, even two backslashes in a
                // row, while the one inside share\dir stays.
                return s.properties.texts.at("a") == L" two blanks"
                    && s.properties.texts.at("b") == L"share\\dir" && s.properties.texts.at("c") == L"last";
            } },
        { "vertices far outside", L"TYPE=POLY : BOUND=(0,0,1,1)\\",
            { L"V=(1e9,0.5)\\", L"V=(-1e9,-3e38)\\", L"V=(0.5,0.25)" },
            [](UIShapeDrawer& s) {
                // Masks of such vertices stay within the picture.
                const cv::Mat grey = s.createMaskMat(64, 48, true);
                // With true the mask may be smaller than the picture, so only upper limits are
                // checked; with false it must be exactly 64 wide and 48 high.
                const cv::Mat whole = s.createMaskMat(64, 48, false);
                return grey.cols <= 64 && grey.rows <= 48 && whole.cols == 64 && whole.rows == 48;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto shape = UIShapeDrawer::create(c.line, c.lines);
        ASSERT_NE(shape, nullptr);
        EXPECT_TRUE(c.check(*shape));
        const std::wstring written = shape->toRecordString();
        // A fade that slipped through as nan would be printed as that word.
        EXPECT_EQ(written.find(L"nan"), std::wstring::npos);
        auto copy = readRecord(written);
        ASSERT_NE(copy, nullptr);
        EXPECT_TRUE(c.check(*copy));
        EXPECT_EQ(copy->toRecordString(), written);
        // The checks look at chosen keys; comparing the whole map also catches texts that were
        // added or lost.
        EXPECT_EQ(copy->properties.texts, shape->properties.texts);
    }
}

// A field that cannot be read leaves its default and the rest still counts; a missing or unknown
// type gives no shape. Names such as bound and Rotate match in either case, but type=, tp= and the
// fill word color in small letters do not.
TEST(ShapeRecord, ReaderLeniency)
{
    // The first rows show that three numbers are too few for BOUND, so x stays 0, and that a
    // rotation of 720 is kept as it is, not reduced to one turn.
    struct Case {
        std::wstring line;
        std::vector<std::wstring> lines;
        int type; // 0: no shape
        std::function<bool(UIShapeDrawer&)> check;
    } cases[] = {
        { L"TYPE=RECT : bound=(0.1,0.2,0.3,0.4) : Rotate = 45", {}, 3,
            [](UIShapeDrawer& s) { return s.x == 0.1f && s.h == 0.4f && s.rotation == 45.0f; } },
        { L"TYPE=RECT : BOUND=(0.1,0.2,0.3)", {}, 3, [](UIShapeDrawer& s) { return s.x == 0.0f; } },
        { L"TYPE=RECT : ROTATE=720", {}, 3, [](UIShapeDrawer& s) { return s.rotation == 720.0f; } },
        { L"TYPE=POINT : BOUND=(0.1,0.2,0,0) : STROKE=(LINE,2.0,#FF00FF00)\\", {}, 1,
            [](UIShapeDrawer& s) {
                // The backslash promises a further line that never comes; the stroke colour just
                // before it must still be read whole.
                return s.strokeType == 1 && s.strokeColor.argb == 0xFF00FF00u && s.y == 0.2f;
            } },
        { L"TYPE=POINT : STROKE=(LINE,2.0)", {}, 1, [](UIShapeDrawer& s) { return s.strokeType == 0; } },
        { L"TYPE=POINT : BOUND=(0,0,0,0)", { L"TIMED_POSITION=(1,5,0,0)", L"tp=(0,0.1,0.1,0.1,0.1)" }, 1,
            [](UIShapeDrawer& s) { return s.timed && s.keyframes.empty() && s.baseTime == 5u; } },
        { L"TYPE=POINT : BOUND=(0,0,0,0)", { L"TP=(7,0.1,=,0.3,=)" }, 1,
            [](UIShapeDrawer& s) {
                // With no earlier keyframe to repeat, "=" stands for 0, so y and height are 0
                // here. A TP entry without TIMED_POSITION is kept, yet the shape does not count as
                // timed.
                return !s.timed && s.keyframes.size() == 1
                    && s.keyframes[0] == ShapeKeyframe { 7, 0.1f, 0, 0.3f, 0 };
            } },
        { L"TYPE=RECTANGLE : BOUND=(0.1,0.1,0.1,0.1) : ROUND=(3,9,9,9)", {}, 3,
            [](UIShapeDrawer& s) { return static_cast<UIShapeDrawerRectangle&>(s).cornerRadius == 3.0f; } },
        { L"TYPE=ELLIPSE : BOUND=(0.1,0.1,0.1,0.1)", {}, 4, nullptr },
        { L"TYPE=LINE : BOUND=(0.1,0.1,0.1,0.1)", {}, 0, nullptr },
        { L"TYPE=CIRCLE : BOUND=(0.1,0.1,0.1,0.1)", {}, 0, nullptr },
        { L"TYPE=NONE", {}, 0, nullptr },
        { L"BOUND=(0.1,0.1,0.1,0.1) : TYPE=OVAL", {}, 4, [](UIShapeDrawer& s) { return s.w == 0.1f; } },
        { L"SHAPE=RECT : TYPE=OVAL", {}, 4, nullptr }, // RECT first occurs elsewhere; OVAL after TYPE=
        { L"type=RECT : BOUND=(0.1,0.1,0.1,0.1)", {}, 0, nullptr },
        { L"TYPE=OVAL : FILL=(MAGNIFIER,3.0,0.5,0.5)", {}, 4,
            [](UIShapeDrawer& s) {
                // Scale and both offsets are enough, and the algorithm left out is then 1. With
                // the scale alone, as in the next row, the type is still taken but the scale stays
                // at 2 instead of the given 3.
                return s.fillType == 4 && s.magnifierScale == 3.0f && s.magnifierOffsetX == 0.5f
                    && s.magnifierAlgorithm == 1;
            } },
        { L"TYPE=OVAL : FILL=(MAGNIFIER,3.0)", {}, 4,
            [](UIShapeDrawer& s) { return s.fillType == 4 && s.magnifierScale == 2.0f; } },
        { L"TYPE=OVAL : FILL=(color,#FF112233)", {}, 4, [](UIShapeDrawer& s) { return s.fillType == 0; } },
        { L"TYPE=OVAL : FILL=(NONE)", {}, 4, [](UIShapeDrawer& s) { return s.fillType == 0; } },
        { L"TYPE=RECT : BOUND=(x,y,z,w)", { L"$Inumber = 12", L"no equals sign", L"  $Bflag = yes  \\" }, 3,
            [](UIShapeDrawer& s) {
                return s.x == 0.0f && s.properties.ints.at("number") == 12 && s.properties.flags.at("flag");
            } },
    };
    for (const Case& c : cases) {
        auto shape = UIShapeDrawer::create(c.line, c.lines);
        if (c.type == 0) {
            // Copying wide characters one by one into a narrow string works because the table's
            // lines are plain ASCII.
            EXPECT_EQ(shape, nullptr) << std::string(c.line.begin(), c.line.end());
            continue;
        }
        ASSERT_NE(shape, nullptr) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(shape->type, c.type);
        // Rows with nullptr test the type alone; calling an empty std::function would throw.
        if (c.check) {
            EXPECT_TRUE(c.check(*shape)) << std::string(c.line.begin(), c.line.end());
        }
    }
}

TEST(ShapeRecord, TrailingBackslashReadsTheSame)
{
    // STROKE stands last so that the added backslash directly follows the closing bracket of the
    // colour, where it could be taken for part of the value.
    const std::wstring line = L"TYPE=POINT : BOUND=(0.1,0.2,0,0) : STROKE=(LINE,2.000000,#80123456)";
    auto plain = UIShapeDrawer::create(line, {});
    auto continued = UIShapeDrawer::create(line + L"\\", { L"TP=(0,0.1,0.2,0,0)" });
    EXPECT_EQ(plain->strokeColor.argb, continued->strokeColor.argb);
    EXPECT_EQ(plain->strokeWidth, continued->strokeWidth);
}

TEST(ShapeRecord, HostileRecordsReadWithinBounds)
{
    // A count of two billion reserves no more room than the record has entries.
    std::vector<std::wstring> lines { L"TIMED_POSITION=(2000000000,10,1e30,-1e30)" };
    // The three entries lie at 0, 1000 and 2000 ms, a span of two seconds.
    for (int i = 0; i < 3; ++i)
        lines.push_back(L"TP=(" + std::to_wstring(i * 1000) + L",0.1,0.1,0.1,0.1)");
    auto shape = UIShapeDrawer::create(L"TYPE=RECT : BOUND=(0,0,0,0)", lines);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->keyframeCount(), 3);
    // The limit is four: the TIMED_POSITION line and three TP lines.
    EXPECT_LE(shape->keyframes.capacity(), lines.size());
    // Fades of 1e30 and -1e30 have to be brought down so that together they fit into the two
    // seconds between first and last keyframe, with a little room for rounding.
    EXPECT_LE(shape->fadeIn + shape->fadeOut, 2.0f + 1e-3f);

    // Thousands of entries, each a keyframe: read as they come, nothing more.
    std::vector<std::wstring> many { L"TIMED_POSITION=(5,0,0,0)" };
    // Here the stated count of 5 is far too small. As with the count that was too large, the
    // entries present decide how many keyframes there are.
    for (int i = 0; i < 20000; ++i)
        many.push_back(L"TP=(" + std::to_wstring(i) + L",=,=,=,=)");
    auto big = UIShapeDrawer::create(L"TYPE=OVAL : BOUND=(0,0,0,0)", many);
    EXPECT_EQ(big->keyframeCount(), 20000);

    // One very long line of separators and junk.
    std::wstring junk = L"TYPE=POINT";
    // Ten characters a round make a line of a million characters. The BOUND after it shows that
    // the reader gets through to the end and also accepts extra brackets around the numbers.
    for (int i = 0; i < 100000; ++i)
        junk += L" : (((=)))";
    junk += L" : BOUND=(((0.5,0.5,0,0)))";
    auto point
        = UIShapeDrawer::create(junk, { std::wstring(200000, L'='), L"=", L"TP=", L"TIMED_POSITION=(,)" });
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->x, 0.5f);

    // Numbers out of every range.
    auto wild = UIShapeDrawer::create(L"TYPE=RECT : BOUND=(nan,inf,-1e400,1e400) : ROTATE=1e39 : ROUND=(,)",
        { L"TIMED_POSITION=(1,-5,0,0)", L"TP=(99999999999,1,1,1,1)" });
    ASSERT_NE(wild, nullptr);
    // 1e39 is beyond a float, 1e400 beyond a double and 99999999999 beyond 32 bits. No particular
    // values are expected; placing the shape in time and writing it must merely finish and give
    // some text.
    wild->setTime(0, 0);
    EXPECT_FALSE(wild->toRecordString().empty());
}

} // namespace
