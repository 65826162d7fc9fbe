/*
 * Maps overlay kinds to three shared shapes and runs the caller's function on them under the lock,
 * which forKind alone doesn't take, so code that uses its pointer must hold lock() itself.
 */
#include "shapes/UIShapePrototypes.h"

UIShapePrototypes& UIShapePrototypes::instance()
{
    // Made on first use, after the theme's scale is set, so the handles have their size.
    static UIShapePrototypes prototypes;
    return prototypes;
}

UIShapeDrawer* UIShapePrototypes::forKind(int kind)
{
    switch (kind) {
    case 1:
        return &m_point;
    case 2:
    case 4:
        return &m_rectangle;
    case 3:
        return &m_ellipse;
    default:
        return nullptr;
    }
}

bool UIShapePrototypes::withPrototype(int kind, const std::function<void(UIShapeDrawer& shape)>& fn)
{
    // The mutex is recursive, so fn may call back into withPrototype or forEach.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    UIShapeDrawer* shape = forKind(kind);
    if (!shape)
        return false;
    fn(*shape);
    return true;
}

void UIShapePrototypes::forEach(const std::function<void(UIShapeDrawer& shape)>& fn)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    fn(m_point);
    fn(m_rectangle);
    fn(m_ellipse);
}
