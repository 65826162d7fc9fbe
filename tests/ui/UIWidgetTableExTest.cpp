// The sectioned table: row positions with empty sections, the first visible row, the sticky
// header and its push, section markers, scrolling to a section, the wheel and cell buttons.
#include "TableTestSupport.h"
#include "ToolkitTestSupport.h"

#include "ui/tables/UIWidgetTableEx.h"

#include <gtest/gtest.h>

#include <random>

using zyntest::WidgetHost;

namespace
{

class SectionTable : public UIWidgetTableEx
{
public:
    explicit SectionTable(std::vector<int> sizes, int header = 30, int item = 28, int gap = 0)
        : sizes(std::move(sizes))
    {
        sectionHeaderHeight = header;
        itemHeight = item;
        rowGap = gap;
        cornerRadius = 0;
    }
    int sectionCount() override { return static_cast<int>(sizes.size()); }
    int itemCount(int section) override { return sizes[section]; }
    void renderSectionHeader(Cell& cell) override
    {
        ++headerRenders;
        UIGr gr(&cell.bitmap);
        gr.fillRect(0xFF3050A0u, QRectF(0, 0, cell.bitmap.width(), cell.bitmap.height()));
        gr.drawText(L"Section " + std::to_wstring(cell.section), 8, 0, 200, cell.bitmap.height(), kAlignStart,
            kAlignCenter, RES->font(kFontBody, 13, kStyleBold), RES->brushForArgb(0xFFFFFFFF));
    }
    void renderItem(Cell& cell) override
    {
        UIGr gr(&cell.bitmap);
        gr.fillRect(zyntest::itemColor(cell.item + 7 * cell.section),
            QRectF(0, 0, cell.bitmap.width(), cell.bitmap.height()));
        gr.drawText(std::to_wstring(cell.section) + L"." + std::to_wstring(cell.item), 8, 0, 200,
            cell.bitmap.height(), kAlignStart, kAlignCenter, RES->font(kFontBody, 13, kStyleRegular),
            RES->brushForArgb(0xFF000000));
    }
    void onCellClicked(const HitInfo& h) override { clicks.push_back(h); }
    void onCellRightClicked(const HitInfo& h) override { rightClicks.push_back(h); }
    void onCellDoubleClicked(const HitInfo& h) override { doubleClicks.push_back(h); }
    void onScrollStopped() override { ++scrollStops; }

    std::vector<int> sizes;
    std::vector<HitInfo> clicks, rightClicks, doubleClicks;
    int headerRenders = 0;
    int scrollStops = 0;
};

class SectionedTable : public zyntest::ToolkitTest
{
protected:
    std::shared_ptr<SectionTable> show(std::shared_ptr<SectionTable> table, int w = 300, int h = 200)
    {
        host = std::make_unique<WidgetHost>(w + 20, h + 20);
        host->place(table, 10, 10, w, h);
        table->reloadData();
        EXPECT_TRUE(host->Create());
        host->show();
        table->markAllDirtyAndRefresh();
        return table;
    }
    std::unique_ptr<WidgetHost> host;
};

int linearFirstVisible(const UIWidgetTableEx& t)
{
    for (int k = 0; k < static_cast<int>(t.flatRows.size()); ++k)
        if (t.rowPosition(t.flatRows[k]) + t.rowHeightOf(t.flatRows[k]) - t.scrollOffset >= 0)
            return k;
    return static_cast<int>(t.flatRows.size());
}

} // namespace

TEST_F(SectionedTable, RowPositionsWithEmptySections)
{
    SectionTable t({ 3, 0, 2 }, 30, 28, 2);
    t.reloadData();
    const std::vector<std::pair<int, int>> flat
        = { { 0, -1 }, { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, -1 }, { 2, -1 }, { 2, 0 }, { 2, 1 } };
    ASSERT_EQ(t.flatRows.size(), flat.size());
    for (size_t k = 0; k < flat.size(); ++k) {
        EXPECT_EQ(t.flatRows[k].section, flat[k].first) << k;
        EXPECT_EQ(t.flatRows[k].item, flat[k].second) << k;
    }
    // A header stands one item pitch above its section's first item.
    EXPECT_EQ(t.rowPosition(0, -1), 2);
    EXPECT_EQ(t.rowPosition(0, 0), 32);
    EXPECT_EQ(t.rowPosition(0, 2), 92);
    EXPECT_EQ(t.rowPosition(1, -1), 124); // the empty section still has its header row
    EXPECT_EQ(t.rowPosition(2, -1), 156);
    EXPECT_EQ(t.rowPosition(2, 1), 216);
    EXPECT_EQ(t.sections[2].firstItem, 3);

    SectionTable negative({ -4, 2 });
    negative.reloadData();
    EXPECT_EQ(negative.sections[0].itemCount, 0);
    EXPECT_EQ(negative.flatRows.size(), 4u);
}

TEST_F(SectionedTable, BinarySearchedFirstRowAgreesWithALinearScan)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 20; ++round) {
        std::vector<int> sizes(1 + random() % 30);
        for (int& s : sizes)
            s = static_cast<int>(random() % 12); // empty sections included
        SectionTable t(sizes, 30 + static_cast<int>(random() % 3), 28, static_cast<int>(random() % 3));
        t.reloadData();
        const long long end = t.rowPosition(t.flatRows.back()) + 40;
        for (int probe = 0; probe < 50; ++probe) {
            t.scrollOffset = static_cast<int>(random() % end);
            ASSERT_EQ(t.firstVisibleRow(), linearFirstVisible(t))
                << "round " << round << " scroll " << t.scrollOffset;
        }
    }
}

TEST_F(SectionedTable, StickyHeaderFollowsTheTopSectionAndIsPushedUp)
{
    auto t = show(std::make_shared<SectionTable>(std::vector<int> { 5, 5, 5 }));
    ASSERT_NE(t->stickyHeader, nullptr);
    EXPECT_EQ(t->stickyHeader->section, 0);
    EXPECT_EQ(t->stickyHeader->rect.top(), 0);

    // Section 1's header (P = 172) 20 px below the body top: it pushes the sticky header 10 px up.
    t->scrollOffset = 152;
    t->refreshCells();
    EXPECT_EQ(t->stickyHeader->section, 0);
    EXPECT_EQ(t->stickyHeader->rect.top(), -10);
    EXPECT_TRUE(t->sections[1].headerVisible);

    // Past it, the sticky header shows section 1 at the top.
    t->scrollOffset = 200;
    t->refreshCells();
    EXPECT_EQ(t->stickyHeader->section, 1);
    EXPECT_EQ(t->stickyHeader->rect.top(), 0);
    EXPECT_FALSE(t->sections[0].headerVisible);

    // Its picture is the section-1 header, drawn over the rows at the top.
    const QImage shown = zyntest::paintOf(t.get());
    EXPECT_TRUE(zyntest::near(shown.pixelColor(250, 15), QColor(0x30, 0x50, 0xA0), 3));
}

TEST_F(SectionedTable, TablesWithoutRowsOrHeaderHeight)
{
    auto none = show(std::make_shared<SectionTable>(std::vector<int> {}));
    EXPECT_TRUE(none->cells.empty());
    EXPECT_EQ(none->stickyHeader, nullptr);
    EXPECT_FALSE(none->scrollable);

    auto flat = show(std::make_shared<SectionTable>(std::vector<int> { 2, 3 }, 0));
    EXPECT_EQ(flat->stickyHeader, nullptr);
    EXPECT_EQ(flat->headerRenders, 0);
    for (const auto& [k, cell] : flat->cells) {
        if (cell->item < 0) {
            EXPECT_TRUE(cell->bitmap.isNull());
        }
    }

    // No item height: nothing cached, nothing divided.
    auto zero = show(std::make_shared<SectionTable>(std::vector<int> { 2, 3 }, 30, 0));
    EXPECT_TRUE(zero->cells.empty());
    zero->scrollToSection(1);
    EXPECT_EQ(zero->scrollOffset, 0);
}

TEST_F(SectionedTable, MarkersAndScrollToSection)
{
    auto t = show(std::make_shared<SectionTable>(std::vector<int> { 10, 10, 10 }));
    // Content: P(2, 9) + 28 = 3 × 30 + 29 × 28 + 28 = 930.
    EXPECT_EQ(t->contentHeight, 930);
    for (int s = 0; s < 3; ++s) {
        const double centre = t->rowPosition(s, -1) + 15.0;
        EXPECT_DOUBLE_EQ(t->markerY(s), centre * t->wideTrack.height() / 930 + t->wideTrack.top());
    }
    t->scrollToSection(1);
    EXPECT_EQ(t->scrollOffset, t->rowPosition(1, -1));
    EXPECT_EQ(t->stickyHeader->section, 1);
    EXPECT_TRUE(t->sections[1].headerVisible);
    t->scrollToSection(7);
    t->scrollToSection(-1);
    EXPECT_EQ(t->scrollOffset, t->rowPosition(1, -1));
    t->scrollToSection(2);
    EXPECT_EQ(t->scrollOffset, t->rowPosition(2, -1));
    // With the header's rectangle on screen, the offset moves by the header's distance from there.
    const QRectF onScreen(0, 40, 300, 30);
    t->scrollToSection(1, &onScreen);
    EXPECT_EQ(t->scrollOffset, t->maxScrollOffset); // 622 + 312 - 40 + 30, clamped
}

TEST_F(SectionedTable, WheelNotchMovesByTheEdgeRowAndItsGap)
{
    for (const int gap : { 0, 6 }) {
        SCOPED_TRACE(gap);
        auto t = show(std::make_shared<SectionTable>(std::vector<int> { 20, 20 }, 30, 28, gap));
        t->scrollOffset = 40; // an item row (28 px) is the first and the last cached row here
        t->refreshCells();
        const QColor before = zyntest::paintOf(t.get()).pixelColor(50, 100);
        host->onMouseWheel(0, -120, t->mapToGlobal(QPoint(50, 50)));
        EXPECT_EQ(t->scrollOffset, 40 + 28 + gap);
        EXPECT_TRUE(t->bar.wheelScrollbar);
        // The whole picture moved up by one row and its gap.
        EXPECT_EQ(zyntest::paintOf(t.get()).pixelColor(50, 100 - 28 - gap), before);
        host->onMouseWheel(0, 120, t->mapToGlobal(QPoint(50, 50)));
        EXPECT_EQ(t->scrollOffset, 40);
        EXPECT_GE(zyntest::waitFor([&] { return !t->bar.wheelScrollbar; }), 0);
    }
}

TEST_F(SectionedTable, CellButtonPressAndReleaseClicksWithoutScrolling)
{
    auto t = show(std::make_shared<SectionTable>(std::vector<int> { 4, 4 }));
    // Buttons go into the sections after reloadData, then the table lays out and refreshes.
    for (auto& section : t->sections)
        section.itemButtons.emplace_back(7, "ICON_EDIT", UIConstraint { 1.0, -28 }, UIConstraint { 0, 4 },
            UIConstraint { 0, 20 }, UIConstraint { 0, 20 }, 0xFFC0C0C0, 0xFFFFFFFF, 0xFF3E9BD0, 0xFF808080);
    t->recalcLayout();
    t->markAllDirtyAndRefresh();
    // Item (0, 1) at P = 58: its button at x 272..292, y 62..82.
    const QPoint onButton(282, 72);
    zyntest::mouseMove(t.get(), onButton);
    EXPECT_EQ(t->hit.buttonId, 7);
    EXPECT_EQ(t->hit.item, 1);
    zyntest::mousePress(t.get(), onButton);
    EXPECT_FALSE(t->dragScrolling);
    zyntest::mouseRelease(t.get(), onButton);
    ASSERT_EQ(t->clicks.size(), 1u);
    EXPECT_EQ(t->clicks[0].buttonId, 7);
    EXPECT_EQ(t->clicks[0].section, 0);
    EXPECT_EQ(t->clicks[0].item, 1);
    EXPECT_EQ(t->scrollOffset, 0);

    // A press beside the button drags the content; a short one still clicks the cell.
    zyntest::mousePress(t.get(), { 100, 72 });
    EXPECT_TRUE(t->dragScrolling);
    zyntest::mouseRelease(t.get(), { 100, 74 });
    ASSERT_EQ(t->clicks.size(), 2u);
    EXPECT_EQ(t->clicks[1].buttonId, -1);
    EXPECT_EQ(t->clicks[1].item, 1);
}

TEST_F(SectionedTable, DoubleAndRightClicksCountOnlyInTheBody)
{
    auto table = std::make_shared<SectionTable>(std::vector<int> { 6, 6 });
    table->headerHeight = 40;
    auto t = show(table);
    // The header strip, with the rows at rest and with rows scrolled under it.
    for (const int offset : { 0, 50 }) {
        SCOPED_TRACE(offset);
        t->scrollOffset = offset;
        t->refreshCells();
        for (const int y : { 5, 20, 35 }) {
            zyntest::mouseDoubleClick(t.get(), QPoint(150, y));
            zyntest::mousePress(t.get(), QPoint(150, y), Qt::RightButton);
            zyntest::mouseRelease(t.get(), QPoint(150, y), Qt::RightButton);
        }
        EXPECT_TRUE(t->doubleClicks.empty());
        EXPECT_TRUE(t->rightClicks.empty());
    }
    // Body y 100 with 50 px scrolled: content y 110, item 2 of section 0 (86 .. 114).
    zyntest::mouseDoubleClick(t.get(), QPoint(150, 100));
    ASSERT_EQ(t->doubleClicks.size(), 1u);
    EXPECT_EQ(t->doubleClicks[0].section, 0);
    EXPECT_EQ(t->doubleClicks[0].item, 2);
    zyntest::mousePress(t.get(), QPoint(150, 100), Qt::RightButton);
    zyntest::mouseRelease(t.get(), QPoint(150, 102), Qt::RightButton);
    ASSERT_EQ(t->rightClicks.size(), 1u);
    EXPECT_EQ(t->rightClicks[0].section, 0);
    EXPECT_EQ(t->rightClicks[0].item, 2);
}

TEST_F(SectionedTable, CachedBorderAndPartialBackgroundMatchDirectPainting)
{
    auto t = show(std::make_shared<SectionTable>(std::vector<int> { 6, 0, 9 }, 30, 28, 2), 300, 260);
    t->cornerRadius = 12;
    t->borderPen = RES->pen(0xFFE0E0E0, 1.5f);
    t->recalcLayout();
    t->scrollOffset = 40;
    t->markAllDirtyAndRefresh();
    const QImage cached = zyntest::paintOf(t.get());

    // The same table painted the plain way: the whole background, then the rows, then the
    // outline stroked in one go.
    const QPen* pen = t->borderPen;
    t->borderPen = nullptr;
    QImage direct(t->size(), QImage::Format_ARGB32_Premultiplied);
    {
        UIGr gr(&direct);
        gr.graphics()->setClipPath(t->clipPath);
        gr.graphics()->fillRect(QRectF(0, 0, t->width(), t->height()), *t->backgroundBrush);
        gr.graphics()->setClipping(false);
        t->draw(gr, { 0, 0, t->width(), t->height() });
        gr.drawRoundRect(pen, QRectF(-0.5, -0.5, t->width(), t->height()), t->cornerRadius);
    }
    t->borderPen = pen;
    // Pixels outside the rounded outline are left out: the widget's surface keeps whatever was
    // there, the reference its own fill.
    int differing = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            if (t->clipPath.contains(QPointF(x + 0.5, y + 0.5))
                && !zyntest::near(cached.pixelColor(x, y), direct.pixelColor(x, y), 3))
                ++differing;
    EXPECT_EQ(differing, 0);
}
