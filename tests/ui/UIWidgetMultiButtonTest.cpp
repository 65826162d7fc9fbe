// The multi-button bar: segments, corner radii and icon places, selection by key, and clicks by
// mouse (hover while disabled, release over another segment, indexes outside the items).
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "support/RenderToPng.h"
#include "ui/controls/UIWidgetMultiButton.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace
{

// Drives a multi-button bar on a sample page and checks how it divides its area, paints, selects
// by key and reports clicks. The page is both the bar's parent and its delegate: addBar fills a
// bar, registers the page and runs the layout, so a test starts with final segment sizes. A
// simulated click goes through the bar to onItemClicked, which logs key and index in the page's
// click list for the test to read afterwards. With dropOnClick set, that same callback also
// releases the bar while its click is still being handled.
class BarPage : public SamplePage, public UIWidgetMultiButtonDelegate
{
public:
    std::vector<std::pair<std::wstring, int>> clicks;
    std::shared_ptr<UIWidgetMultiButton>* dropOnClick = nullptr;
    void onItemClicked(UIWidgetMultiButton* bar, const UIWidgetMultiButton::Item* item, int index) override
    {
        // Compares addresses, not contents: the bar must hand over its own entry, and the index
        // must belong to that same entry.
        EXPECT_EQ(item, &bar->items[std::size_t(index)]);
        clicks.emplace_back(item->key, index);
        if (dropOnClick) { // the owner closes the form the bar sits on
            // The list entry goes first, because the search compares against *dropOnClick.
            // Resetting that pointer earlier would leave nothing to match, and the page would keep
            // the bar.
            childNodes.erase(
                std::remove(childNodes.begin(), childNodes.end(), *dropOnClick), childNodes.end());
            dropOnClick->reset();
        }
    }
};

} // namespace

class MultiButton : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(page.Create());
    }
    std::shared_ptr<UIWidgetMultiButton> addBar(int w, int h, int orientation, int count)
    {
        auto bar = makeWidgetAt<UIWidgetMultiButton>(&page, 0, UIConstraint::fixed(20),
            UIConstraint::fixed(60), UIConstraint::fixed(w), UIConstraint::fixed(h),
            std::function<void(const std::shared_ptr<UIWidgetMultiButton>&)>(
                [orientation](const auto& b) { b->setOrientation(orientation); }));
        const wchar_t* keys[] = { L"RECT", L"OVAL", L"POLY", L"SELECT" };
        // Only item 1 gets an icon; the others are caption-only. The keys array holds four
        // entries, so count must not exceed 4.
        for (int i = 0; i < count; ++i)
            bar->addItem(keys[i], keys[i], i == 1 ? "ICON_PLAY" : "");
        bar->setDelegate(&page);
        page.addChild(bar);
        // Runs after the items are added, because the segment size depends on their number: 240 px
        // over 3 items gives 80 each.
        page.layoutClientArea();
        return bar;
    }
    BarPage page;
};

TEST_F(MultiButton, SegmentsRadiiAndIconPlaces)
{
    const float R = 10;
    // The radii run clockwise from the top left: top left, top right, bottom right, bottom left.
    // So { R, 0, 0, R } rounds the left side and { R, R, 0, 0 } the top.
    struct Case {
        int orientation, index, count;
        std::array<float, 4> radii;
    } cases[] = {
        { 0, 0, 1, { R, 0, 0, R } }, // one item: rounded left corners only
        { 0, 0, 3, { R, 0, 0, R } },
        { 0, 1, 3, { 0, 0, 0, 0 } },
        { 0, 2, 3, { 0, R, R, 0 } },
        { 1, 0, 3, { R, R, 0, 0 } },
        { 1, 1, 3, { 0, 0, 0, 0 } },
        { 1, 2, 3, { 0, 0, R, R } },
        { 1, 0, 1, { R, R, 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UIWidgetMultiButton::segmentRadii(c.orientation, c.index, c.count, R), c.radii)
            << c.orientation << " " << c.index << "/" << c.count;
    // A single item takes the last segment's fraction, 0.4, although segmentRadii above treats it
    // as the first.
    EXPECT_FLOAT_EQ(UIWidgetMultiButton::iconFraction(0, 1), 0.4f);
    EXPECT_FLOAT_EQ(UIWidgetMultiButton::iconFraction(0, 3), 0.6f);
    EXPECT_FLOAT_EQ(UIWidgetMultiButton::iconFraction(1, 3), 0.5f);
    EXPECT_FLOAT_EQ(UIWidgetMultiButton::iconFraction(2, 3), 0.4f);

    auto bar = addBar(240, 30, 0, 3);
    EXPECT_FLOAT_EQ(bar->itemWidth, 80);
    // The height is divided by the item count in a horizontal bar too: 30 / 3 = 10. Hit tests
    // there go by x alone, so the clicks at y = 15 below still land.
    EXPECT_FLOAT_EQ(bar->itemHeight, 10);
    EXPECT_FLOAT_EQ(bar->cornerRadius, 10);
    EXPECT_EQ(bar->colours[UIWidgetMultiButton::kOnBg], RES->color("MBTN_ON_BG"));
    EXPECT_EQ(bar->items[0].normalIcon, nullptr) << "an empty icon name: the caption is drawn";
    EXPECT_EQ(bar->items[1].onIcon, RES->tintedScaledImage("ICON_PLAY", RES->color("MBTN_ON_ICON"), 0));
    // The selected segment is filled with MBTN_ON_BG; the icon of the middle item is centred.
    bar->selectItem(L"RECT");
    const QImage image = zyntest::renderToPng(bar.get(), QStringLiteral("controls-multibutton"));
    const QColor on = QColor::fromRgba(RES->color("MBTN_ON_BG"));
    // x = 60 lies in segment 0 (0 to 80) and x = 140 in segment 1 (80 to 160). Both points keep
    // off the segment centres, where a caption or icon would change the colour.
    EXPECT_EQ(image.pixelColor(60, 24), on);
    EXPECT_NE(image.pixelColor(140, 24), on);
    EXPECT_NE(image.pixelColor(1, 1), on) << "the rounded corner";
}

TEST_F(MultiButton, TheLastSegmentsIconSitsLeftOfItsCentre)
{
    // Two segments of 120 px: the icon of the last one is centred at 40% of its width (x 168).
    auto bar = addBar(240, 30, 0, 2);
    const QImage image = zyntest::renderToPng(bar.get(), QStringLiteral("controls-multibutton-last-icon"));
    const QRgb plain = image.pixel(130, 4);
    // The bounds start crossed over, so if no pixel differs from the background, right stays below
    // left and the assertion after the scan fails.
    int left = 240, right = -1;
    for (int y = 3; y < 27; ++y)
        for (int x = 124; x < 236; ++x) {
            const QRgb c = image.pixel(x, y);
            if (std::abs(qGray(c) - qGray(plain)) > 40) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    ASSERT_GE(right, left) << "an icon is drawn";
    EXPECT_NEAR((left + right) / 2.0, 168.0, 3.0);
}

TEST_F(MultiButton, SelectItemByKeyLastMatchWinsUnknownLeavesNone)
{
    auto bar = addBar(240, 30, 0, 3);
    // OVAL now stands at indexes 1 and 3, so the result tells a last match from a first one.
    bar->addItem(L"OVAL", L"again", "");
    // Set by hand so that the reset to -1 by selectItem can be seen.
    bar->hoverIndex = 2;
    bar->selectItem(L"OVAL");
    EXPECT_EQ(bar->selectedIndex, 3);
    EXPECT_EQ(bar->hoverIndex, -1);
    bar->selectItem(L"oval"); // case matters
    EXPECT_EQ(bar->selectedIndex, -1);
    EXPECT_TRUE(page.clicks.empty()) << "selecting by key tells nobody";
}

TEST_F(MultiButton, ClicksByMouse)
{
    auto bar = addBar(240, 30, 0, 3);
    // 100 / 80 falls in segment 1, the one with the key OVAL.
    zyntest::hoverAt(bar.get(), QPoint(100, 15));
    EXPECT_EQ(bar->hoverIndex, 1);
    zyntest::mouseClick(bar.get(), QPoint(100, 15));
    EXPECT_EQ(bar->selectedIndex, 1);
    ASSERT_EQ(page.clicks.size(), 1u);
    EXPECT_EQ(page.clicks[0], std::make_pair(std::wstring(L"OVAL"), 1));
    zyntest::mouseClick(bar.get(), QPoint(101, 15));
    EXPECT_EQ(page.clicks.size(), 2u) << "the selected segment tells again";

    // Released over another segment: nothing.
    zyntest::mousePress(bar.get(), QPoint(100, 15));
    // x = 200 is in segment 2, so press and release disagree and neither the selection nor the
    // click list may change.
    zyntest::mouseMove(bar.get(), QPoint(200, 15));
    zyntest::mouseRelease(bar.get(), QPoint(200, 15));
    EXPECT_EQ(bar->selectedIndex, 1);
    EXPECT_EQ(page.clicks.size(), 2u);

    // Disabled: the hover is tracked, clicks are ignored.
    bar->setSelected(true);
    zyntest::hoverAt(bar.get(), QPoint(30, 15));
    EXPECT_EQ(bar->hoverIndex, 0);
    zyntest::mouseClick(bar.get(), QPoint(30, 15));
    EXPECT_EQ(bar->selectedIndex, 1);
    EXPECT_EQ(page.clicks.size(), 2u);

    // Vertical: segments stack.
    auto column = addBar(60, 90, 1, 3);
    // Each segment is 90 / 3 = 30 px high, so y = 70 falls in index 2 (60 to 90).
    zyntest::hoverAt(column.get(), QPoint(30, 70));
    EXPECT_EQ(column->hoverIndex, 2);
    zyntest::mouseClick(column.get(), QPoint(30, 70));
    EXPECT_EQ(page.clicks.back(), std::make_pair(std::wstring(L"POLY"), 2));
}

TEST_F(MultiButton, IndexesOutsideTheItemsCountAsNone)
{
    UIWidgetMultiButton empty;
    EXPECT_EQ(empty.itemAt(QPoint(5, 5)), -1) << "no size before the first layout";
    empty.addItem(L"A", L"A", "");
    EXPECT_EQ(empty.itemAt(QPoint(5, 5)), -1);
    auto none = addBar(120, 30, 0, 0);
    EXPECT_FLOAT_EQ(none->itemWidth, 120) << "no items: the whole width";
    zyntest::hoverAt(none.get(), QPoint(50, 15));
    EXPECT_EQ(none->hoverIndex, -1);
    zyntest::mouseClick(none.get(), QPoint(50, 15));
    EXPECT_TRUE(page.clicks.empty());
    // An orientation other than 0 or 1 must also give -1 rather than an index.
    none->orientation = 5;
    EXPECT_EQ(none->itemAt(QPoint(50, 15)), -1);
    zyntest::renderToPng(none.get(), QStringLiteral("controls-multibutton-empty"));
}

TEST_F(MultiButton, DelegateMayDropTheBar)
{
    // The test and the page's child list both own the bar. dropOnClick points at this variable so
    // that the callback can let go of both references.
    std::shared_ptr<UIWidgetMultiButton> bar = addBar(240, 30, 0, 3);
    QPointer<UIWidgetMultiButton> alive(bar.get());
    page.dropOnClick = &bar;
    // Goes through the QPointer, which turns null by itself when the widget is destroyed; bar is
    // already reset by the time the click returns.
    zyntest::hoverAt(alive, QPoint(100, 15));
    zyntest::mouseClick(alive, QPoint(100, 15));
    EXPECT_EQ(page.clicks.size(), 1u);
    EXPECT_TRUE(alive.isNull());
}
