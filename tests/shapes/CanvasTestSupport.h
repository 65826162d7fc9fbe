#pragma once
// The image canvas under test: a delegate that writes down its calls, a shape that records what
// the canvas asks of vertex and picture shapes, and a canvas that makes that shape for pictures.
#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "ui/render/UID2D.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace canvastest
{

class RecordingDelegate : public UIWidgetImageDelegate
{
public:
    std::vector<std::string> calls;
    std::vector<float> zoomValues;
    std::map<const UIShapeDrawer*, std::string> names;
    std::mutex zoomLock; // onZoomChanged may come from a picture's thread
    int zoomChanges = 0;

    std::string name(const std::shared_ptr<UIShapeDrawer>& shape) const
    {
        if (!shape)
            return "none";
        const auto it = names.find(shape.get());
        return it == names.end() ? "new" : it->second;
    }
    void onToolChanged(UIWidgetImage*, std::int32_t tool) override { calls.push_back("tool:" + std::to_string(tool)); }
    void onShapeSelected(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape) override
    {
        calls.push_back("selected:" + name(shape));
    }
    void onShapeEdited(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape, bool created) override
    {
        calls.push_back("edited:" + name(shape) + (created ? ":1" : ":0"));
    }
    void onShapeDeleted(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape) override
    {
        calls.push_back("deleted:" + name(shape));
    }
    void onZoomChanged(UIWidgetImage*, int, int, float) override
    {
        std::lock_guard<std::mutex> guard(zoomLock);
        ++zoomChanges;
    }
    void onZoomValue(UIWidgetImage*, float zoom) override { zoomValues.push_back(zoom); }
};

// A rectangle with vertices that grow and shrink as a polygon's do (drawn from the list, so a
// change during a drawing is a race the sanitizers see), an edge at a chosen height, and the
// picture calls of a bitmap.
class ProbeShape : public UIShapeDrawerRectangle
{
public:
    std::vector<QPointF> vertices;
    std::vector<QPoint> removals;
    int edgeY = -1;
    std::wstring path;
    QPoint placement;
    bool placed = false;

    bool updateHoverEdge(QPoint p) override { return edgeY >= 0 && std::abs(p.y() - edgeY) <= 2; }
    bool insertVertexAt(QPoint p) override
    {
        vertices.push_back(p);
        return true;
    }
    void removeVertexAt(QPoint p) override
    {
        removals.push_back(p);
        if (!vertices.empty())
            vertices.pop_back();
    }
    void setPath(const std::wstring& p) override { path = p; }
    void setPlacement(QPoint p) override
    {
        placement = p;
        placed = true;
    }
    ShapeScreenRect drawD2D(UID2D& renderer, bool editing, bool callbackAllowed) override
    {
        const ShapeScreenRect screen = UIShapeDrawerRectangle::drawD2D(renderer, editing, callbackAllowed);
        for (const QPointF& v : vertices)
            renderer.fillRect({ float(v.x() - 2), float(v.y() - 2), float(v.x() + 2), float(v.y() + 2) },
                { 1.0f, 1.0f, 0.0f, 1.0f });
        return screen;
    }
};

// Picture shapes (type 8) are probes, so drops and the file dialog can be followed.
class ProbeCanvas : public UIWidgetImage
{
public:
    ~ProbeCanvas() override { stopRendering(); }
    std::shared_ptr<ProbeShape> lastPicture;

protected:
    std::shared_ptr<UIShapeDrawer> makeShapeOfType(std::int32_t type) override
    {
        if (type != UIShapeDrawer::kTypeBitmap)
            return UIWidgetImage::makeShapeOfType(type);
        lastPicture = std::make_shared<ProbeShape>();
        return lastPicture;
    }
};

} // namespace canvastest
