#pragma once
// The three process-wide shapes the video display draws overlay items with (a point, a
// rectangle and an ellipse), made on first use once the application exists and kept until the
// process ends. Every display's render thread draws them, so "set bounds, fit, colours, draw"
// runs under the one lock that withPrototype holds.
#include "shapes/UIShapeDrawerEllipse.h"
#include "shapes/UIShapeDrawerPoint.h"
#include "shapes/UIShapeDrawerRectangle.h"

#include <functional>
#include <mutex>

class UIShapePrototypes
{
public:
    static UIShapePrototypes& instance();

    // The prototype of an overlay item's kind: 1 point, 2 and 4 rectangle, 3 ellipse; else null.
    UIShapeDrawer* forKind(int kind);
    // Runs fn with the kind's prototype under the prototypes' lock; false for an unknown kind.
    bool withPrototype(int kind, const std::function<void(UIShapeDrawer& shape)>& fn);
    // Runs fn on all three under the lock (the display gives them their colours this way).
    void forEach(const std::function<void(UIShapeDrawer& shape)>& fn);

    std::recursive_mutex& lock() { return m_lock; }

private:
    UIShapePrototypes() = default;

    std::recursive_mutex m_lock;
    UIShapeDrawerPoint m_point;
    UIShapeDrawerRectangle m_rectangle;
    UIShapeDrawerEllipse m_ellipse;
};
