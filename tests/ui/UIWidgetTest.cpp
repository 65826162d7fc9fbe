// The widget base: window creation, the kept back buffer, visibility, the backdrop's piece
// behind a widget, the selected (disabled) look and the button text colour defaults.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include "ui/draw/UIGr.h"

#include <QBrush>
#include <QPainter>

namespace
{

// A dialog whose title band is a horizontal gradient 800 wide, with one panel on the band.
class GradientDialog : public UIDialog
{
public:
    std::shared_ptr<SamplePanel> onTitle;

    GradientDialog()
        : UIDialog(kTemplateId, nullptr)
    {
    }
    // Create runs this, since the tests use onTitle straight after it. The size, fills and panel
    // are therefore set before the first layout or paint.
    int OnCreate() override
    {
        UIDialog::OnCreate();
        dialogWidth = 800;
        dialogHeight = 200;
        frameStyle = 1;
        titleHeight = 60;
        resizable = false;
        titleFill.kind = UIFillStyle::kGradientX;
        // The last argument of gradientBrush goes with the fill kind: 0 with kGradientX here, 1
        // with kGradientY in the tests below.
        titleFill.brush = RES->gradientBrush(0xFF000000, 0xFFFFFFFF, 0);
        bodyFill.kind = UIFillStyle::kSolid;
        bodyFill.brush = RES->brushForArgb(0xFF102030);
        // The panel covers x 200 to 299 and y 10 to 49, wholly inside the 60-high band, so its
        // backdrop comes from titleFill and never from bodyFill.
        onTitle = makeWidgetAt<SamplePanel>(this, 7, UIConstraint::fixed(200), UIConstraint::fixed(10),
            UIConstraint::fixed(100), UIConstraint::fixed(40));
        onTitle->tint = 0; // only the backdrop
        addChild(onTitle, true);
        return 0;
    }
};

// Renders the widget alone into an image of its own size. The empty render flags switch off Qt's
// window background and child drawing, and the magenta fill makes a pixel that the widget left
// unpainted stand out.
QImage paintWidget(UIWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

} // namespace

class Widget : public zyntest::ToolkitTest
{
};

TEST_F(Widget, ControlIdZeroBecomesThePlaceholder)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto w = makeWidgetAt<SamplePanel>(&page, 0, {}, {}, UIConstraint::fixed(10), UIConstraint::fixed(10));
    EXPECT_EQ(w->controlId(), 999999);
    EXPECT_EQ(page.buttons[2]->controlId(), 102);
    EXPECT_EQ(w->parentWidget(), &page);
    EXPECT_EQ(w->size(), QSize(10, 10));
    // Creating a widget without a parent must report failure through the return value.
    SamplePanel orphan;
    EXPECT_FALSE(orphan.create(nullptr, 1, UIConstraint::fixed(5), UIConstraint::fixed(5)));
}

TEST_F(Widget, BackBufferIsKeptUntilTheSizeChanges)
{
    GradientDialog d;
    ASSERT_TRUE(d.Create());
    SamplePanel& w = *d.onTitle;
    paintWidget(&w);
    ASSERT_EQ(w.backBuffer.size(), QSize(100, 40));
    // This is the address of the member, not a copy of the image, so the last check of the test
    // reads the new buffer through it.
    const QImage* kept = &w.backBuffer;
    // QImage changes its cache key when its pixels are replaced or written to, so an equal key
    // after the layout proves that the bitmap was neither rebuilt nor repainted.
    const qint64 key = w.backBuffer.cacheKey();
    d.layoutClientArea();
    EXPECT_EQ(w.backBuffer.cacheKey(), key) << "same size: the bitmap stays";
    // Only the width changes, from 100 to 120. The layout drops the old bitmap and records the new
    // size, and the next paint makes the buffer at 120 x 40.
    w.constraints.cWidth.offset = 120;
    d.layoutClientArea();
    EXPECT_TRUE(w.backBuffer.isNull());
    EXPECT_EQ(w.backBufferSize, QSize(120, 40));
    paintWidget(&w);
    EXPECT_EQ(kept->size(), QSize(120, 40));
}

TEST_F(Widget, HiddenStaysHiddenThroughLayoutsUntilShown)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    SamplePanel& w = *page.listPanel;
    // Hiding also clears constraints.shown. The layout pass that follows must respect that and not
    // show the window again.
    w.setVisible(false);
    EXPECT_FALSE(w.platform::Window::isVisible());
    EXPECT_FALSE(w.constraints.shown);
    page.layoutClientArea();
    EXPECT_FALSE(w.platform::Window::isVisible());
    w.setVisible(true);
    page.layoutClientArea();
    EXPECT_TRUE(w.platform::Window::isVisible());
}

TEST_F(Widget, BackdropContinuesTheDialogsGradient)
{
    GradientDialog d;
    ASSERT_TRUE(d.Create());
    QImage dialogFace(d.size(), QImage::Format_ARGB32_Premultiplied);
    {
        // The inner block ends the painter before dialogFace is read.
        QPainter painter(&dialogFace);
        d.paintFace(painter);
    }
    const QImage widgetFace = paintWidget(d.onTitle.get());
    // These are the first, an inner and the last column of the 100-wide panel. A backdrop that
    // restarted or stretched the gradient inside the panel would differ at one of them.
    for (int x : { 0, 37, 99 }) {
        SCOPED_TRACE(x);
        const QColor inWidget = widgetFace.pixelColor(x, 20);
        // The panel sits at (200, 10), so its point (x, 20) is the dialog's point (200 + x, 30).
        const QColor inDialog = dialogFace.pixelColor(200 + x, 30);
        EXPECT_NEAR(inWidget.red(), inDialog.red(), 1);
        EXPECT_NEAR(inWidget.green(), inDialog.green(), 1);
    }
    // A quarter of the way across the 800-wide band: a quarter of the way from black to white.
    EXPECT_NEAR(widgetFace.pixelColor(0, 20).red(), 255 / 4, 2);
}

TEST_F(Widget, FillCoversExactlyItsAreaForEveryKind)
{
    // A 10 x 10 area at (1, 1) of a 12 x 12 surface: every pixel inside fully covered, the ring
    // around it untouched.
    struct Case {
        const char* what;
        int kind;
        const QBrush* brush;
    };
    const Case cases[] = {
        { "solid", UIFillStyle::kSolid, RES->brushForArgb(0xFF2080C0) },
        { "gradient along x", UIFillStyle::kGradientX, RES->gradientBrush(0xFF000000, 0xFFFFFFFF, 0) },
        { "gradient along y", UIFillStyle::kGradientY, RES->gradientBrush(0xFF000000, 0xFFFFFFFF, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QImage surface(12, 12, QImage::Format_ARGB32_Premultiplied);
        surface.fill(Qt::transparent);
        {
            UIGr gr(&surface);
            UIFillStyle fill;
            fill.kind = c.kind;
            fill.brush = c.brush;
            // The right and bottom edges are exclusive: 1 to 11 covers pixels 1 to 10, which is
            // what the inside test below expects.
            fill.fill(gr, { 1, 1, 11, 11 });
        }
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= 1 && x <= 10 && y >= 1 && y <= 10;
                // The assertion leaves the test at the first wrong pixel, so a bad fill prints one
                // message instead of up to 144. The kinds after it are then not tried.
                ASSERT_EQ(qAlpha(surface.pixel(x, y)), inside ? 255 : 0) << "pixel " << x << ", " << y;
            }
    }
}

TEST_F(Widget, BackdropContinuesAVerticalGradientFromTheWidgetsTop)
{
    // A context menu opened right, above or below fills its body with a vertical gradient; a
    // button's backdrop must take the colour at its own height, not the gradient's start.
    GradientDialog d;
    ASSERT_TRUE(d.Create());
    // The title height and body fill change after Create, so the layout call below has to come
    // before the dialog or the panel is painted.
    d.titleHeight = 0; // the body covers the client area, as in a popover
    d.bodyFill.kind = UIFillStyle::kGradientY;
    d.bodyFill.brush = RES->gradientBrush(0xFF000000, 0xFFFFFFFF, 1);
    // The panel's top is at 150 of the 200-high body, which is three quarters of the way down: 255
    // * 3 / 4 gives 191 for its first row.
    auto low = makeWidgetAt<SamplePanel>(&d, 8, UIConstraint::fixed(300), UIConstraint::fixed(150),
        UIConstraint::fixed(100), UIConstraint::fixed(30));
    low->tint = 0;
    d.addChild(low);
    d.layoutClientArea();
    QImage dialogFace(d.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&dialogFace);
        d.paintFace(painter);
    }
    const QImage widgetFace = paintWidget(low.get());
    // These are the first, middle and last rows of the 30-high panel. Column 10 of the panel is
    // column 310 of the dialog.
    for (int y : { 0, 15, 29 }) {
        SCOPED_TRACE(y);
        EXPECT_NEAR(widgetFace.pixelColor(10, y).red(), dialogFace.pixelColor(310, 150 + y).red(), 1);
    }
    EXPECT_NEAR(widgetFace.pixelColor(10, 0).red(), 255 * 3 / 4, 2) << "three quarters down the body";
}

TEST_F(Widget, DisabledIsTheSelectedFlagAndShowsTheVeil)
{
    SamplePage page;
    ASSERT_TRUE(page.Create());
    SamplePanel& w = *page.videoPanel;
    // Opaque black gives the veil the most room to lighten the pixel, so the margin of 30 below is
    // clear.
    w.tint = 0xFF000000;
    const QColor plain = paintWidget(&w).pixelColor(20, 20);
    w.setDisabled(true);
    EXPECT_TRUE(w.selected);
    EXPECT_TRUE(w.isDisabled());
    const QColor veiled = paintWidget(&w).pixelColor(20, 20);
    EXPECT_GT(veiled.red(), plain.red() + 30);
    // Clearing the selected flag also ends the disabled state, because both names stand for one
    // flag.
    w.setSelected(false);
    EXPECT_FALSE(w.isDisabled());

    // A disabled button reports no click.
    UIWidgetButton& b = *page.buttons[0];
    b.setDisabled(true);
    const QPoint c = b.rect().center();
    zyntest::mouseMove(&b, c - QPoint(2, 0));
    zyntest::mouseMove(&b, c);
    zyntest::mouseClick(&b, c);
    EXPECT_TRUE(page.clicked.empty());
    // The same moves and click run again with the flag cleared. This shows that the empty list
    // above came from the disabled state and not from a missed position.
    b.setDisabled(false);
    zyntest::mouseMove(&b, c - QPoint(2, 0));
    zyntest::mouseMove(&b, c);
    zyntest::mouseClick(&b, c);
    ASSERT_EQ(page.clicked.size(), 1u);
    EXPECT_EQ(page.clicked[0], &b);
}

TEST_F(Widget, ButtonsCopyTheDefaultTextColoursWhenMade)
{
    // The defaults are shared state that a button reads once, in its constructor. The first button
    // must therefore keep its two names after the second call changes the defaults.
    setDefaultButtonTextColors("TC_ONE", "TC_TWO");
    UIWidgetButton before;
    setDefaultButtonTextColors("TC_CHOICEDLG_BTN", "");
    UIWidgetButton after;
    EXPECT_EQ(before.textColorSet[0], "TC_ONE");
    EXPECT_EQ(before.textColorSet[1], "TC_TWO");
    EXPECT_EQ(after.textColorSet[0], "TC_CHOICEDLG_BTN");
    EXPECT_EQ(after.textColorSet[1], "");
    // The defaults outlast the buttons of this test, so the names set here are replaced before it
    // ends.
    setDefaultButtonTextColors("", "");
}

TEST_F(Widget, ButtonBuildsItsImagesAtItsFirstSize)
{
    setDefaultButtonTextColors("TC_PLAIN_BTN", "");
    UIWidgetButton b;
    // The button has never been created, so the style call can only store its arguments; images
    // need a size to be drawn at.
    b.setTextStyle("FBOX_PLAIN_BTN", L"Go", "KeyGo", nullptr);
    EXPECT_EQ(b.stateImages[0][0], nullptr) << "no size yet: nothing built";
    SamplePage page;
    ASSERT_TRUE(page.Create());
    auto made
        = makeWidgetAt<UIWidgetButton>(&page, 0, {}, {}, UIConstraint::fixed(80), UIConstraint::fixed(24),
            std::function<void(const std::shared_ptr<UIWidgetButton>&)>(
                [](const auto& btn) { btn->setTextStyle("FBOX_PLAIN_BTN", L"Go", "KeyGo", nullptr); }));
    page.addChild(made);
    // The layout gives the button its 80 x 24 size, and the stored text style is then turned into
    // images of exactly that size.
    page.layoutClientArea();
    ASSERT_NE(made->stateImages[0][0], nullptr);
    EXPECT_EQ(made->stateImages[0][0]->size(), QSize(80, 24));
    EXPECT_EQ(made->look.style, UIWidgetButton::kStyleText);
    // A second style call keeps the style and its stored arguments.
    made->setIconStyle("FBOX_PLAIN_BTN", "ICON_PLAY", 1.0f);
    EXPECT_EQ(made->look.style, UIWidgetButton::kStyleText);
    EXPECT_EQ(made->look.text, L"Go");
}
