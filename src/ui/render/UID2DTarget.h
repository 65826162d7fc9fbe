#pragma once
// A render target: a premultiplied 32-bit image with a painter that exists between beginDraw and
// endDraw. Qt's pixel grid is the one the renderer's coordinates use (no half-pixel shift).
#include <QImage>
#include <QTransform>

#include <memory>

class QPainter;

// Colours of the renderer: red, green, blue, alpha, 0..1.
struct D2DColor {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    bool operator==(const D2DColor&) const = default;
};

// A rectangle as left, top, right, bottom.
struct D2DRectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const D2DRectF&) const = default;
};

// The status end-draw gives when the target must be made again.
constexpr long kD2DErrRecreateTarget = static_cast<long>(0x8899000CL);
// The status of a call on a target that is not drawing (or has no pixels).
constexpr long kD2DErrWrongState = static_cast<long>(0x88990001L);

class UID2DTarget
{
public:
    // Largest target side and area; a bigger request fails instead of allocating.
    static constexpr int kMaxSidePixels = 16384;
    static constexpr long long kMaxAreaPixels = 64LL * 1024 * 1024;

    UID2DTarget();
    ~UID2DTarget();
    UID2DTarget(const UID2DTarget&) = delete;
    UID2DTarget& operator=(const UID2DTarget&) = delete;

    static bool sizeAllowed(int width, int height);

    // A transparent width x height target; false (and no pixels) when the size is refused.
    bool create(int width, int height);
    // New pixels at the new size (transparent); refused while drawing.
    bool resize(int width, int height);

    // Opens the painter (antialiased, smooth bitmaps); false when there are no pixels or it is
    // already open.
    bool beginDraw();
    // Closes the painter: 0, or kD2DErrWrongState when it was not open.
    long endDraw();
    bool isDrawing() const { return m_painter != nullptr; }
    // The open painter, or null outside beginDraw/endDraw.
    QPainter* painter() const { return m_painter.get(); }

    void clear(const D2DColor& colour);
    void setTransform(const QTransform& transform);
    QTransform transform() const;

    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

private:
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

QColor toQColor(const D2DColor& colour);
