/*
 * Arranges a tree of layout nodes and walks it for drawing and for visiting widgets.
 * layoutChildren runs from the top down: the root takes its area, a node gives each child a
 * rectangle inside its own, and then each child repeats the step. Row and column stacks share one
 * routine through Axis, while other nodes place their children independently by constraints.
 * Lengths that depend on content are measured from the bottom up by fitToContent in the middle of
 * a stack's pass, and then stay fixed. The node type itself has no window, so its window, painting
 * and input hooks do nothing.
 */
#include "ui/UIWidgetConstraintsReady.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <algorithm>

namespace {

// The main axis of a stack and the cross axis, so that one routine serves both directions.
struct Axis {
    bool horizontal;

    const UIConstraint& mainC(const UIConstraintSet& c) const { return horizontal ? c.cWidth : c.cHeight; }
    UIConstraint& mainC(UIConstraintSet& c) const { return horizontal ? c.cWidth : c.cHeight; }
    const UIConstraintReference& mainHandle(const UIConstraintSet& c) const
    {
        return horizontal ? c.widthHandle : c.heightHandle;
    }
    int marginBefore(const UIWidgetConstraintsReady& n) const { return horizontal ? n.marginLeft : n.marginTop; }
    int marginAfter(const UIWidgetConstraintsReady& n) const { return horizontal ? n.marginRight : n.marginBottom; }
    int crossMarginBefore(const UIWidgetConstraintsReady& n) const
    {
        return horizontal ? n.marginTop : n.marginLeft;
    }
    int crossMarginAfter(const UIWidgetConstraintsReady& n) const
    {
        return horizontal ? n.marginBottom : n.marginRight;
    }
    const UIConstraint& crossPos(const UIConstraintSet& c) const { return horizontal ? c.cTop : c.cLeft; }
    const UIConstraint& crossLen(const UIConstraintSet& c) const { return horizontal ? c.cHeight : c.cWidth; }
    int mainStart(const UIRect& r) const { return horizontal ? r.left : r.top; }
    int mainLength(const UIRect& r) const { return horizontal ? r.width() : r.height(); }
    int crossStart(const UIRect& r) const { return horizontal ? r.top : r.left; }
    int crossLength(const UIRect& r) const { return horizontal ? r.height() : r.width(); }
    // Arguments come in main, cross order and are swapped back for a column: rect(10, 5, 40, 100)
    // then gives left 5, top 10, width 100, height 40.
    UIRect rect(int mainPos, int crossPos, int mainLen, int crossLen) const
    {
        return horizontal ? UIRect::fromXYWH(mainPos, crossPos, mainLen, crossLen)
                          : UIRect::fromXYWH(crossPos, mainPos, crossLen, mainLen);
    }
};

} // namespace

// Reads the scale from the registry, so RES must be usable before the first node is constructed.
UIWidgetConstraintsReady::UIWidgetConstraintsReady() : scale(RES->scale()) {}

UIWidgetConstraintsReady::~UIWidgetConstraintsReady() = default;

bool UIWidgetConstraintsReady::createAt(QWidget*, int, const UIConstraint& left, const UIConstraint& top,
                                        const UIConstraint& width, const UIConstraint& height)
{
    setConstraints(left, top, width, height);
    return true;
}

// Left and top stay default constraints; the other creation call sets all four.
bool UIWidgetConstraintsReady::create(QWidget*, int, const UIConstraint& width, const UIConstraint& height)
{
    setConstraints({}, {}, width, height);
    return true;
}

bool UIWidgetConstraintsReady::createWindow(QWidget*, int)
{
    return true;
}

UIRect UIWidgetConstraintsReady::getWindowRect() const
{
    return {};
}

void UIWidgetConstraintsReady::setVisible(bool v)
{
    visible = v;
}

bool UIWidgetConstraintsReady::isVisible() const
{
    return visible;
}

void UIWidgetConstraintsReady::setRedraw(bool) {}

void UIWidgetConstraintsReady::onMouseWheel(int, int, QPoint) {}

void UIWidgetConstraintsReady::drawIntoDialog(UIGr&) {}

// Layout calls this after nodeRect is set, so an override can read the new rectangle there.
void UIWidgetConstraintsReady::applyRect() {}

const UIFillStyle* UIWidgetConstraintsReady::areaFill(bool) const
{
    return nullptr;
}

void UIWidgetConstraintsReady::setConstraints(const UIConstraint& left, const UIConstraint& top,
                                              const UIConstraint& width, const UIConstraint& height)
{
    constraints.set(left, top, width, height);
}

void UIWidgetConstraintsReady::computeRectFromConstraints(int parentWidth, int parentHeight)
{
    constraints.compute(parentWidth, parentHeight);
}

// The list shares ownership of the child, while parentNode is a plain back pointer. The backdrop
// is looked up once, for this child only, so a node has to hang under its root before children
// that need a backdrop are added to it.
void UIWidgetConstraintsReady::addChild(const std::shared_ptr<UIWidgetConstraintsReady>& child, bool onTitleArea,
                                        const std::shared_ptr<UIWidgetConstraintsReady>& before)
{
    if (!child)
        return;
    if (!before) {
        childNodes.push_back(child);
    } else {
        // Only a direct child counts as the insertion point; with any other node the call leaves
        // the tree unchanged.
        auto it = std::find(childNodes.begin(), childNodes.end(), before);
        if (it == childNodes.end())
            return;
        childNodes.insert(it, child);
    }
    child->parentNode = this;
    const UIWidgetConstraintsReady* root = this;
    while (root && root->kind != kKindRoot)
        root = root->parentNode;
    // A tree without a dialog at its top has no fills: the child keeps no backdrop.
    child->backdrop = root ? root->areaFill(onTitleArea) : nullptr;
}

void UIWidgetConstraintsReady::setRectFromPass(const UIRect& r)
{
    nodeRect = r;
    nodeWidth = r.width();
    nodeHeight = r.height();
}

void UIWidgetConstraintsReady::layoutChildren()
{
    if (kind == kKindRoot) {
        computeRectFromConstraints(nodeRect.width(), nodeRect.height());
        // The root's area is rootRect, which must therefore be set before the pass; the children
        // receive copies of it.
        setRectFromPass(rootRect);
        applyRect();
    }
    if (!childNodes.empty()) {
        if (kind == kKindHStack) {
            layoutStack(true);
        } else if (kind == kKindVStack) {
            layoutStack(false);
        } else {
            for (auto& child : childNodes) {
                child->computeRectFromConstraints(nodeRect.width(), nodeRect.height());
                child->rootRect = rootRect;
                // The computed rectangle is relative to the parent: left 5 in a parent starting at
                // 20 becomes 25.
                child->setRectFromPass(child->constraints.computed.moved(nodeRect.left, nodeRect.top));
                child->applyRect();
            }
        }
    }
    for (auto& child : childNodes)
        child->layoutChildren();
}

// The first loop adds up what is fixed, the second hands out the rest by weight and places the
// children. With length 300, spacing 10, one child of 50 and weights 1 and 3, 300 - 20 - 50 leaves
// 230, split into 57.5 and 172.5.
void UIWidgetConstraintsReady::layoutStack(bool horizontal)
{
    const Axis ax { horizontal };
    const UIRect& r = nodeRect;

    int count = 0;
    int fixed = 0;
    int margins = 0;
    double weightSum = 0.0;
    for (auto& child : childNodes) {
        if (!child->isVisible())
            continue;
        ++count;
        const UIConstraint& c = ax.mainC(child->constraints);
        // A zero factor means a fixed length, a positive one a weight, a negative one fit to
        // content. Measuring rewrites the child's constraint to a fixed length, which the second
        // loop then reads through the first branch.
        if (c.factor == 0.0)
            fixed += static_cast<int>(c.offset);
        else if (c.factor > 0.0)
            weightSum += c.factor;
        else
            fixed += fitToContent(*child, horizontal);
        fixed += ax.mainHandle(child->constraints).extra();
        margins += ax.marginBefore(*child) + ax.marginAfter(*child);
    }
    const int freeLength = ax.mainLength(r) - (count - 1) * spacing - margins - fixed;

    // Kept fractional and truncated per child, so rounding losses don't add up along the stack.
    double pos = ax.mainStart(r);
    for (auto& child : childNodes) {
        const UIConstraintSet& cs = child->constraints;
        const UIConstraint& c = ax.mainC(cs);
        // Stays 0 for a hidden child that was never measured, and for weights when no visible
        // child has one, which also avoids dividing by zero.
        double length = 0.0;
        if (c.factor == 0.0)
            length = c.offset;
        else if (c.factor > 0.0 && weightSum > 0.0)
            length = c.factor * freeLength / weightSum;
        const int extra = ax.mainHandle(cs).extra();
        const bool shown = child->isVisible();

        if (shown)
            pos += ax.marginBefore(*child);
        const int mainPos = static_cast<int>(pos);
        // The cross axis ignores the child's position factor: a stack aligns to its own edge.
        const int crossPos = static_cast<int>(ax.crossPos(cs).offset) + ax.crossStart(r) + ax.crossMarginBefore(*child);
        // Cross length 200 with factor 1, offset 0 and margins 4 and 6 gives 190.
        const int crossLen = static_cast<int>(ax.crossLength(r) * ax.crossLen(cs).factor + ax.crossLen(cs).offset)
            - ax.crossMarginAfter(*child) - ax.crossMarginBefore(*child);
        const UIRect placed = ax.rect(mainPos, crossPos, static_cast<int>(length) + extra, crossLen);
        // This rectangle already includes the stack's origin, so it isn't moved again.
        child->constraints.setComputed(placed);
        child->rootRect = rootRect;
        child->setRectFromPass(placed);
        child->applyRect();
        // The running position advances by the untruncated length.
        if (shown)
            pos += length + spacing + ax.marginAfter(*child) + extra;
        else
            child->nodeRect = {}; // takes no space, no margin and no spacing
    }
}

// Along the stack's direction lengths, margins and spacing add up; across it the longest child
// counts, without margins. Children of 50 and 30 with spacing 10 measure 90 along and 50 across.
// Weighted children contribute length 0, and a node that is no stack measures 0.
int UIWidgetConstraintsReady::fitToContent(UIWidgetConstraintsReady& node, bool horizontal)
{
    const Axis ax { horizontal };
    const int alongKind = horizontal ? kKindHStack : kKindVStack;
    const int acrossKind = horizontal ? kKindVStack : kKindHStack;
    int result = 0;
    if (node.kind == alongKind || node.kind == acrossKind) {
        int count = 0;
        for (auto& child : node.childNodes) {
            if (!child->isVisible())
                continue;
            ++count;
            const UIConstraint& c = ax.mainC(child->constraints);
            int length = 0;
            if (c.factor == 0.0)
                length = static_cast<int>(c.offset);
            else if (c.factor < 0.0)
                length = fitToContent(*child, horizontal);
            if (node.kind == alongKind)
                result += length + ax.marginBefore(*child) + ax.marginAfter(*child)
                    + ax.mainHandle(child->constraints).extra();
            else
                result = std::max(result, length);
        }
        // An empty stack measures 0, not minus one spacing.
        if (node.kind == alongKind && count > 0)
            result += node.spacing * (count - 1);
    }
    // A fixed or weighted node keeps its constraint; the result is only returned.
    UIConstraint& own = ax.mainC(node.constraints);
    if (own.factor < 0.0) {
        // Measured once: from now on the node keeps this as a fixed length.
        own.factor = 0.0;
        own.offset = result;
    }
    return result;
}

int UIWidgetConstraintsReady::fitWidthToContent(UIWidgetConstraintsReady& node)
{
    return fitToContent(node, true);
}

int UIWidgetConstraintsReady::fitHeightToContent(UIWidgetConstraintsReady& node)
{
    return fitToContent(node, false);
}

// Visits descendants depth first, a widget before its own children, and passes through other kinds
// without calling fn. A false from fn ends the whole walk. fn must not add or remove children,
// since the loops are running over those lists.
bool UIWidgetConstraintsReady::forEachWidget(const std::function<bool(UIWidgetConstraintsReady*)>& fn)
{
    for (auto& child : childNodes) {
        if (child->kind == kKindWidget && !fn(child.get()))
            return false;
        if (!child->forEachWidget(fn))
            return false;
    }
    return true;
}

void UIWidgetConstraintsReady::drawChildrenIntoDialog(UIGr& gr)
{
    // Parents paint before their children, which therefore appear on top. Visibility is checked
    // per node, so children of a hidden node are still visited under their own flag.
    for (auto& child : childNodes) {
        if (child->isVisible())
            child->drawIntoDialog(gr);
        if (!child->childNodes.empty())
            child->drawChildrenIntoDialog(gr);
    }
}
