#pragma once
// Make a widget or stack, let the caller set it up, and create it in one call; the caller
// then attaches it with addChild.
#include "ui/UIWidgetConstraintsReady.h"

#include <functional>
#include <memory>

template <class T>
std::shared_ptr<T> makeWidgetAt(QWidget* parentWindow, int id, const UIConstraint& left,
    const UIConstraint& top, const UIConstraint& width, const UIConstraint& height,
    const std::function<void(const std::shared_ptr<T>&)>& setup = {})
{
    auto node = std::make_shared<T>();
    if (setup)
        setup(node);
    node->createAt(parentWindow, id, left, top, width, height);
    return node;
}

template <class T>
std::shared_ptr<T> makeWidget(QWidget* parentWindow, int id, const UIConstraint& width,
    const UIConstraint& height, const std::function<void(const std::shared_ptr<T>&)>& setup = {})
{
    auto node = std::make_shared<T>();
    if (setup)
        setup(node);
    node->create(parentWindow, id, width, height);
    return node;
}
