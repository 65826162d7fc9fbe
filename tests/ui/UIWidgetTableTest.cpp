// The table widget: its row cache, bars, input (synthetic mouse and wheel on the offscreen
// platform), the scrollbar's timers and item dragging with the floating cell window.
#include "TableTestSupport.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QWheelEvent>

using zyntest::RecordingTable;
using zyntest::WidgetHost;

namespace
{

class Table : public zyntest::ToolkitTest
{
protected:
    // A 300 × 200 table at (10, 10) of a 320 × 220 dialog; rows of 30 px.
    std::shared_ptr<RecordingTable> makeTable(int items = 20, int header = 0, int gap = 0)
    {
        host = std::make_unique<WidgetHost>(320, 220);
        auto table = std::make_shared<RecordingTable>(items, 30, gap);
        table->headerHeight = header;
        host->place(table, 10, 10, 300, 200);
        EXPECT_TRUE(host->Create());
        host->show();
        table->recalcLayout();
        table->refreshRows();
        return table;
    }
    std::unique_ptr<WidgetHost> host;
};

std::vector<int> cachedIndexes(const UIWidgetTable& t)
{
    std::vector<int> out;
    for (const auto& [index, row] : t.rowCache)
        out.push_back(index);
    return out;
}

} // namespace

TEST_F(Table, CachesTheVisibleRowsAndRecyclesThoseThatLeave)
{
    auto t = makeTable(100, 40);
    // 200 px from the widget's top with 30 px rows: rows under the 40 px header count too.
    EXPECT_EQ(cachedIndexes(*t), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    EXPECT_EQ(t->contentHeight, 3000);
    EXPECT_EQ(t->maxScrollOffset, 3000 - 160);
    EXPECT_TRUE(t->scrollable);
    const uchar* firstBits = t->rowCache.at(0)->bitmap.constBits();
    const int rendersBefore = t->renders;

    t->scrollOffset = 90;
    t->refreshRows();
    EXPECT_EQ(cachedIndexes(*t), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    // Only the rows that came into view were painted, one of them into row 0's old bitmap.
    EXPECT_EQ(t->renders - rendersBefore, 3);
    bool reused = false;
    for (const auto& [index, row] : t->rowCache)
        reused = reused || row->bitmap.constBits() == firstBits;
    EXPECT_TRUE(reused);

    t->markRowDirty(-1);
    t->markRowDirty(50);
    const int steady = t->renders;
    t->refreshRows();
    EXPECT_EQ(t->renders, steady);
    t->refreshRow(4);
    EXPECT_EQ(t->renders, steady + 1);
}

TEST_F(Table, BitmapsGrowWithTheWidthAndNeverShrink)
{
    auto t = makeTable(5);
    EXPECT_EQ(t->rowCache.at(0)->bitmap.width(), 300);
    EXPECT_EQ(t->rowCache.at(0)->bitmap.format(), QImage::Format_RGB32);
    t->setConstraints(
        UIConstraint::fixed(10), UIConstraint::fixed(10), UIConstraint::fixed(240), UIConstraint::fixed(200));
    host->layoutClientArea();
    EXPECT_EQ(t->width(), 240);
    EXPECT_EQ(t->rowCache.at(0)->bitmap.width(), 300);
    t->setConstraints(
        UIConstraint::fixed(10), UIConstraint::fixed(10), UIConstraint::fixed(305), UIConstraint::fixed(200));
    host->layoutClientArea();
    EXPECT_EQ(t->rowCache.at(0)->bitmap.width(), 305);
}

TEST_F(Table, EmptyAndDegenerateTables)
{
    auto t = makeTable(0);
    EXPECT_FALSE(t->scrollable);
    EXPECT_TRUE(t->rowCache.empty());
    zyntest::mouseClick(t.get(), { 50, 50 });
    EXPECT_EQ(t->blanks, std::vector<int> { 1 });

    // No row pitch or no columns: nothing cached, nothing divided by zero.
    t->itemCount = 10;
    t->rowHeight = 0;
    t->recalcLayout();
    t->refreshRows();
    EXPECT_TRUE(t->rowCache.empty());
    t->rowHeight = 30;
    t->columnCount = 0;
    t->recalcLayout();
    t->refreshRows();
    EXPECT_TRUE(t->rowCache.empty());
    (void)zyntest::paintOf(t.get());

    // Seven columns, one row: all seven cached.
    t->columnCount = 7;
    t->itemCount = 7;
    t->recalcLayout();
    t->refreshRows();
    EXPECT_EQ(t->rowCache.size(), 7u);
    EXPECT_FALSE(t->scrollable);
}

TEST_F(Table, PanelKindsAddToTheContentHeight)
{
    auto t = makeTable(20);
    for (int kind : { 0, 1, 2, 3, 4, 5 }) {
        SCOPED_TRACE(kind);
        t->panel.visible = true;
        t->panel.kind = kind;
        t->panel.rows = 1;
        t->panel.columns = 2;
        t->recalcLayout();
        const int bar = t->panel.barRect.height();
        const bool floats = kind == 0 || kind == 1 || kind == 2 || kind == 5;
        EXPECT_EQ(t->contentHeight, 600 + bar + (floats ? 20 : 0));
    }
    t->panel.visible = false;
    t->recalcLayout();
    EXPECT_EQ(t->contentHeight, 600);
}

TEST_F(Table, PressMoveReleaseClicksWithinTheTolerance)
{
    auto t = makeTable(20);
    zyntest::mouseMove(t.get(), { 50, 40 });
    zyntest::mousePress(t.get(), { 50, 40 });
    zyntest::mouseMove(t.get(), { 70, 43 });
    zyntest::mouseRelease(t.get(), { 70, 43 });
    ASSERT_EQ(t->clicks.size(), 1u);
    EXPECT_EQ(t->clicks[0].first, 1);
    EXPECT_EQ(t->clicks[0].second, QPoint(70, 13));
    EXPECT_EQ(t->scrollOffset, 0); // the 3 px drag scrolled towards the top, clamped at 0

    // Five pixels (× scale 1) or more only scrolls.
    t->scrollOffset = 100;
    t->refreshRows();
    zyntest::mousePress(t.get(), { 50, 100 });
    zyntest::mouseMove(t.get(), { 50, 95 });
    zyntest::mouseRelease(t.get(), { 50, 95 });
    EXPECT_EQ(t->clicks.size(), 1u);
    EXPECT_EQ(t->scrollOffset, 105);
    // Both presses ran timer 2 (the second restarted it): the scroll ends once.
    EXPECT_GE(zyntest::waitFor([&] { return t->scrollStops == 1; }), 0);
}

TEST_F(Table, WheelMovesOneRowAndShowsTheThinBarBriefly)
{
    auto t = makeTable(20);
    // The dialog's wheel routing hands the message to the table's node; three notches' worth in
    // one message still moves one row.
    const QPoint global = t->mapToGlobal(QPoint(50, 50));
    QWheelEvent down(QPointF(host->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -360),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(host.get(), &down);
    EXPECT_EQ(t->scrollOffset, 30);
    EXPECT_TRUE(t->bar.wheelScrollbar);
    host->onMouseWheel(0, 120, t->mapToGlobal(QPoint(50, 50)));
    EXPECT_EQ(t->scrollOffset, 0);
    host->onMouseWheel(0, 120, t->mapToGlobal(QPoint(50, 50)));
    EXPECT_EQ(t->scrollOffset, 0);

    // At the bottom a notch scrolls nothing but the thin bar still shows for 200 ms.
    t->scrollOffset = t->maxScrollOffset;
    t->refreshRows();
    EXPECT_GE(zyntest::waitFor([&] { return !t->bar.wheelScrollbar; }), 0);
    host->onMouseWheel(0, -120, t->mapToGlobal(QPoint(50, 50)));
    EXPECT_EQ(t->scrollOffset, t->maxScrollOffset);
    EXPECT_TRUE(t->bar.wheelScrollbar);
    const QImage shown = zyntest::paintOf(t.get());
    const QPointF thumbAt = t->thinTrack.center() + QPointF(0, t->thinTrack.height() / 2 - 4);
    EXPECT_GT(qGray(shown.pixel(thumbAt.toPoint())), 200) << "the thumb sits at the bottom";
    EXPECT_GE(zyntest::waitFor([&] { return !t->bar.wheelScrollbar; }), 150);
}

TEST_F(Table, RowGapsScrollWithTheRowAndCarryTheSeparatorBelowIt)
{
    for (const int gap : { 0, 6 }) {
        SCOPED_TRACE(gap);
        auto t = makeTable(20, 0, gap);
        t->separatorBrush = RES->brushForArgb(0xFF00C000);
        host->onMouseWheel(0, -120, t->mapToGlobal(QPoint(50, 50)));
        EXPECT_EQ(t->scrollOffset, 30 + gap);
        const QImage shown = zyntest::paintOf(t.get());
        // Row 1 now starts at the top; the separator fills the upper half of the gap under it.
        EXPECT_TRUE(zyntest::near(shown.pixelColor(150, 1), QColor::fromRgba(zyntest::itemColor(1)), 2));
        EXPECT_TRUE(zyntest::near(shown.pixelColor(150, 28), QColor::fromRgba(zyntest::itemColor(1)), 2));
        if (gap > 0)
            EXPECT_TRUE(zyntest::near(shown.pixelColor(150, 31), QColor(0, 0xC0, 0), 2));
        EXPECT_TRUE(
            zyntest::near(shown.pixelColor(150, 30 + gap + 1), QColor::fromRgba(zyntest::itemColor(2)), 2));
    }
}

TEST_F(Table, CellsAtFractionalPlacesLeaveNoSeams)
{
    // 300 px over 7 columns: cells 42.86 px wide, most starting between pixels.
    auto t = makeTable(20);
    t->columnCount = 7;
    t->recalcLayout();
    t->refreshRows();
    const QImage shown = zyntest::paintOf(t.get());
    // Every pixel of a row is one of its items' own colours: no background, no blend at an edge.
    for (const int row : { 0, 1 })
        for (int x = 0; x < 300; ++x) {
            const QColor c = shown.pixelColor(x, row * 30 + 2);
            bool own = false;
            for (int column = 0; column < 7; ++column)
                own = own || zyntest::near(c, QColor::fromRgba(zyntest::itemColor(row * 7 + column)), 1);
            EXPECT_TRUE(own) << x << "," << row * 30 + 2 << " " << c.name().toStdString();
        }
}

TEST_F(Table, DoubleClicksCountOnlyInTheBody)
{
    auto t = makeTable(20, 40);
    t->topBar.addItem("ADD", L"Add", "");
    t->recalcLayout();
    (void)zyntest::paintOf(t.get());
    const UIRect top = t->topBar.items[0]->rect;
    // The title band, a top-bar button, and the same with rows scrolled under the header.
    for (const int offset : { 0, 60 }) {
        SCOPED_TRACE(offset);
        t->scrollOffset = offset;
        t->refreshRows();
        zyntest::mouseDoubleClick(t.get(), QPoint(150, 20));
        zyntest::mouseDoubleClick(t.get(), QPoint(top.left + top.width() / 2, top.top + top.height() / 2));
        EXPECT_TRUE(t->doubleClicks.empty());
        EXPECT_TRUE(t->blankDoubleClicks.empty());
    }
    // Just below the header with 60 px scrolled: content y 65, row 2.
    zyntest::mouseDoubleClick(t.get(), QPoint(150, 45));
    EXPECT_EQ(t->doubleClicks, std::vector<int> { 2 });
}

TEST_F(Table, ScrollZoneWidensAfterARestAndNarrowsAfterLeaving)
{
    auto t = makeTable(20);
    // The rest counts from the move: a loaded machine only makes the widening later.
    QElapsedTimer sinceMove;
    sinceMove.start();
    zyntest::mouseMove(t.get(), { 295, 100 });
    EXPECT_TRUE(t->bar.inScrollZone);
    EXPECT_FALSE(t->bar.wideScrollbar);
    ASSERT_GE(zyntest::waitFor([&] { return t->bar.wideScrollbar; }), 0);
    EXPECT_GE(sinceMove.elapsed(), 40);
    // While wide, rows are not hovered.
    zyntest::mouseMove(t.get(), { 100, 100 });
    EXPECT_EQ(t->hoveredId, -1);
    EXPECT_FALSE(t->bar.inScrollZone);
    EXPECT_GE(zyntest::waitFor([&] { return !t->bar.wideScrollbar; }), 0);
    zyntest::mouseMove(t.get(), { 100, 101 });
    EXPECT_EQ(t->hoveredId, 3);
}

TEST_F(Table, ThumbDragEndsWithExactlyOneScrollStop)
{
    auto t = makeTable(40);
    zyntest::mouseMove(t.get(), { 295, 20 });
    ASSERT_GE(zyntest::waitFor([&] { return t->bar.wideScrollbar; }), 0);
    zyntest::mousePress(t.get(), { 295, 20 });
    EXPECT_TRUE(t->thumbDragging);
    zyntest::mouseMove(t.get(), { 295, 60 });
    // 40 px of thumb on a 194 px track over 1200 px of content.
    EXPECT_EQ(t->scrollOffset, static_cast<int>(40LL * 1200 / 194));
    zyntest::pumpEvents(150);
    zyntest::mouseRelease(t.get(), { 295, 60 });
    EXPECT_GE(zyntest::waitFor([&] { return t->scrollStops > 0; }), 0);
    zyntest::pumpEvents(300); // no second one follows
    EXPECT_EQ(t->scrollStops, 1);
    EXPECT_TRUE(t->clicks.empty());
    // The rows moved with it: content y 248 (row 8) now shows at the top, row 9 from y 23.
    const QImage shown = zyntest::paintOf(t.get());
    EXPECT_TRUE(zyntest::near(shown.pixelColor(150, 1), QColor::fromRgba(zyntest::itemColor(8)), 2));
    EXPECT_TRUE(zyntest::near(shown.pixelColor(150, 24), QColor::fromRgba(zyntest::itemColor(9)), 2));
}

TEST_F(Table, LeavingClearsTheHover)
{
    auto t = makeTable(20);
    zyntest::mouseMove(t.get(), { 50, 50 });
    EXPECT_EQ(t->hoveredId, 1);
    zyntest::mouseMove(t.get(), { 50, 205 }); // below the table, still in the dialog
    EXPECT_EQ(t->hoveredId, -1);
    ASSERT_FALSE(t->hovers.empty());
    EXPECT_EQ(t->hovers.back(), -1);
}

TEST_F(Table, LongListsHoverRowsNeverPanelButtons)
{
    auto t = makeTable(20000);
    t->panel.visible = true;
    t->panel.kind = UIWidgetTableButtonPanel::kRowLeft;
    t->panel.addItem("ADD", L"", "");
    t->recalcLayout();
    // Scroll so that item 11000 (the panel's first id) is under the pointer.
    t->scrollOffset = 11000 * 30;
    t->refreshRows();
    zyntest::mouseMove(t.get(), { 150, 10 });
    EXPECT_EQ(t->hoveredId, 11000);
    EXPECT_FALSE(t->hoveredButton);
    const QImage shown = zyntest::paintOf(t.get());
    const UIRect button = t->panel.items[0]->rect;
    // The panel button keeps its normal face (grey outline), not the orange rollover.
    const QColor edge = shown.pixelColor(button.left + button.width() / 2, button.top);
    EXPECT_LT(edge.red() - edge.blue(), 60) << edge.name().toStdString();
}

TEST_F(Table, PanelAndTopButtonsClickOnRelease)
{
    auto t = makeTable(20, 40);
    t->topBar.addItem("ADD", L"Add", "");
    t->panel.visible = true;
    t->panel.kind = UIWidgetTableButtonPanel::kRowLeft;
    t->panel.addItem("DEL", L"", "");
    t->recalcLayout();
    (void)zyntest::paintOf(t.get()); // the top bar lays out at its first paint
    const UIRect top = t->topBar.items[0]->rect;
    const UIRect del = t->panel.items[0]->rect;
    const QPoint topCentre(top.left + top.width() / 2, top.top + top.height() / 2);
    const QPoint delCentre(del.left + del.width() / 2, del.top + del.height() / 2);
    zyntest::mouseMove(t.get(), topCentre);
    EXPECT_EQ(t->hoveredId, 12000);
    zyntest::mouseClick(t.get(), topCentre);
    EXPECT_EQ(t->topClicks, std::vector<std::string> { "ADD" });
    // Only the button the press went to clicks: a press in the rows ending on it does not.
    zyntest::mousePress(t.get(), QPoint(150, 60));
    zyntest::mouseRelease(t.get(), topCentre);
    EXPECT_EQ(t->topClicks.size(), 1u);
    zyntest::mouseMove(t.get(), delCentre);
    EXPECT_EQ(t->hoveredId, 11000);
    zyntest::mouseClick(t.get(), delCentre);
    EXPECT_EQ(t->panelClicks, std::vector<std::string> { "DEL" });
    EXPECT_TRUE(t->clicks.empty());
    // A hidden panel never hits: the press falls through to the rows.
    t->panel.visible = false;
    zyntest::mouseMove(t.get(), delCentre);
    zyntest::mouseClick(t.get(), delCentre);
    EXPECT_EQ(t->panelClicks.size(), 1u);
    EXPECT_EQ(t->clicks.size(), 1u);
}

TEST_F(Table, DragPointIndexAndOffset)
{
    auto t = makeTable(20);
    const QPoint origin = t->mapToGlobal(QPoint(0, 0));
    // The grip point at the bottom-right of item 2's cell maps to item 2.
    EXPECT_EQ(t->itemIndexAtDragPoint(origin + QPoint(298, 88)), 2);
    EXPECT_EQ(t->itemIndexAtDragPoint(origin + QPoint(298, 200 + 15 + 2)), -2);
    EXPECT_EQ(t->itemIndexAtDragPoint(origin + QPoint(100, 5)), -2);
    t->dragSource = 2;
    EXPECT_EQ(t->dragOffset(nullptr, origin + QPoint(298, 88 + 60)), QPoint(0, 60));
    // Outside: back to the source.
    EXPECT_EQ(t->dragOffset(nullptr, origin + QPoint(900, 900)), QPoint(0, 0));
}

TEST_F(Table, DraggedItemsLandInRangeOrGoBack)
{
    struct Case {
        const char* what;
        QPoint releaseAt; // in the table, may lie outside it
        std::vector<std::pair<int, int>> moves;
    };
    const Case cases[] = {
        { "past the last item (still inside the table) lands last", { 295, 190 }, { { 1, 4 } } },
        { "two rows down", { 295, 115 }, { { 1, 3 } } },
        { "outside the table moves nothing", { 700, 600 }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = makeTable(5);
        t->dragEnabled = true;
        t->markAllRowsDirty();
        t->refreshRows();
        const QPoint origin = t->mapToGlobal(QPoint(0, 0));
        const QPoint grip(295, 55); // item 1's grip
        zyntest::setCursorPos(origin + grip);
        zyntest::dragThroughWhenIdle([&t]() -> QWidget* { return t->dragWindow; },
            { origin + QPoint(295, 100), origin + c.releaseAt });
        zyntest::mousePress(t.get(), grip);
        EXPECT_EQ(t->dragStarts, std::vector<int> { 1 });
        EXPECT_EQ(t->moves, c.moves);
        EXPECT_FALSE(t->dragging);
        EXPECT_EQ(t->dragWindow, nullptr);
    }
}

TEST(TableDragWindow, GlidesOverATenthOfASecond)
{
    const QPoint release(100, 100), target(100, 160);
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::glidePosition(release, target, 0.0), release);
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::glidePosition(release, target, 0.05), QPoint(100, 130));
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::glidePosition(release, target, 0.1), target);
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::glidePosition(release, target, 0.5), target);
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::glidePosition(release, release, 0.2), release);
}

TEST(TableDragWindow, DashPatternMarchesOnePixelPerFrame)
{
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::dashFrame(0.0), 0);
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::dashFrame(0.1), 3);
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::dashFrame(9.0 / 30 + 0.001), 1);
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        const std::vector<qreal> p = UIWidgetTableDraggingCellDlg::dashPattern(n);
        EXPECT_EQ(p.size() % 2, 0u);
        // Every pattern covers 8 px per period, so the outline keeps its rhythm.
        qreal period = 0;
        for (qreal v : p)
            period += v;
        EXPECT_NEAR(period, p.size() == 6 ? 16 : 8, 0.001);
    }
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::dashPattern(0), (std::vector<qreal> { 1, 4, 3, 1, 4, 3 }));
    EXPECT_EQ(
        UIWidgetTableDraggingCellDlg::dashPattern(3), (std::vector<qreal> { 4, 4, 0.0001, 4, 4, 0.0001 }));
    EXPECT_EQ(UIWidgetTableDraggingCellDlg::dashPattern(4), (std::vector<qreal> { 0.0001, 1, 4, 3 }));
}

TEST_F(Table, RoundedCornersShowTheDialogsFill)
{
    auto t = makeTable(20, 30);
    t->cornerRadius = 12;
    t->backgroundBrush = RES->brushForArgb(0xFF102030);
    t->recalcLayout();
    t->refreshRows();
    const QImage shown = zyntest::paintOf(t.get());
    const QColor dialogFill = QColor::fromRgba(RES->color("SUBDLG_BODY_BG"));
    for (QPoint corner : { QPoint(0, 0), QPoint(299, 0), QPoint(0, 199), QPoint(299, 199) })
        EXPECT_TRUE(zyntest::near(shown.pixelColor(corner), dialogFill, 2))
            << corner.x() << "," << corner.y();
    // Inside the outline: the table's own background under the empty header, and row 2.
    EXPECT_TRUE(zyntest::near(shown.pixelColor(150, 15), QColor(0x10, 0x20, 0x30), 2));
    EXPECT_TRUE(zyntest::near(shown.pixelColor(150, 100), QColor::fromRgba(zyntest::itemColor(2)), 2));
}
