// The sub-dialog styled tables and the quick table driven by its delegate.
#include "TableTestSupport.h"
#include "ToolkitTestSupport.h"

#include "ui/tables/UIWidgetQuickTable.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <gtest/gtest.h>

using zyntest::WidgetHost;

namespace
{

// Checks tables that take their rows from a delegate, and the look they share in sub-dialogs.
// QuickRows supplies the row count, paints each row into its bitmap, decides whether the hover
// outline is drawn and logs clicks. A test hosts a table in a window, calls setDelegate to load
// the rows, then sends mouse events and reads either the click log or painted pixels. TitledTable
// needs no delegate: it fixes its sizes itself and serves the header checks.
class QuickRows : public UIWidgetQuickTableDelegate
{
public:
    int rows = 8;
    bool outline = true;
    std::vector<std::pair<int, int>> clicked;
    int rowCount(UIWidgetQuickTable*) override { return rows; }
    void drawRow(UIWidgetQuickTable* t, UIWidgetTable::Row& row) override
    {
        UIGr gr(&row.bitmap);
        gr.fillRect(0xFF202830u, QRectF(0, 0, row.bitmap.width(), row.bitmap.height()));
        gr.drawText(L"Row " + std::to_wstring(row.index), 8, 0, 200, t->cellHeight, kAlignStart, kAlignCenter,
            t->rowFont, RES->brush("SUBDLG_TABLE_CELL_TEXT"));
    }
    bool drawHoverRow(UIWidgetQuickTable*, UIGr&, const UIRect&, int, int) override { return outline; }
    void onRowClicked(UIWidgetQuickTable*, int index, int element) override
    {
        clicked.emplace_back(index, element);
    }
};

class StyledTables : public zyntest::ToolkitTest
{
};

} // namespace

TEST_F(StyledTables, QuickTableClicksReportTheLowestElementUnderThePoint)
{
    WidgetHost host(240, 260);
    auto table = host.place(std::make_shared<UIWidgetQuickTable>(), 10, 10, 220, 240);
    // Two overlapping elements: 1 covers the left half, 3 the left quarter; 0 is not in range.
    table->firstElement = 1;
    // Elements 1 to 3 are searched, but only 1 and 3 are enabled and given an area.
    table->lastElement = 3;
    table->elementEnabled[1] = table->elementEnabled[3] = true;
    table->cellElements[1].set({ 0, 0 }, { 0, 0 }, { 0.5, 0 }, { 1.0, 0 });
    table->cellElements[3].set({ 0, 0 }, { 0, 0 }, { 0.25, 0 }, { 1.0, 0 });
    ASSERT_TRUE(host.Create());
    host.show();
    QuickRows rows;
    // Setting the delegate is what loads the rows: the count is asked for and the cache gets one
    // entry per row.
    table->setDelegate(&rows);
    EXPECT_EQ(table->itemCount, 8);
    EXPECT_EQ(table->rowCache.size(), 8u);
    EXPECT_EQ(table->rowHeight, 23);

    // The table is 220 px wide, so element 3 ends at 55 and element 1 at 110. x = 20 is inside
    // both and reports the lower number, 80 is only in element 1, and 150 is in neither, which
    // gives -1.
    const struct {
        int x;
        int element;
    } cases[] = { { 20, 1 }, { 80, 1 }, { 150, -1 } };
    for (const auto& c : cases)
        zyntest::mouseClick(table.get(), { c.x, 23 * 2 + 5 });
    ASSERT_EQ(rows.clicked.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows.clicked[i].first, 2);
        EXPECT_EQ(rows.clicked[i].second, cases[i].element) << cases[i].x;
    }
    // A click below the rows is a blank click, which nobody hears.
    zyntest::mouseClick(table.get(), { 80, 230 });
    EXPECT_EQ(rows.clicked.size(), 3u);

    // No rows: empty, nothing cached, still quiet.
    rows.rows = 0;
    // Handing over the same delegate again makes the table ask for the count again. The click that
    // follows, at y = 30, would have hit row 1 before.
    table->setDelegate(&rows);
    EXPECT_TRUE(table->rowCache.empty());
    zyntest::mouseClick(table.get(), { 80, 30 });
    EXPECT_EQ(rows.clicked.size(), 3u);
}

TEST_F(StyledTables, HoverOutlineIsASquareRectangleAroundTheRow)
{
    // The outline starts 1 px in from the left, is 3 px narrower than the cell and begins 1 px
    // above it: 40 becomes 39, and height 31 brings the bottom to 70. For the top row that shift
    // would give -1, outside the picture, so 0.5 is used.
    EXPECT_EQ(
        UIWidgetTableStyleSubDlg::hoverOutline(UIRect::fromXYWH(0, 40, 200, 30), 3), QRectF(1, 39, 197, 31));
    // The first row at the very top keeps its top edge visible.
    EXPECT_EQ(
        UIWidgetTableStyleSubDlg::hoverOutline(UIRect::fromXYWH(0, 0, 200, 30), 0), QRectF(1, 0.5, 197, 31));

    WidgetHost host(240, 200);
    auto table = host.place(std::make_shared<UIWidgetQuickTable>(), 10, 10, 220, 180);
    ASSERT_TRUE(host.Create());
    host.show();
    QuickRows rows;
    table->setDelegate(&rows);
    // 23 x 3 + 10 = 79 is inside row 3, which spans 69 to 92.
    zyntest::mouseMove(table.get(), { 100, 23 * 3 + 10 });
    ASSERT_EQ(table->hoveredId, 3);
    const QColor mouseOver = QColor::fromRgba(RES->color("SUBDLG_TABLE_MOUSEOVER"));
    QImage shown = zyntest::paintOf(table.get());
    // The outline's left edge at x = 1 and its top edge one pixel above the cell.
    EXPECT_TRUE(zyntest::near(shown.pixelColor(1, 23 * 3 + 10), mouseOver, 40));
    EXPECT_TRUE(zyntest::near(shown.pixelColor(100, 23 * 3 - 1), mouseOver, 40));
    // A delegate that answers false gets no outline.
    rows.outline = false;
    shown = zyntest::paintOf(table.get());
    EXPECT_FALSE(zyntest::near(shown.pixelColor(1, 23 * 3 + 10), mouseOver, 40));
}

namespace
{

// Fills its rows with the plain background and sets no title, so the header pixels come from the
// title box alone. rowHeight is one more than cellHeight.
class TitledTable : public UIWidgetTableStyleSubDlg
{
public:
    TitledTable()
    {
        headerHeight = 36;
        cellHeight = cellBitmapHeight = 30;
        rowHeight = 31;
        itemCount = 4;
    }
    void renderItem(Row& row) override
    {
        UIGr gr(&row.bitmap);
        gr.fillRect(cellBackBrush, QRectF(0, 0, row.bitmap.width(), row.bitmap.height()));
    }
};

} // namespace

TEST_F(StyledTables, TitleBoxAndTopButtonColours)
{
    WidgetHost host(300, 220);
    auto table = host.place(std::make_shared<TitledTable>(), 10, 10, 280, 200);
    table->topBar.addItem("EDIT", L"Edit", "");
    // Finds the EDIT button although the letter case differs. The call with NONE matches no button
    // and must pass without effect.
    table->styleTopButton("edit");
    table->styleTopButton("NONE");
    ASSERT_TRUE(host.Create());
    host.show();
    const UIWidgetTableButton::Item& edit = *table->topBar.items[0];
    EXPECT_EQ(edit.style, 2);
    EXPECT_EQ(edit.colorNormal, RES->color("SUBDLG_TABLE_TOPBTN_NM"));
    EXPECT_EQ(edit.colorRollover, RES->color("SUBDLG_TABLE_TOPBTN_RO"));
    EXPECT_EQ(edit.colorDown, RES->color("SUBDLG_TABLE_TOPBTN_DN"));

    // Without a title only the rounded title box is painted: one colour across the header.
    const QImage shown = zyntest::paintOf(table.get());
    const QColor box = QColor::fromRgba(RES->color("SUBDLG_TABLE_TITLE_BG"));
    // y = 18 is the middle of the 36 px header. Any title text there would break the even colour.
    for (int x : { 20, 60, 120 })
        EXPECT_TRUE(zyntest::near(shown.pixelColor(x, 18), box, 3)) << x;
    EXPECT_EQ(table->headerBoxColor, RES->color("SUBDLG_TABLE_TITLE_BG"));
    EXPECT_EQ(table->headerBoxRadius, table->cornerRadius);
}
