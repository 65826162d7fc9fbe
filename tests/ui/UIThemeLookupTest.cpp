/*
 * Checks what the theme's resource manager returns for colours, brushes, pens, gradients and
 * fonts, and how the display scale is chosen and applied at start-up. A fixture test loads small
 * tab-separated tables where it needs them, then asks RES by name, value or role. Many checks
 * compare pointers rather than contents, because equal requests have to share one cached object.
 * The scale set through RES also changes font sizes and the global scaled lengths, so the order of
 * setScale and the lookups matters within a test.
 */
#include "ThemeTestSupport.h"

#include "ui/theme/UIThemeStartup.h"

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPen>

namespace
{

using zyntest::ThemeTest;

// The first character picks the source: # parses the text itself, $ reads the PRE_COLOR entries
// and a bare name reads the COLOR entries. That is why $LK_RED comes out black although LK_RED is
// defined. Malformed hex gives 0, fully transparent, while an unknown name gives opaque black, so
// the two failures stay distinguishable.
TEST_F(ThemeTest, ColourLookupsByPrefix)
{
    // Three digits are doubled and get full alpha, so F00 becomes FFFF0000; eight digits carry
    // their own alpha in front.
    load({ "COLOR\tLK_RED\tF00", "PRE_COLOR\tLK_PRE\t80102030" });
    struct Case {
        const char* name;
        std::uint32_t argb;
    } cases[] = {
        { "#F00", 0xFFFF0000 },
        { "#80FF0000", 0x80FF0000 },
        { "#12345", 0x00000000 },
        { "LK_RED", 0xFFFF0000 },
        { "$LK_PRE", 0x80102030 },
        { "$LK_RED", 0xFF000000 },
        { "LK_UNDEFINED", 0xFF000000 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RES->color(c.name), c.argb) << c.name;
    EXPECT_EQ(UIResourceManager::argbHex(0x80FF0A0B), "80FF0A0B");
}

TEST_F(ThemeTest, UnknownNamesBecomeOpaqueBlackInTheirOwnTable)
{
    const QBrush* black = RES->brush("LK_BRUSH_ONLY");
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->color().rgba(), 0xFF000000u);
    // The first miss leaves a black brush in the table, so asking again yields the same pointer
    // and not a second brush.
    EXPECT_EQ(RES->brush("LK_BRUSH_ONLY"), black);
    EXPECT_EQ(RES->color("LK_BRUSH_ONLY"), 0xFF000000u);
    // A brush name is never read as a colour text.
    EXPECT_EQ(RES->brush("#FF0000FF")->color().rgba(), 0xFF000000u);
    // Alpha comes first: FF alpha, 00 red, 00 green, FF blue, an opaque blue.
    EXPECT_EQ(RES->color("#FF0000FF"), 0xFF0000FFu);
    EXPECT_EQ(RES->brushForColorText("FF2080C0")->color().rgba(), 0xFF2080C0u);
    // Text and number lead to one cached brush, hence the pointer comparison.
    EXPECT_EQ(RES->brushForArgb(0xFF2080C0), RES->brushForColorText("FF2080C0"));
}

TEST_F(ThemeTest, PensAreSharedByColourAndTwoDecimalWidth)
{
    load({ "COLOR\tLK_PEN\tFF000000" });
    const QPen* one = RES->pen(0xFF000000, 1.0f);
    // The width is part of the key after rounding to two decimals: 1.004 becomes 1.00 and hits the
    // first pen, while 1.01 stays apart and gets its own.
    EXPECT_EQ(RES->pen(0xFF000000, 1.004f), one);
    EXPECT_NE(RES->pen(0xFF000000, 1.01f), one);
    EXPECT_NE(RES->pen(0xFF000001, 1.0f), one);
    // The name is resolved to its colour before the pen is looked up, so it ends at the same pen
    // as the plain value.
    EXPECT_EQ(RES->penByName("LK_PEN", 1.0f), one);
    EXPECT_DOUBLE_EQ(RES->pen(0xFF000000, 2.5f)->widthF(), 2.5);
}

TEST_F(ThemeTest, GradientBrushesPerModeOverTheUnitSquare)
{
    // The last argument is the mode: 1 runs top to bottom and 0 left to right. It belongs to the
    // key, so the same two colours give two brushes.
    const QBrush* vertical = RES->gradientBrush(0xFF000000, 0xFFFFFFFF, 1);
    const QBrush* horizontal = RES->gradientBrush(0xFF000000, 0xFFFFFFFF, 0);
    EXPECT_NE(vertical, horizontal);
    EXPECT_EQ(RES->gradientBrush(0xFF000000, 0xFFFFFFFF, 1), vertical);
    // The brush is also in the brush table under its text key.
    EXPECT_EQ(RES->brush("FF000000-FFFFFFFFV"), vertical);
    // QBrush::gradient() returns null for a brush without a gradient, and the static cast checks
    // nothing, so the pointer is asserted before its points are read.
    auto* gradient = static_cast<const QLinearGradient*>(vertical->gradient());
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->start(), QPointF(0, 0));
    EXPECT_EQ(gradient->finalStop(), QPointF(0, 1));
    EXPECT_EQ(gradient->spread(), QGradient::RepeatSpread);
}

TEST_F(ThemeTest, FontsByRoleAreScaled)
{
    loadFontRoles(QStringLiteral("Liberation Serif"));
    RES->setScale(1.5f);
    EXPECT_EQ(RES->fontFamilyName(1), L"Liberation Serif");
    // A role number without an entry gives an empty name, not a fallback family.
    EXPECT_EQ(RES->fontFamilyName(9), L"");
    const QFont* scaled = RES->font(kFontBody, 12, kStyleRegular);
    // 12 times the scale of 1.5 is 18 pixels; the unscaled lookup below keeps 12.
    EXPECT_EQ(scaled->pixelSize(), 18);
    EXPECT_EQ(scaled->family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(RES->fontUnscaled(kFontBody, 12, kStyleRegular)->pixelSize(), 12);
    EXPECT_EQ(RES->font(kFontBody, 12, kStyleRegular), scaled);
    // fontByFamily keys on the pixel size: the scaled and the plain lookup of 18 share a font.
    EXPECT_EQ(RES->fontUnscaled(kFontBody, 18, kStyleRegular), scaled);
    const QFont* styled = RES->font(kFontBody, 12, kStyleBold | kStyleItalic | kStyleUnderline);
    EXPECT_TRUE(styled->bold());
    EXPECT_TRUE(styled->italic());
    EXPECT_TRUE(styled->underline());
    EXPECT_FALSE(styled->strikeOut());
}

TEST_F(ThemeTest, FontsByRoleFollowTheFamilyTheLanguageTableNamesNow)
{
    // A font asked before the table names the family (or names another one) is not kept for
    // later lookups of the same role, size and style.
    loadFontRoles(QStringLiteral("Liberation Serif"));
    const QFont* before = RES->font(kFontBody, 12, kStyleRegular);
    EXPECT_EQ(before->family(), QStringLiteral("Liberation Serif"));
    // Loading again changes the family after a font was already handed out, so the lookup below
    // has to notice that its cached entry is stale.
    loadFontRoles(QStringLiteral("DejaVu Sans"));
    const QFont* after = RES->font(kFontBody, 12, kStyleRegular);
    EXPECT_EQ(after->family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(RES->font(kFontBody, 12, kStyleRegular), after) << "and cached again";
    // The replaced font must not be deleted or altered, since callers hold the bare pointer.
    EXPECT_EQ(before->family(), QStringLiteral("Liberation Serif")) << "earlier fonts stay valid";
}

TEST_F(ThemeTest, EditControlFontsHaveTheCellHeightOfTheirPointSize)
{
    loadFontRoles();
    const QFont* font = RES->gdiFont(kFontEditCtrl, 9, 400);
    // 9 points at 96 dpi: a 12-pixel cell.
    EXPECT_NEAR(QFontMetricsF(*font).height(), 12.0, 1.0);
    EXPECT_EQ(font->weight(), QFont::Normal);
    EXPECT_EQ(RES->gdiFont(kFontEditCtrl, 9, 700)->weight(), QFont::Bold);
    // These fonts ignore the scale: doubling it still returns the very same object.
    RES->setScale(2.0f);
    EXPECT_EQ(RES->gdiFont(kFontEditCtrl, 9, 400), font);
}

TEST_F(ThemeTest, ScaleFillsTheScaledLengths)
{
    RES->setScale(1.5f);
    // 7 times 1.5 is 10.5, cut toward zero to 10. The negative case shows that this is no floor,
    // which would give -11.
    EXPECT_EQ(RES->scaled(7), 10);
    EXPECT_EQ(RES->scaled(-7), -10);
    EXPECT_FLOAT_EQ(scaledLength[0], 0.0f);
    // Unlike scaled(), the table keeps the fraction.
    EXPECT_FLOAT_EQ(scaledLength[7], 10.5f);
    EXPECT_FLOAT_EQ(scaledLength[100], 150.0f);
    EXPECT_FLOAT_EQ(scaledLengthHalf, 0.75f);
    EXPECT_FLOAT_EQ(scaledLengthOneAndHalf, 2.25f);
    EXPECT_FLOAT_EQ(scaledLengthTwoAndHalf, 3.75f);
}

// The first usable source wins: a positive command-line number, then a positive percentage, then
// the dpi divided by 96, and finally 1.0. An argument of 0 falls through to the 150 percent
// setting, and -50 percent falls through to 120 / 96 = 1.25.
TEST(ThemeStartup, ScaleFromCommandLineSettingOrScreen)
{
    const std::optional<std::wstring> none;
    struct Case {
        std::optional<std::wstring> argument;
        int settingPercent;
        double dpi;
        float scale;
    } cases[] = {
        { L"1.5", 200, 192, 1.5f },
        { none, 125, 192, 1.25f },
        { none, 0, 144, 1.5f },
        { L"zero", 0, 96, 1.0f },
        { L"0", 150, 96, 1.5f },
        { none, -50, 120, 1.25f },
        { none, 0, 0, 1.0f },
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(chooseUiScale(c.argument, c.settingPercent, c.dpi), c.scale)
            << c.settingPercent << " " << c.dpi;
}

TEST_F(ThemeTest, StartUpSetsScaleDefaultFontAndLoadsTheFilesInOrder)
{
    loadFontRoles();
    // Each file repeats a name from the one before it with another value, so the results show the
    // precedence: resourceColor.ini, odm-resources.ini, resources.ini, resourceImages.ini. A later
    // file adds new names but does not replace one already defined.
    writeFile("resourceColor.ini", { "COLOR\tSU_COLOR\tFF010101" });
    writeFile("odm-resources.ini", { "COLOR\tSU_COLOR\tFF020202", "COLOR\tSU_ODM\tFF020202" });
    writeFile("resources.ini", { "COLOR\tSU_ODM\tFF030303", "SET\tSU_SET\t3" });
    writeFile("resourceImages.ini", { "SET\tSU_SET\t4", "SET\tSU_IMAGES\t4" });
    startTheme(1.5f, folder().toStdWString() + L"/");
    EXPECT_FLOAT_EQ(RES->scale(), 1.5f);
    EXPECT_FLOAT_EQ(scaledLength[2], 3.0f);
    ASSERT_NE(RES->defaultFont(), nullptr);
    // 21 pixels are 14 at scale 1.5, so the scale has to be set before the default font is made.
    EXPECT_EQ(RES->defaultFont()->pixelSize(), 21);
    EXPECT_TRUE(RES->defaultFont()->bold());
    EXPECT_EQ(RES->color("SU_COLOR"), 0xFF010101u);
    EXPECT_EQ(RES->color("SU_ODM"), 0xFF020202u);
    EXPECT_EQ(RES->intValue("SU_SET", 0), 3);
    EXPECT_EQ(RES->intValue("SU_IMAGES", 0), 4);
}

} // namespace
