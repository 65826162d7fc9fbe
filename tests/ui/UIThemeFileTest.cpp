/*
 * Checks how the lines of a theme file become colours, settings, text colour sets, image cells,
 * boxes and logos. The first tests feed single lines and colour texts to the parsers; most others
 * write files or a sheet into the fixture's folder, load them into RES and read the results back
 * by name. Order inside a load matters twice over: sheet, cell size, base and margins apply to the
 * lines after them, and the first definition of a name stays. Cells are cut from a sheet whose
 * pixels encode their own position, so one pixel of a cell tells where it was cut.
 */
#include "ThemeTestSupport.h"

#include "ui/theme/UIFlexBox.h"
#include "ui/theme/UIFlexPaintBox.h"
#include "ui/theme/UILogo.h"
#include "ui/theme/UIThemeStartup.h"
#include "ui/theme/UIThemeText.h"

#include <QPainter>

namespace {

using zyntest::ThemeTest;

// A sheet whose every pixel tells where it is: red = x, green = y.
QImage coordinateSheet()
{
    // 256 is the largest side at which a coordinate still fits an 8-bit channel, so no two pixels
    // share the same red and green.
    QImage sheet(256, 256, QImage::Format_ARGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            sheet.setPixel(x, y, qRgba(x, y, 0x80, 0xFF));
    return sheet;
}

// Sheet position of the cell's top left pixel. A null cell gives (-1, -1), which no pixel can
// encode, so a missing cell fails the comparison instead of crashing the test.
QPoint originOf(const QImage* cell)
{
    if (!cell)
        return QPoint(-1, -1);
    // Meaningful only for a pixel inside the sheet: a transparent one reads as (0, 0), the same as
    // the sheet's own corner.
    QRgb p = cell->pixel(0, 0);
    return QPoint(qRed(p), qGreen(p));
}

// Only the shape of a line is judged here, not whether its command exists. Tabs separate fields
// and a run of them counts as one, blanks do not separate, leading plus signs and trailing blanks
// are dropped, and a lone ^ stands for an empty field.
TEST(ThemeLineFormat, LinesSplitIntoCommandAndFields)
{
    struct Case {
        const wchar_t* line;
        bool accepted;
        std::vector<std::wstring> fields;
    } cases[] = {
        {L"COLOR\tA\tFF112233", true, {L"COLOR", L"A", L"FF112233"}},
        {L"#COLOR\tA\tFF112233", false, {}},
        // Indented: not a comment, but "#COLOR" is no command.
        {L"  #COLOR\tA\tFF112233", true, {L"#COLOR", L"A", L"FF112233"}},
        {L"++COLOR\tA\tF00", true, {L"COLOR", L"A", L"F00"}},
        {L"COLOR\t\t\tA\t\tF00  ", true, {L"COLOR", L"A", L"F00"}},
        {L"COLOR A F00", false, {}},
        {L"SET\tEMPTY\t^", true, {L"SET", L"EMPTY", L""}},
        {L"", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::wstring> fields;
        EXPECT_EQ(splitThemeLine(c.line, fields), c.accepted) << QString::fromWCharArray(c.line).toStdString();
        // What a refused line leaves in the fields is left open, so callers must look at the
        // result first.
        if (c.accepted) {
            EXPECT_EQ(fields, c.fields) << QString::fromWCharArray(c.line).toStdString();
        }
    }
}

// Three digits are doubled and made opaque, F80 giving FF FF 88 00. Six digits get alpha FF, eight
// bring their own, and of a longer text only the first eight count. The other lengths tried, 0, 5
// and 7, give 0. A character that is no hex digit counts as 0, so FG0 reads like F00.
TEST(ThemeColorText, HexFormsByLength)
{
    struct Case {
        const char* text;
        std::uint32_t argb;
    } cases[] = {
        {"F00", 0xFFFF0000}, {"F80", 0xFFFF8800}, {"123456", 0xFF123456}, {"80FF0000", 0x80FF0000},
        {"80ff00001234", 0x80FF0000}, {"12345", 0x00000000}, {"", 0x00000000}, {"FG0", 0xFFFF0000},
        {"1234567", 0x00000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseColorText(std::string_view(c.text)), c.argb) << c.text;
}

TEST_F(ThemeTest, FirstDefinitionWinsWithinAndAcrossFiles)
{
    writeFile("resourceColor.ini", {"COLOR\tPREC_A\tFF112233", "COLOR\tPREC_A\tFF999999", "SET\tPREC_SET\t1"});
    writeFile("odm-resources.ini", {"COLOR\tPREC_B\tFF0000AA", "SET\tPREC_SET\t2"});
    writeFile("resources.ini", {"COLOR\tPREC_A\tFF445566", "COLOR\tPREC_B\tFF00AA00", "COLOR\tPREC_C\tFFAA0000"});
    // The expectations below depend on the order of kThemeFileNames: resourceColor.ini before
    // odm-resources.ini, and that one before resources.ini.
    for (const wchar_t* name : kThemeFileNames)
        RES->loadFile(path(QString::fromWCharArray(name)));
    EXPECT_EQ(RES->color("PREC_A"), 0xFF112233u);
    EXPECT_EQ(RES->color("PREC_B"), 0xFF0000AAu);
    // Defined in one file alone, which shows that later files still add names the earlier ones
    // lack.
    EXPECT_EQ(RES->color("PREC_C"), 0xFFAA0000u);
    EXPECT_EQ(RES->intValue("PREC_SET", 0), 1);
    // COLOR defines the brush of the same name too.
    EXPECT_EQ(RES->brush("PREC_A")->color().rgba(), 0xFF112233u);
}

TEST_F(ThemeTest, LineFormsAsTheFilesWriteThem)
{
    // The unknown command sits in the middle on purpose: LF_FIVE after it must still be read.
    // LF_SHORT has a name but no value and so defines nothing.
    load({"#COLOR\tLF_COMMENT\tFFFFFFFF", "  #COLOR\tLF_INDENTED\tFFFFFFFF", "+COLOR\tLF_PLUS\tF00",
          "COLOR\t\t\tLF_TABS\t\t\t0F0", "COLOR LF_BLANKS 00F", "UNKNOWN\tLF_X\tFFF", "COLOR\tLF_FIVE\t12345",
          "COLOR\tLF_SHORT"});
    EXPECT_EQ(RES->color("LF_PLUS"), 0xFFFF0000u);
    EXPECT_EQ(RES->color("LF_TABS"), 0xFF00FF00u);
    // A value of a wrong length still defines the name, with colour 0. That is how it differs from
    // the undefined names below, which read as opaque black.
    EXPECT_EQ(RES->color("LF_FIVE"), 0x00000000u);
    // Names no line defined read as opaque black.
    for (const char* undefined : {"LF_COMMENT", "LF_INDENTED", "LF_BLANKS", "LF_SHORT"})
        EXPECT_EQ(RES->color(undefined), 0xFF000000u) << undefined;
}

TEST_F(ThemeTest, AFileThatCannotBeOpenedIsSkipped)
{
    RES->loadFile(path("missing.ini"));
    // The caller's default comes back, so the failed load neither stopped the test nor defined the
    // name.
    EXPECT_EQ(RES->intValue("ANYTHING_AT_ALL", 7), 7);
}

TEST_F(ThemeTest, AUtf8FileWithItsMarkIsReadToo)
{
    QFile out(folder() + "/utf8.ini");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows: the C of COLOR would otherwise become part of \xBF.
    out.write("\xEF\xBB\xBF" "COLOR\tUTF8_COLOR\t0A0\n");
    // Closing flushes the buffered bytes; the loader opens the same file next.
    out.close();
    RES->loadFile(path("utf8.ini"));
    EXPECT_EQ(RES->color("UTF8_COLOR"), 0xFF00AA00u);
}

TEST_F(ThemeTest, TextColoursAndButtonSets)
{
    // The fields of a BUTTON_TEXT_COLOR line are suffixes added to the set's own name: TCT_A with
    // _R refers to TCT_A_R. A text colour needs three parts and a set four suffixes; TCT_SHORT and
    // TCT_THREE fall short and are refused.
    load({"TEXT_COLOR\tTCT_A_N\tFFFFFFFF:80000000:FF123456", "TEXT_COLOR\tTCT_A_R\tFF00FF00:0:0",
          "TEXT_COLOR\tTCT_SHORT\tFFFFFFFF:80000000",
          // TCT_A_O is defined only below: the set's reference stays empty and the line is ignored.
          "BUTTON_TEXT_COLOR\tTCT_A\t_N:_R:_D:_O", "TEXT_COLOR\tTCT_A_O\tFFFF0000:0:0",
          "BUTTON_TEXT_COLOR\tTCT_THREE\t_N:_R:_D"});
    const UITextColor* normal = RES->textColor("TCT_A_N");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->text, 0xFFFFFFFFu);
    EXPECT_EQ(normal->shadow, 0x80000000u);
    EXPECT_EQ(normal->third, 0xFF123456u);
    EXPECT_EQ(RES->textColor("TCT_SHORT"), nullptr);
    EXPECT_EQ(RES->textColor("TCT_A_O"), nullptr);

    const UIButtonTextColor* set = RES->buttonTextColor("TCT_A");
    ASSERT_NE(set, nullptr);
    // Compared by address: the set refers to the registry's own entry and holds no copy.
    EXPECT_EQ(set->entry(0), normal);
    EXPECT_EQ(set->entry(1)->text, 0xFF00FF00u);
    // Empty states fall back to the normal entry.
    EXPECT_EQ(set->entry(2), normal);
    EXPECT_EQ(set->entry(3), normal);
    EXPECT_EQ(RES->buttonTextColor("TCT_THREE"), nullptr);

    // An empty second name makes slot 1 use the first set. A second name that is given but unknown
    // gets no such fallback: its set is null, while the name is kept as written.
    RES->setBuildingButtonTextColor("TCT_A", "");
    EXPECT_EQ(RES->buildingTextColorSet(1), RES->buildingTextColorSet(0));
    RES->setBuildingButtonTextColor("TCT_A", "TCT_NONE");
    EXPECT_EQ(RES->buildingTextColorSet(1), nullptr);
    EXPECT_EQ(RES->buildingTextColorName(1), "TCT_NONE");
}

TEST_F(ThemeTest, SettingsReadAsWritten)
{
    // A number is read as far as it goes: 12px gives 12, 2.75 read as an integer gives 2, and abc
    // gives 0 rather than the default. The default serves only names that were not set. The second
    // SET_PX line checks that the first one stays.
    load({"SET\tSET_PX\t12px", "SET\tSET_FLOAT\t2.75", "SET\tSET_WORD\tabc", "SET\tSET_PX\t99"});
    EXPECT_EQ(RES->intValue("SET_PX", 5), 12);
    EXPECT_FLOAT_EQ(RES->floatValue("SET_FLOAT", 0), 2.75f);
    EXPECT_EQ(RES->intValue("SET_FLOAT", 0), 2);
    EXPECT_EQ(RES->intValue("SET_WORD", 5), 0);
    EXPECT_EQ(RES->intValue("SET_MISSING", 5), 5);
    EXPECT_FLOAT_EQ(RES->floatValue("SET_MISSING", 1.5f), 1.5f);
    // Settings outlive clear().
    RES->clear();
    EXPECT_EQ(RES->intValue("SET_PX", 5), 12);
}

TEST_F(ThemeTest, CellsAreCutFromTheSheetAtTheirPositions)
{
    saveSheet("sheet.png", coordinateSheet());
    // The letter gives the direction and the digits the number of cells; the base is added to each
    // position. CUT_V starts at x 100 + 10 = 110 and goes down by the cell height: y 20, 36, 52. H
    // goes right by the cell width, and so does the unknown letter X: 100 + 16 = 116. A count of 0
    // defines nothing.
    load({"IMAGE_FILE\tsheet.png", "DEFAULT_W_H\t16\t16", "BASE_X_Y\t100\t0", "ADD_IMAGE\tv3\t10\t20\tCUT_V",
          "ADD_IMAGE\tH3\t10\t20\tCUT_H", "ADD_IMAGE\tX2\t0\t100\tCUT_OTHER_LETTER",
          "ADD_IMAGE\tH0\t0\t0\tCUT_NONE"});
    struct Case {
        const char* name;
        int index;
        QPoint origin;
    } cases[] = {
        {"CUT_V", 0, {110, 20}}, {"CUT_V", 1, {110, 36}},  {"CUT_V", 2, {110, 52}},
        {"CUT_H", 0, {110, 20}}, {"CUT_H", 1, {126, 20}},  {"CUT_H", 2, {142, 20}},
        {"CUT_OTHER_LETTER", 1, {116, 100}},
    };
    for (const Case& c : cases) {
        const QImage* cell = RES->image(c.name, c.index);
        ASSERT_NE(cell, nullptr) << c.name << c.index;
        EXPECT_EQ(cell->size(), QSize(16, 16));
        EXPECT_EQ(originOf(cell), c.origin) << c.name << " " << c.index;
    }
    EXPECT_EQ(RES->image("CUT_V", 3), nullptr);
    EXPECT_EQ(RES->image("CUT_NONE", 0), nullptr);
}

// Lines that would cut cells far outside the sheet, or more cells than any sheet holds, are
// refused whole before anything is allocated; a cut reaching just past the edge still works.
TEST_F(ThemeTest, CutsAreBoundedByTheSheet)
{
    saveSheet("sheet.png", coordinateSheet());
    // The two NO_SHEET lines stand before IMAGE_FILE because a count needs its bound without a
    // sheet too. For WRAPS, base and position add up to 3000000000, beyond an int, so the sum must
    // not wrap into range. The huge negative inset would widen a 16 pixel cell past the int range
    // in the same way.
    load({ "DEFAULT_W_H	12	12", "ADD_IMAGE	H2147483647	0	0	NO_SHEET_HUGE",
        "ADD_IMAGE	H4	0	0	NO_SHEET_FEW", "IMAGE_FILE	sheet.png",
        "DEFAULT_W_H	16	16", "ADD_IMAGE	H2147483647	0	0	HUGE_COUNT",
        "ADD_IMAGE	V2	0	2147483647	FAR_DOWN",
        "ADD_IMAGE	H1	2147483647	0	AT_INT_MAX",
        "ADD_IMAGE	H1	-2147483647	0	AT_INT_MIN", "BASE_X_Y	1500000000	0",
        "ADD_IMAGE	H2	1500000000	0	WRAPS", "BASE_X_Y	0	0",
        "DEFAULT_W_H	16	16	-2147483647	0	0	0",
        "ADD_IMAGE	H1	0	0	NEGATIVE_INSET", "DEFAULT_W_H	16	16",
        "ADD_IMAGE	H2	240	0	AT_THE_EDGE" });
    for (const char* name :
        { "NO_SHEET_HUGE", "HUGE_COUNT", "FAR_DOWN", "AT_INT_MAX", "AT_INT_MIN", "WRAPS", "NEGATIVE_INSET" })
        EXPECT_EQ(RES->image(name, 0), nullptr) << name;
    EXPECT_NE(RES->image("NO_SHEET_FEW", 3), nullptr);
    ASSERT_NE(RES->image("AT_THE_EDGE", 1), nullptr);
    // Two cells of 16 from x 240: the first covers 240 to 255, the last columns of the sheet, and
    // the second begins at 256, just outside.
    EXPECT_EQ(originOf(RES->image("AT_THE_EDGE", 0)), QPoint(240, 0));
    EXPECT_EQ(RES->image("AT_THE_EDGE", 1)->pixel(0, 0), 0u); // past the edge: transparent
}

TEST(ThemePaintBox, FactorsThatAreNoNumberAreRefused)
{
    // The usual C number parsing accepts nan and inf as numbers, so a factor has to be checked for
    // being finite. When it is refused, the base colour comes back unchanged.
    for (const wchar_t* text : { L"*nan", L"*inf", L"*-inf", L"*NaN" })
        EXPECT_EQ(paintBoxColor(text, 0xFF336699u), 0xFF336699u)
            << QString::fromWCharArray(text).toStdString();
}

TEST_F(ThemeTest, InsetsNarrowTheCellsAndAreResetByTheNextCellSize)
{
    saveSheet("sheet.png", coordinateSheet());
    // The four extra fields are the left, right, top and bottom insets. They shrink a cell to 40 -
    // 2 - 3 = 35 by 40 - 4 - 5 = 31, but the step between cells stays 40, so the second cell
    // starts at x 40 + 2 = 42. A cell size without insets sets them back to 0.
    load({"IMAGE_FILE\tsheet.png", "DEFAULT_W_H\t40\t40\t2\t3\t4\t5", "ADD_IMAGE\tH2\t0\t0\tINSET_A",
          "DEFAULT_W_H\t32\t32", "ADD_IMAGE\tH1\t0\t0\tINSET_B",
          // A first definition stays: the second cut of INSET_A changes nothing.
          "ADD_IMAGE\tH1\t64\t64\tINSET_A"});
    const QImage* a1 = RES->image("INSET_A", 1);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->size(), QSize(35, 31));
    EXPECT_EQ(originOf(a1), QPoint(42, 4));
    EXPECT_EQ(originOf(RES->image("INSET_A", 0)), QPoint(2, 4));
    ASSERT_NE(RES->image("INSET_B", 0), nullptr);
    EXPECT_EQ(RES->image("INSET_B", 0)->size(), QSize(32, 32));
    EXPECT_EQ(RES->cutState().insetLeft, 0);
}

TEST_F(ThemeTest, WithoutASheetCellsAreTransparent)
{
    load({"DEFAULT_W_H\t8\t6", "ADD_IMAGE\tH1\t0\t0\tNO_SHEET", "IMAGE_FILE\tnot-there.png",
          "ADD_IMAGE\tH1\t0\t0\tBAD_SHEET"});
    // One cell was cut before any IMAGE_FILE line of this load, the other after one naming a file
    // that does not exist. Both keep the requested size, so code that lays out by cell size still
    // works.
    for (const char* name : {"NO_SHEET", "BAD_SHEET"}) {
        const QImage* cell = RES->image(name, 0);
        ASSERT_NE(cell, nullptr) << name;
        EXPECT_EQ(cell->size(), QSize(8, 6));
        EXPECT_EQ(cell->pixel(3, 3), 0u) << name;
    }
}

TEST_F(ThemeTest, BoxesCarryTheMarginsOfTheirLines)
{
    saveSheet("sheet.png", coordinateSheet());
    // The fields are left, right, top and bottom. A box keeps the margins in force at its own
    // line, so the later DEFAULT_LRTB changes BOX_N but not BOX_M.
    load({"IMAGE_FILE\tsheet.png", "DEFAULT_W_H\t30\t30", "DEFAULT_LRTB\t4\t12\t2\t8", "ADD_FBOX\tH4\t0\t0\tBOX_M",
          "DEFAULT_LRTB\t1\t1\t1\t1", "ADD_FBOX\tH1\t0\t30\tBOX_N"});
    const UIFlexBox* box = RES->flexBox("BOX_M", 3);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(originOf(&box->image), QPoint(90, 0));
    EXPECT_EQ(box->left, 4);
    EXPECT_EQ(box->right, 12);
    EXPECT_EQ(box->top, 2);
    EXPECT_EQ(box->bottom, 8);
    EXPECT_EQ(RES->flexBox("BOX_N", 0)->left, 1);
    EXPECT_EQ(RES->flexBox("BOX_M", 4), nullptr);
    // Boxes and plain images are separate tables.
    EXPECT_EQ(RES->image("BOX_M", 0), nullptr);
}

TEST_F(ThemeTest, PaintBoxesAndLogosAreBuiltFromTheirLines)
{
    QFile logo(folder() + "/logo.bin");
    ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
    logo.write("0123456789");
    logo.close();
    // Lines with the same paint box name add to one box, and within it the first value of each key
    // stays: NM from the second line is taken, BORDER=3 from the third is not.
    load({"ADD_PAINT_BOX\tPB_LINES\tBORDER=2", "ADD_PAINT_BOX\tPB_LINES\tNM=#FF404040",
          "ADD_PAINT_BOX\tPB_LINES\tBORDER=3", "ADD_LOGO\tTYPE:TITLE_0, HOR_ALIGN:RIGHT, DX:2.5, FILE:logo.bin",
          "ADD_LOGO\tVER_ALIGN:BOTTOM"});
    UIFlexPaintBox* box = RES->paintBox("PB_LINES");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->border, 2.0f);
    EXPECT_EQ(box->colors[0][0], 0xFF404040u);
    ASSERT_GE(RES->logos().size(), 2u);
    // Counted from the end, so logos already in the list do not disturb the test.
    const UILogo& first = *RES->logos()[RES->logos().size() - 2];
    EXPECT_EQ(first.type, 1);
    EXPECT_EQ(first.horizontalAlign, 3);
    EXPECT_FLOAT_EQ(first.dx, 2.5f);
    EXPECT_EQ(first.file, L"logo.bin");
    EXPECT_TRUE(first.image.isNull()); // no KEY: no picture
    EXPECT_EQ(RES->logos().back()->verticalAlign, 3);
}

} // namespace
