// Layout tables, pages, the featured tile, transitions, zoom and fitting as numbers.
#include "DisplayTestSupport.h"
#include "platform/Clock.h"
#include "ui/theme/UIResourceManager.h"
#include "video/display/CD2DBitmapPool.h"
#include "video/display/CVideoDisplayCtrl.h"
#include "video/display/CVideoDisplayRenderer.h"
#include "video/display/VideoDisplayItem.h"

#include <gtest/gtest.h>

namespace
{
using Tiles = CVideoDisplayRenderer::Tiles;

// Tiles with no owner (no decoding happens: nothing is pushed) at positions 0..n-1.
Tiles makeTiles(int n)
{
    Tiles tiles;
    for (int i = 0; i < n; ++i) {
        tiles.push_back(std::make_unique<VideoDisplayItem>(nullptr, i, i + 1, 0, 0));
        // Tile i sits at position i, so the tests can use a tile's index and its position
        // interchangeably.
        tiles.back()->position.store(i);
    }
    return tiles;
}

struct Geometry : ::testing::Test {
    void SetUp() override
    {
        setup = displaytest::publishSetup(10);
        r.setSetup(setup);
        // At 800 x 600 and scale 1 a slot of layout 2 is 400 x 300, which keeps the expected
        // rectangles in whole pixels.
        r.setPixelSize(800, 600, 1.0f);
    }
    std::shared_ptr<const CSetupData> setup;
    CVideoDisplayRenderer r;
};

void expectRect(const DisplayRect& got, float x, float y, float w, float h)
{
    // The tolerance is absolute and serves pixels as well as 0..1 fractions. In fractions it is
    // one percent of the view, enough to tell slots apart but not to check rounding.
    EXPECT_NEAR(got.x, x, 0.01f);
    EXPECT_NEAR(got.y, y, 0.01f);
    EXPECT_NEAR(got.width, w, 0.01f);
    EXPECT_NEAR(got.height, h, 0.01f);
}
} // namespace

TEST(DisplayLayouts, TileCountsAndTablesAgree)
{
    // Indexed by layout code: 1 to 6 are square grids of code x code tiles, 7 to 10 have one big
    // slot and 5, 7, 9 or 11 small ones, and 0, 11 and 12 have no slots.
    const int expected[] = { 0, 1, 4, 9, 16, 25, 36, 6, 8, 10, 12, 0, 0 };
    for (int code = 0; code <= 12; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(layoutTileCount(code), expected[code]);
        EXPECT_EQ(int(layoutRects(code).size()), expected[code]);
    }
    // Three thirds end at 0.99999, not 1; the featured slot comes first.
    EXPECT_NEAR(layoutRects(3)[8].x + layoutRects(3)[8].width, 0.99999f, 1e-6f);
    expectRect(layoutRects(8)[0], 0, 0, 0.75f, 0.75f);
    // Slot 3 is the lowest of the right column and slot 4 starts the bottom row, so the small
    // slots are numbered down the right side first and then along the bottom.
    expectRect(layoutRects(8)[3], 0.75f, 0.5f, 0.25f, 0.25f);
    expectRect(layoutRects(8)[4], 0, 0.75f, 0.25f, 0.25f);
    // The last slot of the right column: slot 1 starts at the top, so slot 5 lies four sixths
    // down.
    expectRect(layoutRects(10)[5], 0.83333f, 0.66666f, 0.16666f, 0.16666f);
}

TEST_F(Geometry, APointOnTheSplitOfLayout2BelongsToTheRightTile)
{
    r.layoutCode = 2;
    D2DRectF box;
    // 400 / 800 is exactly 0.5, the left edge of the right tile: a left or top edge belongs to its
    // tile. The box comes back in fractions of the view, not in pixels.
    EXPECT_EQ(r.tileAt(400, 10, &box), 1);
    EXPECT_FLOAT_EQ(box.left, 0.5f);
    EXPECT_EQ(r.tileAt(399, 10), 0);
    // The centre lies on both splits and so goes to the bottom right tile.
    EXPECT_EQ(r.tileAt(400, 300), 3);
    r.layoutCode = 11;
    EXPECT_EQ(r.tileAt(10, 10), -1);
}

TEST_F(Geometry, FeaturedPositionTakesTheBigSlotOfItsPage)
{
    r.create(800, 600, setup);
    Tiles tiles = makeTiles(10);
    r.applyLayout(tiles, 7, 0, -1, 3);
    // Indexed by position: featuring 3 puts it in slot 0 and pushes positions 0 to 2 down one
    // slot, while 4 and 5 keep theirs.
    const int expectedSlot[6] = { 1, 2, 3, 0, 4, 5 };
    for (int pos = 0; pos < 6; ++pos)
        EXPECT_EQ(r.slotOfPosition(7, pos), expectedSlot[pos]) << pos;
    // The two mappings must be inverses; otherwise a click would act on another tile than the one
    // drawn in that slot.
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ(r.slotOfPosition(7, r.positionOfSlot(slot)), slot);
    // The big slot shows position 3: its tile ends at the featured rectangle.
    expectRect(tiles[3]->toRect, 0, 0, 0.66666f * 800, 0.66666f * 600);
    // Layout 7 shows six positions, 0 to 5; featuring one of them reorders the page but does not
    // change which positions are on it.
    EXPECT_TRUE(tiles[5]->visible.load());
    EXPECT_FALSE(tiles[6]->visible.load());
    // A group view has no featured tile.
    r.group = 0;
    EXPECT_EQ(r.slotOfPosition(7, 3), 3);
}

TEST_F(Geometry, PagesMoveSideBySideAndWrapFromTheLastPage)
{
    // Horizontal page moves: page 0 leaves to the left, page 1 enters from the right.
    auto horizontal = std::make_shared<CSetupData>(*setup);
    // The published setup is const and shared, so the option is set on a copy; the original is put
    // back below for the vertical moves.
    horizontal->base.animatePageMoveHorizontally = true;
    r.setSetup(horizontal);
    Tiles tiles = makeTiles(10);
    r.applyLayout(tiles, 2, 0, -1, -1);
    // Position 4 is the first of page 1, because a page of layout 2 holds four positions.
    r.applyLayout(tiles, 2, 4, -1, -1);
    // A leaving tile keeps its size and its place in the page, and moves by one full view width: 0
    // - 800.
    expectRect(tiles[0]->toRect, -800, 0, 400, 300);
    expectRect(tiles[4]->fromRect, 800, 0, 400, 300);
    expectRect(tiles[4]->toRect, 0, 0, 400, 300);

    // Auto switching from the last page (8..11) of layout 2 with 10 channels back to page 0.
    r.setSetup(setup);
    // 8 / 4 gives page 2, the last one, which holds only positions 8 and 9.
    r.applyLayout(tiles, 2, 8, -1, -1);
    // With the flag set, going from page 2 to page 0 runs on in the same direction: page 0 is
    // placed as if it were page 3, one view height of 600 below.
    r.autoSwitchActive = true;
    EXPECT_TRUE(r.applyLayout(tiles, 2, 0, -1, -1));
    expectRect(tiles[0]->fromRect, 0, 600, 400, 300); // after the last page (12 is page 3)
    expectRect(tiles[0]->toRect, 0, 0, 400, 300);
    expectRect(tiles[8]->fromRect, 0, 0, 400, 300);
    EXPECT_LT(tiles[8]->toRect.y, 0.0f); // leaves to before page 0
    // Position 5 is on page 1, which neither leaves nor enters, so its tile has nothing to draw
    // during the move.
    expectRect(tiles[5]->fromRect, 0, 0, 0, 0); // middle page: zero rectangles
    expectRect(tiles[5]->toRect, 0, 0, 0, 0);
    // The return value tells whether the layout changed; repeating the same arguments gives false.
    EXPECT_FALSE(r.applyLayout(tiles, 2, 0, -1, -1)); // nothing changes
}

TEST_F(Geometry, DecodeBoxesFollowTheTilesOnTheShownPage)
{
    Tiles tiles = makeTiles(10);
    r.applyLayout(tiles, 3, 0, -1, -1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(tiles[i]->visible.load(), i < 9) << i;
    // Sizes are cut, not rounded: 0.33333 x 800 = 266.664 gives 266, and 0.33333 x 600 = 199.998
    // gives 199, not 200.
    EXPECT_EQ(tiles[0]->boxWidth, int(0.33333f * 800));
    EXPECT_EQ(tiles[0]->boxHeight, int(0.33333f * 600));
    r.applyLayout(tiles, 1, 4, -1, -1);
    EXPECT_TRUE(tiles[4]->visible.load());
    EXPECT_FALSE(tiles[3]->visible.load());
    // The tile shown alone gets a box width of 0 instead of the view's 800.
    EXPECT_EQ(tiles[4]->boxWidth, 0);
    // 42 is no layout code, so there are no slots and tile 4, visible until now, must be hidden
    // too.
    r.applyLayout(tiles, 42, 0, -1, -1);
    for (auto& t : tiles)
        EXPECT_FALSE(t->visible.load());
}

TEST_F(Geometry, WheelZoomStepsFloorAndReturnToTheWholePicture)
{
    platform::ManualClock clock;
    VideoDisplayItem tile(nullptr, 0, 1, 0, 0);
    // Set by hand because no paint pass runs here to fit it; the mouse point is turned into a
    // picture fraction through this rectangle.
    r.pictureRectSingle = { 0, 0, 800, 600 };
    r.wheelZoom(&tile, 400, 300, 120);
    r.wheelZoom(&tile, 400, 300, 120);
    // Each notch in multiplies the width by 0.9, so two give 0.81. Around the centre, 0.5, the
    // left edge is 0.5 - 0.81 / 2 = 0.095.
    EXPECT_NEAR(r.zoomRect.width(), 0.81f, 1e-5f);
    EXPECT_NEAR(r.zoomRect.left, 0.095f, 1e-5f);
    EXPECT_TRUE(r.zoomed);
    // Far more notches than needed: 0.9 to the power of 28 is about 0.0523, and the 29th step
    // would give 0.0471, below the floor.
    for (int i = 0; i < 60; ++i)
        r.wheelZoom(&tile, 400, 300, 120);
    EXPECT_GT(r.zoomRect.width(), 0.05f);
    EXPECT_LE(r.zoomRect.width() * 0.9f, 0.05f); // one more step would pass the 5 % floor
    for (int i = 0; i < 80; ++i)
        r.wheelZoom(&tile, 700, 500, -120);
    // Compared exactly, not nearly: zooming out around another point than the one zoomed in on
    // must still end on the whole picture without a remaining offset.
    EXPECT_EQ(r.zoomRect, kWholePicture);
    EXPECT_FALSE(r.zoomed);
}

TEST_F(Geometry, ZoomSelectionStaysSquareInsideThePicture)
{
    platform::ManualClock clock;
    CD2DBitmapPool pool;
    VideoDisplayItem tile(nullptr, 0, 1, 0, 0);
    VideoFrameBitmaps set;
    set.bitmapFull = pool.acquire(64, 48);
    // The tile only points at the local set; the test clears the pointer and returns the bitmap to
    // the pool before the set goes out of scope.
    tile.currentFrame.store(&set);
    r.pictureRectSingle = { 0, 0, 800, 600 };
    // The anchor is a fraction of the picture: 0.8 is x = 640 in the 800 pixel wide rectangle.
    r.selectionAnchorX = 0.8f;
    r.selectionAnchorY = 0.5f;
    ASSERT_TRUE(r.updateZoomSelection(&tile, 900, 700)); // past the corner
    EXPECT_NEAR(r.selectionRect.right, 1.0f, 1e-5f);
    // Square in fractions, which in pixels keeps the picture's ratio: 0.2 by 0.2 is 160 x 120
    // here.
    EXPECT_NEAR(r.selectionRect.width(), r.selectionRect.height(), 1e-5f);
    tile.currentFrame.store(nullptr);
    // Without a current frame there is nothing to select from, and the call says so.
    EXPECT_FALSE(r.updateZoomSelection(&tile, 10, 10));
    pool.release(set.bitmapFull);
}

TEST(DisplayFitting, AspectModesAndRotation)
{
    // Boxes are given as left, top, right and bottom edges. Mode 2 gives 4:3, 400 x 300 in the
    // square box, and mode 0 fills the box. In the turned case the picture is 900 wide and 900 x 9
    // / 16 = 506.25 high, around the centre (800, 450).
    struct Case {
        int mode, rotation;
        D2DRectF box;
        D2DRectF expected;
    } cases[] = {
        { 3, 0, { 0, 0, 400, 400 }, { 0, 87.5f, 400, 312.5f } }, // 400 x 225, centred vertically
        { 0, 0, { 0, 0, 400, 400 }, { 0, 0, 400, 400 } },
        { 2, 0, { 0, 0, 400, 400 }, { 0, 50, 400, 350 } },
        // Turned box 900 x 1600; a 16:9 stream fills its width.
        { 1, 1, { 0, 0, 1600, 900 }, { 350, 196.875f, 1250, 703.125f } },
    };
    for (const Case& c : cases) {
        // Stream and picture are both 16:9 here, so mode 1 gives the same result from either size.
        const D2DRectF got = fitPictureRect(c.box, c.rotation, c.mode, 1920, 1080, 480, 270, true);
        EXPECT_NEAR(got.left, c.expected.left, 0.01f) << c.mode;
        EXPECT_NEAR(got.top, c.expected.top, 0.01f) << c.mode;
        EXPECT_NEAR(got.right, c.expected.right, 0.01f) << c.mode;
        EXPECT_NEAR(got.bottom, c.expected.bottom, 0.01f) << c.mode;
    }
    // Mode 1 before the stream announced its size uses the picture's own ratio.
    const D2DRectF own = fitPictureRect({ 0, 0, 400, 400 }, 0, 1, 0, 0, 400, 200, true);
    // With a stream size of 0 x 0 the 400 x 200 picture decides: ratio 2, so 400 wide is 200 high.
    EXPECT_NEAR(own.height(), 200.0f, 0.01f);
}

TEST(DisplayButtons, RowsAndHitAreas)
{
    struct Case {
        bool single, live, ptz, settings, audio;
        std::vector<int> rows;
    } cases[] = {
        { false, true, true, true, true, { 1 } }, // a grid has only button 1
        { true, true, true, true, true, { 1, 2, 4 } },
        { true, true, false, true, true, { 1, 4 } }, // no PTZ: settings in row 1
        { true, false, false, false, true, { 1, 3 } },
        { true, false, false, false, false, { 3 } }, // no audio: no button 1
        { false, true, false, false, false, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tileButtonRows(c.single, c.live, c.ptz, c.settings, c.audio), c.rows);
    // The result is the button's number, not its row: the third row gives 4. 0 means no button was
    // hit.
    const std::vector<int> rows { 1, 2, 4 };
    EXPECT_EQ(display_input::hitTestButtons(rows, 800, 0, 1.0f, 760, 20), 1);
    EXPECT_EQ(display_input::hitTestButtons(rows, 800, 0, 1.0f, 760, 80), 2);
    EXPECT_EQ(display_input::hitTestButtons(rows, 800, 0, 1.0f, 760, 130), 4);
    EXPECT_EQ(display_input::hitTestButtons(rows, 800, 0, 1.0f, 740, 20), 0);
    // The buttons grow with the scale from the right edge: the left side is at 800 - 55 x 1.5 =
    // 717.5, so 720 hits, while at scale 1 it is at 745.
    EXPECT_EQ(display_input::hitTestButtons(rows, 800, 0, 1.5f, 720, 100), 2);
    EXPECT_EQ(display_input::hitTestButtons({}, 800, 0, 1.0f, 760, 20), 0);
}

TEST(DisplayInputRules, NinePixelsIsAClickTenADrag)
{
    // Each axis is measured by itself: 9 pixels both ways is still a click, though the diagonal is
    // over 12.
    EXPECT_TRUE(display_input::isClick(100, 100, 109, 91));
    EXPECT_FALSE(display_input::isClick(100, 100, 110, 100));
    EXPECT_FALSE(display_input::isClick(100, 100, 100, 90));
}

TEST(DisplayOverlays, TitleBoxesFollowTheTitleSize)
{
    struct Case {
        // The box is 1.2 times the font size, and size 0 gives 20. The icon widths match 70 % of
        // the box, cut to whole pixels: 16.8 gives 16.
        const wchar_t* line;
        float box;
        int icon;
    } cases[] = { { L"OSD_TITLE_FONT_SIZE = 0\n", 20.0f, 14 }, { L"OSD_TITLE_FONT_SIZE = 12\n", 14.4f, 10 },
        { L"OSD_TITLE_FONT_SIZE = 20\n", 24.0f, 16 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        CVideoDisplayRenderer r;
        r.create(640, 480, displaytest::publishSetup(3, c.line));
        EXPECT_NEAR(r.titleBoxHeight(), c.box, 1e-4f);
        EXPECT_EQ(r.motionIcon()->width(), c.icon);
        // Every title has the same height.
        ASSERT_TRUE(r.titleBitmap(0) && r.titleBitmap(2));
        EXPECT_EQ(r.titleBitmap(0)->height(), r.titleBitmap(2)->height());
    }
}

TEST(DisplayOverlays, ConesOnTheDefaultEmapAndCountersBySecond)
{
    CVideoDisplayRenderer r;
    r.create(640, 480, displaytest::publishSetup(4));
    r.buildEmapGeometry(0, 1.0f, 1.0f);
    EXPECT_TRUE(r.hasCone(0));
    EXPECT_TRUE(r.hasCone(2));
    EXPECT_FALSE(r.hasCone(3)); // no item
    r.setEmapGroup(0);
    EXPECT_EQ(r.emapView.width, 640.0f); // no picture: the whole view (640 x 480)
    // An unknown group must leave the built cones as they are.
    r.setEmapGroup(7); // not a group: ignored
    EXPECT_TRUE(r.hasCone(0));

    FrameRateCounter c;
    for (int i = 0; i < 25; ++i)
        c.tickAt(100);
    // The first tick of a new second closes the old one: it starts the count at 1 and moves the 25
    // to the last count.
    EXPECT_EQ(c.tickAt(101), 1);
    EXPECT_EQ(c.lastCount.load(), 25);
    c.tickAt(103);
    // Second 101 had one tick. The empty second 102 is not reported as 0, because the count moves
    // only on a tick.
    EXPECT_EQ(c.lastCount.load(), 1);
}

TEST(DisplayBitmapPool, FreeBitmapsComeBackOldestFirstPerSize)
{
    CD2DBitmapPool pool;
    QImage* a = pool.acquire(64, 36);
    QImage* b = pool.acquire(64, 36);
    QImage* c = pool.acquire(32, 18);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->format(), QImage::Format_RGB32);
    pool.release(a);
    pool.release(c);
    // Released after c but second within its own size: the order is kept per size.
    pool.release(b);
    EXPECT_EQ(pool.freeCount(64, 36), 2);
    EXPECT_EQ(pool.acquire(64, 36), a);
    EXPECT_EQ(pool.acquire(64, 36), b);
    EXPECT_EQ(pool.acquire(32, 18), c);
    EXPECT_EQ(pool.acquire(0, 10), nullptr);
    EXPECT_EQ(pool.acquire(9000, 10), nullptr);
    // An acquired bitmap belongs to the caller until it is released, so the three taken out again
    // are deleted here.
    delete a;
    delete b;
    delete c;
}
