#pragma once
// One position of the picture marked with a small cross. The position is the box's top-left
// corner; the box's size is kept and written but neither drawn nor hit, and the rotation is
// ignored.
#include "shapes/UIShapeDrawer.h"

class UIShapeDrawerPoint : public UIShapeDrawer
{
public:
    UIShapeDrawerPoint();

    void beginCreate(QPoint point) override;
    bool hitTest(QPoint point, bool selected, bool* changed) override;
    void drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen) override;
    ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) override;
    void drawHandles(UIGr& gr, bool editing) override;
    void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) override;
    std::shared_ptr<Mask> createMask(int width, int height) const override;
};
