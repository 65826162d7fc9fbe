// The button: state and overlay choice, the style calls and their images, the check-mark
// style's own drawing, the resizable variant, and clicks, auto-repeat and tooltip by real input.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QLabel>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

// A page that also notes when each click arrived and can drop a button from inside the click.
class ClickPage : public SamplePage
{
public:
    // Started in SetUp, so click times are milliseconds since the fixture was set up. Tests
    // compare them with each other or with a reading of this same clock.
    QElapsedTimer clock;
    std::vector<qint64> clickTimes;
    // Points at the test's own shared pointer to the button. While it is null, a click is recorded
    // and nothing is dropped.
    std::shared_ptr<UIWidgetButton>* dropOnClick = nullptr;

    void onWidgetClicked(UIWidget* widget) override
    {
        // Recording comes first because widget is a raw pointer, and the drop below may destroy
        // what it points to.
        SamplePage::onWidgetClicked(widget);
        clickTimes.push_back(clock.elapsed());
        if (dropOnClick) {
            // The child list is searched by the value of *dropOnClick, so this has to run before
            // the reset. Afterwards the pointer would be null and the page would keep its
            // reference.
            childNodes.erase(
                std::remove(childNodes.begin(), childNodes.end(), *dropOnClick), childNodes.end());
            // With the page's reference gone, this releases the test's one too. The button is then
            // destroyed while its own click call is still on the stack, which is the situation
            // ClickHandlerMayDropTheButton needs.
            dropOnClick->reset();
        }
    }
};

// Adds a button to the page and lays the page out at once, so the button has its real size when a
// test calls a style method and the images are built for that size. The optional setup runs inside
// makeWidgetAt, before the button joins the page, for styles that must be set before the first
// layout.
template <class T = UIWidgetButton>
std::shared_ptr<T> addButton(UIDialog& page, int x, int y, int w, int h,
    const std::function<void(const std::shared_ptr<T>&)>& setup = {})
{
    auto b = makeWidgetAt<T>(&page, 0, UIConstraint::fixed(x), UIConstraint::fixed(y), UIConstraint::fixed(w),
        UIConstraint::fixed(h), setup);
    page.addChild(b);
    page.layoutClientArea();
    return b;
}

// QRect's right() and bottom() are the last column and row inside the rectangle, hence the <= in
// both loops: QRect(0, 0, 4, 24) covers columns 0 to 3. The area must lie inside the image.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// The largest difference of one colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    // Zero means that the pictures match in every channel, alpha included. The loops run over a's
    // size and read b at the same places, so b must be at least as large.
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    return worst;
}

// Accepts a blue that dominates by more than 60, so slightly blended edges still count. 0xFF1030E0
// has red 16, green 48 and blue 224, and both are below 164. White fails because its red is not
// below 195.
bool isBlue(QColor c)
{
    return c.alpha() > 200 && c.blue() > 120 && c.red() < c.blue() - 60 && c.green() < c.blue() - 60;
}

} // namespace

class Button : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        // The default text colours are set before a test makes its first button. TearDown sets
        // them back to empty names, so the choice does not carry over into other tests.
        setDefaultButtonTextColors("TC_PLAIN_BTN", "TC_PLAIN_BTN");
        page.clock.start();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a page
        // that was not created.
        ASSERT_TRUE(page.Create());
    }
    void TearDown() override
    {
        setDefaultButtonTextColors("", "");
        ToolkitTest::TearDown();
    }
    // GoogleTest builds a new fixture object for each test, so the page, its click lists and its
    // children start empty every time.
    ClickPage page;
};

TEST_F(Button, StateAndOverlayStateFollowSelectedHoverAndPress)
{
    struct Case {
        bool selected;
        int hover, press;
        // The face index and the overlay index agree for normal, hover and press, but differ for a
        // selected button: 3 for the face and 4 for the overlay. Selected also wins over hover and
        // press.
        int state, overlay;
    } cases[] = {
        { false, -1, -1, 0, 0 },
        { false, 1, -1, 1, 1 },
        { false, 1, 1, 2, 2 },
        { false, -1, 1, 0, 0 }, // a stale press without hover is no press
        { true, 1, 1, 3, 4 },
        { true, -1, -1, 3, 4 },
    };
    UIWidgetButton b;
    for (const Case& c : cases) {
        b.selected = c.selected;
        b.hoverState = c.hover;
        b.pressState = c.press;
        EXPECT_EQ(b.currentState(), c.state) << c.selected << c.hover << c.press;
        EXPECT_EQ(b.overlayState(), c.overlay) << c.selected << c.hover << c.press;
    }
}

TEST_F(Button, OverlayPositionsPerAlignment)
{
    // Widget 100 wide, icon 16, gap 4, offset 2, text 30.
    struct Case {
        // Alignment 1 puts the icon's centre at 2 + 16/2 = 10 and the text at 2 + 16 + 4 = 22. For
        // alignment 2 the group is 16 + 4 + 30 = 50 wide and starts at 25, so the icon's centre is
        // 25 + 8 + 2 = 35. The text value 12 is (16 + 4)/2 + 2, a shift from the centred place.
        int alignment;
        float textX, iconX;
    } cases[] = {
        { 1, 22, 10 }, { 2, 12, 35 }, { 3, 2, 60 },
        { 0, 5, 6 }, // unknown alignments keep the positions they had
    };
    for (const Case& c : cases) {
        // The returned QPointF is a pair and not a place: x holds the text's X and y holds the
        // icon's X. The last argument carries the positions so far, which come back unchanged for
        // alignment 0.
        const QPointF p = UIWidgetButton::overlayPositions(c.alignment, 100, 16, 4, 2, 30, QPointF(5, 6));
        EXPECT_FLOAT_EQ(float(p.x()), c.textX) << c.alignment;
        EXPECT_FLOAT_EQ(float(p.y()), c.iconX) << c.alignment;
    }
}

TEST_F(Button, OverlayDrawsTheStateIconAndReusesTheNormalOneForSameAsNormal)
{
    auto b = addButton(page, 10, 60, 160, 30);
    // Five colours follow the icon name, one for each overlay index from 0 to 4, in ARGB order:
    // red for normal, green for hover, two that reuse normal, and blue for selected.
    b->setIconTextOverlay(RES->font(kFontBody, 13, kStyleRegular), "ICON_PLAY", 0xFFFF0000, 0xFF00FF00,
        UIWidgetButton::kSameAsNormal, UIWidgetButton::kSameAsNormal, 0xFF0000FF);
    EXPECT_TRUE(b->overlayEnabled);
    ASSERT_NE(b->overlayIcons[0], nullptr);
    EXPECT_NE(b->overlayIcons[1], b->overlayIcons[0]);
    // The same-as-normal colour shares the very image and brush of index 0, so the check compares
    // pointers, not pixels.
    EXPECT_EQ(b->overlayIcons[2], b->overlayIcons[0]);
    EXPECT_EQ(b->overlayBrushes[2], b->overlayBrushes[0]);
    EXPECT_EQ(b->overlayIcons[4], RES->tintedScaledImage("ICON_PLAY", 0xFF0000FF, 0));

    b->setContentAlignment(1, 4, 6);
    b->setText(L"Play");
    // The layout values below are read after painting. A text change marks the layout dirty, as
    // the last check of this test shows, and painting brings it up to date.
    const QImage face = zyntest::renderToPng(b.get(), QStringLiteral("button-overlay-left"));
    const float iconWidth = float(b->overlayIcons[0]->width());
    // The icon's X is its centre, while the text's X is its left edge. With the offset 4 and the
    // gap 6 given above, an icon 16 wide would give 12 and 26.
    EXPECT_FLOAT_EQ(b->overlayIconX, iconWidth * 0.5f + 4);
    EXPECT_FLOAT_EQ(b->overlayTextX, 4 + iconWidth + 6);
    EXPECT_FLOAT_EQ(b->overlayIconY, 15);
    // The red icon is drawn 4 px from the left edge, centred on the middle row; the text after it
    // (red too) starts 6 px after the icon.
    const auto redColumns = [&](const QImage& image) {
        // Each column is listed at most once, because the inner loop stops at the first red pixel,
        // and in rising order. The upper_bound search below depends on that order.
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 100 && c.blue() < 100) {
                    columns.push_back(x);
                    break;
                }
            }
        return columns;
    };
    const std::vector<int> red = redColumns(face);
    ASSERT_FALSE(red.empty());
    // Walks along neighbouring red columns from the first one. The empty gap before the text ends
    // the run, so iconEnd is the icon's last red column.
    int iconEnd = red.front();
    while (std::find(red.begin(), red.end(), iconEnd + 1) != red.end())
        ++iconEnd;
    // The + 1 turns the last column's index into its right edge: an icon on columns 4 to 19 gives
    // (4 + 19 + 1) / 2 = 12. The tolerance of 2 leaves room for a shape that does not fill its
    // image.
    EXPECT_NEAR((red.front() + iconEnd + 1) / 2.0, 4 + iconWidth / 2, 2.0) << "the icon's centre";
    // The first red column past the icon is where the text's ink begins. The range allowed below
    // is uneven because a glyph may start a little to the right of its origin.
    const auto text = std::upper_bound(red.begin(), red.end(), iconEnd);
    ASSERT_NE(text, red.end());
    EXPECT_GE(*text, 4 + iconWidth + 6 - 1);
    EXPECT_LE(*text, 4 + iconWidth + 6 + 3);
    // A new text asks for a new layout.
    b->setText(L"Pause");
    EXPECT_TRUE(b->overlayDirty);
}

TEST_F(Button, SecondStyleCallBuildsItsOwnImagesUntilTheNextResize)
{
    auto b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"Go", "KeyGo", nullptr);
    const UIImageRef textImage = b->stateImages[0][0];
    ASSERT_NE(textImage, nullptr);
    // The registry hands out the same image for the same arguments, so equal pointers show that
    // the button asked for exactly this face, size, text and key.
    EXPECT_EQ(textImage, RES->buttonTextImage("FBOX_PLAIN_BTN", 0, 80, 24, L"Go", "KeyGo", 0));

    b->setIconStyle("FBOX_PLAIN_BTN", "ICON_PLAY", 1.0f);
    // The look holds what a resize rebuilds from. The second style call replaced the images but
    // left the look of the first call in place, so it still names the text style and no icon.
    EXPECT_EQ(b->look.style, UIWidgetButton::kStyleText);
    EXPECT_EQ(b->look.box, "FBOX_PLAIN_BTN");
    EXPECT_EQ(b->look.icon, "");
    EXPECT_EQ(
        b->stateImages[0][0], RES->flexBoxStateIconImage("FBOX_PLAIN_BTN", 0, 80, 24, "ICON_PLAY", 1.0f, 0));

    // The new width makes the button rebuild from its look, so the text face comes back at 90 wide
    // and the icon face is gone.
    b->constraints.cWidth = UIConstraint::fixed(90);
    page.layoutClientArea();
    EXPECT_EQ(b->stateImages[0][0], RES->buttonTextImage("FBOX_PLAIN_BTN", 0, 90, 24, L"Go", "KeyGo", 0));
    EXPECT_EQ(b->builtWidth, 90);

    // With keep-images set a resize builds nothing.
    b->keepImages = true;
    // The widget is now 100 wide, but its images and builtWidth stay at 90.
    b->constraints.cWidth = UIConstraint::fixed(100);
    page.layoutClientArea();
    EXPECT_EQ(b->builtWidth, 90);
}

TEST_F(Button, KeepsItsFacesWhenTheRegistryDropsThem)
{
    auto b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"12:00:00", "", nullptr);
    // Kept to compare identity later: the test must tell the same image from a new one with equal
    // pixels.
    const UIImageRef held = b->stateImages[0][0];
    ASSERT_NE(held, nullptr);
    const QImage before = zyntest::renderToPng(b.get(), QStringLiteral("button-face-before-drop"));
    // Other buttons' changing captions fill the cache past its size.
    RES->setBuildingButtonTextColor("TC_PLAIN_BTN", "");
    // The <= asks for one caption more than the cache holds. A capacity of 3 would give captions 0
    // to 3, four new faces, which pushes out the older ones.
    for (int n = 0; n <= static_cast<int>(UIResourceManager::kFaceCacheCapacity); ++n)
        RES->buttonTextImage("FBOX_PLAIN_BTN", 0, 80, 24, std::to_wstring(n), "", 0);
    // Asking again with the button's own arguments gives a different image, which proves that the
    // cache had dropped the first. Without this check the test could pass with the face still
    // cached.
    EXPECT_NE(RES->buttonTextImage("FBOX_PLAIN_BTN", 0, 80, 24, L"12:00:00", "", 0), held)
        << "the registry no longer has the button's face";
    // A rebuilt face would paint the same, so the button must still hold the very image it had.
    EXPECT_EQ(b->stateImages[0][0], held);
    const QImage after = zyntest::renderToPng(b.get(), QStringLiteral("button-face-after-drop"));
    EXPECT_EQ(b->stateImages[0][0], held) << "painting rebuilt the face";
    ASSERT_EQ(after.size(), before.size());
    EXPECT_LE(largestDifference(after, before), 2);
}

TEST_F(Button, ToggleStylesBuildTheOnSetFromTheirOnArguments)
{
    auto b = addButton(page, 10, 60, 120, 28);
    b->setToggleIconTextPairStyle("FBOX_PLAIN_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_PLAY", "ICON_PAUSE", L"Play",
        "KeyPlay", L"Pause", "KeyPause", nullptr);
    EXPECT_EQ(b->look.style, UIWidgetButton::kStyleToggleIconTextPair);
    // Each set has four state images. Set 0 must come from the first box, icon and text, and set 1
    // from the second; the last argument passed to the registry is the set number.
    for (int state = 0; state < 4; ++state) {
        EXPECT_EQ(b->stateImages[0][state],
            RES->flexBoxIconTextImage("FBOX_PLAIN_BTN", state, 120, 28, "ICON_PLAY", L"Play", "KeyPlay", 0));
        EXPECT_EQ(b->stateImages[1][state],
            RES->flexBoxIconTextImage(
                "FBOX_SUBDLG_BTN_ON", state, 120, 28, "ICON_PAUSE", L"Pause", "KeyPause", 1));
    }
    const QImage off = zyntest::renderToPng(b.get(), QStringLiteral("button-toggle-off"));
    b->setToggled(1);
    EXPECT_EQ(b->toggled(), 1);
    const QImage on = zyntest::renderToPng(b.get(), QStringLiteral("button-toggle-on"));
    EXPECT_NE(off, on);

    auto single = addButton(page, 10, 100, 60, 28);
    single->setToggleIconStyle("FBOX_PLAIN_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_PLAY", 0.8f);
    EXPECT_EQ(single->stateImages[1][2],
        RES->flexBoxStateIconImage("FBOX_SUBDLG_BTN_ON", 2, 60, 28, "ICON_PLAY", 0.8f, 1));

    int painted = 0;
    auto custom = addButton(page, 10, 140, 60, 28);
    custom->setToggleCustomStyle("FBOX_PLAIN_BTN", "FBOX_SUBDLG_BTN_ON", "CustomKey",
        [&painted](UIGr&, int, const UITextColor*, int, int) { ++painted; });
    // The painter ran once for each of 4 states in 2 sets. Nothing has been rendered yet, so the
    // images are drawn by the style call itself.
    EXPECT_EQ(painted, 8);
    EXPECT_NE(custom->stateImages[1][0], nullptr);
}

TEST_F(Button, CheckMarkLaysOutMarkAndUnderlinedLabelInTheMarkColour)
{
    const QFont* font = RES->font(kFontBody, 14, kStyleRegular);
    const std::uint32_t blue = 0xFF1030E0;
    for (int kind : { 0, 1 }) {
        auto b = addButton(page, 10, 60, 140, 24);
        b->setCheckMarkStyle(kind, 0xFFFFFFFF, blue, 0xFFFF0000, font, L"Tick", "KeyTick");
        EXPECT_TRUE(b->ownsImages);
        const QImage* mark = RES->tintedScaledImage(kind ? "ICON_RADIO" : "ICON_CHECKBOX", blue, 0);
        ASSERT_NE(mark, nullptr);
        // The margin that centres the mark vertically is also used to its left and right. A mark
        // of 16 by 16 in a height of 24 gives m = 4 and a label at 2 * 4 + 16 = 24.
        const int m = (24 - mark->height()) / 2;
        const int textX = 2 * m + mark->width();
        const QImage& normal = *b->stateImages[0][0];
        ASSERT_EQ(normal.size(), QSize(140, 24));
        // The mark is drawn at (m, m): the set-0 picture there is the mark over the background.
        for (int y = 0; y < mark->height(); ++y)
            for (int x = 0; x < mark->width(); ++x)
                if (mark->pixelColor(x, y).alpha() == 255) {
                    // Tested for fully opaque mark pixels, since a half transparent edge mixes
                    // with the white background and need not pass isBlue.
                    ASSERT_TRUE(isBlue(normal.pixelColor(m + x, m + y))) << kind << " " << x << "," << y;
                }
        // Nothing blue left of the mark nor between it and the label.
        EXPECT_EQ(countPixels(normal, QRect(0, 0, m, 24), isBlue), 0);
        // Leaves one column free at either end of the gap for soft edges. With m = 4 and a mark 16
        // wide, the gap is columns 20 to 23 and the check covers 21 and 22.
        EXPECT_EQ(countPixels(normal, QRect(m + mark->width() + 1, 0, m - 2, 24), isBlue), 0);
        // The label starts at 2m + mark width and is blue; the spare colour (red) is nowhere.
        EXPECT_GT(countPixels(normal, QRect(textX, 0, 12, 24), isBlue), 5);
        EXPECT_EQ(
            countPixels(normal, normal.rect(), [](QColor c) { return c.red() > 200 && c.blue() < 100; }), 0);
        // Rollover, pressed and selected underline the label: more blue under the text.
        const int plainInk = countPixels(normal, QRect(textX, 0, 100, 24), isBlue);
        // The margin of 10 pixels asks for a real line under the label and not just a few changed
        // edge pixels.
        for (int state = 1; state < 4; ++state)
            EXPECT_GT(countPixels(*b->stateImages[0][state], QRect(textX, 0, 100, 24), isBlue), plainInk + 10)
                << kind << " state " << state;
        // Set 1 shows the ticked mark.
        EXPECT_NE(b->stateImages[1][0]->copy(m, m, mark->width(), mark->height()),
            normal.copy(m, m, mark->width(), mark->height()));
    }
}

TEST_F(Button, ResizableBitmapsOnlyGrowAndTheCompactWidthDropsTheText)
{
    // A style set after the first size shows only at the next size change: set it before.
    auto b = addButton<UIWidgetButtonResizable>(page, 10, 60, 160, 30, [](const auto& r) {
        r->setToggleIconTextStyle(
            "FBOX_PLAIN_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_PLAY", L"Play", "KeyPlay", nullptr);
    });
    EXPECT_EQ(b->setCount, 2);
    ASSERT_NE(b->stateImages[1][3], nullptr);
    EXPECT_EQ(b->stateImages[0][0]->size(), QSize(160, 30));

    // Draws the reference picture straight through the registry onto a transparent 160 by 30
    // canvas. w and h give the part that the face fills, so a compact face of 80 leaves the right
    // half empty.
    const auto expected = [&](bool compact, int w, int h) {
        QImage image(160, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        UIGr gr(&image);
        // The button captured its text colours and font for later rebuilds. The reference has to
        // use the same ones, or its pixels would differ.
        RES->setBuildingButtonTextColor(b->capturedTextColorSet[0], b->capturedTextColorSet[1]);
        RES->buildingFont = b->capturedDefaultFont;
        if (compact)
            RES->drawFlexBoxStateIcon(gr, "FBOX_PLAIN_BTN", 0, w, h, "ICON_PLAY", 1.0f, 0);
        else
            RES->drawFlexBoxIconText(gr, "FBOX_PLAIN_BTN", 0, w, h, "ICON_PLAY", L"Play", 0);
        // The building font belongs to the shared registry, so it is cleared again before anything
        // else is built.
        RES->buildingFont = nullptr;
        return image;
    };
    EXPECT_EQ(*b->stateImages[0][0], expected(false, 160, 30));

    // 80 is below this limit, so the next layout draws the icon alone.
    b->compactWidth = 100;
    b->constraints.cWidth = UIConstraint::fixed(80);
    page.layoutClientArea();
    EXPECT_EQ(b->allocatedWidth, 160);
    EXPECT_EQ(b->stateImages[0][0]->size(), QSize(160, 30)) << "a shrink keeps the larger bitmaps";
    EXPECT_EQ(*b->stateImages[0][0], expected(true, 80, 30));
    // Column 120 is inside the bitmap but right of the 80 wide face. Alpha 0 shows that the
    // earlier 160 wide drawing was erased first.
    EXPECT_EQ(b->stateImages[0][0]->pixelColor(120, 15).alpha(), 0) << "drawn into the top-left part";

    b->constraints.cWidth = UIConstraint::fixed(200);
    page.layoutClientArea();
    EXPECT_EQ(b->stateImages[0][0]->size(), QSize(200, 30));
}

TEST_F(Button, ClickLeavingAndSelectedByMouse)
{
    auto b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"Go", "", nullptr);
    const QPoint c(40, 12);
    zyntest::hoverAt(b.get(), c);
    EXPECT_EQ(b->hoverState, 1);
    // Leaving while pressed cancels the press.
    zyntest::mousePress(b.get(), c);
    EXPECT_EQ(b->currentState(), UIWidgetButton::kPressed);
    // x = 200 lies outside the 80 wide button, so this move is a leave. Coming back and releasing
    // must not count as a click.
    zyntest::mouseMove(b.get(), QPoint(200, 12));
    EXPECT_EQ(b->hoverState, -1);
    zyntest::hoverAt(b.get(), c);
    zyntest::mouseRelease(b.get(), c);
    EXPECT_TRUE(page.clicked.empty());
    zyntest::mouseClick(b.get(), c);
    EXPECT_EQ(page.clicked.size(), 1u);
    // A selected button reports nothing, nor does its repeat.
    b->autoRepeat = true;
    b->setSelected(true);
    zyntest::mousePress(b.get(), c);
    // Calls the repeat tick directly, so the test need not wait 300 ms to see that a selected
    // button ignores it.
    b->onTimer(UIWidgetButton::kTimerRepeat);
    zyntest::mouseRelease(b.get(), c);
    EXPECT_EQ(page.clicked.size(), 1u);
}

TEST_F(Button, ThePaintedFaceFollowsThePointerAndAPressInPlaceAfterAResetShowsPressed)
{
    auto b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"Go", "", nullptr);
    const QPoint c(40, 12);
    // The inside of the face (clear of the rounded corners, where the backdrop shows through).
    const auto shows = [&](int state) {
        const QImage painted = zyntest::renderToPng(b.get(), QStringLiteral("button-face"));
        // Both pictures get one pixel format before the comparison, and a difference of 2 is
        // allowed for rounding. The 72 by 16 area is the 80 by 24 face less 4 pixels on each side.
        const QImage face = b->stateImages[0][state]->convertToFormat(painted.format());
        return largestDifference(painted.copy(4, 4, 72, 16), face.copy(4, 4, 72, 16)) <= 2;
    };
    // Checks first that the normal and pressed faces differ inside that area. If they were alike,
    // shows() could not tell one from the other.
    ASSERT_NE(largestDifference(b->stateImages[0][UIWidgetButton::kNormal]->copy(4, 4, 72, 16),
                  b->stateImages[0][UIWidgetButton::kPressed]->copy(4, 4, 72, 16)),
        0);
    EXPECT_TRUE(shows(UIWidgetButton::kNormal));
    zyntest::hoverAt(b.get(), c);
    EXPECT_TRUE(shows(UIWidgetButton::kRollover));
    zyntest::mouseClick(b.get(), c);
    ASSERT_EQ(page.clicked.size(), 1u);
    // The owner forgets the button's mouse state after the click; the next press lands in place.
    b->resetMouseState();
    EXPECT_TRUE(shows(UIWidgetButton::kNormal));
    // After the reset there is no hover, and currentState treats a press without hover as normal.
    // The press must therefore set the hover itself, though no move came before it.
    zyntest::mousePress(b.get(), c);
    EXPECT_TRUE(shows(UIWidgetButton::kPressed));
    zyntest::mouseRelease(b.get(), c);
    EXPECT_EQ(page.clicked.size(), 2u);
}

TEST_F(Button, AutoRepeatClicksAfter300ThenEvery150AndOnceAtRelease)
{
    auto b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"+", "", nullptr);
    b->autoRepeat = true;
    const QPoint c(40, 12);
    zyntest::hoverAt(b.get(), c);
    zyntest::mousePress(b.get(), c);
    EXPECT_EQ(b->timerPeriodMs(UIWidgetButton::kTimerRepeat), 300);
    const qint64 pressedAt = page.clock.elapsed();
    // The 3000 ms limit makes a timer that does not fire end in a failed check instead of an
    // endless loop.
    while (page.clickTimes.size() < 3 && page.clock.elapsed() < pressedAt + 3000)
        zyntest::pumpEvents(5);
    ASSERT_EQ(page.clickTimes.size(), 3u);
    EXPECT_EQ(b->timerPeriodMs(UIWidgetButton::kTimerRepeat), 150);
    // The lower limits sit a little under 300 and 150 because a timer may fire slightly early. No
    // upper limit is checked, as a busy machine can delay a tick.
    EXPECT_GE(page.clickTimes[0] - pressedAt, 280);
    EXPECT_GE(page.clickTimes[1] - page.clickTimes[0], 135);
    // Measured from the first click: a late second tick does not move the third.
    EXPECT_GE(page.clickTimes[2] - page.clickTimes[0], 2 * 135);
    zyntest::mouseRelease(b.get(), c);
    EXPECT_EQ(page.clickTimes.size(), 4u) << "one more click at release";
    EXPECT_FALSE(b->hasTimer(UIWidgetButton::kTimerRepeat));
}

TEST_F(Button, ClickHandlerMayDropTheButton)
{
    std::shared_ptr<UIWidgetButton> b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"Close", "", nullptr);
    b->autoRepeat = true;
    // A QPointer turns null when its object is destroyed, so it can report the button's end
    // without keeping it alive.
    QPointer<UIWidgetButton> alive(b.get());
    page.dropOnClick = &b;
    const QPoint c(40, 12);
    zyntest::hoverAt(alive, c);
    zyntest::mousePress(alive, c);
    alive->onTimer(UIWidgetButton::kTimerRepeat); // the repeat tick's click drops it
    EXPECT_EQ(page.clicked.size(), 1u);
    EXPECT_TRUE(alive.isNull());
    // The button is gone, so the release goes to the page at the same spot: origin (10, 60) plus
    // (40, 12).
    zyntest::mouseRelease(&page, QPoint(50, 72));

    // dropOnClick still points at b, so filling b again arms the drop for the second button.
    // Auto-repeat is off here, which leaves the release as the one source of the click.
    b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"Close", "", nullptr);
    alive = b.get();
    zyntest::hoverAt(alive, c);
    zyntest::mouseClick(alive, c); // so does the button-up's
    EXPECT_EQ(page.clicked.size(), 2u);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(Button, ToolTipShowsAfterThePointerRests300Ms)
{
    auto b = addButton(page, 10, 60, 80, 24);
    b->setTextStyle("FBOX_PLAIN_BTN", L"Go", "", nullptr);
    b->setToolTip(L"Connects to the server");
    b->setToolTip(L""); // an empty text changes nothing
    EXPECT_EQ(b->toolTipText, L"Connects to the server");
    zyntest::hoverAt(b.get(), QPoint(40, 12));
    // Half of the 300 ms delay, so the tip must still be hidden.
    zyntest::pumpEvents(150);
    EXPECT_FALSE(b->isToolTipShown());
    const qint64 start = page.clock.elapsed();
    while (!b->isToolTipShown() && page.clock.elapsed() < start + 2000)
        zyntest::pumpEvents(10);
    EXPECT_TRUE(b->isToolTipShown());
    const QLabel* tip = nullptr;
    // The tip is a top-level label of its own and not a child of the button, so it is found among
    // the application's windows by its text.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* label = qobject_cast<QLabel*>(w);
            label && label->isVisible() && label->text() == QStringLiteral("Connects to the server"))
            tip = label;
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->font().weight(), QFont::Medium);
    zyntest::mouseMove(b.get(), QPoint(200, 12));
    EXPECT_FALSE(b->isToolTipShown());
}
