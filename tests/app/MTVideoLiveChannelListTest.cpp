// The live channel list in a window on the offscreen platform: rows from a setup with gaps, the
// framed page and its animation on a hand-driven clock, lamps from the display's tiles, clicks,
// hover and the information popover, the theme's numbers at scale 1.5, and pictures to look at.
#include "ChannelListTestSupport.h"

#include "app/channels/MTChannelListInfoDlg.h"
#include "platform/Clock.h"
#include "server/CSetupDevice.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <set>

using chlisttest::ChannelListTest;

namespace
{

// Records which rows are painted.
class CountingList : public MTVideoLiveChannelList
{
public:
    using MTVideoLiveChannelList::onTimer;
    // Notes the row before the real painting, so that a test can tell which rows a step touched.
    void renderItem(Row& row) override
    {
        rendered.push_back(row.index);
        MTVideoLiveChannelList::renderItem(row);
    }
    // Returns the rows painted since the last call in ascending order, each once, and empties the
    // record. Paintings of 5, 4 and 5 give 4, 5, so tests compare which rows were painted, not how
    // often or in what order.
    std::vector<int> takeRendered()
    {
        std::vector<int> r = rendered;
        std::sort(r.begin(), r.end());
        r.erase(std::unique(r.begin(), r.end()), r.end());
        rendered.clear();
        return r;
    }
    std::vector<int> rendered;
};

// Pixels of a row bitmap near a colour, in the label's part of the row.
int labelPixels(const QImage& row, QColor colour, float scale)
{
    // Counts only columns 30 to 150, scaled, which leaves out the lamp at the left edge and the
    // info icon at the right. Narrower rows end the scan at their own width.
    int n = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = int(30 * scale); x < int(150 * scale) && x < row.width(); ++x)
            if (zyntest::near(row.pixelColor(x, y), colour, 60))
                ++n;
    return n;
}

class LiveChannelList : public ChannelListTest
{
protected:
    // The gaps fixture in a list tall enough for every row (and `extra` pixels below them).
    std::shared_ptr<CountingList> makeList(int width = 220, int extra = 0, bool withDisplay = true)
    {
        chlisttest::publishFixture("channels-gaps.ini");
        if (withDisplay)
            makeDisplay();
        auto list = std::make_shared<CountingList>();
        list->setDelegate(&recorder);
        list->setLiveDelegate(&recorder);
        if (withDisplay)
            list->setDisplayControl(display.get());
        const float s = RES->scale();
        // Header plus 16 rows, the highest channel number in the fixture: 30 + 16 x 28 = 478 at
        // scale 1, and 45 + 16 x 42 = 717 at 1.5. The theme must be loaded before this.
        place(list, width, int(30 * s) + 16 * int(28 * s) + extra);
        list->reloadChannels();
        // Even without animation the page is only set by the next frame tick. Calling `onTimer`
        // directly delivers that tick now and leaves rows 0 to 5 framed.
        list->setLayoutPage(7, 0, false);
        list->onTimer(MTVideoLiveChannelList::kTimerFrame);
        // Forgets the paintings of the set-up, so each test sees only its own.
        list->takeRendered();
        return list;
    }
    QPoint rowPoint(const MTVideoLiveChannelList& list, int row, int x = 60)
    {
        return QPoint(x, int(list.cellRect(row).center().y()));
    }
    void click(MTVideoLiveChannelList& list, QPoint p)
    {
        zyntest::mouseClick(&list, p);
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(LiveChannelList, ReloadGivesEveryNumberARowAndEmptyRowsForGaps)
{
    auto list = makeList();
    EXPECT_EQ(list->itemCount, 16);
    // A row stands for a channel number, row + 1, whether or not the channel exists. The missing
    // numbers 4, 8, 13 and 15 are rows 3, 7, 12 and 14 and have no channel index.
    const std::set<int> missing = { 4, 8, 13, 15 };
    for (int row = 0; row < 16; ++row) {
        SCOPED_TRACE(row);
        if (missing.count(row + 1)) {
            EXPECT_EQ(list->channelOfRow(row), -1);
            continue;
        }
        const CSetupDevice* device = list->deviceOfRow(row);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->channelId, row + 1);
    }
    EXPECT_EQ(list->deviceOfRow(15)->title, L"Back door");
    // An empty row shows its background only; a channel's row its label.
    const QColor text = list->cellTextBrush->color();
    EXPECT_EQ(labelPixels(list->cachedRow(3)->bitmap, text, 1.0f), 0);
    EXPECT_GT(labelPixels(list->cachedRow(4)->bitmap, text, 1.0f), 20);
    // A disconnect publishes an empty setup: the rows keep indexing the one they came from.
    chlisttest::publishFixture("");
    EXPECT_EQ(list->deviceOfRow(15)->title, L"Back door");
    // Only a reload takes up the newly published setup. With no rows left, `deviceOfRow` answers
    // null for a row that was valid before.
    list->reloadChannels();
    EXPECT_EQ(list->itemCount, 0);
    EXPECT_EQ(list->deviceOfRow(0), nullptr);
}

TEST_F(LiveChannelList, LayoutSevenFramesPagesOfSixAndTheLastClosesAtRowFifteen)
{
    auto list = makeList();
    EXPECT_EQ(list->pageStart, 0);
    EXPECT_EQ(list->pageEnd, 6);
    // Row 13 is off the shown page, so the click asks for the page holding it: 13 / 6 = 2, and 2 x
    // 6 = 12. The list only reports this as layout and first row; moving the frame is up to
    // whoever receives it, here the next call.
    click(*list, rowPoint(*list, 13));
    EXPECT_EQ(recorder.pages, (std::vector<std::pair<int, int>> { { 7, 12 } }));
    list->setLayoutPage(7, 12, false);
    list->onTimer(MTVideoLiveChannelList::kTimerFrame);
    // The page end is not cut to the row count: 12 + 6 = 18, although the last row is 15.
    EXPECT_EQ(list->pageEnd, 18);
    using G = UITableGeometry::GroupPiece;
    // Rows 16 and 17 of the page don't exist, so row 15 gets the bottom piece and the frame closes
    // around four rows instead of six.
    const int pieces[] = { G::kGroupTop, G::kGroupMiddle, G::kGroupMiddle, G::kGroupBottom };
    for (int r = 12; r < 16; ++r)
        EXPECT_EQ(
            channel_list::framePiece(r, list->pageStart, list->pageEnd, list->pageSize, 16), pieces[r - 12]);
    // The framed rows are painted in the selected colour, the others not.
    const QColor selected = list->selectedCellBrush->color();
    EXPECT_TRUE(zyntest::near(list->cachedRow(13)->bitmap.pixelColor(100, 5), selected));
    EXPECT_FALSE(zyntest::near(list->cachedRow(11)->bitmap.pixelColor(100, 5), selected));
}

TEST_F(LiveChannelList, AnimationRepaintsOnlyTheRowsWhoseFramePieceChanges)
{
    // Created before the list, so that the animation takes its time from this clock and moves only
    // when the test advances it.
    platform::ManualClock clock;
    auto list = makeList();
    // Layout 2 has pages of four, so this frames rows 4 to 7 as the starting point.
    list->setLayoutPage(2, 4, false);
    list->onTimer(MTVideoLiveChannelList::kTimerFrame);
    ASSERT_EQ(list->pageStart, 4);
    ASSERT_EQ(list->pageEnd, 8);
    list->takeRendered();

    list->setLayoutPage(2, 8, true);
    EXPECT_TRUE(list->animating);
    EXPECT_EQ(list->timerPeriodMs(MTVideoLiveChannelList::kTimerFrame), 10);
    // The times add up to 100, 250, 400 and 500 ms of a half-second move over four rows. That is
    // 0.8, 2, 3.2 and 4 rows at an even pace, and only whole rows count: the page starts at 4, 6,
    // 7 and 8.
    struct Step {
        int ms, start, end;
        // The rows expected to be painted in this step. Going from rows 4-7 to 6-9, rows 4 and 5
        // lose their frame, 6 turns from middle to top, 7 from bottom to middle, and 8 and 9 come
        // in: all six change.
        std::vector<int> rows;
    } const steps[] = {
        { 100, 4, 8, {} }, // no whole row yet: nothing is painted
        { 150, 6, 10, { 4, 5, 6, 7, 8, 9 } }, { 150, 7, 11, channel_list::rowsToRepaint(16, 6, 10, 7, 11) },
        { 100, 8, 12, channel_list::rowsToRepaint(16, 7, 11, 8, 12) }, // 0.5 s: the end
    };
    for (const Step& step : steps) {
        clock.advanceMs(step.ms);
        // Called by hand right after the clock moves, so the result does not hang on when a real
        // timer fires.
        list->onTimer(MTVideoLiveChannelList::kTimerFrame);
        EXPECT_EQ(list->pageStart, step.start) << step.ms;
        EXPECT_EQ(list->pageEnd, step.end) << step.ms;
        EXPECT_EQ(list->takeRendered(), step.rows) << "after " << step.ms << " ms more";
    }
    EXPECT_FALSE(list->animating);
    // The last step has to stop the timer too, or the list would go on ticking every 10 ms with
    // nothing to move.
    EXPECT_FALSE(list->hasTimer(MTVideoLiveChannelList::kTimerFrame));
    EXPECT_EQ(list->layout, 2);
}

TEST_F(LiveChannelList, ANonAnimatedChangeLandsOnTheNextTickAndClearsSingleView)
{
    platform::ManualClock clock;
    auto list = makeList();
    // Row 2 is on the shown page, so the click turns on single view, giving the next call
    // something to clear.
    click(*list, rowPoint(*list, 2));
    ASSERT_EQ(list->toggledRow, 2);
    list->setLayoutPage(1, 9, false);
    // Single view is cleared at once, while the frame itself waits for the 1 ms tick.
    EXPECT_EQ(list->toggledRow, -1);
    EXPECT_EQ(list->timerPeriodMs(MTVideoLiveChannelList::kTimerFrame), 1);
    EXPECT_EQ(list->pageStart, 0) << "nothing moves before the tick";
    list->onTimer(MTVideoLiveChannelList::kTimerFrame);
    EXPECT_EQ(list->pageStart, 9);
    EXPECT_EQ(list->pageEnd, 10);
    EXPECT_EQ(list->pageSize, 1);
    EXPECT_FALSE(list->hasTimer(MTVideoLiveChannelList::kTimerFrame));
    // With one row per page the same row is top and bottom of the frame, which calls for the piece
    // that closes on both sides.
    EXPECT_EQ(channel_list::framePiece(9, list->pageStart, list->pageEnd, list->pageSize, 16),
        UITableGeometry::kGroupWhole);
}

TEST_F(LiveChannelList, LampsFollowTheDisplaysStateBytesAndRepaintOnlyChangedRows)
{
    auto list = makeList();
    list->refreshLampStates();
    list->takeRendered(); // the first refresh after a reload paints every channel's lamp
    // Lamps are set by channel index, not by row; the two differ after the first gap, so the row
    // is translated.
    setLamp(list->channelOfRow(0), 1);
    setLamp(list->channelOfRow(4), 3);
    list->refreshLampStates();
    EXPECT_EQ(list->takeRendered(), (std::vector<int> { 0, 4 }));
    // Nothing has changed since the last refresh, so no row may be painted.
    list->refreshLampStates();
    EXPECT_TRUE(list->takeRendered().empty());

    // The lamp's centre shows the image of its state: filled lamps for 1 and 3, none otherwise.
    const QColor cell = list->cellBrush->color();
    // Each state differs from the one before it, so every refresh has a change to paint.
    for (int state : { 1, 3, 0, 2, 7 }) {
        SCOPED_TRACE(state);
        setLamp(list->channelOfRow(9), state);
        list->refreshLampStates();
        const QImage& row = list->cachedRow(9)->bitmap;
        const QImage* lamp = list->lampFor(state);
        const float top = (2 * list->listFontSize - list->textHeight) / 2;
        // The probe is the centre of the lamp, which is drawn 5 pixels from the left edge of the
        // row.
        const QColor got = row.pixelColor(5 + lamp->width() / 2, int(top) + lamp->height() / 2);
        const QColor image = lamp->pixelColor(lamp->width() / 2, lamp->height() / 2);
        // Where the lamp image is solid at its centre, the row must show the image's colour; where
        // it is see-through, the row's background must show instead.
        EXPECT_TRUE(zyntest::near(got, image.alpha() > 200 ? image : cell, 30)) << got.name().toStdString();
    }
}

TEST_F(LiveChannelList, ClicksSelectPagesToggleSingleViewAndAreIgnoredWhileAnimating)
{
    platform::ManualClock clock;
    // The 60 extra pixels leave room below the last row for rows 16 and 17, 2 x 28 = 56, so that a
    // click can land there.
    auto list = makeList(220, 60);
    const QColor text = list->cellTextBrush->color();
    // The regular label's pixel count, taken before the toggle, is what the bold one is compared
    // with.
    const int regular = labelPixels(list->cachedRow(2)->bitmap, text, 1.0f);

    // Off the page a click asks for another page, here 8 / 6 = 1 and so first row 6; on the page
    // it toggles single view. The shown page stays at 0 after the request, so row 2 is still on
    // it.
    click(*list, rowPoint(*list, 8));
    EXPECT_EQ(recorder.pages, (std::vector<std::pair<int, int>> { { 7, 6 } }));
    click(*list, rowPoint(*list, 2));
    EXPECT_EQ(recorder.toggled, (std::vector<int> { 2 }));
    EXPECT_EQ(list->toggledRow, 2);
    EXPECT_GT(labelPixels(list->cachedRow(2)->bitmap, text, 1.0f), regular) << "the toggled label is bold";
    click(*list, rowPoint(*list, 2));
    EXPECT_EQ(list->toggledRow, -1);
    // Switching single view off is reported as well, so the second click adds a second entry.
    EXPECT_EQ(recorder.toggled.size(), 2u);

    // Below the short last page (rows 16 and 17 would belong to it) nothing happens.
    list->setLayoutPage(7, 12, false);
    list->onTimer(MTVideoLiveChannelList::kTimerFrame);
    // Row 16 lies inside the page, which runs to 18, but past the 16 rows that exist, so the click
    // must neither toggle nor ask for a page.
    click(*list, QPoint(60, int(list->cellRect(16).center().y())));
    EXPECT_EQ(recorder.toggled.size(), 2u);
    EXPECT_EQ(recorder.pages.size(), 1u);

    // The clock stands still from here on, so the move stays unfinished during both clicks. At
    // rest row 8 would ask for a page and row 14, on the page, would toggle.
    list->setLayoutPage(7, 0, true);
    click(*list, rowPoint(*list, 8));
    click(*list, rowPoint(*list, 14));
    EXPECT_EQ(recorder.pages.size(), 1u) << "clicks while the frame moves are ignored";
    EXPECT_EQ(recorder.toggled.size(), 2u);
}

TEST_F(LiveChannelList, HoverReportsTheRowsChannelOnlyOnTheShownPage)
{
    auto list = makeList();
    zyntest::mouseMove(list.get(), rowPoint(*list, 4));
    ASSERT_FALSE(recorder.hovered.empty());
    EXPECT_EQ(recorder.hovered.back(), list->channelOfRow(4));
    // Makes sure that the row has a real channel; otherwise the comparison above could hold with
    // -1 on both sides.
    EXPECT_GE(list->channelOfRow(4), 0);
    zyntest::mouseMove(list.get(), rowPoint(*list, 3)); // on the page, but number 4 is missing
    EXPECT_EQ(recorder.hovered.back(), -1);
    // Row 9 does have a channel, but it is off the shown page, so -1 is reported all the same.
    zyntest::mouseMove(list.get(), rowPoint(*list, 9));
    EXPECT_EQ(recorder.hovered.back(), -1);
}

TEST_F(LiveChannelList, TheInfoIconOpensThePopoverAtTheRowWithInputOff)
{
    auto list = makeList();
    // The icon's rectangle is relative to its row, so the row's top is added for the click.
    const UIRect& e = list->cellElements[0].computed;
    const QPoint icon(e.left + e.width() / 2, int(list->cellRect(4).y()) + e.top + e.height() / 2);
    bool seen = false;
    // Must be set before the click, which does not return until the modal popover is closed by the
    // `OnCancel` below.
    chlisttest::onDialogShown<MTChannelListInfoDlg>([&](MTChannelListInfoDlg* dialog) {
        seen = true;
        EXPECT_FALSE(list->inputEnabled);
        EXPECT_EQ(dialog->anchorRect, UIRect::fromXYWH(0, int(list->cellRect(4).y()), 220, 28));
        EXPECT_EQ(dialog->side, UIPopoverDialog::kSideRight);
        EXPECT_EQ(dialog->lines().at(0), L"5) Stairs");
        EXPECT_EQ(dialog->lines().at(1), L"- IP : 10.0.0.5");
        dialog->OnCancel();
    });
    click(*list, icon);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(list->inputEnabled);
    EXPECT_TRUE(recorder.toggled.empty()) << "the info icon does nothing else";
    EXPECT_TRUE(recorder.pages.empty());
    // An empty row's icon place is a plain click on the row.
    click(*list, QPoint(icon.x(), int(list->cellRect(3).y()) + e.top + e.height() / 2));
    // Row 3 has no channel and so no popover to open, yet it is on the shown page and toggles like
    // any other row there.
    EXPECT_EQ(recorder.toggled, (std::vector<int> { 3 }));
}

TEST_F(LiveChannelList, WithoutDelegatesOrDisplayHoverAndClicksDoNothingAndLampsAreIdle)
{
    chlisttest::publishFixture("channels-gaps.ini");
    // Neither a delegate nor a display is set here, so `makeList` can't be used; 478 is its height
    // at scale 1.
    auto list = place(std::make_shared<CountingList>(), 220, 478);
    list->reloadChannels();
    list->setLayoutPage(7, 0, false);
    list->onTimer(MTVideoLiveChannelList::kTimerFrame);
    zyntest::mouseMove(list.get(), rowPoint(*list, 4));
    click(*list, rowPoint(*list, 4));
    click(*list, rowPoint(*list, 10));
    // The list keeps the toggled row itself, so it changes even with nobody to tell. The click on
    // row 10, off the page, has no one to ask and leaves it alone.
    EXPECT_EQ(list->toggledRow, 4);
    list->refreshLampStates();
    // Without a display there are no state bytes to read, and the lamp stays at 0.
    EXPECT_EQ(list->lampState[4], 0);
}

TEST_F(LiveChannelList, ThemeNumbersAtScaleOneAndAHalf)
{
    chlisttest::loadTheme(1.5f);
    auto list = makeList(200);
    // The numbers are those of scale 1 times 1.5: 30 gives 45 and 28 gives 42.
    EXPECT_EQ(list->headerHeight, 45);
    EXPECT_EQ(list->cellHeight, 42);
    EXPECT_EQ(list->rowHeight, 42);
    const UIConstraintSet& e = list->cellElements[0];
    // The constraint keeps the fraction, 25 x 1.5 = 37.5, and only the computed rectangle is cut
    // to whole pixels, 37. The left offset counts from the right edge of the row: 200 - 42 = 158.
    EXPECT_DOUBLE_EQ(e.cWidth.offset, 37.5);
    EXPECT_DOUBLE_EQ(e.cHeight.offset, 37.5);
    EXPECT_DOUBLE_EQ(e.cLeft.offset, -42.0);
    EXPECT_EQ(e.computed.left, 200 - 42);
    EXPECT_EQ(e.computed.width(), 37);
    EXPECT_FALSE(list->compact);
    list->setGeometry(list->x(), list->y(), 149, list->height());
    // The node width is set along with the widget's size, and `applyRect` then works out the
    // layout again, including whether the list is compact.
    list->nodeWidth = 149;
    list->applyRect();
    EXPECT_TRUE(list->compact) << "under 100 x 1.5";
    EXPECT_EQ(channel_row::titleText(true), L"Ch.");
}

TEST_F(LiveChannelList, WithoutACellTextColourLabelsAreBlack)
{
    QTemporaryDir dir;
    {
        // The inner block closes the stream, so the file is written out in full before it is
        // loaded.
        std::ofstream out((dir.path() + "/colours.ini").toStdString());
        out << "COLOR\tCH_LIST_CELL_BG\tFFFFFFFF\nCOLOR\tCH_LIST_BODY_BG\tFFFFFFFF\n";
    }
    // Removes what an earlier theme left behind; otherwise its cell text colour would still be
    // found and the default would not be used.
    RES->clear();
    RES->setScale(1.0f);
    RES->loadFile((dir.path() + "/colours.ini").toStdWString());
    chlisttest::publishFixture("channels-gaps.ini");
    auto list = place(std::make_shared<CountingList>(), 220, 478);
    list->reloadChannels();
    EXPECT_EQ(list->cellTextBrush->color().rgba(), 0xFF000000u);
    EXPECT_GT(labelPixels(list->cachedRow(0)->bitmap, Qt::black, 1.0f), 20);
}

TEST_F(LiveChannelList, PicturesAtBothScales)
{
    for (float scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        chlisttest::loadTheme(scale);
        const QString tag = scale == 1.0f ? "1.0" : "1.5";
        auto list = makeList(int(220 * scale));
        // The first refresh after a reload paints every lamp. Done here, it lets the second
        // refresh pick up just the four lamps set in between.
        list->refreshLampStates();
        setLamp(list->channelOfRow(0), 1);
        setLamp(list->channelOfRow(4), 3);
        setLamp(list->channelOfRow(5), 1);
        setLamp(list->channelOfRow(9), 3);
        list->refreshLampStates();
        list->setLayoutPage(2, 4, false);
        list->onTimer(MTVideoLiveChannelList::kTimerFrame);

        // A framed page of four, and the preview outline of the page a click on row 10 shows.
        list->hoveredId = 10;
        list->update();
        QImage shot = zyntest::renderToPng(host.get(), "chlist-live-page-" + tag);
        const QPoint origin = list->mapTo(host.get(), QPoint(0, 0));
        const int mid = origin.x() + list->width() / 2;
        // Row 5 is on the framed page of rows 4 to 7, so its middle shows the selected colour.
        EXPECT_TRUE(zyntest::near(shot.pixelColor(mid, origin.y() + int(list->cellRect(5).center().y())),
            list->selectedCellBrush->color(), 10));
        // Row 10 belongs to the page that starts at 10 / 4 = 2, 2 x 4 = 8, so the outline's upper
        // edge is looked for at the top of row 8. In a strip three pixels high a single line of
        // pen colour already makes a third, above the 0.3 asked for.
        const int previewTop = origin.y() + int(list->cellRect(8).y() + 1.5 * scale);
        EXPECT_GT(
            chlisttest::shareNear(shot, QRect(mid - 20, previewTop - 1, 40, 3), list->mouseOverPen->color()),
            0.3);

        // Single view: the toggled row's bold label, underlined while the pointer is on the page.
        zyntest::mouseClick(list.get(), rowPoint(*list, 5));
        list->hoveredId = 6;
        list->update();
        zyntest::renderToPng(host.get(), "chlist-live-toggled-" + tag);
        EXPECT_EQ(list->toggledRow, 5);

        // A one-row page with the info icon lit under the pointer.
        list->setLayoutPage(1, 9, false);
        list->onTimer(MTVideoLiveChannelList::kTimerFrame);
        // The hover fields are set directly instead of moving the mouse; element 0 is the info
        // icon.
        list->hoveredId = 9;
        list->hoveredElement = 0;
        list->update();
        zyntest::renderToPng(host.get(), "chlist-live-onerow-" + tag);

        // Compact: numbers only and the short title.
        auto narrow = makeList(int(90 * scale));
        EXPECT_TRUE(narrow->compact);
        narrow->refreshLampStates();
        zyntest::renderToPng(host.get(), "chlist-live-compact-" + tag);
    }
}
