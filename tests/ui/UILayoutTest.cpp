// The layout pass as plain arithmetic: stacks, containers, content sizes, handles, truncation.
#include "ui/UIDialogLayoutAdjustHandle.h"
#include "ui/UIWidgetConstraintsReady.h"
#include "ui/UIWidgetContainer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Node = UIWidgetConstraintsReady;
using NodePtr = std::shared_ptr<Node>;

// A root of the given size, as a dialog would set it before its pass.
NodePtr makeRoot(int w, int h)
{
    // No pass runs over the root itself: layoutChildren starts from the root's own nodeRect, so
    // both rectangles are set by hand and have to be there before the first call.
    auto root = std::make_shared<Node>();
    root->kind = Node::kKindRoot;
    root->setConstraints({}, {}, { 1.0, 0 }, { 1.0, 0 });
    root->rootRect = { 0, 0, w, h };
    root->nodeRect = root->rootRect;
    return root;
}

// A node with size constraints only; its place comes from the stack it is added to. A pair {
// factor, offset } means factor x parent size + offset, but along a stack's axis a positive factor
// is a weight on the space left over.
NodePtr leaf(UIConstraint width, UIConstraint height)
{
    auto n = std::make_shared<Node>();
    n->create(nullptr, 0, width, height);
    return n;
}

// The stack joins the parent here, so a test adds the children through the returned pointer and
// then lays out from the root.
template <class Stack>
std::shared_ptr<Stack> stackAt(Node& parent, UIConstraint l, UIConstraint t, UIConstraint w, UIConstraint h)
{
    auto s = std::make_shared<Stack>();
    s->createAt(nullptr, 0, l, t, w, h);
    parent.addChild(s);
    return s;
}

// Counts applyRect calls and remembers the rectangle each one saw.
struct Probe : Node {
    // Holds copies, so a rectangle seen during the call can still be checked after the pass has
    // changed nodeRect.
    std::vector<UIRect> applied;
    void applyRect() override { applied.push_back(nodeRect); }
};

} // namespace

// The four vectors run in parallel: entry i of each describes child i. The test indexes them all
// by the number of widths without a bounds check, so they must have the same length.
struct StackCase {
    const char* name;
    std::vector<UIConstraint> widths;
    std::vector<bool> visible;
    std::vector<int> expectX;     // relative to the stack's left; -1: empty rect
    std::vector<int> expectWidth; // -1: empty rect
};

class HorizontalStack : public ::testing::TestWithParam<StackCase> {};

TEST_P(HorizontalStack, SharesItsWidth)
{
    const StackCase& c = GetParam();
    auto root = makeRoot(500, 100);
    // Placed at x = 20 so that positions relative to the stack are checked, not to the dialog.
    auto stack = stackAt<UIWidgetHStack>(*root, UIConstraint::fixed(20), UIConstraint::fixed(5),
                                         UIConstraint::fixed(300), UIConstraint::fixed(40));
    stack->setRawSpacing(10);
    std::vector<NodePtr> kids;
    for (size_t i = 0; i < c.widths.size(); ++i) {
        // The height factor of 1.0 makes each child as tall as the stack, which is why one check
        // of top 5 and height 40 fits every visible child.
        kids.push_back(leaf(c.widths[i], { 1.0, 0 }));
        kids.back()->setVisible(c.visible[i]);
        stack->addChild(kids.back());
    }
    // One call on the root is enough: it places the stack and then goes down into the stack's
    // children.
    root->layoutChildren();
    for (size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(i);
        if (c.expectX[i] < 0) {
            EXPECT_TRUE(kids[i]->nodeRect.isEmpty());
            continue;
        }
        EXPECT_EQ(kids[i]->nodeRect.left - 20, c.expectX[i]);
        EXPECT_EQ(kids[i]->nodeRect.width(), c.expectWidth[i]);
        EXPECT_EQ(kids[i]->nodeRect.top, 5);
        EXPECT_EQ(kids[i]->nodeRect.height(), 40);
    }
}

// In the first case the weights give 76.67 and 153.33, truncated to 76 and 153. The third child
// starts at 60 + 76.67 + 10 = 146.67, so at 146; adding truncated widths would give the same here,
// but its right edge ends at 299, one pixel short of the stack's 300.
INSTANTIATE_TEST_SUITE_P(
    Cases, HorizontalStack,
    ::testing::Values(
        // free = 300 - 2 x 10 - 50 = 230, shared 1 : 2; positions accumulate in double.
        StackCase { "FixedAndTwoWeights", { UIConstraint::fixed(50), { 1, 0 }, { 2, 0 } }, { true, true, true },
                    { 0, 60, 146 }, { 50, 76, 153 } },
        // The invisible middle child takes no space, no spacing: the weight-2 child gets all 240.
        StackCase { "InvisibleMiddle", { UIConstraint::fixed(50), { 1, 0 }, { 2, 0 } }, { true, false, true },
                    { 0, -1, 60 }, { 50, -1, 240 } },
        StackCase { "OnlyFixed", { UIConstraint::fixed(30), UIConstraint::fixed(70) }, { true, true }, { 0, 40 },
                    { 30, 70 } },
        // A weighted child alone while its only sibling with weight is hidden.
        StackCase { "HiddenWeightOnly", { UIConstraint::fixed(30), { 1, 0 } }, { true, false }, { 0, -1 },
                    { 30, -1 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Layout, VerticalStackIsTheMirrorImage)
{
    auto root = makeRoot(200, 400);
    auto stack = stackAt<UIWidgetVStack>(*root, UIConstraint::fixed(7), UIConstraint::fixed(0),
                                         UIConstraint::fixed(100), UIConstraint::fixed(300));
    stack->setRawSpacing(10);
    auto a = leaf({ 1.0, 0 }, UIConstraint::fixed(50));
    // The fixed 50 and two spacings leave 300 - 50 - 20 = 230 for the weights 1 and 2, so b is 76
    // high from 60 and c is 153 high from 146.
    auto b = leaf({ 1.0, 0 }, { 1, 0 });
    auto c = leaf({ 0.5, 0 }, { 2, 0 });
    // The margin moves c from 7 to 11 and also narrows it: 100 x 0.5 - 4 = 46.
    c->marginLeft = 4;
    for (auto& n : { a, b, c })
        stack->addChild(n);
    root->layoutChildren();
    EXPECT_EQ(a->nodeRect, UIRect(7, 0, 107, 50));
    EXPECT_EQ(b->nodeRect, UIRect(7, 60, 107, 136));
    // Cross axis: x from the left offset and margin, width from the factor less the margins.
    EXPECT_EQ(c->nodeRect, UIRect(11, 146, 11 + 46, 146 + 153));
}

TEST(Layout, ContentSizedStackIsMeasuredOnceThenFrozen)
{
    auto root = makeRoot(400, 100);
    auto outer = stackAt<UIWidgetHStack>(*root, {}, {}, { 1.0, 0 }, { 1.0, 0 });
    auto inner = std::make_shared<UIWidgetHStack>();
    // A width factor of -1 asks for the width of the content. The pass replaces it with the fixed
    // result, factor 0 and offset 40 + 5 + 60 = 105; the hidden child of 999 adds neither its
    // width nor a spacing.
    inner->create(nullptr, 0, { -1, 0 }, { 1.0, 0 });
    inner->setRawSpacing(5);
    auto a = leaf(UIConstraint::fixed(40), { 1.0, 0 });
    auto b = leaf(UIConstraint::fixed(60), { 1.0, 0 });
    auto hidden = leaf(UIConstraint::fixed(999), { 1.0, 0 });
    hidden->setVisible(false);
    inner->addChild(a);
    inner->addChild(hidden);
    inner->addChild(b);
    // The weighted sibling shows that the measuring comes before the sharing: it gets 400 - 105 =
    // 295.
    auto rest = leaf({ 1, 0 }, { 1.0, 0 });
    outer->addChild(inner);
    outer->addChild(rest);
    root->layoutChildren();

    EXPECT_EQ(inner->constraints.cWidth.factor, 0.0);
    EXPECT_EQ(inner->constraints.cWidth.offset, 105.0);
    EXPECT_EQ(inner->nodeRect.width(), 105);
    EXPECT_EQ(rest->nodeRect.left, 105);
    EXPECT_EQ(rest->nodeRect.width(), 295);
    EXPECT_EQ(b->nodeRect.left, 45);

    // Frozen: a child that grows later does not change the measured width.
    a->constraints.cWidth.offset = 80;
    // Measuring again would give 80 + 5 + 60 = 145, but after the first pass the constraint is a
    // plain 105 and no longer asks for it.
    root->layoutChildren();
    EXPECT_EQ(inner->nodeRect.width(), 105);
}

TEST(Layout, ContentSizeOfNestedStacks)
{
    // A vertical stack measures its widest visible child; a horizontal one sums with margins,
    // handles and spacing. An empty stack measures 0.
    UIWidgetVStack column;
    column.addChild(leaf(UIConstraint::fixed(30), {}));
    auto row = std::make_shared<UIWidgetHStack>();
    row->create(nullptr, 0, { -1, 0 }, {});
    row->setRawSpacing(3);
    auto m = leaf(UIConstraint::fixed(20), {});
    m->marginLeft = 2;
    m->marginRight = 4;
    row->addChild(m);
    row->addChild(leaf(UIConstraint::fixed(10), {}));
    row->addChild(leaf({ 1, 0 }, {})); // proportional: counts nothing but its spacing
    column.addChild(row);
    // The row measures 42: 26 for the child with margins, 10 for the fixed one, 0 for the weighted
    // one and two spacings of 3. That beats the leaf of 30, so it becomes the column's width. No
    // layout pass is needed for this.
    EXPECT_EQ(UIWidgetConstraintsReady::fitWidthToContent(column), 20 + 6 + 10 + 2 * 3);

    UIWidgetHStack empty;
    // A spacing with no children must not leak into the result, neither as 8 nor as -8.
    empty.setRawSpacing(8);
    EXPECT_EQ(UIWidgetConstraintsReady::fitWidthToContent(empty), 0);
    // A container that is not a stack has no content width: the answer is 0 although its child is
    // 50 wide.
    UIWidgetContainer plain;
    plain.addChild(leaf(UIConstraint::fixed(50), {}));
    EXPECT_EQ(UIWidgetConstraintsReady::fitWidthToContent(plain), 0);
}

TEST(Layout, StackChildCrossAxisUsesOffsetsAndMargins)
{
    auto root = makeRoot(300, 200);
    auto stack = stackAt<UIWidgetHStack>(*root, UIConstraint::fixed(0), UIConstraint::fixed(30),
                                         UIConstraint::fixed(300), UIConstraint::fixed(40));
    auto child = std::make_shared<Node>();
    // The top factor is ignored inside a stack; only its offset counts.
    child->createAt(nullptr, 0, {}, { 0.5, 4 }, UIConstraint::fixed(10), { 1.0, -8 });
    // The margin counts twice: the top becomes 30 + 4 + 2 = 36 and the height 40 - 8 - 2 = 30. If
    // the top factor counted, the child would start 20 lower.
    child->marginTop = 2;
    stack->addChild(child);
    root->layoutChildren();
    EXPECT_EQ(child->nodeRect.top, 30 + 6);
    EXPECT_EQ(child->nodeRect.height(), 30);
}

TEST(Layout, HandleTermsAddTruncatedProducts)
{
    UIDialogLayoutAdjustHandle handle(L"", UIDialogLayoutAdjustHandle::kVerticalBar, nullptr, {}, {}, 400, -400);
    handle.offset = 25;
    UIConstraintSet set;
    set.set({}, {}, UIConstraint::fixed(200), UIConstraint::fixed(10));
    // The handle's offset is multiplied by the given factor and added to the constraint: 200 + 25
    // x -1 = 175.
    setConstraintReference(set.widthHandle, &handle, -1.0);
    set.compute(500, 500);
    EXPECT_EQ(set.width, 175);
    EXPECT_EQ(set.right, 175);

    // 25 x 0.5 = 12.5 truncates to 12 before it is added; left follows a handle too.
    setConstraintReference(set.widthHandle, &handle, 0.5);
    setConstraintReference(set.leftHandle, &handle, 0.3);
    // The left product 7.5 truncates to 7 and the width becomes 200 + 12 = 212, so the right edge
    // is 219. Adding the untruncated products would give 7.5 + 212.5 = 220.
    set.compute(500, 500);
    EXPECT_EQ(set.x, 7);
    EXPECT_EQ(set.width, 212);
    EXPECT_EQ(set.right, 219);

    // In a stack the width handle is fixed space taken before the weights share the rest.
    auto root = makeRoot(300, 50);
    auto stack = stackAt<UIWidgetHStack>(*root, {}, {}, { 1.0, 0 }, { 1.0, 0 });
    auto left = leaf(UIConstraint::fixed(100), { 1.0, 0 });
    // The handle widens the fixed child to 100 + 25 = 125, which leaves 175 of the 300 for the
    // weighted one.
    left->setWidthAdjustHandle(&handle, 1.0);
    auto right = leaf({ 1, 0 }, { 1.0, 0 });
    stack->addChild(left);
    stack->addChild(right);
    root->layoutChildren();
    EXPECT_EQ(left->nodeRect.width(), 125);
    EXPECT_EQ(right->nodeRect, UIRect(125, 0, 300, 50));

    // The same along a vertical stack with a height handle.
    auto rootV = makeRoot(50, 300);
    auto column = stackAt<UIWidgetVStack>(*rootV, {}, {}, { 1.0, 0 }, { 1.0, 0 });
    auto top = leaf({ 1.0, 0 }, UIConstraint::fixed(100));
    // A factor of -2 shrinks the top child to 100 - 50 = 50, and the weighted child below takes
    // the other 250.
    top->setHeightAdjustHandle(&handle, -2.0);
    auto bottom = leaf({ 1.0, 0 }, { 1, 0 });
    column->addChild(top);
    column->addChild(bottom);
    rootV->layoutChildren();
    EXPECT_EQ(top->nodeRect, UIRect(0, 0, 50, 50));
    EXPECT_EQ(bottom->nodeRect, UIRect(0, 50, 50, 300));
}

TEST(Layout, ConstraintsTruncateEachEdgeFromTheDoubleSums)
{
    struct Case {
        UIConstraint left, width;
        int parent;
        int x, w, right;
    };
    // The right edge is not x plus width of the truncated values. In the first row x is 40.5 and
    // the width 50.5, stored as 40 and 50, while right is their untruncated sum 91. In the last
    // row -5.5 and -3.7 add up to -9.2, so right is -9 and not -8.
    const Case cases[] = {
        { { 0.5, -10 }, { 0.5, 0 }, 101, 40, 50, 91 },
        { { 0.0, 10 }, { 1.0, -20 }, 101, 10, 81, 91 },
        { { 0.25, 0.5 }, { 0.25, 0.5 }, 10, 3, 3, 6 },
        // Negative results pass unclamped, truncated toward zero.
        { { 0.0, -5.5 }, { 0.0, -3.7 }, 50, -5, -3, -9 },
    };
    for (const Case& c : cases) {
        UIConstraintSet set;
        set.set(c.left, {}, c.width, {});
        set.compute(c.parent, 0);
        EXPECT_EQ(set.x, c.x);
        EXPECT_EQ(set.width, c.w);
        EXPECT_EQ(set.right, c.right);
        EXPECT_EQ(set.computed, UIRect(c.x, 0, c.right, 0));
    }
}

TEST(Layout, UnconstrainedNodeOnlyRecordsTheParentSize)
{
    auto root = makeRoot(300, 200);
    auto box = std::make_shared<UIWidgetContainer>();
    box->createAt(nullptr, 0, UIConstraint::fixed(50), UIConstraint::fixed(60), { 0.5, 0 }, { 0.5, 0 });
    root->addChild(box);
    // This node never gets constraints. It records the box's width of 150 and ends as an empty
    // rectangle at the box's top left corner.
    auto never = std::make_shared<Node>();
    box->addChild(never);
    root->layoutChildren();
    EXPECT_EQ(box->nodeRect, UIRect(50, 60, 200, 160));
    EXPECT_EQ(never->constraints.parentWidth, 150);
    EXPECT_EQ(never->nodeRect, UIRect(50, 60, 50, 60));
}

TEST(Layout, ChildrenArePlacedBeforeGrandchildrenAndApplyFollowsTheRect)
{
    auto root = makeRoot(100, 100);
    auto box = std::make_shared<UIWidgetContainer>();
    box->createAt(nullptr, 0, UIConstraint::fixed(10), UIConstraint::fixed(10), UIConstraint::fixed(50),
                  UIConstraint::fixed(50));
    auto probe = std::make_shared<Probe>();
    probe->createAt(nullptr, 0, UIConstraint::fixed(5), UIConstraint::fixed(5), UIConstraint::fixed(10),
                    UIConstraint::fixed(10));
    root->addChild(box);
    box->addChild(probe);
    root->layoutChildren();
    // Exactly one call, and the probe's 5 is counted from the box's 10, so the box had its
    // rectangle before the probe was placed and the probe's own was ready when applyRect ran.
    ASSERT_EQ(probe->applied.size(), 1u);
    EXPECT_EQ(probe->applied[0], UIRect(15, 15, 25, 25));
    EXPECT_EQ(probe->rootRect, UIRect(0, 0, 100, 100));
}

TEST(Layout, InvisibleStackChildIsAppliedThenEmptied)
{
    auto root = makeRoot(100, 20);
    auto stack = stackAt<UIWidgetHStack>(*root, {}, {}, { 1.0, 0 }, { 1.0, 0 });
    auto probe = std::make_shared<Probe>();
    probe->create(nullptr, 0, UIConstraint::fixed(30), { 1.0, 0 });
    probe->setVisible(false);
    stack->addChild(leaf(UIConstraint::fixed(20), { 1.0, 0 }));
    stack->addChild(probe);
    root->layoutChildren();
    ASSERT_EQ(probe->applied.size(), 1u);
    // The hidden child is placed behind the visible leaf at its full width of 30, and only after
    // applyRect is its nodeRect emptied.
    EXPECT_EQ(probe->applied[0], UIRect(20, 0, 50, 20));
    EXPECT_TRUE(probe->nodeRect.isEmpty());
}

TEST(Layout, ForEachWidgetVisitsWidgetsDepthFirstAndStops)
{
    auto root = makeRoot(10, 10);
    auto stack = std::make_shared<UIWidgetVStack>();
    auto w1 = leaf({}, {});
    auto w2 = leaf({}, {});
    auto w3 = leaf({}, {});
    auto nested = leaf({}, {}); // a widget's own child comes after the widget
    w1->addChild(nested);
    root->addChild(w1);
    root->addChild(stack);
    stack->addChild(w2);
    root->addChild(w3);

    std::vector<Node*> seen;
    // The callback's result decides whether the walk goes on, and the walk returns true only if it
    // was not stopped. The stack itself is not reported, but its child w2 is, in the stack's place
    // among the siblings.
    EXPECT_TRUE(root->forEachWidget([&](Node* n) {
        seen.push_back(n);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<Node*> { w1.get(), nested.get(), w2.get(), w3.get() }));

    seen.clear();
    // The second widget makes the callback return false, so the walk must end at two of the four
    // and pass the false up through the nesting.
    EXPECT_FALSE(root->forEachWidget([&](Node* n) {
        seen.push_back(n);
        return seen.size() < 2;
    }));
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Layout, AddChildInsertsBeforeASiblingOrNotAtAll)
{
    auto root = makeRoot(10, 10);
    auto a = leaf({}, {});
    auto b = leaf({}, {});
    auto c = leaf({}, {});
    auto stranger = leaf({}, {});
    root->addChild(a);
    root->addChild(b);
    // The third argument names the sibling to insert before, so c lands between a and b.
    root->addChild(c, false, b);
    EXPECT_EQ(root->childNodes, (std::vector<NodePtr> { a, c, b }));
    EXPECT_EQ(c->parentNode, root.get());
    auto d = leaf({}, {});
    // The sibling named here is not a child of root, so d is left out rather than appended and the
    // count stays at three.
    root->addChild(d, false, stranger);
    EXPECT_EQ(root->childNodes.size(), 3u);
}
