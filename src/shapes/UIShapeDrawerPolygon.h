#pragma once
// The free polygon: a list of vertices normalised to the picture, whose bounding box is the
// shape's bounds. Rotation turns the vertices themselves; keyframes carry whole vertex lists.
// Vertices are added by clicking near an edge and removed by right-clicking one: the canvas calls
// updateHoverEdge, insertVertexAt and removeVertexAt on the UI thread, each a complete change
// that it makes under its shape-list lock, as it does every other edit.
#include "shapes/UIShapeDrawer.h"

#include <vector>

struct ShapeVertex {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const ShapeVertex&) const = default;
};

// One moment of a timed polygon: milliseconds after the base time and the whole vertex list.
struct PolygonKeyframe {
    std::int32_t offsetMs = 0;
    std::vector<ShapeVertex> vertices;
    bool operator==(const PolygonKeyframe&) const = default;
};

class UIShapeDrawerPolygon : public UIShapeDrawer
{
public:
    // No edge is found (the distance of a pointer beyond an edge's ends).
    static constexpr float kNoEdgeDistance = 3.4e38f;

    UIShapeDrawerPolygon();

    // --- Keyframes: the vertex lists of polygonKeyframes ---
    void shiftTime(std::int32_t seconds, std::int32_t milliseconds) override;
    std::int64_t keyframeCount() const override;
    std::int32_t firstKeyframeTime() const override;
    std::int32_t lastKeyframeTime() const override;
    std::int32_t keyframeTime(std::int64_t index) const override;
    void setFirstKeyframeTime(std::int32_t ms) override;
    void setLastKeyframeTime(std::int32_t ms) override;
    void setKeyframeTime(std::int64_t index, std::int32_t ms) override;
    void removeKeyframe(std::int64_t index) override;
    bool coversTime(std::int32_t ms) const override;
    std::int32_t keyframeIndexAt(std::int32_t ms) const override;
    void makeMovable(std::uint64_t baseTimeSeconds) override;
    void appendKeyframe(std::int32_t ms) override;
    void addKeyframe(std::int64_t seconds, std::uint16_t milliseconds) override;
    void setTime(std::int64_t seconds, std::uint16_t milliseconds) override;
    void makeStatic() override;
    void appendKeyframesOf(std::shared_ptr<UIShapeDrawer> other) override;

    // --- Place and editing ---
    // Replaces the vertices by the four corners of the new bounds.
    void setBounds(float x, float y, float w, float h) override;
    void beginCreate(QPoint point) override;
    void beginDrag(QPoint point) override;
    void dragTo(QPoint point) override;
    void rotateBy(float degrees) override;
    void setRotation(float degrees) override;
    bool hitTest(QPoint point, bool selected, bool* changed) override;
    void removeVertexAt(QPoint point) override;
    bool insertVertexAt(QPoint point) override;
    bool updateHoverEdge(QPoint point) override;

    // --- Drawing ---
    void drawGdiplus(UIGr& gr, const UIRect& imageRect, const QPen& pen) override;
    ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) override;
    void drawHandles(UIGr& gr, bool editing) override;

    // --- Record ---
    std::wstring toRecordString() override;
    std::wstring timedPositionsString() const override;
    void parseRecord(const std::wstring& line, const std::vector<std::wstring>& lines) override;

    // --- Masks ---
    std::shared_ptr<Mask> createMask(int width, int height) const override;
    cv::Mat createMaskMat(int width, int height, bool crop) const override;
    QImage clipImage(const QImage& picture) const override;
    ShapePixelRect pixelBounds(float width, float height, float extraDegrees) const override;

    // The vertices become the corners of the bounds: top-left, top-right, bottom-right, bottom-left.
    void resetToBounds();
    // The bounds become the bounding box of the vertices (marked stale when that changes them).
    void fitBoundsToVertices();
    // Canvas pixels from a normalised point to the edge a-b, or kNoEdgeDistance when the point's
    // foot on the edge's line lies outside the edge's x or y extent.
    float distanceToEdge(QPointF point, ShapeVertex a, ShapeVertex b) const;
    // The vertex index a click at the point would insert before (the end of the nearest edge
    // within reach; the vertex count for the closing edge), or -1 when no edge is near.
    int insertionIndexAt(QPoint point) const;
    // The knob's place in canvas pixels.
    QPointF knobPosition() const;

    std::vector<ShapeVertex> vertices;
    std::vector<PolygonKeyframe> polygonKeyframes;
    std::int32_t hoverEdge = -1; // insertion index under the pointer, or a hovered-part code
    QPoint lastHoverPoint;
    QPoint lastDragPoint;

private:
    // The closed outline in canvas pixels times scale.
    QPainterPath outlinePath(double scale) const;
    // The vertices in whole picture pixels (truncated), moved by (-dx, -dy).
    QPainterPath picturePolygon(int width, int height, int dx, int dy) const;
    QPointF normalised(QPoint point) const;
    QPointF canvasPoint(const ShapeVertex& v) const;
    bool canvasUsable() const { return m_canvas.width > 0 && m_canvas.height > 0; }
    // Inserts at index of every keyframe: p in the current one, its edge's midpoint elsewhere.
    void insertInKeyframes(std::size_t index, ShapeVertex p);
    void storeVerticesInCurrentKeyframe();

    std::vector<ShapeVertex> m_dragStartVertices;
};
