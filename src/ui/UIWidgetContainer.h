#pragma once
// Windowless groups: a container places its children by their own constraints; the stacks
// share their length along one axis (see UIWidgetConstraintsReady::layoutChildren).
#include "ui/UIWidgetConstraintsReady.h"

class UIWidgetContainer : public UIWidgetConstraintsReady
{
public:
    UIWidgetContainer() { kind = kKindContainer; }

    bool createAt(QWidget*, int, const UIConstraint& left, const UIConstraint& top, const UIConstraint& width,
        const UIConstraint& height) override
    {
        setConstraints(left, top, width, height);
        return true;
    }
    // There is no window to create, which the caller learns from false.
    bool create(QWidget*, int, const UIConstraint& width, const UIConstraint& height) override
    {
        setConstraints({}, {}, width, height);
        return false;
    }
};

class UIWidgetVStack : public UIWidgetContainer
{
public:
    UIWidgetVStack() { kind = kKindVStack; }
};

class UIWidgetHStack : public UIWidgetContainer
{
public:
    UIWidgetHStack() { kind = kKindHStack; }
};
