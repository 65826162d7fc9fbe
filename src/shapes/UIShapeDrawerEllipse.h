#pragma once
// The ellipse annotation and region: the ellipse inscribed in the bounds, turned about their
// centre; its body is hit only strictly inside the curve.
#include "shapes/UIShapeDrawer.h"

class UIShapeDrawerEllipse : public UIShapeDrawer
{
public:
    UIShapeDrawerEllipse();

    void beginCreate(QPoint point) override;
    bool hitTest(QPoint point, bool selected, bool* changed) override;
    void drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen) override;
    ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) override;
    void drawHandles(UIGr& gr, bool editing) override;
    void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) override;
    ShapePixelRect pixelBounds(float width, float height, float extraDegrees) const override;

protected:
    QPainterPath regionOutline(const QRectF& box) const override;
};
