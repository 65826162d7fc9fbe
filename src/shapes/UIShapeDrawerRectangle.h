#pragma once
// The rectangle annotation and region: the bounds turned about their centre, with corners of one
// radius (canvas pixels at canvas scale 1). Base of the text box and the picture shape.
#include "shapes/UIShapeDrawer.h"

class UIShapeDrawerRectangle : public UIShapeDrawer
{
public:
    UIShapeDrawerRectangle();

    void beginCreate(QPoint point) override;
    void drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen) override;
    ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) override;
    void drawHandles(UIGr& gr, bool editing) override;
    std::wstring toRecordString() override;
    void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) override;

    float cornerRadius = 0.0f;
    QPainterPath roundedPath; // the GDI+ outline, made again while the GDI+ path is stale
    bool hasRoundedPath = false;

protected:
    QPainterPath regionOutline(const QRectF& box) const override;
    // The rectangle's own keys; subclasses read theirs after it.
    void handleRectangleKey(const std::wstring& key, const std::wstring& value);
    std::wstring rectangleRecord();
};

// Every box-shaped class starts a new shape with the bottom-right handle grabbed.
void beginBoxCreate(UIShapeDrawer& shape, QPoint point);
