/*
 * Checks how themed boxes and logo pictures turn into pixels. A source image of nine colours shows
 * which slice of a stretched box a target pixel came from. The paint box tests go from setting
 * strings to the stored border, radius and colours, then from loaded theme lines to the images RES
 * renders for a state. The logo tests compute a check value over a file's bytes, load files with
 * that value as their key and see which entries get a picture.
 */
#include "ThemeTestSupport.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIFlexBox.h"
#include "ui/theme/UIFlexPaintBox.h"
#include "ui/theme/UILogo.h"

#include <QFile>

namespace {

using zyntest::ThemeTest;

// An image of nine flat pieces, each its own colour, for margins l, r, t, b.
QImage ninePieces(int w, int h, int l, int r, int t, int b)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The left margin is tested first, then the right one, and the rest is the middle. For
            // w = 30, l = 4 and r = 12 the columns are 0..3, 4..17 and 18..29, with reds of 40,
            // 140 and 240.
            int column = x < l ? 0 : (x >= w - r ? 2 : 1);
            int row = y < t ? 0 : (y >= h - b ? 2 : 1);
            image.setPixel(x, y, qRgb(40 + column * 100, 40 + row * 100, 200));
        }
    return image;
}

// The expected colour of a piece. It must keep the same formula as ninePieces(), or correct
// drawing would fail the comparison. Piece (2, 0) has red 240, green 40 and blue 200.
QRgb piece(int column, int row)
{
    return qRgb(40 + column * 100, 40 + row * 100, 200);
}

TEST(FlexBox, NineSlicingKeepsCornersAndStretchesTheRest)
{
    // The source stays 30 x 30, so the target decides how the middle is scaled. In the last case
    // 14 source columns grow to 31 - 16 = 15, while 20 source rows shrink to 17 - 10 = 7.
    struct Case {
        int l, r, t, b;
        int width, height;
    } cases[] = {{10, 10, 10, 10, 100, 40}, {4, 12, 2, 8, 100, 40}, {4, 12, 2, 8, 31, 17}};
    for (const Case& c : cases) {
        UIFlexBox box(ninePieces(30, 30, c.l, c.r, c.t, c.b), c.l, c.r, c.t, c.b);
        UIGr gr(c.width, c.height);
        box.draw(gr, 0, 0, static_cast<float>(c.width), static_cast<float>(c.height));
        QImage out = gr.takeBitmap();
        // Each piece, sampled at its own first and last pixel in the target.
        int xs[3][2] = {{0, c.l - 1}, {c.l, c.width - c.r - 1}, {c.width - c.r, c.width - 1}};
        // Sampling both ends of a piece catches a seam that is one pixel off or blended with its
        // neighbour. With margins 2 and 8 and height 17 the rows are 0..1, 2..8 and 9..16.
        int ys[3][2] = {{0, c.t - 1}, {c.t, c.height - c.b - 1}, {c.height - c.b, c.height - 1}};
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                for (int x : xs[column])
                    for (int y : ys[row])
                        EXPECT_EQ(out.pixel(x, y), piece(column, row))
                            << "margins " << c.l << "," << c.r << "," << c.t << "," << c.b << " at " << x << "," << y;
    }
}

TEST(FlexBox, DrawsAtItsOffset)
{
    UIFlexBox box(ninePieces(30, 30, 10, 10, 10, 10), 10, 10, 10, 10);
    UIGr gr(60, 60);
    box.draw(gr, 5, 7, 40, 30);
    QImage out = gr.takeBitmap();
    EXPECT_EQ(out.pixel(4, 7), 0u);
    EXPECT_EQ(out.pixel(5, 7), piece(0, 0));
    // A 40 x 30 box at (5, 7) ends at x = 5 + 40 - 1 = 44 and y = 7 + 30 - 1 = 36, so column 45
    // must stay untouched.
    EXPECT_EQ(out.pixel(44, 36), piece(2, 2));
    EXPECT_EQ(out.pixel(45, 36), 0u);
}

TEST_F(ThemeTest, PaintBoxSettingsFirstValueWins)
{
    load({"COLOR\tPBS_NAMED\tFF102030"});
    // A border or radius of -1 and a colour of 00FFFFFF stand for values that no setting filled. A
    // radius takes one value or four, and three leave it unset. A state takes one colour for both
    // slots or one for each, and three are dropped. A colour without # is looked up by name, and
    // the unknown FF404040 comes out opaque black.
    struct Case {
        std::vector<const wchar_t*> settings;
        float border;
        float radius[4];
        std::uint32_t normal[2];
        // Relative colours start from NM, but the factor does not multiply the channel values
        // directly. 0x40 is 64 and 64 * 1.2 is about 77, yet 0x50, which is 80, is expected.
        std::uint32_t rollover[2];
    } cases[] = {
        {{L"NM=#FF404040", L"RO=*1.2"}, -1, {-1, -1, -1, -1}, {0xFF404040, 0xFF404040}, {0xFF505050, 0xFF505050}},
        {{L"BORDER=2", L"BORDER=3"}, 2, {-1, -1, -1, -1}, {0x00FFFFFF, 0x00FFFFFF}, {0x00FFFFFF, 0x00FFFFFF}},
        {{L"RADIUS=1,2,3"}, -1, {-1, -1, -1, -1}, {0x00FFFFFF, 0x00FFFFFF}, {0x00FFFFFF, 0x00FFFFFF}},
        {{L"RADIUS=1,2,3,4", L"RADIUS=9"}, -1, {1, 2, 3, 4}, {0x00FFFFFF, 0x00FFFFFF}, {0x00FFFFFF, 0x00FFFFFF}},
        {{L"RADIUS=6"}, -1, {6, 6, 6, 6}, {0x00FFFFFF, 0x00FFFFFF}, {0x00FFFFFF, 0x00FFFFFF}},
        {{L"NM= #FF112233 , PBS_NAMED "}, -1, {-1, -1, -1, -1}, {0xFF112233, 0xFF102030}, {0x00FFFFFF, 0x00FFFFFF}},
        {{L"NM=FF404040"}, -1, {-1, -1, -1, -1}, {0xFF000000, 0xFF000000}, {0x00FFFFFF, 0x00FFFFFF}},
        {{L"NM=#F00", L"NM=#0F0", L"RO=#1,#2,#3", L"XX=1", L"NM"}, -1, {-1, -1, -1, -1}, {0xFFFF0000, 0xFFFF0000},
         {0x00FFFFFF, 0x00FFFFFF}},
        // An unset NM colour counts as white for relative colours.
        {{L"RO=*0.5"}, -1, {-1, -1, -1, -1}, {0x00FFFFFF, 0x00FFFFFF}, {0xFF767676, 0xFF767676}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Numbered from 0 in table order, so the name in a failure message points to its row.
        UIFlexPaintBox box("case" + std::to_string(n++));
        for (const wchar_t* setting : c.settings)
            box.applySetting(setting);
        EXPECT_EQ(box.border, c.border) << box.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box.radius[i], c.radius[i]) << box.name << " corner " << i;
        // The first index is the state, 0 for NM and 1 for RO, and the second is the colour's
        // place in the setting.
        EXPECT_EQ(box.colors[0][0], c.normal[0]) << box.name;
        EXPECT_EQ(box.colors[0][1], c.normal[1]) << box.name;
        EXPECT_EQ(box.colors[1][0], c.rollover[0]) << box.name;
        EXPECT_EQ(box.colors[1][1], c.rollover[1]) << box.name;
    }
}

TEST_F(ThemeTest, PaintBoxesPaintTheirStates)
{
    // Lines that name the same box add to it, so border, NM and ON all end up in PB_PAINT. Of the
    // two NM colours the first fills and the second draws the border.
    load({"ADD_PAINT_BOX\tPB_PAINT\tBORDER=1", "ADD_PAINT_BOX\tPB_PAINT\tNM=#FF202020, #FFC0C0C0",
          "ADD_PAINT_BOX\tPB_PAINT\tON=#FF0000FF", "ADD_PAINT_BOX\tPB_SQUARE\tNM=#FF202020"});
    UIFlexPaintBox* box = RES->paintBox("PB_PAINT");
    ASSERT_NE(box, nullptr);
    const QImage* normal = RES->flexBoxImage("PB_PAINT", 0, 20, 12);
    const QImage* on = RES->flexBoxImage("PB_PAINT", 3, 20, 12);
    ASSERT_NE(normal, nullptr);
    // A one-pixel border on the outermost pixels, the fill inside, square corners (no radius).
    EXPECT_EQ(normal->pixel(0, 0), 0xFFC0C0C0u);
    EXPECT_EQ(normal->pixel(19, 11), 0xFFC0C0C0u);
    EXPECT_EQ(normal->pixel(10, 6), 0xFF202020u);
    EXPECT_EQ(on->pixel(10, 6), 0xFF0000FFu);
    // Unset states paint 00FFFFFF, which shows nothing.
    EXPECT_EQ(qAlpha(RES->flexBoxImage("PB_PAINT", 1, 20, 12)->pixel(10, 6)), 0);
    // Without a border the fill reaches the middle of the edge pixels.
    const QImage* square = RES->flexBoxImage("PB_SQUARE", 0, 20, 12);
    EXPECT_EQ(square->pixel(10, 6), 0xFF202020u);
    // Half of the edge pixel is covered, so its alpha is about 255 / 2.
    EXPECT_NEAR(qAlpha(square->pixel(0, 6)), 128, 2);
}

TEST(Logo, CheckValueReadsTheBytesItNamed)
{
    // Nine bytes: the main loop reads offsets 0 and 5 into every sum, the tail offset 4 into s0.
    std::string bytes = {char(1), char(2), char(3), char(4), char(10), char(20), char(30), char(40), char(50)};
    std::uint32_t value = 0;
    ASSERT_TRUE(UILogo::checkValue(bytes, &value));
    // s0 is 1 + 20 + 10 = 31 and the other three sums are 1 + 20 = 21. With s0 in the lowest byte
    // the value is 0x1515151F.
    std::uint32_t s0 = (1 + 20 + 10) & 0xFF, s = (1 + 20) & 0xFF;
    EXPECT_EQ(value, s0 + 256u * s + 65536u * s + 16777216u * s);
    EXPECT_FALSE(UILogo::checkValue("abc", &value));
    // Sums wrap at 256.
    ASSERT_TRUE(UILogo::checkValue(std::string(8, char(200)), &value));
    // Eight bytes leave no tail to add, so s0 is 200 + 200 = 400, which wraps to 144.
    EXPECT_EQ(value & 0xFF, (200u * 2) & 0xFF);
}

TEST_F(ThemeTest, LogoPictureOnlyWithTheRightKey)
{
    // A text picture format, so that a byte the check does not read can change harmlessly.
    std::string ppm = "P3\n# logo comment\n2 1\n255\n255 0 0 0 0 255\n";
    // ASSERT_TRUE returns from the enclosing function, here only the lambda, so after a failed
    // open the test body still runs on.
    auto writeLogo = [&](const QString& name, const std::string& content) {
        QFile out(folder() + "/" + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content.data(), static_cast<qint64>(content.size()));
    };
    std::uint32_t key = 0;
    ASSERT_TRUE(UILogo::checkValue(ppm, &key));
    std::string unread = ppm;
    // This is the first o of "logo" in the comment line, so the pixels stay the same too.
    unread[6] = 'X'; // offset 6 is not read by the check (0, 5, 10, ... are)
    std::string firstChanged = ppm;
    firstChanged[0] = 'Q';
    writeLogo("good.ppm", ppm);
    writeLogo("unread.ppm", unread);
    writeLogo("first.ppm", firstChanged);
    QString k = QString::number(key);
    // The order matters, because the checks below find the entries by position. The last line
    // names the good file but gives no key.
    load({"ADD_LOGO\tFILE:good.ppm, KEY:" + k, "ADD_LOGO\tFILE:unread.ppm, KEY:" + k,
          "ADD_LOGO\tFILE:first.ppm, KEY:" + k, "ADD_LOGO\tFILE:missing.ppm, KEY:" + k, "ADD_LOGO\tFILE:good.ppm"});
    const auto& logos = RES->logos();
    ASSERT_GE(logos.size(), 5u);
    const UILogo* const* last = nullptr;
    (void)last;
    // Counts from the end, as other logos may come first: 5 is good.ppm and 1 the entry without a
    // key. The size check above keeps the unsigned subtraction from wrapping.
    auto logo = [&](int fromEnd) { return logos[logos.size() - static_cast<size_t>(fromEnd)].get(); };
    EXPECT_FALSE(logo(5)->image.isNull());
    EXPECT_EQ(logo(5)->width, 2.0f);
    EXPECT_EQ(logo(5)->image.pixel(0, 0), 0xFFFF0000u);
    EXPECT_FALSE(logo(4)->image.isNull());
    EXPECT_TRUE(logo(3)->image.isNull());
    EXPECT_TRUE(logo(2)->image.isNull());
    EXPECT_TRUE(logo(1)->image.isNull());
    // clear() drops the pictures but keeps the entries.
    std::size_t count = logos.size();
    RES->clear();
    EXPECT_EQ(RES->logos().size(), count);
    EXPECT_TRUE(RES->logos()[count - 5]->image.isNull());
}

} // namespace
