// Pictures of the tables for a person to judge, at UI scales 1.0 and 1.5: a styled table with its
// title, hover, group frames, drag grips, thin and wide scrollbars, the message indicator, the
// panels and the top buttons in every style and state; a sectioned table with the sticky header
// mid-push, cell buttons in their states and section markers; a quick table; the drag window.
#include "TableTestSupport.h"
#include "ToolkitTestSupport.h"

#include "support/RenderToPng.h"
#include "ui/tables/UIWidgetQuickTable.h"
#include "ui/tables/UIWidgetTableExStyleSubDlg.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <gtest/gtest.h>

#include <QPainter>

using zyntest::WidgetHost;

namespace
{

// The twelve names are shared by all three tables. Indexes that can pass 11 are taken modulo 12;
// the quick table has seven rows and needs no wrap.
const wchar_t* kCameras[] = { L"Gate north", L"Loading bay", L"Lobby", L"Parking 1", L"Parking 2",
    L"Stairs B", L"Server room", L"Roof east", L"Roof west", L"Yard", L"Kitchen", L"Archive" };

class CameraTable : public UIWidgetTableStyleSubDlg
{
public:
    explicit CameraTable(float s)
    {
        headerHeight = static_cast<int>(36 * s);
        // The row pitch on the next line is derived from cellHeight, so this has to be set first.
        // At scale 1.5 the cell is 51 px high and the gap comes on top.
        cellHeight = cellBitmapHeight = static_cast<int>(34 * s);
        rowHeight = cellHeight + rowGap;
        itemCount = 12;
        title = L"Cameras";
        // The pen's own width and groupPenWidth have to agree, so both are 2 * s; change them
        // together.
        groupPen = RES->pen(RES->color("SUBDLG_TABLE_MOUSEOVER"), 2 * s);
        groupPenWidth = 2 * s;
        groupRadius = 6 * s;
    }
    void renderItem(Row& row) override
    {
        const float s = RES->scale();
        UIGr gr(&row.bitmap);
        // Rows alternate by parity and row 6 then overrides its stripe. The selected look comes
        // from the index alone, so no selection has to be made in the table.
        const QBrush* back = row.index % 2 ? cellBackDarkBrush : cellBackBrush;
        if (row.index == 6)
            back = cellBackSelectedBrush;
        gr.fillRect(back, QRectF(0, 0, row.bitmap.width(), row.bitmap.height()));
        gr.drawText(kCameras[row.index % 12], 12 * s, 2 * s, 200 * s, 18 * s, kAlignStart, kAlignCenter,
            cellFont, cellTextBrush);
        // The second line starts at 18 units and ends at 32, inside the 34-unit cell. Row 9 takes
        // the dim brush so that the picture holds that text colour as well.
        gr.drawText(L"Channel " + std::to_wstring(row.index + 1), 12 * s, 18 * s, 200 * s, 14 * s,
            kAlignStart, kAlignCenter, cellSmallFont, row.index == 9 ? cellTextDimBrush : cellTextSubBrush);
        // Items 2 to 4 form one framed group.
        if (row.index == 2)
            drawGroupFrameTop(gr, row);
        else if (row.index == 3)
            drawGroupFrameMiddle(gr, row);
        else if (row.index == 4)
            drawGroupFrameBottom(gr, row);
        else if (row.index == 8)
            drawGroupFrameWhole(gr, row);
    }
    // One row refuses to be dragged, so the picture can show a row without a grip among rows that
    // have one.
    bool canDragItem(int index) override { return index != 5; }
};

class ChannelGroups : public UIWidgetTableExStyleSubDlg
{
public:
    explicit ChannelGroups(float s)
    {
        headerHeight = static_cast<int>(36 * s);
        sectionHeaderHeight = static_cast<int>(30 * s);
        itemHeight = static_cast<int>(28 * s);
        rowGap = 1;
        title = L"Groups";
        headerButtons.emplace_back(1, "ICON_EMAP", UIConstraint { 1.0, -30 * s }, UIConstraint { 0, 5 * s },
            UIConstraint { 0, 20 * s }, UIConstraint { 0, 20 * s }, 0xFFB0B8C0, 0xFFFFFFFF, 0xFF3E9BD0,
            0xFF6A747F);
    }
    int sectionCount() override { return 4; }
    // The sections hold 4, 5, 0 and 7 items. Section 2 is empty on purpose: it has a header with
    // no rows under it.
    int itemCount(int section) override { return section == 2 ? 0 : 4 + section; }
    void renderSectionHeader(Cell& cell) override
    {
        const float s = RES->scale();
        UIGr gr(&cell.bitmap);
        gr.fillRect(
            RES->color("SUBDLG_TABLE_SUBTITLE_BG"), QRectF(0, 0, cell.bitmap.width(), cell.bitmap.height()));
        gr.drawText(L"Floor " + std::to_wstring(cell.section + 1), 10 * s, 0, 200 * s, cell.bitmap.height(),
            kAlignStart, kAlignCenter, titleFont, RES->brush("SUBDLG_TABLE_SUBTITLE_TEXT"));
    }
    void renderItem(Cell& cell) override
    {
        const float s = RES->scale();
        UIGr gr(&cell.bitmap);
        gr.fillRect(cellBackBrush, QRectF(0, 0, cell.bitmap.width(), cell.bitmap.height()));
        // The shift by three names per section makes the sections look different. The last item of
        // section 3 gives 6 + 9 = 15, which wraps to name 3.
        gr.drawText(kCameras[(cell.item + 3 * cell.section) % 12], 14 * s, 0, 200 * s, cell.bitmap.height(),
            kAlignStart, kAlignCenter, cellFont, cellTextBrush);
    }
    // A negative item stands for the section header, as in rowPosition(1, -1), so only the header
    // buttons of section 1 are drawn live.
    bool isCellButtonDrawnLive(int section, int item, int) override { return item < 0 && section == 1; }
};

class QuickList : public UIWidgetQuickTableDelegate
{
public:
    int rowCount(UIWidgetQuickTable*) override { return 7; }
    void drawRow(UIWidgetQuickTable* t, UIWidgetTable::Row& row) override
    {
        const float s = RES->scale();
        UIGr gr(&row.bitmap);
        gr.fillRect(
            RES->brush("SUBDLG_TABLE_CELL_BG"), QRectF(0, 0, row.bitmap.width(), row.bitmap.height()));
        // The number is right-aligned in the strip from 6 to 26 units, so the names can all start
        // at 34 whatever its digits.
        gr.drawText(std::to_wstring(row.index + 1), 6 * s, 0, 20 * s, t->cellHeight, kAlignEnd, kAlignCenter,
            t->numberFont, RES->brush("SUBDLG_TABLE_CELL_TEXT_SUB"));
        gr.drawText(kCameras[row.index], 34 * s, 0, 200 * s, t->cellHeight, kAlignStart, kAlignCenter,
            t->rowFont, RES->brush("SUBDLG_TABLE_CELL_TEXT"));
    }
    void onRowClicked(UIWidgetQuickTable*, int, int) override { }
};

class Sheet
{
public:
    explicit Sheet(QSize size)
        : image(size, QImage::Format_ARGB32)
        , painter(&image)
    {
        image.fill(QColor::fromRgba(RES->color("SUBDLG_BODY_BG")));
        painter.setPen(QColor::fromRgba(RES->color("SUBDLG_TABLE_CELL_TEXT_SUB")));
        painter.setFont(*RES->font(kFontBody, 12, kStyleRegular));
    }
    void put(const QImage& part, QPoint at, const QString& caption)
    {
        // The caption's baseline lies 6 px above the picture, so callers have to leave space over
        // each position they pass.
        painter.drawText(at + QPoint(0, -6), caption);
        painter.drawImage(at, part);
    }
    // The image must stay declared before the painter: members are constructed in this order and
    // destroyed in reverse, so the painter never lacks its device.
    QImage image;
    QPainter painter;
};

} // namespace

class TablePicture : public zyntest::ToolkitTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(TablePicture, StyledSectionedQuickTablesAndTheDragWindow)
{
    const float s = GetParam();
    loadShippedTheme(s);
    // Truncates rather than rounds: px(5) at scale 1.5 is 7.
    const auto px = [s](double n) { return static_cast<int>(n * s); };
    const int tw = px(300), th = px(330);
    WidgetHost host(px(1320), px(420));

    // Styled table: title, top buttons, hover, group frames, drag grips, thin scrollbar.
    auto styled = host.place(std::make_shared<CameraTable>(s), px(10), px(10), tw, th);
    styled->dragEnabled = true;
    styled->topBar.addItem("ADD", L"Add", "");
    // ADD has text and no icon, EDIT an icon and no text, so both kinds of button appear. The item
    // has to exist before styleTopButton() is given its key.
    styled->topBar.addItem("EDIT", L"", "ICON_EDIT");
    styled->styleTopButton("EDIT");
    // A second styled table: wide scrollbar, message, grid panel.
    auto busy = host.place(std::make_shared<CameraTable>(s), px(330), px(10), tw, th);
    busy->panel.visible = true;
    busy->panel.kind = UIWidgetTableButtonPanel::kGrid;
    // Five items in a grid of six places leave the last one empty, which shows how an incomplete
    // row is drawn.
    busy->panel.columns = 3;
    busy->panel.rows = 2;
    // The keys are widened character by character, which is correct for plain ASCII only.
    for (const char* key : { "ONE", "TWO", "THREE", "FOUR", "FIVE" })
        busy->panel.addItem(key, std::wstring(key, key + std::strlen(key)), "");
    busy->panel.items[4]->style = 1;
    // Sectioned and quick tables.
    auto sectioned = std::make_shared<ChannelGroups>(s);
    host.place(sectioned, px(650), px(10), tw, th);
    auto quick = host.place(std::make_shared<UIWidgetQuickTable>(), px(970), px(10), px(260), px(180));
    ASSERT_TRUE(host.Create());
    host.show();

    styled->markAllRowsDirty();
    styled->refreshRows();
    styled->scrollOffset = px(10);
    styled->refreshRows();
    // Hover and scrollbar state are written straight into the fields, so the picture does not
    // depend on where the real cursor is.
    styled->hoveredId = 1;
    styled->bar.wheelScrollbar = true;

    // The layout comes first because the scroll position below is taken from maxScrollOffset. The
    // rows are refreshed again after scrolling, since other rows are then in view.
    busy->recalcLayout();
    busy->markAllRowsDirty();
    busy->refreshRows();
    busy->bar.wideScrollbar = true;
    busy->scrollOffset = busy->maxScrollOffset / 2;
    busy->refreshRows();
    busy->showMessage(L"Connection to the recorder lost", 3);
    busy->hoveredId = 11001;
    busy->hoveredButton = true;

    // The sections have to exist before buttons can be added to them, and the layout is computed
    // again afterwards, before rowPosition() is asked for the scroll target.
    sectioned->reloadData();
    // Every item gets an info button: idle in the row pictures, live on the hovered row.
    for (auto& section : sectioned->sections)
        section.itemButtons.emplace_back(2, "ICON_INFO", UIConstraint { 1.0, -34 * s },
            UIConstraint { 0, 4 * s }, UIConstraint { 0, 20 * s }, UIConstraint { 0, 20 * s }, 0xFFB0B8C0,
            0xFFFFFFFF, 0xFF3E9BD0, 0xFF6A747F);
    sectioned->recalcLayout();
    // Section 1's header 12 px below the body top: mid-push of the sticky header.
    sectioned->scrollOffset = static_cast<int>(sectioned->rowPosition(1, -1)) - px(12);
    sectioned->markAllDirtyAndRefresh();
    sectioned->bar.wideScrollbar = true; // the markers reach further on the wide bar
    // The hover comes from a move in thin mode; the wide bar is only painted.
    sectioned->bar.wideScrollbar = false;
    const UIRect item = sectioned->itemRect(1, 1);
    // The info button starts 34 units from the right edge and is 20 wide, so 24 units in is its
    // middle. The item rectangle is read after scrolling, because it moves with the offset.
    const QPoint infoButton(item.right - px(24), item.top + item.height() / 2);
    zyntest::mouseMove(sectioned.get(), infoButton);
    // These checks prove that the move really landed on the button; otherwise the two pictures
    // below would show no rollover and no pressed state.
    EXPECT_EQ(sectioned->hit.section, 1);
    EXPECT_EQ(sectioned->hit.item, 1);
    EXPECT_EQ(sectioned->hit.buttonId, 2);
    sectioned->bar.wideScrollbar = true;
    const QImage sectionedRollover = zyntest::paintOf(sectioned.get());
    // Only this flag changes between the two pictures; the hit found by the mouse move stays as it
    // was.
    sectioned->hit.buttonDown = true;
    const QImage sectionedShot = zyntest::paintOf(sectioned.get());

    QuickList list;
    quick->setDelegate(&list);
    // The first move lands on the table that holds the capture and lets it go.
    for (int i = 0; i < 2; ++i)
        zyntest::mouseMove(quick.get(), { px(60) + i, quick->rowHeight * 2 + px(8) });
    EXPECT_EQ(quick->hoveredId, 2);
    const QImage quickShot = zyntest::paintOf(quick.get());

    const QImage styledShot = zyntest::paintOf(styled.get());
    const QImage busyShot = zyntest::paintOf(busy.get());

    // Panels of kinds 3, 4 and 5 on small tables, and the top bar in every style and state.
    std::vector<QImage> panels;
    for (int kind : { 3, 4, 5 }) {
        auto t = host.place(std::make_shared<CameraTable>(s), 0, 0, px(200), px(130));
        // Overrides the constructor's header height, leaving the small table's full height to rows
        // and panel.
        t->headerHeight = 0;
        t->title.clear();
        t->panel.visible = true;
        t->panel.kind = kind;
        t->panel.message = L"No cameras in this group";
        if (kind != 5)
            for (const char* icon : { "ICON_PLUS", "ICON_MINUS", "ICON_EDIT" })
                t->panel.addItem(icon, L"", icon);
        // The host was laid out before this table was placed, so the table needs a layout of its
        // host before it can compute its own.
        host.layoutClientArea();
        t->recalcLayout();
        t->markAllRowsDirty();
        t->refreshRows();
        t->hoveredId = 11000;
        t->hoveredButton = true;
        // Kind 4 alone is shown pressed; the other two kinds show the hover state.
        t->pressedId = kind == 4 ? 11000 : -1;
        panels.push_back(zyntest::paintOf(t.get()));
        // Hidden once its picture is taken, because the next table is placed at the same spot.
        t->setVisible(false);
    }
    UIWidgetTableButtonTop topBar;
    topBar.scale = s;
    topBar.barRect = UIRect::fromXYWH(0, 0, px(300), px(36));
    // Three 300-unit bars at a pitch of 310 end at 620 + 300 = 920, which is exactly 3 * 300 + 20.
    UIGr topGr(px(300) * 3 + px(20), px(36) * 4);
    topGr.fillRect(RES->color("SUBDLG_TABLE_TITLE_BG"), QRectF(0, 0, topGr.width(), topGr.height()));
    for (int style = 0; style < 4; ++style) {
        // Emptying the bar first leaves the new button as its only item, so the same id addresses
        // it in every style.
        topBar.removeAllItems();
        auto& b = topBar.addItem("B", L"Style " + std::to_wstring(style), style == 3 ? "ICON_EDIT" : "");
        b.style = style;
        b.colorNormal = RES->color("SUBDLG_TABLE_TOPBTN_NM");
        b.colorRollover = RES->color("SUBDLG_TABLE_TOPBTN_RO");
        b.colorDown = RES->color("SUBDLG_TABLE_TOPBTN_DN");
        for (int state = 0; state < 3; ++state) {
            topBar.barRect = UIRect::fromXYWH(px(310) * state, px(36) * style, px(300), px(36));
            // The bar has just moved to another cell of the sheet, so button positions computed
            // for the former rectangle no longer apply.
            topBar.layoutDirty = true;
            // State 0 passes no id, state 1 the hovered one, and state 2 the same id as hovered
            // and pressed, as with a real click.
            topBar.draw(topGr, state == 0 ? -1 : 12000, state == 2 ? 12000 : -1);
        }
    }
    const QImage topShot = topGr.takeBitmap();

    // The drag window's face at two frames of its marching outline.
    platform::ManualClock clock;
    std::vector<QImage> dragFrames;
    for (int frame : { 0, 4 }) {
        UIWidgetTableDraggingCellDlg window(nullptr);
        // Row 3 has to be in the table's row cache here; the refresh after scrolling by 10 units
        // left it in view.
        window.cellBitmap = styled->cachedRow(3)->bitmap;
        window.cellWidth = static_cast<int>(styled->cellWidth);
        window.cellHeight = styled->cellHeight;
        window.stopwatch.restart();
        // The stopwatch is restarted before the clock moves, so elapsed() is just this step. Frame
        // 4 gives 133333 + 1000 = 134333 us, or 4.03 frames at 30 per second; the extra
        // millisecond makes up for the truncated division.
        clock.advanceUs(frame * 1'000'000 / 30 + 1000);
        // Four pixels more than the cell in each direction, at every scale, leave room for the
        // outline.
        UIGr gr(window.cellWidth + 4, window.cellHeight + 4);
        window.onDraw(gr);
        dragFrames.push_back(gr.takeBitmap());
        EXPECT_EQ(UIWidgetTableDraggingCellDlg::dashFrame(window.stopwatch.elapsed()), frame);
    }

    Sheet sheet(QSize(px(1320), px(840)));
    sheet.put(styledShot, { px(10), px(30) }, "styled: title, hover, groups, grips, thin bar");
    sheet.put(busyShot, { px(330), px(30) }, "wide bar, message, grid panel");
    sheet.put(sectionedRollover, { px(650), px(30) }, "sectioned: sticky push, button rollover, markers");
    // Only the top 140 units are kept, enough for the hovered row and short enough for the lower
    // half of the sheet.
    sheet.put(sectionedShot.copy(0, 0, tw, px(140)), { px(650), px(400) }, "the same, button down");
    sheet.put(quickShot, { px(970), px(30) }, "quick table");
    for (int i = 0; i < 3; ++i)
        sheet.put(panels[i], { px(10) + i * px(210), px(400) }, QString("panel kind %1").arg(3 + i));
    sheet.put(topShot, { px(10), px(560) }, "top bar: styles 0..3 by row; normal, rollover, down");
    sheet.put(dragFrames[0], { px(970), px(240) }, "drag window, frame 0");
    sheet.put(dragFrames[1], { px(970), px(310) }, "frame 4");
    // Painting has to be finished before the image is saved.
    sheet.painter.end();
    zyntest::savePng(sheet.image, QString("tables-sample-%1").arg(s, 0, 'f', 1));

    // What pixels can tell: the title box colour, the thumb on the wide track, the message box,
    // the sticky header pushed above the body top, the quick table's hover outline.
    EXPECT_TRUE(zyntest::near(
        styledShot.pixelColor(px(150), px(30)), QColor::fromRgba(RES->color("SUBDLG_TABLE_TITLE_BG")), 4));
    // The thumb is computed from the table's own track and offsets, so the probe follows it at
    // both scales instead of relying on a fixed position.
    const double thumbTop = UITableGeometry::thumb(
        busy->wideTrack, busy->scrollOffset, busy->contentHeight, busy->bodyRect.height())
                                .top;
    // The probe sits 4 units inside the thumb, past its rounded or blended edge, and has to be
    // more than 20 grey levels brighter than the table background.
    EXPECT_GT(qGray(busyShot.pixel(
                  static_cast<int>(busy->wideTrack.center().x()), static_cast<int>(thumbTop) + px(4))),
        qGray(QColor::fromRgba(RES->color("SUBDLG_TABLE_BG")).rgb()) + 20);
    EXPECT_GT(busyShot
                  .pixelColor(
                      busy->bodyRect.width() / 2 - px(100), busy->bodyRect.top + busy->bodyRect.height() / 2)
                  .red(),
        180);
    // Asserted rather than expected, because the next checks dereference the pointer.
    ASSERT_NE(sectioned->stickyHeader, nullptr);
    EXPECT_EQ(sectioned->stickyHeader->section, 0);
    // Section 1's header starts 12 units below the body top while a header is 30 high, so section
    // 0's header is pushed about 18 units above it.
    EXPECT_LT(sectioned->stickyHeader->rect.top(), sectioned->bodyRect.top);
}

INSTANTIATE_TEST_SUITE_P(Scales, TablePicture, ::testing::Values(1.0f, 1.5f));
