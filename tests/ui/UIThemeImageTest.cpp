/*
 * Checks the pictures that RES derives from cells and boxes: tinted, scaled and stretched images,
 * button faces with icons and captions, and the caches that hold them. Sources are mostly plain
 * colours, so a single pixel or the bounding box of the ink tells what was drawn. Where caching
 * matters, the pointers are compared: the same address means the stored picture was returned, a
 * different one that another was made. The icon tests draw straight into a UIGr and take its
 * bitmap at the end.
 */
#include "ThemeTestSupport.h"

#include "core/CFMessageBox.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIFlexPaintBox.h"

#include <QCoreApplication>
#include <QFont>

namespace
{

using zyntest::ThemeTest;

// The bounding box of the pixels whose alpha is at least minAlpha.
QRect inkBox(const QImage& image, int minAlpha = 0x80)
{
    // Starts as a null rectangle, which a union ignores, so an image without ink gives an empty
    // box. The default threshold leaves out the faint edge pixels of smoothed glyphs.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) >= minAlpha)
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage solid(int width, int height, QRgb argb)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(argb);
    return image;
}

// Stands in for the message box: it records each text and answers OK at once, so a test neither
// waits for a user nor loses the message.
class CapturingSink : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        return kMessageBoxIdOk;
    }
    std::vector<std::wstring> texts;
};

// Pixels with alpha 0x10 or less count as empty, those from 0x1F up as ink. tintBitmap gives ink
// the whole tint, alpha included, and clears the rest. tintBitmapKeepAlpha gives ink the tint's
// colour with the smaller of the two alphas: 0xFF under tint 0x80 becomes 0x80, while 0x1F stays
// 0x1F. It clears empty pixels only when the tint is opaque; a translucent tint leaves them as
// they were.
TEST(ThemeTint, RecolouringRules)
{
    struct Case {
        std::uint32_t tint;
        QRgb in;
        QRgb keepAlpha;
        QRgb plain;
    } cases[] = {
        { 0xFF3080FF, 0x00FFFFFF, 0x00000000, 0x00000000 },
        { 0xFF3080FF, 0x10FFFFFF, 0x00000000, 0x00000000 },
        { 0xFF3080FF, 0x1F123456, 0x1F3080FF, 0xFF3080FF },
        { 0xFF3080FF, 0x80123456, 0x803080FF, 0xFF3080FF },
        { 0x803080FF, 0x00ABCDEF, 0x00ABCDEF, 0x00000000 },
        { 0x803080FF, 0x10ABCDEF, 0x10ABCDEF, 0x00000000 },
        { 0x803080FF, 0x1F123456, 0x1F3080FF, 0x803080FF },
        { 0x803080FF, 0x80123456, 0x803080FF, 0x803080FF },
        { 0x803080FF, 0xFF123456, 0x803080FF, 0x803080FF },
        { 0x40FFFFFF, 0xFF000000, 0x40FFFFFF, 0x40FFFFFF },
    };
    for (const Case& c : cases) {
        QImage keep = solid(1, 1, c.in);
        tintBitmapKeepAlpha(&keep, c.tint);
        EXPECT_EQ(keep.pixel(0, 0), c.keepAlpha) << std::hex << c.tint << " " << c.in;
        // Both functions recolour in place, so each one needs a fresh pixel.
        QImage plain = solid(1, 1, c.in);
        tintBitmap(&plain, c.tint);
        EXPECT_EQ(plain.pixel(0, 0), c.plain) << std::hex << c.tint << " " << c.in;
    }
}

TEST_F(ThemeTest, PlainScaledAndStretchedImages)
{
    saveSheet("icons.png", solid(16, 8, 0xFF20A040));
    load({ "IMAGE_FILE\ticons.png", "DEFAULT_W_H\t16\t8", "ADD_IMAGE\tH1\t0\t0\tIMG_PLAIN" });
    // At 1.5 the 16 x 8 cell becomes 24 x 12. The stretched image further down takes its size from
    // the arguments alone, whatever the scale.
    RES->setScale(1.5f);
    const QImage* scaled = RES->scaledImage("IMG_PLAIN");
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->size(), QSize(24, 12));
    EXPECT_EQ(scaled->pixel(12, 6), 0xFF20A040u);
    EXPECT_EQ(RES->scaledImage("IMG_PLAIN"), scaled);
    QImage stretched = RES->stretchedImage("IMG_PLAIN", 40, 5);
    EXPECT_EQ(stretched.size(), QSize(40, 5));
    // A stretched image is returned by value, so a missing one is a null QImage; a scaled one is a
    // pointer into the cache and is null itself.
    EXPECT_TRUE(RES->stretchedImage("IMG_MISSING", 4, 4).isNull());
    EXPECT_EQ(RES->scaledImage("IMG_MISSING"), nullptr);

    QImage* canvas = RES->blankImage(10, 10, "purposeA");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->pixel(5, 5), 0u);
    // The purpose is part of the key: asking again returns the same canvas with whatever was drawn
    // on it, while two users of one size with different purposes do not draw over each other.
    EXPECT_EQ(RES->blankImage(10, 10, "purposeA"), canvas);
    EXPECT_NE(RES->blankImage(10, 10, "purposeB"), canvas);
}

TEST_F(ThemeTest, TintedImagesAreCachedButMissingOnesAreTriedAgain)
{
    // The failure must not be cached, or the same lookup after the image is loaded below would
    // still return null.
    EXPECT_EQ(RES->tintedImage("IMG_LATE", 0xFF3080FF), nullptr);
    QImage sheet = solid(2, 1, 0x80123456);
    // Alpha 0x10 is below what a tint treats as ink, so this pixel must come out cleared while its
    // neighbour is recoloured.
    sheet.setPixel(1, 0, 0x10123456);
    saveSheet("late.png", sheet);
    load({ "IMAGE_FILE\tlate.png", "DEFAULT_W_H\t2\t1", "ADD_IMAGE\tH1\t0\t0\tIMG_LATE" });
    const QImage* tinted = RES->tintedImage("IMG_LATE", 0xFF3080FF);
    ASSERT_NE(tinted, nullptr);
    EXPECT_EQ(tinted->pixel(0, 0), 0x803080FFu);
    EXPECT_EQ(tinted->pixel(1, 0), 0x00000000u);
    EXPECT_EQ(RES->tintedImage("IMG_LATE", 0xFF3080FF), tinted);
    // One step of blue is enough for a separate entry: the exact tint belongs to the key.
    EXPECT_NE(RES->tintedImage("IMG_LATE", 0xFF3080FE), tinted);
    // The plain cell is untouched.
    EXPECT_EQ(RES->image("IMG_LATE", 0)->pixel(0, 0), 0x80123456u);
}

TEST_F(ThemeTest, BoxFacesAreOpaqueWhereverTheBoxDrew)
{
    QImage cell = solid(4, 4, 0x00000000);
    cell.setPixel(1, 1, 0x40FF0000);
    cell.setPixel(2, 2, 0xFF00FF00);
    saveSheet("box.png", cell);
    // With no margins and a face as large as the cell, each pixel of the box lands on the same
    // pixel of the face and can be checked by itself.
    load({ "IMAGE_FILE\tbox.png", "DEFAULT_W_H\t4\t4", "DEFAULT_LRTB\t0\t0\t0\t0",
        "ADD_FBOX\tH1\t0\t0\tFB_EDGE" });
    const QImage* face = RES->flexBoxImage("FB_EDGE", 0, 4, 4);
    ASSERT_NE(face, nullptr);
    // The colour is kept and only the alpha is raised, from 0x40 to 0xFF; a pixel the box left
    // empty stays transparent.
    EXPECT_EQ(face->pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(face->pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(face->pixel(0, 0), 0x00000000u);
    EXPECT_EQ(RES->flexBoxImage("FB_EDGE", 0, 4, 4), face);
    EXPECT_EQ(RES->flexBoxImage("FB_EDGE", 1, 4, 4), nullptr);
    EXPECT_EQ(RES->flexBoxImage("FB_NOWHERE", 0, 4, 4), nullptr);
}

TEST_F(ThemeTest, RecolouredBoxesLeaveThePlainBoxAlone)
{
    loadFontRoles();
    // A radius of 0 keeps the corners filled, so pixel (0, 0) below belongs to the face.
    load({ "ADD_PAINT_BOX\tPB_FACE\tNM=#FF404040", "ADD_PAINT_BOX\tPB_FACE\tRADIUS=0" });
    const QImage* plain = RES->flexBoxImage("PB_FACE", 0, 20, 10);
    ASSERT_NE(plain, nullptr);
    const QFont* font = RES->font(kFontBody, 8, kStyleRegular);
    const UIImageRef red = RES->flexBoxTextImage("PB_FACE", 20, 10, L"A", "k", font, 0xFFFF0000, 0xFFFFFFFF);
    const UIImageRef blue = RES->flexBoxIconImage("PB_FACE", 20, 10, "", 0xFF0000FF, 0xFFFFFFFF, false);
    ASSERT_NE(red, nullptr);
    ASSERT_NE(blue, nullptr);
    EXPECT_EQ(red->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(blue->pixel(0, 0), 0xFF0000FFu);
    // Recolouring must work on a copy: the cached plain face keeps both its address and its grey.
    EXPECT_EQ(RES->flexBoxImage("PB_FACE", 0, 20, 10), plain);
    EXPECT_EQ(plain->pixel(5, 5), 0xFF404040u);
}

TEST_F(ThemeTest, CachedButtonFacesDifferByEverythingThatChangesThem)
{
    loadFontRoles();
    load({ "ADD_PAINT_BOX\tPB_KEYS\tNM=#FF404040", "TEXT_COLOR\tTC_KEYS_N\tFFFFFFFF:0:0",
        "TEXT_COLOR\tTC_KEYS_R\tFFFFFF00:0:0", "BUTTON_TEXT_COLOR\tTC_KEYS\t_N:_R:_N:_N",
        "TEXT_COLOR\tTC_GREEN_N\tFF00FF00:0:0", "BUTTON_TEXT_COLOR\tTC_GREEN\t_N:_N:_N:_N" });
    RES->setDefaultFont(RES->font(kFontButtonTitle, 10, kStyleBold));
    RES->setBuildingButtonTextColor("TC_KEYS", "");
    const QFont* font = RES->font(kFontBody, 8, kStyleRegular);
    // The references are held to the end of the test. A face that is still held cannot have its
    // address reused, which is what makes the pointer comparisons below reliable.
    const UIImageRef ok = RES->buttonTextImage("PB_KEYS", 0, 40, 16, L"OK", "key", 0);
    const UIImageRef no = RES->buttonTextImage("PB_KEYS", 0, 40, 16, L"No", "key", 0);
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(no, nullptr);
    // Box, size and the "key" argument are the same for both, so only the caption can tell them
    // apart; without it in the cache key one button would show the other's text.
    EXPECT_NE(ok, no);
    EXPECT_NE(*ok, *no);
    EXPECT_EQ(RES->buttonTextImage("PB_KEYS", 0, 40, 16, L"OK", "key", 0), ok);
    // buildingFont takes the place of the default font while it is set, so it has to count in the
    // key as well. It is put back to null before the colour sets are compared.
    RES->buildingFont = RES->font(kFontBody, 14, kStyleRegular);
    EXPECT_NE(RES->buttonTextImage("PB_KEYS", 0, 40, 16, L"OK", "key", 0), ok);
    RES->buildingFont = nullptr;
    // Another colour set: the same caption on the same box is another face.
    RES->setBuildingButtonTextColor("TC_GREEN", "");
    const UIImageRef green = RES->buttonTextImage("PB_KEYS", 0, 40, 16, L"OK", "key", 0);
    ASSERT_NE(green, nullptr);
    EXPECT_NE(green, ok);
    EXPECT_NE(*green, *ok);
    RES->setBuildingButtonTextColor("TC_KEYS", "");
    // Switching the colour set does not flush the cache: going back finds the earlier face again.
    EXPECT_EQ(RES->buttonTextImage("PB_KEYS", 0, 40, 16, L"OK", "key", 0), ok);

    const UIImageRef white = RES->flexBoxTextImage("PB_KEYS", 40, 16, L"T", "t", font, 0xFF404040, 0xFFFFFFFF);
    const UIImageRef yellow = RES->flexBoxTextImage("PB_KEYS", 40, 16, L"T", "t", font, 0xFF404040, 0xFFFFFF00);
    EXPECT_NE(white, yellow);
    const QImage* round = RES->colorBoxIconImage(0xFF404040, 20, 20, 10, "", 0);
    const QImage* square = RES->colorBoxIconImage(0xFF404040, 20, 20, 0, "", 0);
    EXPECT_NE(round, square);
    // A radius of 10 on a 20 x 20 box is half its side, so the corner lies outside the shape and
    // has alpha 0.
    EXPECT_EQ(round->pixel(0, 0) >> 24, 0u);
    EXPECT_EQ(square->pixel(1, 1), 0xFF404040u);
}

// A clock's caption changes every second: the faces stay bounded, the least recently used go
// first, and a face someone holds stays as it was after the registry dropped it.
TEST_F(ThemeTest, FacesOfChangingCaptionsStayBounded)
{
    loadFontRoles();
    load({ "ADD_PAINT_BOX\tPB_CLOCK\tNM=#FF404040", "TEXT_COLOR\tTC_CLOCK_N\tFFFFFFFF:0:0",
        "BUTTON_TEXT_COLOR\tTC_CLOCK\t_N:_N:_N:_N" });
    RES->setDefaultFont(RES->font(kFontButtonTitle, 10, kStyleBold));
    RES->setBuildingButtonTextColor("TC_CLOCK", "");
    // Each second gives a new caption, 3661 for example 01:01:01, and so a new face.
    auto clockFace = [](int second) {
        wchar_t text[16];
        std::swprintf(text, 16, L"%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        return RES->buttonTextImage("PB_CLOCK", 0, 60, 16, text, "", 0);
    };
    auto titleFace = [] { return RES->buttonTextImage("PB_CLOCK", 0, 60, 16, L"Title", "title", 0); };

    const UIImageRef first = clockFace(0);
    ASSERT_NE(first, nullptr);
    // A deep copy, so a later change to the held face would show up in the comparison at the end.
    const QImage firstPixels = first->copy();
    const UIImageRef title = titleFace();
    // 500 more faces than fit, so the cache has to drop some.
    const int seconds = static_cast<int>(UIResourceManager::kFaceCacheCapacity) + 500;
    for (int second = 1; second <= seconds; ++second) {
        clockFace(second);
        // Each lookup marks the title as recently used. Up to 500 clock faces are added between
        // two lookups, so this holds only while the capacity is above 500.
        if (second % 500 == 0)
            ASSERT_EQ(titleFace(), title) << "a face in use is kept, second " << second;
        ASSERT_LE(RES->faceCacheSize(), UIResourceManager::kFaceCacheCapacity) << "second " << second;
    }
    EXPECT_EQ(RES->faceCacheSize(), UIResourceManager::kFaceCacheCapacity);
    const UIImageRef last = clockFace(seconds);
    EXPECT_EQ(clockFace(seconds), last) << "the newest faces are kept";

    // Second 0 was not asked for again, so it was among the first to go. Its old face is still
    // held in first, which means the new one cannot get the same address.
    const UIImageRef again = clockFace(0);
    EXPECT_NE(again, first) << "the oldest face was dropped and is made anew";
    EXPECT_EQ(*first, firstPixels) << "the holder's face is untouched";
    EXPECT_FALSE(inkBox(*again).isEmpty());
    EXPECT_EQ(inkBox(*again), inkBox(firstPixels)) << "made anew alike";
}

TEST_F(ThemeTest, CaptionsWithoutABoxOrColours)
{
    loadFontRoles();
    load({ "TEXT_COLOR\tTC_NOBOX_N\tFFFFFFFF:0:0", "BUTTON_TEXT_COLOR\tTC_NOBOX\t_N:_N:_N:_N" });
    RES->setDefaultFont(RES->font(kFontButtonTitle, 12, kStyleBold));
    RES->setBuildingButtonTextColor("TC_NOBOX", "");
    // The box does not exist, yet the caption is still drawn, on a transparent ground. That is why
    // the corner is 0 and the ink box measures the text alone.
    const UIImageRef caption = RES->buttonTextImage("FB_NO_SUCH_BOX", 0, 40, 20, L"Hi", "hi", 0);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->pixel(0, 0), 0u);
    QRect ink = inkBox(*caption);
    EXPECT_FALSE(ink.isEmpty());
    // The middle of 40 is 20; the tolerance allows for the uneven space that glyphs carry at their
    // sides.
    EXPECT_NEAR(ink.center().x(), 20, 3);

    // Without a colour set: the message, once, and a face without caption.
    load({ "ADD_PAINT_BOX\tPB_NOSET\tNM=#FF404040" });
    auto sink = std::make_shared<CapturingSink>();
    setMessageBoxSink(sink);
    RES->setBuildingButtonTextColor("TC_UNDEFINED", "");
    const UIImageRef bare = RES->buttonTextImage("PB_NOSET", 0, 40, 20, L"Hi", "hi", 0);
    // The second lookup returns the stored face, although it has no caption, and so does not
    // report the missing set again.
    EXPECT_EQ(RES->buttonTextImage("PB_NOSET", 0, 40, 20, L"Hi", "hi", 0), bare);
    // Not inside the lookup, which may run in a paint event: once the event is done.
    EXPECT_TRUE(sink->texts.empty());
    // Runs the posted message while the sink is still installed. The sink is removed before the
    // assertions, so a failing one cannot leave it in place for later tests.
    QCoreApplication::processEvents();
    setMessageBoxSink(nullptr);
    ASSERT_EQ(sink->texts.size(), 1u);
    EXPECT_EQ(sink->texts[0], L"RES->setBuildingButtonTextColor(...); missing...");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(*bare, *RES->flexBoxImage("PB_NOSET", 0, 40, 20));
}

// Prepares a white 10 x 10 icon and a button colour set whose text is pure red. Any red in the
// output is therefore tinted icon or text, and the fully transparent shadow adds nothing to the
// measured ink boxes.
class IconTextTest : public ThemeTest
{
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        loadFontRoles();
        saveSheet("icon.png", solid(10, 10, 0xFFFFFFFF));
        load({ "IMAGE_FILE\ticon.png", "DEFAULT_W_H\t10\t10", "ADD_IMAGE\tH1\t0\t0\tICON_T",
            "TEXT_COLOR\tTC_IT_N\tFFFF0000:00000000:0", "BUTTON_TEXT_COLOR\tTC_IT\t_N:_N:_N:_N" });
        RES->setDefaultFont(RES->font(kFontButtonTitle, 12, kStyleBold));
        RES->setBuildingButtonTextColor("TC_IT", "");
    }
};

TEST_F(IconTextTest, StateIconIsCentredAtItsScaledSize)
{
    UIGr gr(30, 20);
    RES->drawStateIcon(gr, 0, 30, 20, "ICON_T", 1.0f, 0);
    QImage out = gr.takeBitmap();
    // Centred: (30 - 10) / 2 = 10 across and (20 - 10) / 2 = 5 down.
    EXPECT_EQ(inkBox(out), QRect(10, 5, 10, 10));
    EXPECT_EQ(out.pixel(15, 10), 0xFFFF0000u); // tinted with the text colour
}

TEST_F(IconTextTest, DownPutsTheIconAboveTheRestOfTheText)
{
    UIGr gr(60, 60);
    // A value the drawing would not produce by itself, so the 0 below proves that the [DOWN] form
    // resets the width.
    RES->lastContentWidth = 99;
    RES->drawIconText(gr, 0, 60, 60, "ICON_T", L"[DOWN]Ab", 0);
    EXPECT_EQ(RES->lastContentWidth, 0);
    QSizeF text = gr.measureText(L"Ab", RES->defaultFont());
    QImage out = gr.takeBitmap();
    int th = static_cast<int>(text.height());
    // Icon, a gap of 3 and the text form one block centred in the 60 pixels. With a text height of
    // 17, y0 is (60 - 17 - 10 - 3) / 2 = 15.
    int y0 = (60 - th - 10 - 3) / 2;
    // The icon: 10 x 10, centred across, y0 from the top.
    EXPECT_EQ(out.pixel(25, y0 + 1), 0xFFFF0000u);
    EXPECT_EQ(qAlpha(out.pixel(25, y0 - 1)), 0);
    QRect ink = inkBox(out);
    EXPECT_EQ(ink.top(), y0);
    // The icon and its gap end at y0 + 13; ink below that can only be the text.
    EXPECT_GT(ink.bottom(), y0 + 13);
}

TEST_F(IconTextTest, IconBesideTextOrOnlyTheIconWhenTooNarrow)
{
    RES->setScale(2.0f);
    RES->setDefaultFont(RES->font(kFontButtonTitle, 6, kStyleBold));
    QSizeF text;
    {
        UIGr wide(200, 40);
        text = wide.measureText(L"Text", RES->defaultFont());
        RES->drawIconText(wide, 0, 200, 40, "ICON_T", L"Text", 0);
    }
    // The 10 pixel icon doubled by the scale, plus a gap of 3 and the text. The width is reported
    // in unscaled units: a text of 41 pixels gives 64 / 2 = 32.
    int e = static_cast<int>(text.width()) + 20 + 3;
    EXPECT_EQ(RES->lastContentWidth, static_cast<int>(e / 2.0f));

    UIGr narrow(24, 24);
    RES->drawIconText(narrow, 0, 24, 24, "ICON_T", L"Text", 0);
    // The full width of icon and text is reported even though the text is left out, so a caller
    // can tell how much room the content would need.
    EXPECT_EQ(RES->lastContentWidth, static_cast<int>(e / 2.0f));
    // Only the icon, at 20 x 20, centred.
    EXPECT_EQ(inkBox(narrow.takeBitmap()), QRect(2, 2, 20, 20));
}

TEST_F(IconTextTest, DirectDrawingOfABoxAndIconReportsAMissingBox)
{
    load({ "ADD_PAINT_BOX\tPB_DIRECT\tNM=#FF202020" });
    UIGr gr(30, 20);
    // The missing box shows in the return value. The calls after it draw on the same canvas and
    // must still succeed.
    EXPECT_FALSE(RES->drawFlexBoxStateIcon(gr, "FB_ABSENT", 0, 30, 20, "ICON_T", 1.0f, 0));
    EXPECT_TRUE(RES->drawFlexBoxStateIcon(gr, "PB_DIRECT", 0, 30, 20, "ICON_T", 1.0f, 0));
    EXPECT_TRUE(RES->drawFlexBoxIconText(gr, "PB_DIRECT", 0, 30, 20, "ICON_T", L"", 0));
    QImage out = gr.takeBitmap();
    // Pixel (2, 2) lies outside the centred icon and shows the box; (15, 10) lies inside it and
    // shows the red tint drawn over the box.
    EXPECT_EQ(out.pixel(2, 2), 0xFF202020u);
    EXPECT_EQ(out.pixel(15, 10), 0xFFFF0000u);
}

} // namespace
