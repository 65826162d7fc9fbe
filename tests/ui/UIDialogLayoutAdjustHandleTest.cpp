// Splitter handles: where they sit, how far they drag, and what the profile keeps.
#include "ui/UIDialogLayoutAdjustHandle.h"

#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QSettings>

class LayoutAdjustHandle : public zyntest::ToolkitTest {
protected:
    // The default is a value no test stores, so a missing key cannot pass for a real offset such
    // as 0.
    int stored(const QString& name)
    {
        return profile().value("LayoutAdjustHandle/" + name, -12345).toInt();
    }
};

TEST_F(LayoutAdjustHandle, StoredValueStartsClampedDragStopsAtMaximumAndIsStored)
{
    profile().setValue("LayoutAdjustHandle/Splitter", 50);
    profile().sync();
    UIConstraintSet node;
    {
        // The last two arguments are the maximum and then the minimum, so the stored 50 is raised
        // to 100. The inner scope destroys the handle before the profile is read back.
        UIDialogLayoutAdjustHandle h(L"Splitter", UIDialogLayoutAdjustHandle::kVerticalBar, &node, {}, {}, 400, 100);
        EXPECT_EQ(h.offset, 100);
        h.beginDrag({ 10, 10 });
        h.dragTo({ 510, 40 });
        EXPECT_EQ(h.offset, 400);
        // Each step counts from the press point and the offset at that moment, not from the
        // previous step: 100 + (60 - 10) = 150, even though the drag had already hit 400.
        h.dragTo({ 60, 10 });
        EXPECT_EQ(h.offset, 150);
        h.dragTo({ 610, 10 });
    }
    profile().sync();
    EXPECT_EQ(stored("Splitter"), 400);
}

TEST_F(LayoutAdjustHandle, HorizontalBarFollowsVerticalMovement)
{
    UIDialogLayoutAdjustHandle h(L"", UIDialogLayoutAdjustHandle::kHorizontalBar, nullptr, {}, {}, 100, -120);
    // beginDrag takes this 30 as its base. Moving up by 30 gives 0, and the 350 sideways has no
    // effect; 30 - 550 is then held at -120.
    h.offset = 30;
    h.beginDrag({ 50, 50 });
    h.dragTo({ 400, 20 });
    EXPECT_EQ(h.offset, 0);
    h.dragTo({ 0, -500 });
    EXPECT_EQ(h.offset, -120);
}

TEST_F(LayoutAdjustHandle, UnnamedHandleNeverTouchesTheProfile)
{
    profile().setValue("LayoutAdjustHandle/Other", 77);
    profile().sync();
    {
        UIDialogLayoutAdjustHandle h(L"", UIDialogLayoutAdjustHandle::kVerticalBar, nullptr, {}, {}, 10, -10);
        EXPECT_EQ(h.offset, 0);
        // A changed offset, so that a write by the unnamed handle would leave a second key behind.
        h.offset = 5;
    }
    profile().sync();
    EXPECT_EQ(profile().allKeys(), QStringList { "LayoutAdjustHandle/Other" });
    // Zero clamped into a range that excludes it.
    UIDialogLayoutAdjustHandle h(L"", UIDialogLayoutAdjustHandle::kVerticalBar, nullptr, {}, {}, 300, 20);
    EXPECT_EQ(h.offset, 20);
}

TEST_F(LayoutAdjustHandle, RectangleSitsOnTheNodesComputedRectangle)
{
    UIConstraintSet node;
    node.setComputed({ 100, 50, 300, 250 });
    struct Case {
        int type;
        UIConstraint x, y;
        UIRect expect;
    };
    // The bar is centred on node origin + factor x length + offset. First row: x = 100 + 100 =
    // 200, 10 to each side; y = 50 + 200 - 3 = 247, 3 to each side. In the last row the 0.9 is cut
    // off and the centre stays at 200.
    const Case cases[] = {
        { UIDialogLayoutAdjustHandle::kHorizontalBar, { 0.5, 0 }, { 1.0, -3 }, { 190, 244, 210, 250 } },
        { UIDialogLayoutAdjustHandle::kVerticalBar, { 1.0, 2 }, { 0.5, 0 }, { 299, 140, 305, 160 } },
        // Truncation of the factor part on an odd length: int(201 x 0.5) = 100.
        { UIDialogLayoutAdjustHandle::kVerticalBar, { 0.5, 0.9 }, { 0.0, 0 }, { 197, 40, 203, 60 } },
    };
    for (const Case& c : cases) {
        UIDialogLayoutAdjustHandle h(L"", c.type, &node, c.x, c.y, 0, 0);
        h.updateRect();
        EXPECT_EQ(h.rect, c.expect);
    }
}
