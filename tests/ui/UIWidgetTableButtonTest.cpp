// The tables' button bars: panel layouts by kind, top bar widths, colours by style and state,
// hit tests and finding buttons by key.
#include "ToolkitTestSupport.h"

#include "ui/draw/UIGr.h"
#include "ui/tables/UITableGeometry.h"
#include "ui/tables/UIWidgetTableButton.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QFont>

#include <algorithm>

namespace
{

class TableButtons : public zyntest::ToolkitTest
{
};

} // namespace

TEST_F(TableButtons, GridPanelPutsFiveButtonsOfThreeColumnsOnTwoRows)
{
    for (float s : { 1.0f, 1.5f }) {
        SCOPED_TRACE(s);
        UIWidgetTableButtonPanel panel;
        panel.scale = s;
        panel.visible = true;
        panel.kind = UIWidgetTableButtonPanel::kGrid;
        panel.columns = 3;
        panel.rows = 2;
        panel.area = { 0, 40, 320, 400 };
        for (const char* key : { "A", "B", "C", "D", "E" })
            panel.addItem(key, L"", "");
        panel.layoutForWidth(320);
        const int m = static_cast<int>(10 * s);
        const float g = 5 * s, pitch = 29 * s;
        EXPECT_EQ(panel.barRect, UIRect(m, 400 - static_cast<int>(2 * pitch - g) - 2 * m, 320 - m, 400 - m));
        const float w = (320 - 2 * m - (3 + 1) * g) / 3;
        for (int i = 0; i < 5; ++i) {
            const UIRect& r = panel.items[i]->rect;
            EXPECT_EQ(r.left, static_cast<int>((i % 3) * (w + g) + g) + panel.barRect.left) << i;
            EXPECT_EQ(r.top, static_cast<int>((i / 3) * pitch + g) + panel.barRect.top) << i;
            EXPECT_EQ(r.width(), static_cast<int>(w));
            EXPECT_EQ(r.height(), static_cast<int>(24 * s));
        }
        // Two rows: D and E on the second, under A and B.
        EXPECT_EQ(panel.items[3]->rect.left, panel.items[0]->rect.left);
        EXPECT_GT(panel.items[3]->rect.top, panel.items[2]->rect.bottom);
        EXPECT_EQ(panel.contentExtra(), panel.barRect.height() + 20);
    }
    // A grid without columns lays out no buttons.
    UIWidgetTableButtonPanel empty;
    empty.kind = UIWidgetTableButtonPanel::kGrid;
    empty.area = { 0, 0, 200, 200 };
    empty.addItem("A", L"", "");
    empty.layoutForWidth(200);
    EXPECT_TRUE(empty.items[0]->rect.isEmpty());
}

TEST_F(TableButtons, RowPanelsAndTheMessageBox)
{
    UIWidgetTableButtonPanel panel;
    panel.visible = true;
    panel.area = { 0, 40, 300, 400 };
    for (const char* key : { "A", "B", "C" })
        panel.addItem(key, L"", "");
    const struct {
        int kind;
        int firstLeft;
    } rows[] = { { UIWidgetTableButtonPanel::kRowLeft, 5 },
        { UIWidgetTableButtonPanel::kRowRight, 300 - 3 * 29 } };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.kind);
        panel.kind = c.kind;
        panel.layoutForWidth(300);
        EXPECT_EQ(panel.barRect, UIRect(0, 0, 0, 34));
        EXPECT_EQ(panel.contentExtra(), 34); // no +20 for the rows
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(panel.items[i]->rect, UIRect::fromXYWH(c.firstLeft + i * 29, 400 - 29, 24, 24)) << i;
    }
    panel.kind = UIWidgetTableButtonPanel::kMessage;
    panel.layoutForWidth(300);
    EXPECT_EQ(panel.barRect, UIRect(10, 400 - 20 - 12, 290, 390));
    EXPECT_EQ(panel.hitTest({ 20, 380 }), -1);
    EXPECT_EQ(panel.contentExtra(), 22 + 20);
    panel.visible = false;
    EXPECT_EQ(panel.contentExtra(), 0);
}

TEST_F(TableButtons, TopBarWidthsFromTheRight)
{
    UIWidgetTableButtonTop bar;
    bar.barRect = { 0, 0, 400, 40 }; // h = 40: ih 28, gap 6, title padding 4, empty 8
    UIGr gr(400, 40);
    const QFont* font = RES->fontUnscaled(kFontButtonTitle, 16, kStyleRegular);
    bar.font = font;
    bar.addItem("TXT", L"Edit", "");
    bar.addItem("ICO", L"", "ICON_EDIT");
    bar.addItem("NONE", L"", "");
    bar.addItem("LONG", L"Export all recordings", "");
    bar.layout(gr);
    const float titleW = static_cast<float>(gr.measureText(L"Export all recordings", font).width()) + 4;
    const auto& items = bar.items;
    // Placed right to left: the last button ends 6 px before the right edge.
    float x = 400 - 6 - titleW;
    EXPECT_EQ(items[3]->rect.left, static_cast<int>(x));
    EXPECT_EQ(items[3]->rect.right, static_cast<int>(x + titleW));
    x = x - 6 - 28; // an empty button is 0.2 h wide, placed and drawn 0.7 h wide
    EXPECT_EQ(items[2]->rect.left, static_cast<int>(x));
    EXPECT_EQ(items[2]->rect.width(), static_cast<int>(x + 28) - static_cast<int>(x));
    const int iconW = items[1]->icon ? items[1]->icon->width() : 0;
    EXPECT_GT(iconW, 0);
    x = x - 6 - std::max(28, iconW);
    EXPECT_EQ(items[1]->rect.left, static_cast<int>(x));
    // Every button keeps its gap to the next one and the last one to the edge.
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
        EXPECT_LE(items[i]->rect.right + 5, items[i + 1]->rect.left) << i;
    EXPECT_LE(items.back()->rect.right, 394);
    // An icon narrower than 0.7 h alone at the right: it stays clear of the table's rounded edge.
    UIWidgetTableButtonTop iconOnly;
    iconOnly.barRect = bar.barRect;
    iconOnly.font = font;
    iconOnly.addItem("NARROW", L"", "");
    iconOnly.items[0]->icon = nullptr;
    iconOnly.addItem("ICO", L"", "ICON_EDIT");
    iconOnly.layout(gr);
    for (const auto& item : iconOnly.items)
        EXPECT_LE(item->rect.right, 394) << item->key;
    EXPECT_LE(iconOnly.items[0]->rect.right + 5, iconOnly.items[1]->rect.left);
    // A short title alone is still at least 0.7 h wide.
    EXPECT_GE(items[0]->rect.width(), 27);
    EXPECT_EQ(items[0]->rect.top, 6);
    EXPECT_EQ(items[0]->rect.bottom, 34);
    EXPECT_EQ(bar.hitTest({ items[1]->rect.left + 2, 20 }), 12001);
    bar.visible = false;
    EXPECT_EQ(bar.hitTest({ items[1]->rect.left + 2, 20 }), -1);
}

TEST_F(TableButtons, ColoursByStyleAndState)
{
    UIWidgetTableButton::Item item;
    const struct {
        int style;
        std::uint32_t normal, rollover, down;
    } cases[] = {
        { 0, 0xFF455D87, 0xFF759EE6, 0xFF232E43 },
        { 1, 0xFF640000, 0xFFFF0000, 0xFFE60000 },
        { 2, 0xFF010203, 0xFF040506, 0xFF070809 },
        { 7, 0xFFFF9600, 0xFFFF9687, 0xFFFF6400 },
    };
    item.colorNormal = 0xFF010203;
    item.colorRollover = 0xFF040506;
    item.colorDown = 0xFF070809;
    for (const auto& c : cases) {
        item.style = c.style;
        EXPECT_EQ(UIWidgetTableButtonTop::fillColor(item, 0), c.normal) << c.style;
        EXPECT_EQ(UIWidgetTableButtonTop::fillColor(item, 1), c.rollover) << c.style;
        EXPECT_EQ(UIWidgetTableButtonTop::fillColor(item, 2), c.down) << c.style;
    }
    // A button's state from the hovered and pressed ids.
    EXPECT_EQ(UIWidgetTableButton::stateFor(11002, -1, -1), 0);
    EXPECT_EQ(UIWidgetTableButton::stateFor(11002, 11002, -1), 1);
    EXPECT_EQ(UIWidgetTableButton::stateFor(11002, 11002, 11002), 2);
    EXPECT_EQ(UIWidgetTableButton::stateFor(11002, 11001, 11001), 0);

    // Painted: a style-0 button in rollover is filled with its rollover colour.
    UIWidgetTableButtonTop bar;
    bar.barRect = { 0, 0, 200, 40 };
    auto& button = bar.addItem("A", L"", "");
    UIGr gr(200, 40);
    bar.draw(gr, 12000, -1);
    const QImage shot = gr.takeBitmap();
    // An empty button is drawn 0.7 h wide and placed by that width, 0.15 h from the edge.
    const UIRect r = button.rect;
    EXPECT_EQ(r.left, 166);
    EXPECT_EQ(r.right, 194);
    EXPECT_EQ(shot.pixel(r.left + 4, r.top + r.height() / 2), 0xFF759EE6u);
}

TEST_F(TableButtons, FindsButtonsByKeyInAnyLetterCase)
{
    UIWidgetTableButtonPanel panel;
    panel.addItem("Delete", L"", "");
    panel.setItemIcon("DELETE", "ICON_MINUS");
    EXPECT_NE(panel.items[0]->icon, nullptr);
    panel.setItemIcon("missing", "ICON_PLUS");
    EXPECT_EQ(panel.findItem("delete"), panel.items[0].get());
    EXPECT_EQ(panel.itemById(11000), panel.items[0].get());
    EXPECT_EQ(panel.itemById(11001), nullptr);
    panel.removeAllItems();
    EXPECT_TRUE(panel.items.empty());
}

TEST_F(TableButtons, TinyThumbGetsItsTrackColouredBacking)
{
    const QRectF track(10, 3, 8, 194);
    UIGr gr(30, 200);
    gr.fillRect(0xFF000000u, QRectF(-0.5, -0.5, 31, 201));
    const QBrush trackBrush(QColor::fromRgba(0xFF404040));
    const QBrush thumbBrush(QColor::fromRgba(0xFFFFFFFF));
    // Content 100,000 × 28: the thumb is far below 2 px.
    UITableGeometry::drawScrollbar(gr, track, 2, 1'400'000, 2'800'000, 200, &trackBrush, &thumbBrush, 1.0f);
    const QImage shot = gr.takeBitmap();
    const UITableGeometry::Thumb t = UITableGeometry::thumb(track, 1'400'000, 2'800'000, 200);
    ASSERT_LT(t.height, 2.0);
    // The thumb's row shows light, and the backing box (track colour) spans 2 px above it.
    EXPECT_GT(qGray(shot.pixel(14, static_cast<int>(t.top))), 0x40);
    EXPECT_EQ(qGray(shot.pixel(14, static_cast<int>(t.top) - 2)), 0x40);
}
