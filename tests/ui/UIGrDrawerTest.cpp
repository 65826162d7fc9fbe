/*
 * Checks the drawers that paint clocks, label tables and spinners on a UIGr surface. Geometry such
 * as hand angles, column offsets and the eased turn is compared with exact numbers. Painting goes
 * into a small image, which anyInk() probes where ink must or must not be. The clock tests call
 * renderFace() before draw(), and the label table gets its weights and layoutCells() before it is
 * drawn. The images for clock hands come from a small theme that ClockTest loads first.
 */
#include "ThemeTestSupport.h"

#include "platform/Clock.h"
#include "ui/draw/UIGr.h"
#include "ui/draw/UIGrDrawerClock.h"
#include "ui/draw/UIGrDrawerLabelTable.h"
#include "ui/draw/UIGrDrawerSpinner.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace {

using zyntest::solid;
using zyntest::ThemeTest;

// True as soon as one pixel of the area reaches minAlpha. Both loop ends are inclusive, to match
// QRect::bottom() and right(), and pixels outside the image are passed over. A minAlpha of 1 finds
// even the faintest trace.
bool anyInk(const QImage& image, const QRect& area, int minAlpha = 0x40)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && qAlpha(image.pixel(x, y)) >= minAlpha)
                return true;
    return false;
}

TEST(ClockHands, AnglesOfAWallClockTime)
{
    // Angles are in degrees, clockwise, with 0 at three o'clock. The hour hand is at 30 * hour +
    // minute / 2 - 90, so 12:30 gives 360 + 15 - 90 = 285, not reduced to a smaller turn. The
    // minute hand moves with the seconds: 15 min 30 s gives 90 + 3 - 90 = 3.
    struct Case {
        int hour, minute, second;
        float hourAngle, minuteAngle, secondAngle;
    } cases[] = {
        {3, 0, 0, 0, -90, -90},     {12, 30, 0, 285, 90, -90},  {6, 15, 30, 97.5f, 3, 90},
        {0, 0, 15, -90, -88.5f, 0}, {9, 45, 45, 202.5f, 184.5f, 180},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(UIGrDrawerClock::hourAngle(c.hour, c.minute), c.hourAngle);
        EXPECT_FLOAT_EQ(UIGrDrawerClock::minuteAngle(c.minute, c.second), c.minuteAngle);
        EXPECT_FLOAT_EQ(UIGrDrawerClock::secondAngle(c.second), c.secondAngle);
    }
}

class ClockTest : public ThemeTest {
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        // A faint background (so that the hands stand out in the pictures) and white hands.
        QImage sheet = solid(40, 100, 0xFFFFFFFF);
        {
            // The inner block ends the painter before the sheet is saved.
            QPainter painter(&sheet);
            // Source mode replaces the pixels, alpha included. Normal blending of translucent
            // white over opaque white would leave the background opaque.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(0, 0, 40, 40, QColor(255, 255, 255, 0x20));
        }
        saveSheet("clock.png", sheet);
        // DEFAULT_W_H holds for the ADD_IMAGE lines after it: the background is 40 x 40, and the
        // three hands are 8 x 40 strips side by side from y = 40, in the part of the sheet left
        // opaque white.
        load({"IMAGE_FILE\tclock.png", "DEFAULT_W_H\t40\t40", "ADD_IMAGE\tH1\t0\t0\tIMG_CLOCK_BACKGROUND",
              "DEFAULT_W_H\t8\t40", "ADD_IMAGE\tH3\t0\t40\tIMG_CLOCK_HAND_HOUR", "ADD_IMAGE\tH1\t8\t40\tIMG_CLOCK_HAND_MINUTE",
              "ADD_IMAGE\tH1\t16\t40\tIMG_CLOCK_HAND_SECOND"});
    }
    QImage render(UIGrDrawerClock& clock, int h, int m, int s)
    {
        UIGr gr(static_cast<int>(clock.width) + 2, static_cast<int>(clock.height) + 2);
        clock.draw(gr, h, m, s);
        return gr.takeBitmap();
    }
};

TEST_F(ClockTest, SmallClocksDrawDotsAndLinesLargeOnesImages)
{
    UIGrDrawerClock small(0, 0, 99, 99);
    small.faceColor = 0xFF808080;
    small.handColor = 0xFFFF0000;
    small.renderFace();
    // The theme does have hand images, so it is the size, 99 against 100 below, that decides
    // between drawn and image hands.
    EXPECT_EQ(small.hourHand, nullptr);
    ASSERT_NE(small.face, nullptr);
    // The face is one pixel larger than the clock's 99. Its centre is at 49, so the dot checked
    // next lies around y = 49 - 0.85 * 49 = 7.35.
    EXPECT_EQ(small.face->size(), QSize(100, 100));
    // The twelve o'clock dot: e = 49, R = 0.85 e.
    EXPECT_TRUE(anyInk(*small.face, QRect(48, 6, 3, 3)));

    UIGrDrawerClock large(0, 0, 100, 100);
    large.renderFace();
    EXPECT_NE(large.hourHand, nullptr);
    EXPECT_NE(large.secondHand, nullptr);
    // The background image stretched over the face.
    EXPECT_NEAR(qAlpha(large.face->pixel(50, 50)), 0x20, 2);
}

TEST_F(ClockTest, ImageHandsLieAlongTheirAngle)
{
    UIGrDrawerClock clock(0, 0, 270, 270);
    clock.renderFace();
    // handCorners keeps the hand drawn last, so the second hand must stay off for the minute hand
    // to be measured.
    clock.showSeconds = false;
    UIGr gr(272, 272);
    clock.draw(gr, 3, 0, 0);
    // The last hand drawn (minute, pointing up): L = 100, w = 12.5, tail 25 behind the centre.
    float c = 270 / 2.0f - 0.5f;
    // c is 134.5. Corners 0 and 1 are the left and right of the tip at y = 34.5, and corner 2 is
    // the left of the tail at y = 159.5.
    EXPECT_NEAR(clock.handCorners[0].x(), c - 12.5, 1e-3);
    EXPECT_NEAR(clock.handCorners[0].y(), c - 100, 1e-3);
    EXPECT_NEAR(clock.handCorners[1].x(), c + 12.5, 1e-3);
    EXPECT_NEAR(clock.handCorners[1].y(), c - 100, 1e-3);
    EXPECT_NEAR(clock.handCorners[2].x(), c - 12.5, 1e-3);
    EXPECT_NEAR(clock.handCorners[2].y(), c + 25, 1e-3);
}

TEST_F(ClockTest, SecondHandOnlyWhenShown)
{
    // One size on either side of the limit of 100, so both the line hand and the image hand are
    // covered.
    for (float size : {60.0f, 140.0f}) {
        UIGrDrawerClock clock(0, 0, size, size);
        clock.handColor = 0xFFFF0000;
        clock.renderFace();
        // At 10:10:30 only the second hand points straight down.
        float c = size / 2 - 0.5f;
        // A 3 x 3 probe a quarter of the size below the centre. For size 60, c is 29.5 and the
        // probe covers x 28..30 and y 44..46.
        QRect below(static_cast<int>(c) - 1, static_cast<int>(c + size / 4), 3, 3);
        clock.showSeconds = false;
        // The themed background has alpha 0x20, below anyInk's default of 0x40, so it cannot pass
        // for a hand.
        EXPECT_FALSE(anyInk(render(clock, 10, 10, 30), below)) << size;
        clock.showSeconds = true;
        EXPECT_TRUE(anyInk(render(clock, 10, 10, 30), below)) << size;
    }
}

TEST(LabelGrid, WeightsBecomeWidthsAndOffsets)
{
    UIGrDrawerLabelTable grid;
    grid.width = 200;
    grid.height = 90;
    grid.setWeights({1, 3}, {1, 1, 1});
    grid.layoutCells();
    // The weights 1 and 3 share 200 as 200 / 4 = 50 and 150. An offset is the sum of the widths
    // before it.
    EXPECT_EQ(grid.columnWidths, (std::vector<float>{50, 150}));
    EXPECT_EQ(grid.columnOffsets, (std::vector<float>{0, 50}));
    EXPECT_EQ(grid.rowHeights, (std::vector<float>{30, 30, 30}));
    EXPECT_EQ(grid.rowOffsets, (std::vector<float>{0, 30, 60}));

    // No area: nothing changes.
    grid.width = 0;
    grid.layoutCells();
    EXPECT_EQ(grid.columnOffsets, (std::vector<float>{0, 50}));
    // This one has an area but no weights, so there are no columns to place.
    UIGrDrawerLabelTable empty;
    empty.width = 100;
    empty.height = 100;
    empty.layoutCells();
    EXPECT_TRUE(empty.columnOffsets.empty());
}

TEST_F(ThemeTest, LabelGridDrawsNonEmptyCellsInTheirBoxes)
{
    loadFontRoles();
    QImage icon = solid(6, 6, 0xFF00FF00);
    UIGrDrawerLabelTable grid;
    grid.width = 200;
    grid.height = 40;
    grid.defaultFont = RES->font(kFontBody, 12, kStyleRegular);
    grid.defaultTextColor = 0xFFFFFFFF;
    grid.setWeights({1, 1}, {1});
    grid.layoutCells();
    UIGrDrawerLabelTable::Cell withIcon;
    withIcon.column = 0;
    // The cell gets a pointer, so the image must live until the grid is drawn; here it is declared
    // before the grid.
    withIcon.icon = &icon;
    grid.setCell(1, withIcon); // empty text: skipped, icon and all
    UIGrDrawerLabelTable::Cell text;
    text.column = 1;
    text.text = L"Right";
    text.horizontalAlignment = kAlignEnd;
    text.padding = 10;
    grid.setCell(2, text);
    UIGr gr(200, 40);
    grid.draw(gr);
    QImage out = gr.takeBitmap();
    EXPECT_FALSE(anyInk(out, QRect(0, 0, 100, 40)));
    EXPECT_TRUE(anyInk(out, QRect(150, 0, 40, 40)));
    // The right cell ends at 200 and the padding takes 10, so the text must stop near 190 and
    // leave 191..199 clear.
    EXPECT_FALSE(anyInk(out, QRect(191, 0, 9, 40)));

    grid.gridLines = true;
    UIGr lines(200, 40);
    grid.draw(lines);
    QImage withLines = lines.takeBitmap();
    EXPECT_EQ(withLines.pixel(100, 20), 0xFFD3D3D3u);
    EXPECT_EQ(withLines.pixel(198, 20), 0xFFD3D3D3u);
    // x = 50 is the middle of the first column, so only a horizontal line can colour this pixel.
    EXPECT_EQ(withLines.pixel(50, 39), 0xFFD3D3D3u);
}

TEST(Spinner, EasedTurnFromTwelveBackToTwelve)
{
    UIGrDrawerSpinner spinner;
    spinner.restart();
    const double pi = std::numbers::pi;
    EXPECT_NEAR(spinner.t1, std::sqrt(pi / 4), 1e-12);
    EXPECT_NEAR(spinner.angleAt(0), -pi / 2, 1e-12);
    // Half of the turn is done at t1, about 0.886, where the dot is at six o'clock.
    EXPECT_NEAR(spinner.angleAt(spinner.t1), pi / 2, 1e-9);
    EXPECT_NEAR(spinner.angleAt(spinner.period), 1.5 * pi, 1e-9);
    // Slow at the ends, fast in the middle.
    double early = spinner.angleAt(0.1) - spinner.angleAt(0);
    // Both differences span 0.1, so they compare as speeds.
    double middle = spinner.angleAt(spinner.t1 + 0.05) - spinner.angleAt(spinner.t1 - 0.05);
    EXPECT_GT(middle, 5 * early);
}

TEST_F(ThemeTest, SpinnerFrames)
{
    UIGrDrawerSpinner spinner;
    spinner.restart();
    // With this centre and radius twelve o'clock is at (50, 20) and six o'clock at (50, 80), which
    // the probes below surround.
    spinner.centerX = 50;
    spinner.centerY = 50;
    spinner.radius = 30;
    spinner.largestDot = 8;
    spinner.smallestDot = 4;
    {
        UIGr nothing(100, 100);
        spinner.drawAt(nothing, 0.0);
        EXPECT_FALSE(anyInk(nothing.takeBitmap(), QRect(0, 0, 100, 100), 1)); // mode 0, no box
    }
    spinner.mode = 1;
    UIGr dots(100, 100);
    spinner.drawAt(dots, 0.0);
    QImage out = dots.takeBitmap();
    // Group 0's leading dot at twelve o'clock.
    EXPECT_TRUE(anyInk(out, QRect(48, 18, 5, 5), 0xF0));
    EXPECT_FALSE(spinner.completed);
    UIGr later(100, 100);
    spinner.drawAt(later, spinner.period + 0.1);
    EXPECT_TRUE(spinner.completed);

    // The stopwatch drives draw(); with a hand-driven clock the frame is the one of that moment.
    platform::ManualClock clock;
    // restart() comes after the manual clock is set up, so the start and the later draw() are
    // timed by the same clock. The cast then advances it by 886 whole milliseconds.
    spinner.restart();
    clock.advanceMs(static_cast<int>(spinner.t1 * 1000));
    UIGr atT1(100, 100);
    spinner.draw(atT1);
    QImage bottom = atT1.takeBitmap();
    EXPECT_TRUE(anyInk(bottom, QRect(46, 74, 9, 12), 0xF0)); // six o'clock

    spinner.mode = 3;
    spinner.textBox = {10, 40, 90, 60};
    spinner.text = L"Busy";
    UIGr box(100, 100);
    spinner.drawAt(box, 0.5);
    QImage boxed = box.takeBitmap();
    EXPECT_TRUE(anyInk(boxed, QRect(20, 48, 5, 5), 0xC0));
    // The box starts at y = 40, so rows 0..29 must hold nothing, not even a pixel of alpha 1.
    EXPECT_FALSE(anyInk(boxed, QRect(0, 0, 100, 30), 1));
}

} // namespace
