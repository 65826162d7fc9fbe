/*
 * Turns constraints into a pixel rectangle: each term is the parent's size times a factor plus an
 * offset, plus the scaled offset of an adjust handle where one is attached. Calling set enables
 * compute, while setComputed stores a ready rectangle in the same result fields.
 */
#include "ui/UIConstraint.h"

#include "ui/UIDialogLayoutAdjustHandle.h"

int UIConstraintReference::extra() const
{
    return handle ? static_cast<int>(handle->offset * factor) : 0;
}

void setConstraintReference(
    UIConstraintReference& term, const UIDialogLayoutAdjustHandle* handle, double factor)
{
    term.handle = handle;
    term.factor = factor;
}

void UIConstraintSet::set(
    const UIConstraint& l, const UIConstraint& t, const UIConstraint& w, const UIConstraint& h)
{
    cLeft = l;
    cTop = t;
    cWidth = w;
    cHeight = h;
    constrained = true;
}

void UIConstraintSet::compute(int parentW, int parentH)
{
    parentWidth = parentW;
    parentHeight = parentH;
    // Without constraints the last rectangle stays, though the parent size is already updated.
    if (!constrained)
        return;
    double dx = parentW * cLeft.factor + cLeft.offset;
    double dy = parentH * cTop.factor + cTop.offset;
    double dw = parentW * cWidth.factor + cWidth.offset;
    double dh = parentH * cHeight.factor + cHeight.offset;
    dx += leftHandle.extra();
    dy += topHandle.extra();
    dw += widthHandle.extra();
    dh += heightHandle.extra();
    // Truncated separately from the far edge: dx 10.6 and dw 20.6 give x 10, width 20 and right
    // 31.
    width = static_cast<int>(dw);
    height = static_cast<int>(dh);
    x = static_cast<int>(dx);
    y = static_cast<int>(dy);
    // From the double sums, so that truncation of the parts does not move the far edges.
    right = static_cast<int>(dx + dw);
    bottom = static_cast<int>(dy + dh);
    computed = { x, y, right, bottom };
}

void UIConstraintSet::setComputed(const UIRect& r)
{
    x = r.left;
    y = r.top;
    right = r.right;
    bottom = r.bottom;
    width = r.width();
    height = r.height();
    computed = r;
}
