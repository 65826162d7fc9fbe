#pragma once
// The block arrow: a seven-corner outline in the shape's box pointing at the middle of its right
// edge, turned with the shape. Its head length and shaft width are ratios of the box's height;
// a third handle drags both at once.
#include "shapes/UIShapeDrawer.h"

#include <array>

class UIShapeDrawerArrow : public UIShapeDrawer
{
public:
    static constexpr float kDefaultHeadLength = 0.5f;
    static constexpr float kDefaultBodyWidth = 1.0f / 3.0f;

    UIShapeDrawerArrow();

    void beginCreate(QPoint point) override;
    void dragTo(QPoint point) override;
    bool hitTest(QPoint point, bool selected, bool* changed) override;
    void drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen) override;
    ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) override;
    void drawHandles(UIGr& gr, bool editing) override;
    std::wstring toRecordString() override;
    void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) override;

    // The seven corners over the box (left, top, width, height): shaft top left, head start
    // top, head top, tip, head bottom, head start bottom, shaft bottom left. Nothing clamped.
    static std::array<QPointF, 7> outline(
        float left, float top, float width, float height, float headLength, float bodyWidth);
    // The head handle in the normalised frame of the unrotated shape.
    QPointF headHandlePosition() const;

    float headLength = kDefaultHeadLength; // multiple of the box's pixel height
    float bodyWidth = kDefaultBodyWidth; // fraction of the box's height
    std::array<QPoint, 7> outlinePoints {}; // the outline of the last preview, whole pixels
    QPointF headHandle; // written by the renderer drawing

private:
    // The rotated outline in renderer units at the current canvas.
    QPainterPath rotatedOutline() const;
};
