#pragma once
// One edge or length of a layout node: a fraction of the parent's length plus pixels, and the
// four of them with the rectangle last computed from them. Lengths arrive already multiplied
// by the UI scale; nothing here scales.
#include "ui/UIRect.h"

class UIDialogLayoutAdjustHandle;

struct UIConstraint {
    double factor = 0.0; // of the parent's length; negative in a stack: size to content
    double offset = 0.0; // pixels

    constexpr UIConstraint() = default;
    constexpr UIConstraint(double f, double o)
        : factor(f)
        , offset(o)
    {
    }
    static constexpr UIConstraint fixed(double offset) { return { 0.0, offset }; }
};

// A draggable handle whose offset, times factor, is added to one of the four terms.
struct UIConstraintReference {
    const UIDialogLayoutAdjustHandle* handle = nullptr;
    double factor = 0.0;

    // int(handle offset × factor), the product truncated first; 0 without a handle.
    int extra() const;
};

// Attaches a handle to one term of a constraint set (left, top, width or height), so that
// the edge follows the handle as the user drags it.
void setConstraintReference(
    UIConstraintReference& term, const UIDialogLayoutAdjustHandle* handle, double factor);

struct UIConstraintSet {
    // The last computed rectangle, relative to the parent's origin.
    int x = 0, y = 0, right = 0, bottom = 0, width = 0, height = 0;
    UIRect computed;
    int parentWidth = 0, parentHeight = 0;

    UIConstraintReference leftHandle, topHandle, widthHandle, heightHandle;

    bool shown = true;
    bool constrained = false; // while false, compute() only records the parent size

    UIConstraint cLeft, cTop, cWidth, cHeight; // initially all {0, 0}

    void set(const UIConstraint& l, const UIConstraint& t, const UIConstraint& w, const UIConstraint& h);
    void compute(int parentW, int parentH);
    // Stores a rectangle as the computed one (stack children are placed directly).
    void setComputed(const UIRect& r);
};
