#pragma once
// The item list shared by the thermal and the live event analysers: regions given as shapes
// normalised to the picture, one lock over the list and the items' measured values, and the
// overlay geometry that maps normalised points onto a tile.
#include "server/MTVideoAnalyzer.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QPainter;
class UID2D;
class UIShapeDrawer;

class MTVideoAnalyzerItem
{
public:
    explicit MTVideoAnalyzerItem(int index)
        : itemIndex(index)
    {
    }
    virtual ~MTVideoAnalyzerItem() = default;
    virtual std::wstring toRecordText() = 0;
    virtual void parseRecordText(const std::wstring& text, const std::vector<std::wstring>& continuationLines) = 0;

    std::shared_ptr<UIShapeDrawer> shape;
    int itemIndex = -1;
    std::wstring title;
    bool alarm = false;
    bool showValueLabels = true;
    int legendMark = 0; // 0 none, 1 shown in the graph, 2 hidden there
    bool graphVisible = true;
    int frameWidth = 0;
    int frameHeight = 0;
};

// Where the picture lies on the drawing surface and how the digital zoom moves it.
struct MTOverlayGeometry {
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
    float zoom = 1.0f, offsetX = 0.0f, offsetY = 0.0f;

    static MTOverlayGeometry from(const MTAnalyzerBox& picture, const MTAnalyzerBox& visible);
    float mapX(float u) const { return left + u * width * zoom - offsetX; }
    float mapY(float v) const { return top + v * height * zoom - offsetY; }
};

// A transparent surface of a tile's size on which shapes draw with the renderer's primitives,
// then laid over the tile; render thread only.
class MTOverlaySurface
{
public:
    MTOverlaySurface();
    ~MTOverlaySurface();
    // Null when the size is refused.
    UID2D* begin(int width, int height);
    void end(QPainter& painter, float left, float top);

private:
    std::unique_ptr<UID2D> m_d2d;
};

class MTAnalyzerItems : public MTVideoAnalyzer
{
public:
    ~MTAnalyzerItems() override;

    void setFrameSize(int width, int height) override;

    int itemCount() const;
    // Null for an index outside the list. The item stays the list's: use it under lockItems().
    MTVideoAnalyzerItem* itemAt(int index) const;
    void removeItemAt(int index);
    void clearItems();
    // Takes the item at `from` out and puts it at `to`; false when either lies outside the list.
    bool moveItem(int from, int to);
    int indexOfShape(const UIShapeDrawer* shape) const;
    std::unique_lock<std::recursive_mutex> lockItems() const { return std::unique_lock(m_lock); }

    int frameWidth() const;
    int frameHeight() const;
    MTOverlayGeometry overlayGeometry() const;

protected:
    mutable std::recursive_mutex m_lock;
    std::vector<std::unique_ptr<MTVideoAnalyzerItem>> m_items;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    MTOverlayGeometry m_overlay;
};
