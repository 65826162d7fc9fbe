// Labels and the label grid: the default style taken at creation, markers, separator lines,
// painting into the dialog, and the grid's mouse callbacks.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "support/RenderToPng.h"
#include "ui/controls/UIWidgetLabel.h"

#include <gtest/gtest.h>

#include <QFont>

namespace
{

// Magenta marks pixels nobody painted. With empty render flags Qt adds neither window background
// nor children, so the image holds just what the widget draws itself.
QImage paint(UIWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Compares red, green and blue separately and ignores alpha. The default tolerance admits softened
// glyph edges: for white, each channel may fall to 215.
bool near(QColor a, std::uint32_t argb, int tolerance = 40)
{
    const QColor b = QColor::fromRgba(argb);
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The bounding box of the pixels close to a colour.
QRect inkBox(const QImage& image, std::uint32_t argb)
{
    // Starts as a null rectangle, which united ignores, so the result stays empty when no pixel
    // matches. Its right and bottom edges are the last matching pixels, not one past them.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), argb))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

} // namespace

// The default style is shared by all labels, so it is reset both before and after each test;
// otherwise one test's style would reach the labels of the next.
class Label : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(page.Create());
        UIWidgetLabel::defaultStyle() = {};
    }
    void TearDown() override
    {
        UIWidgetLabel::defaultStyle() = {};
        ToolkitTest::TearDown();
    }
    // A template so that the label grid can be placed the same way. The layout pass gives the
    // widget its rectangle, whose size paint uses for the image.
    template <class T = UIWidgetLabel> std::shared_ptr<T> add(int x, int y, int w, int h)
    {
        auto label = makeWidgetAt<T>(&page, 0, UIConstraint::fixed(x), UIConstraint::fixed(y),
            UIConstraint::fixed(w), UIConstraint::fixed(h));
        page.addChild(label);
        page.layoutClientArea();
        return label;
    }
    const QFont* font10() { return RES->fontUnscaled(kFontBody, 10, kStyleRegular); }
    SamplePage page;
};

TEST_F(Label, FreshLabelTakesTheDefaultStyleAtCreation)
{
    // Before creation the label holds its constructor's values, opaque black for text and
    // background alike; create then copies the default style over them.
    auto before = std::make_shared<UIWidgetLabel>();
    EXPECT_EQ(before->textColor, 0xFF000000u);
    EXPECT_EQ(before->backgroundColor, 0xFF000000u);
    before->markerKind = 2; // set before the window exists: overwritten at creation
    before->create(&page, 0, UIConstraint::fixed(40), UIConstraint::fixed(30));
    EXPECT_TRUE(before->created);
    EXPECT_EQ(before->markerKind, 0);
    EXPECT_EQ(before->backgroundColor, UIWidgetLabel::kNone);
    EXPECT_EQ(before->borderColor, UIWidgetLabel::kNone);

    // A one-letter text with a font: the letter centred and black, on the dialog's backdrop.
    auto label = add(40, 60, 40, 30);
    label->font = RES->fontUnscaled(kFontBody, 20, kStyleBold);
    label->setText(L"W");
    const QImage image = paint(label.get());
    const QRect ink = inkBox(image, 0xFF000000);
    ASSERT_FALSE(ink.isEmpty());
    // The middle of a 40 by 30 label is (20, 15). The vertical tolerance is wider because a
    // glyph's ink need not sit in the middle of its line.
    EXPECT_NEAR(ink.center().x(), 20, 2);
    EXPECT_NEAR(ink.center().y(), 15, 3);
    EXPECT_TRUE(near(image.pixelColor(1, 1), RES->color("SUBDLG_BODY_BG"), 4)) << "no background, no border";

    // A dialog's default holds for every label made afterwards.
    UIWidgetLabel::setDefaultStyle(
        font10(), 0xFFFFFFFF, UIWidgetLabel::kNone, UIWidgetLabel::kNone, 1, 2, 3, 0);
    auto later = add(40, 100, 100, 20);
    // The 3 and the first 1 passed above come back as marker kind and horizontal alignment, and
    // the font is the very same pointer.
    EXPECT_EQ(later->markerKind, 3);
    EXPECT_EQ(later->horizontalAlignment, 1);
    EXPECT_EQ(later->font, font10());
}

TEST_F(Label, MarkersSitInTheLeftSquare)
{
    // For a square of side 20 with its middle at height 10, the tip lies 3 right of the centre and
    // the other two corners 3 left of it, 6 above and below.
    const auto t = UIWidgetLabel::triangleMarker(20, 10);
    EXPECT_EQ(t[0], QPointF(13, 10));
    EXPECT_EQ(t[1], QPointF(7, 16));
    EXPECT_EQ(t[2], QPointF(7, 4));

    // Kinds 1 to 3 are drawn with alignment 1; with alignment 2 the same kind 1 leaves the square
    // empty.
    struct Case {
        int marker, alignment;
        bool markerDrawn;
    } cases[] = { { 3, 1, true }, { 1, 1, true }, { 2, 1, true }, { 1, 2, false } };
    for (const Case& c : cases) {
        auto label = add(20, 60, 200, 20);
        label->font = font10();
        label->textColor = 0xFFFFFFFF;
        label->backgroundColor = 0xFF000000;
        label->markerKind = c.marker;
        label->markerGap = 4;
        label->horizontalAlignment = c.alignment;
        label->setText(L"Ab");
        const QImage image = paint(label.get());
        // The square is as wide as the label is high, here 20, and the text lies to its right.
        const QRect markerInk = inkBox(image.copy(0, 0, 20, 20), 0xFFFFFFFF);
        EXPECT_EQ(!markerInk.isEmpty(), c.markerDrawn) << c.marker << "/" << c.alignment;
        if (c.marker == 3 && c.markerDrawn) {
            EXPECT_TRUE(near(image.pixelColor(9, 10), 0xFFFFFFFF)) << "inside the triangle";
            EXPECT_NEAR(markerInk.left(), 7, 1);
            // The tip is at x 13, but the last pixel column it covers is 12; the bottom edge at 16
            // likewise ends in row 15.
            EXPECT_NEAR(markerInk.right(), 12, 1);
            EXPECT_NEAR(markerInk.top(), 4, 2); // the tips are thin
            EXPECT_NEAR(markerInk.bottom(), 15, 2);
            // The text starts after the square and the gap.
            EXPECT_GE(inkBox(image.copy(20, 0, 180, 20), 0xFFFFFFFF).left() + 20, 24);
        }
    }
}

TEST_F(Label, SeparatorLineAndPaintingIntoTheDialog)
{
    auto line = add(20, 60, 200, 4);
    line->textColor = 0xFFFF0000;
    line->lineWidth = 1;
    // The length is a fraction of the label's width: half of 200 is 100, centred from x 50 to 150.
    // The checks lie just inside and a few pixels outside these ends, and the top and bottom rows
    // must stay clear.
    line->lineLength = 0.5f;
    const QImage image = paint(line.get());
    EXPECT_TRUE(near(image.pixelColor(100, 2), 0xFFFF0000, 10));
    EXPECT_TRUE(near(image.pixelColor(51, 2), 0xFFFF0000, 10));
    EXPECT_TRUE(near(image.pixelColor(149, 2), 0xFFFF0000, 10));
    EXPECT_FALSE(near(image.pixelColor(45, 2), 0xFFFF0000));
    EXPECT_FALSE(near(image.pixelColor(155, 2), 0xFFFF0000));
    EXPECT_FALSE(near(image.pixelColor(100, 0), 0xFFFF0000));
    EXPECT_FALSE(near(image.pixelColor(100, 3), 0xFFFF0000));

    // A tall label draws the line upright.
    auto upright = add(20, 80, 4, 100);
    upright->textColor = 0xFF00FF00;
    upright->lineWidth = 1;
    upright->lineLength = 1;
    EXPECT_TRUE(near(paint(upright.get()).pixelColor(2, 50), 0xFF00FF00, 10));

    // Into the dialog: at the layout rectangle, text but no marker and no background.
    auto marked = add(20, 120, 100, 20);
    marked->font = font10();
    marked->textColor = 0xFFFFFFFF;
    marked->backgroundColor = 0xFF0000FF;
    marked->markerKind = 3;
    marked->horizontalAlignment = 1;
    marked->setText(L"Ab");
    QImage dialog(400, 200, QImage::Format_ARGB32);
    dialog.fill(Qt::black);
    {
        // The block ends the drawing object's life before the image is read.
        UIGr gr(&dialog);
        marked->drawIntoDialog(gr);
    }
    // The marker's square stays empty, yet the text still begins to its right, so the room for the
    // marker is kept.
    EXPECT_TRUE(inkBox(dialog.copy(20, 120, 20, 20), 0xFFFFFFFF).isEmpty());
    EXPECT_FALSE(inkBox(dialog.copy(40, 120, 60, 20), 0xFFFFFFFF).isEmpty());
    EXPECT_TRUE(inkBox(dialog, 0xFF0000FF).isEmpty());
}

TEST_F(Label, GridCallbacksGetTheMouseAndAskForRepaints)
{
    auto grid = add<UIWidgetLabelTable>(20, 60, 200, 40);
    grid->setGrid({ 1, 2 }, { 1 });
    // The grid's numbers are shares, not pixels: weights 1 and 2 split the width of 200, and the
    // second column gets 133.3.
    EXPECT_FLOAT_EQ(grid->grid.columnWidths[1], 200.0f * 2 / 3);
    EXPECT_EQ(grid->mouse.width, 200);
    int draws = 0;
    grid->setDrawCallback([&draws](UIGr&, int w, int h) {
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 40);
        ++draws;
    });
    // Rendering calls the draw callback directly, so no event pumping is needed before counting.
    paint(grid.get());
    EXPECT_EQ(draws, 1);

    std::vector<UIWidgetLabelTable::MouseStatus> moves, downs, ups;
    // Stays false throughout, so the move callback never asks for a repaint.
    bool repaint = false;
    grid->setMouseMoveCallback([&](const auto& m) {
        moves.push_back(m);
        return repaint;
    });
    grid->setMouseDownCallback([&](const auto& m) {
        downs.push_back(m);
        return true;
    });
    grid->setOnMouseUp([&](const auto& m) {
        ups.push_back(m);
        return false;
    });
    // Repaints still pending from the set-up are handled first, then the counter restarts, so
    // later draws come from the mouse alone.
    zyntest::pumpEvents();
    draws = 0;
    zyntest::mouseMove(grid.get(), QPoint(30, 10));
    zyntest::mouseMove(grid.get(), QPoint(50, 12));
    zyntest::pumpEvents(20);
    EXPECT_EQ(draws, 0) << "a move callback returning false never repaints";
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_TRUE(moves[1].inside);
    EXPECT_EQ(moves[1].point, QPoint(50, 12));
    // The first move inside takes the mouse capture, which lets the grid notice when the pointer
    // leaves.
    EXPECT_TRUE(grid->hasCapture());

    zyntest::mousePress(grid.get(), QPoint(52, 14));
    zyntest::pumpEvents(20);
    // The press callback returned true, which causes exactly one repaint.
    EXPECT_EQ(draws, 1);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_TRUE(downs[0].leftDown);
    EXPECT_EQ(downs[0].pressPoint, QPoint(52, 14));
    zyntest::mouseRelease(grid.get(), QPoint(60, 14));
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_FALSE(ups[0].leftDown);
    EXPECT_EQ(ups[0].point, QPoint(60, 14));
    // The release updates the current point but keeps the place of the press, so a callback can
    // tell how far the mouse was dragged.
    EXPECT_EQ(ups[0].pressPoint, QPoint(52, 14));

    // x 300 is beyond the width of 200: the callback still hears this move, marked as outside, and
    // the capture is given up.
    zyntest::mouseMove(grid.get(), QPoint(300, 14));
    EXPECT_FALSE(moves.back().inside);
    EXPECT_FALSE(grid->hasCapture());
}
