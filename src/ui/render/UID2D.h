#pragma once
// The toolkit's renderer: an off-screen target (exports, picture composition), a window-bound
// target (the back image a render thread paints), or a borrowed one (another owner's target,
// which it never releases). One colour is set per call, as the renderer's single solid brush
// is recoloured; text formats come from the process-wide cache of the font family table.
//
// Coordinates are pixels; the scale (1 off-screen; 96 / desktop DPI on a window) turns them into
// the target's units for the operations that say so.
#include "ui/render/UID2DTarget.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

class UID2D
{
public:
    UID2D();
    virtual ~UID2D();
    UID2D(const UID2D&) = delete;
    UID2D& operator=(const UID2D&) = delete;

    // The off-screen form: a transparent width x height target, scale 1. False, and no target,
    // for a refused size.
    bool create(int width, int height);
    // The factories of the window form; the widget makes them before its first target.
    bool createFactories();
    bool hasFactories() const { return m_factories; }
    // The window form: a new target of width x height; scale = 96 / desktop DPI.
    bool createWindowTarget(int width, int height);
    // Asks the window target to take a new size (false while a frame is drawn on it).
    bool resizeWindowTarget(int width, int height);
    // Draws on another owner's target, which stays the owner's; scale as the owner says.
    void borrowTarget(UID2DTarget* target, float scale);
    bool isBorrowed() const { return m_borrowed; }

    // The desktop's horizontal DPI (96 here; tests set 144 to check the scaled arithmetic).
    void setDesktopDpi(float dpi) { m_desktopDpi = dpi > 0.0f ? dpi : 96.0f; }
    float desktopDpi() const { return m_desktopDpi; }
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setSize(int width, int height);

    UID2DTarget* target() const { return m_current; }
    bool hasTarget() const { return m_current != nullptr; }
    bool beginDraw();
    long endDraw();
    void clear(const D2DColor& colour);
    // The target's open painter, or null outside a drawing (or without a target).
    QPainter* painter() const;
    void setTransform(const QTransform& transform);
    QTransform transform() const;
    // The pixels of the current target (premultiplied B, G, R, A in memory); null image without one.
    const QImage& pixels() const;

    // --- Text formats ---
    // Family at size x scale, semi-bold, by pixel size; null for an empty family or a bad size.
    std::unique_ptr<QFont> createTextFormat(const std::wstring& family, float size) const;
    // Makes the cached format of (family, size) current ("%s_%.2f" before scaling); leading,
    // vertically centred alignment is set again every time.
    const QFont* setTextFormat(const std::wstring& family, float size);
    const QFont* textFormat() const { return m_textFormat; }
    // Alignment of drawText (Qt flags); setTextFormat resets it to leading, centred.
    void setTextAlignment(int qtAlignment) { m_textAlignment = qtAlignment; }
    int textAlignment() const { return m_textAlignment; }
    // The system's font families; empty without factories.
    QStringList systemFontCollection() const;

    // --- Bitmaps (owned by the caller; null on failure) ---
    QImage createBitmap(int width, int height) const;
    QImage createBitmapFromGdiplus(const QImage& bitmap) const;

    // --- Strokes: each sets the brush's colour first ---
    void drawGeometry(const QPainterPath& geometry, const D2DColor& colour, float width);
    void drawRect(const D2DRectF& rect, const D2DColor& colour, float width);
    void drawRoundedRect(const D2DRectF& rect, float radius, const D2DColor& colour, float width);
    void drawEllipse(const D2DRectF& rect, const D2DColor& colour, float width);
    // The whole bitmap at its own size (times the scale) with its top-left corner at (x, y).
    void drawBitmapAt(const QImage& bitmap, float x, float y, float opacity);

    // --- Raw operations with the brush (target units, nothing scaled) ---
    void fillGeometry(const QPainterPath& geometry, const D2DColor& colour);
    void fillRect(const D2DRectF& rect, const D2DColor& colour);
    void fillRoundedRect(const D2DRectF& rect, float radius, const D2DColor& colour);
    void fillEllipse(QPointF centre, float radiusX, float radiusY, const D2DColor& colour);
    void drawLine(QPointF from, QPointF to, const D2DColor& colour, float width);
    void strokeGeometry(const QPainterPath& geometry, const D2DColor& colour, float width);
    // The source part of the bitmap stretched into the destination.
    void drawBitmap(const QImage& bitmap, const D2DRectF& destination, float opacity, const D2DRectF& source);
    // One line of text in the current format and alignment, clipped to the rectangle.
    void drawText(std::wstring_view text, const D2DRectF& rect, const D2DColor& colour);

    // Masked drawing: everything up to popLayer is clipped to the geometry (target units).
    void pushLayer(const QPainterPath& mask);
    void popLayer();

private:
    void release();

    UID2DTarget* m_current = nullptr;
    std::unique_ptr<UID2DTarget> m_windowTarget;
    std::unique_ptr<UID2DTarget> m_bitmapTarget;
    bool m_factories = false;
    D2DColor m_brush { 1.0f, 1.0f, 1.0f, 1.0f };
    const QFont* m_textFormat = nullptr;
    int m_textAlignment = 0;
    float m_scale = 1.0f;
    float m_desktopDpi = 96.0f;
    int m_width = 0;
    int m_height = 0;
    bool m_borrowed = false;
};

// The largest rectangle of the bitmap's aspect ratio inside rect, centred on the free axis.
D2DRectF fitRectToBitmap(const QImage& bitmap, const D2DRectF& rect);
D2DRectF fitRectToBitmap(float bitmapWidth, float bitmapHeight, const D2DRectF& rect);

// A transparent premultiplied bitmap; null for a refused size.
QImage makeTransparentBitmap(int width, int height);
// A premultiplied copy of any image (straight alpha converted); null for a null image.
QImage toPremultipliedBitmap(const QImage& image);
