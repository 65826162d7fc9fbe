// The text box: time and date placeholders, the "Arial" fallback, plain and outlined text placed
// by the alignments and turned with the box, the record (golden and one-line texts), and sheets
// of every alignment to look at.
#include "ShapeTestSupport.h"
#include "support/RenderToPng.h"

#include "core/CFStringUtil.h"
#include "shapes/UIShapeDrawerTextBox.h"
#include "ui/render/UID2D.h"
#include "ui/theme/UIResourceManager.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include <limits>

namespace
{

using shapetest::fixture;
using shapetest::readRecord;

// 2024/03/01 13:05:09 in local time.
std::int64_t pictureMoment()
{
    return parseDateTime(L"2024/03/01 13:05:09");
}

// Draws the shape on a black 300 x 120 target at canvas scale 1.
QImage drawBox(UIShapeDrawer& box, bool editing = false)
{
    UID2D renderer;
    renderer.create(300, 120);
    renderer.beginDraw();
    renderer.clear({ 0.0f, 0.0f, 0.0f, 1.0f });
    // The box's bounds are fractions of this canvas, so the geometry has to be set before drawing.
    // With 300 x 120 at scale 1, a fraction of 0.1 across is 30 pixels.
    box.setCanvasGeometry(0, 0, 300, 120, 1.0f);
    box.drawD2D(renderer, editing, false);
    renderer.endDraw();
    // RGB32 pixels read back with an alpha of 255, so comparing whole pixel values in the helpers
    // below compares colours only.
    return renderer.pixels().convertToFormat(QImage::Format_RGB32);
}

// Gives the tests one common look: opaque yellow text with a red outline colour, the hex digits
// being alpha, red, green, blue. The outline thickness is left alone, so each test chooses between
// plain and outlined text itself.
void setUpBox(UIShapeDrawerTextBox& box, const std::wstring& text)
{
    box.setBounds(0.1f, 0.25f, 0.8f, 0.5f); // (30, 30) to (270, 90)
    box.setText(text);
    box.setFontFamily(L"DejaVu Sans");
    box.fontFillColor.setFromHex(L"FFFFFF00");
    box.fontOutlineColor.setFromHex(L"FFFF0000");
    box.strokeType = UIShapeDrawer::kStrokeLine; // no placeholder frame around the text
    // Zero alpha keeps the border invisible, which lets inkBounds measure the text alone.
    box.strokeColor.setFromHex(L"00000000");
}

// The rectangle of pixels that are not black.
QRect inkBounds(const QImage& image)
{
    // A null rectangle united with a pixel's rectangle gives that pixel's rectangle. An image
    // without ink therefore returns an empty one, and callers test for that with isEmpty().
    QRect ink;
    for (int yy = 0; yy < image.height(); ++yy)
        for (int xx = 0; xx < image.width(); ++xx)
            if ((image.pixel(xx, yy) & 0xFFFFFF) != 0)
                ink |= QRect(xx, yy, 1, 1);
    return ink;
}

// Counts pixels, not how far they differ. Both images must have the same size, since b is read at
// the coordinates of a.
int differingPixels(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int yy = 0; yy < a.height(); ++yy)
        for (int xx = 0; xx < a.width(); ++xx)
            n += a.pixel(xx, yy) != b.pixel(xx, yy);
    return n;
}

} // namespace

TEST(ShapeTextBox, TimePlaceholdersAreShownForOneDrawing)
{
    const std::int64_t moment = pictureMoment();
    UIShapeDrawerTextBox box;
    setUpBox(box, L"Cam {HHMMSS}");
    box.applyTimePlaceholders(moment);
    EXPECT_EQ(box.shownText, L"Cam 13:05:09");
    const QImage withTime = drawBox(box);
    // Drawing uses up the replaced text. Whoever wants the time shown again has to call
    // applyTimePlaceholders before the next drawing.
    EXPECT_TRUE(box.shownText.empty());
    const QImage again = drawBox(box); // no new placeholders: the text itself

    UIShapeDrawerTextBox literal;
    setUpBox(literal, L"Cam 13:05:09");
    UIShapeDrawerTextBox raw;
    setUpBox(raw, L"Cam {HHMMSS}");
    EXPECT_EQ(differingPixels(withTime, drawBox(literal)), 0);
    EXPECT_EQ(differingPixels(again, drawBox(raw)), 0);
    // Guards the two equalities above: if nothing were drawn, or the placeholders were ignored,
    // all the images would match and those checks would prove nothing.
    EXPECT_GT(differingPixels(withTime, again), 50);

    // The same with outlines, whose glyphs are built once per text.
    box.outlineThickness = literal.outlineThickness = raw.outlineThickness = 2.0f;
    box.applyTimePlaceholders(moment);
    EXPECT_EQ(differingPixels(drawBox(box), drawBox(literal)), 0);
    // The same box now goes from the time text back to its raw text. Glyph outlines kept from the
    // drawing before would show here as differing pixels, so they have to follow the text that is
    // shown.
    EXPECT_EQ(differingPixels(drawBox(box), drawBox(raw)), 0);

    // Each occurrence of a known placeholder is replaced, repeated and adjacent ones too. When
    // nothing is replaced shownText stays empty, which means the text itself is drawn. Names are
    // case-sensitive and need the closing brace, so {ymd} and {HHMMSS do not count.
    struct Case {
        std::wstring text;
        std::wstring shown;
    } cases[] = {
        { L"{YMD} and {YMD}", L"2024/03/01 and 2024/03/01" },
        { L"{YMD} {HHMMSS}{HHMMSS}", L"2024/03/01 13:05:0913:05:09" },
        { L"no placeholder", L"" },
        { L"{ymd} {HHMMSS", L"" },
    };
    for (const Case& c : cases) {
        UIShapeDrawerTextBox t;
        t.setText(c.text);
        t.applyTimePlaceholders(moment);
        EXPECT_EQ(t.shownText, c.shown);
    }
}

TEST(ShapeTextBox, UnknownFamilyBecomesArialDrawnWithTheSubstitutedFace)
{
    for (const std::wstring& family : { std::wstring(L"No Such Family 42"), std::wstring() }) {
        UIShapeDrawerTextBox box;
        setUpBox(box, L"Arial here");
        box.setFontFamily(family);
        // Outline geometry is built only for outlined text, and the check on outlineGeometry below
        // needs some.
        box.outlineThickness = 1.0f;
        const QImage out = drawBox(box);
        // The fallback is written into the shape by the drawing, so the record saved afterwards
        // names Arial instead of the family that was asked for.
        EXPECT_EQ(box.fontFamily, L"Arial");
        ASSERT_TRUE(box.hasFontFace());
        EXPECT_EQ(box.fontFaceFamily(), QFontInfo(QFont("Arial")).family());
        // This needs a machine without an installed Arial; QFontInfo reports the face that is
        // really used, not the one requested.
        EXPECT_NE(box.fontFaceFamily(), QString("Arial")); // fontconfig lists no such family
        EXPECT_FALSE(box.outlineGeometry.isEmpty());
        EXPECT_FALSE(inkBounds(out).isEmpty());
        EXPECT_NE(box.toRecordString().find(L"\tFONT_FAMILY = Arial\\"), std::wstring::npos);
    }
    // An installed family stays as it is.
    UIShapeDrawerTextBox box;
    setUpBox(box, L"DejaVu");
    drawBox(box);
    EXPECT_EQ(box.fontFamily, L"DejaVu Sans");
}

TEST(ShapeTextBox, AlignmentsPlaceTheTextInTheBox)
{
    // The bounds from setUpBox in pixels: 0.1 x 300 = 30, 0.25 x 120 = 30, 0.8 x 300 = 240 and 0.5
    // x 120 = 60. QRect's right() and bottom() are the last pixels inside, here 269 and 89.
    const QRect frame(30, 30, 240, 60);
    for (float thickness : { 0.0f, 2.0f }) {
        // Alignments run from 1 to 3 and index the array directly, so row and column 0 stay
        // unused.
        QRect ink[4][4];
        for (int hor = 1; hor <= 3; ++hor)
            for (int ver = 1; ver <= 3; ++ver) {
                UIShapeDrawerTextBox box;
                setUpBox(box, L"Agenda");
                box.outlineThickness = thickness;
                box.horizontalAlign = hor;
                box.verticalAlign = ver;
                ink[hor][ver] = inkBounds(drawBox(box));
                ASSERT_FALSE(ink[hor][ver].isEmpty());
                // One pixel of slack on each side leaves room for antialiased edges.
                EXPECT_TRUE(frame.adjusted(-1, -1, 1, 1).contains(ink[hor][ver]))
                    << thickness << " " << hor << " " << ver;
            }
        // Left, centre and right from left to right; top, middle and bottom from top to bottom.
        EXPECT_LT(ink[1][2].left(), ink[2][2].left());
        EXPECT_LT(ink[2][2].left(), ink[3][2].left());
        EXPECT_LT(ink[2][1].top(), ink[2][2].top());
        EXPECT_LT(ink[2][2].top(), ink[2][3].top());
        // The gaps are limits rather than exact values, because glyphs carry some space of their
        // own around their ink.
        EXPECT_LE(ink[1][2].left() - frame.left(), 4) << thickness;
        EXPECT_LE(frame.right() - ink[3][2].right(), 4) << thickness;
        EXPECT_LE(std::abs(ink[2][2].center().x() - frame.center().x()), 3) << thickness;
        EXPECT_LE(frame.bottom() - ink[2][3].bottom(), 6) << thickness;
    }
}

TEST(ShapeTextBox, PlainAndOutlinedTextTurnWithTheBox)
{
    for (float thickness : { 0.0f, 2.0f }) {
        UIShapeDrawerTextBox box;
        setUpBox(box, L"Turning");
        // This box is 120 x 120 pixels, from (90, 0) to (210, 120). Being square, it covers the
        // same pixels after a quarter turn about its centre, so the turned text still fits the
        // target.
        box.setBounds(0.3f, 0.0f, 0.4f, 1.0f);
        box.outlineThickness = thickness;
        box.horizontalAlign = UIShapeDrawerTextBox::kAlignCenter;
        const QRect upright = inkBounds(drawBox(box));
        box.setRotation(90.0f);
        const QRect turned = inkBounds(drawBox(box));
        EXPECT_GT(upright.width(), upright.height() * 2) << thickness;
        EXPECT_GT(turned.height(), turned.width() * 2) << thickness;
    }
    // Outlined text shows its outline colour around the fill.
    UIShapeDrawerTextBox box;
    setUpBox(box, L"OUTLINE");
    box.outlineThickness = 3.0f;
    const QImage out = drawBox(box);
    int red = 0;
    int yellow = 0;
    for (int yy = 0; yy < out.height(); ++yy)
        for (int xx = 0; xx < out.width(); ++xx) {
            const QRgb p = out.pixel(xx, yy);
            // Each comparison adds 0 or 1. Blends of fill and outline with a green between 60 and
            // 200 count for neither colour, so only clear red and clear yellow are counted.
            red += qRed(p) > 200 && qGreen(p) < 60;
            yellow += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60;
        }
    EXPECT_GT(red, 100);
    EXPECT_GT(yellow, 100);
}

TEST(ShapeTextBox, SizesFromRecordsOutsideTheRendererDrawNoText)
{
    // Covers both ways of drawing text. NaN is in the list because it compares false with every
    // number, so a check such as size <= 0 lets it through.
    for (float thickness : { 0.0f, 2.0f })
        for (float size : { 1e30f, std::numeric_limits<float>::quiet_NaN(), -5.0f, 0.0f, 5000.0f }) {
            UIShapeDrawerTextBox box;
            setUpBox(box, L"Too large");
            box.outlineThickness = thickness;
            box.fontSize = size;
            EXPECT_TRUE(inkBounds(drawBox(box)).isEmpty()) << size << " " << thickness;
            EXPECT_TRUE(box.outlineGeometry.isEmpty());
        }
}

TEST(ShapeTextBox, EmptyTextDrawsOnlyTheRectangle)
{
    UIShapeDrawerTextBox box;
    setUpBox(box, L"");
    UIShapeDrawerRectangle rectangle;
    rectangle.setBounds(0.1f, 0.25f, 0.8f, 0.5f);
    rectangle.strokeType = UIShapeDrawer::kStrokeNone;
    box.strokeType = UIShapeDrawer::kStrokeNone; // the grey and white placeholder frame
    // The box still has the transparent stroke colour from setUpBox while the rectangle keeps its
    // default, so a match also shows that the placeholder frame ignores the stroke colour.
    EXPECT_EQ(differingPixels(drawBox(box), drawBox(rectangle)), 0);
}

TEST(ShapeTextBox, GoldenRecordsAndOneLineTexts)
{
    for (const char* file : { "textbox-timed.txt" }) {
        const std::wstring text = fixture(file);
        ASSERT_FALSE(text.empty()) << file;
        auto shape = readRecord(text);
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->type, UIShapeDrawer::kTypeText);
        // Writing must reproduce the file character for character, including the order of the
        // fields and the number formats.
        EXPECT_EQ(shape->toRecordString(), text);
    }
    auto box = std::dynamic_pointer_cast<UIShapeDrawerTextBox>(readRecord(fixture("textbox-timed.txt")));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text, L"Cam 1 {HHMMSS} {YMD}");
    EXPECT_EQ(box->fontFamily, L"DejaVu Sans");
    EXPECT_EQ(box->fontSize, 28.0f);
    EXPECT_EQ(box->fontFillColor.argb, 0xFFFFFF00u);
    EXPECT_EQ(box->fontOutlineColor.argb, 0xC0000000u);
    EXPECT_EQ(box->outlineThickness, 2.5f);
    EXPECT_EQ(box->horizontalAlign, UIShapeDrawerTextBox::kAlignCenter);
    EXPECT_EQ(box->verticalAlign, UIShapeDrawerTextBox::kAlignBottom);
    EXPECT_EQ(box->cornerRadius, 4.0f);
    ASSERT_EQ(box->keyframeCount(), 3);
    EXPECT_EQ(box->keyframes[2], (ShapeKeyframe { 4000, 0.3f, 0.65f, 0.4f, 0.2f }));
    EXPECT_EQ(box->properties.texts.at("label"), L"caption");

    // Line breaks in texts become spaces: the record stays one record.
    UIShapeDrawerTextBox broken;
    // Each break character becomes one space: "\n" gives one, "\r\n" gives two. That is why two
    // spaces stand before "third" below.
    broken.setText(L"first line\nsecond\r\nthird");
    broken.setFontFamily(L"Deja\nVu");
    broken.setOpacity(0.5f); // a faded box writes its font colours' own alpha
    const std::wstring record = broken.toRecordString();
    const auto split = shapetest::splitRecord(record);
    // A line break left in either text would raise this count and split the record.
    EXPECT_EQ(split.lines.size(), 8u);
    EXPECT_NE(record.find(L"\tTEXT = first line second  third\\"), std::wstring::npos);
    EXPECT_NE(record.find(L"\tFONT_FAMILY = Deja Vu\\"), std::wstring::npos);
    EXPECT_NE(record.find(L"FONT_FILL_COLOR = #FFFFFFFF"), std::wstring::npos);
    auto back = std::dynamic_pointer_cast<UIShapeDrawerTextBox>(readRecord(record));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->text, L"first line second  third");

    // Words in another case leave the alignment; "#" before a colour is dropped.
    auto lenient = std::dynamic_pointer_cast<UIShapeDrawerTextBox>(UIShapeDrawer::create(
        L"TYPE=TEXT : BOUND=(0.1,0.1,0.5,0.2)", { L"TEXT_ALIGN_HOR = Left", L"TEXT_ALIGN_VER = TOP",
            L"FONT_FILL_COLOR = ##80FF0000", L"TEXT =   padded  ", L"FONT_SIZE = big" }));
    ASSERT_NE(lenient, nullptr);
    EXPECT_EQ(lenient->horizontalAlign, UIShapeDrawerTextBox::kAlignLeft);
    EXPECT_EQ(lenient->verticalAlign, UIShapeDrawerTextBox::kAlignTop);
    EXPECT_EQ(lenient->fontFillColor.argb, 0x80FF0000u);
    EXPECT_EQ(lenient->text, L"padded");
    // A size that is not a number reads as 0, and a box of size 0 draws no text, as the test of
    // sizes above shows.
    EXPECT_EQ(lenient->fontSize, 0.0f);
}

namespace
{

void drawTextSheet(float scale)
{
    // The resource manager's scale is shared by the whole program, so it is set back to 1 at the
    // end for the tests that follow.
    RES->setScale(scale);
    const int cellW = static_cast<int>(300 * scale);
    const int cellH = static_cast<int>(110 * scale);
    const int width = cellW * 3;
    const int height = cellH * 6;
    const QImage picture = shapetest::detailedPicture(width, height);
    UID2D renderer;
    ASSERT_TRUE(renderer.create(width, height));
    renderer.beginDraw();
    renderer.drawBitmapAt(picture, 0.0f, 0.0f, 1.0f);
    const wchar_t* words[] = { L"", L"Left", L"Centre", L"Right" };
    const wchar_t* rows[] = { L"", L"top", L"middle", L"bottom" };
    for (int outlined = 0; outlined < 2; ++outlined)
        for (int ver = 1; ver <= 3; ++ver)
            for (int hor = 1; hor <= 3; ++hor) {
                UIShapeDrawerTextBox box;
                // Rows 0 to 2 hold plain text and rows 3 to 5 outlined text. Outlined and middle,
                // for example, is 1 * 3 + 2 - 1 = row 4.
                const int row = outlined * 3 + ver - 1;
                // Each cell acts as a canvas of its own, so the same fractional bounds serve all
                // the boxes. At scale 1.5 the second column starts at x = 450.
                box.setCanvasGeometry((hor - 1) * cellW, row * cellH, cellW, cellH, scale);
                box.setBounds(0.08f, 0.15f, 0.84f, 0.7f);
                // Only the outlined box in the centre column and middle row is tilted.
                box.setRotation(outlined && hor == 2 && ver == 2 ? 8.0f : 0.0f);
                box.setText(std::wstring(words[hor]) + L" " + rows[ver] + L" {HHMMSS}");
                box.applyTimePlaceholders(pictureMoment());
                box.setFontFamily(L"DejaVu Sans");
                box.fontSize = 18.0f;
                box.horizontalAlign = hor;
                box.verticalAlign = ver;
                box.fontFillColor.setFromHex(outlined ? L"FFFFFFFF" : L"FFFFF060");
                box.fontOutlineColor.setFromHex(L"FF202020");
                box.outlineThickness = outlined ? 3.0f : 0.0f;
                // The sums run from 2 to 6, so the sheet shows each of the values 0 to 3 at least
                // once.
                box.hoveredPart = (hor + ver) % 4;
                box.drawD2D(renderer, true, false);
            }
    renderer.endDraw();
    zyntest::savePng(renderer.pixels(), QString("shapes-textbox-%1").arg(scale, 0, 'f', 1));
    RES->setScale(1.0f);
}

} // namespace

TEST(ShapeTextBox, SheetsAtScales)
{
    drawTextSheet(1.0f);
    drawTextSheet(1.5f);
}
