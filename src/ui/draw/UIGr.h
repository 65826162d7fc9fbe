#pragma once
// The one drawing context of the self-drawn toolkit: a QPainter on a QImage (or on a paint pass's
// device) with a default brush and an optional default font, and a small fixed set of fills,
// outlines, image draws and single-line text placed by alignment. Widgets rely on its geometry
// pixel for pixel, so every operation keeps the exact coordinates it is given.
//
// Coordinates follow the toolkit's convention that pixel centres lie on whole numbers: a 1-pixel
// line at x = 0 covers pixel column 0, and (-0.5, -0.5, w + 1, h + 1) covers w + 1 pixels
// exactly. QPainter puts centres on halves, so the vector operations (fills, outlines, paths)
// shift by half a pixel; images and text are placed as given. Code that draws vectors on
// graphics() directly goes through fillPath and strokePath to keep the same convention.
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <string_view>

class QBrush;
class QFont;
class QPainter;
class QPainterPath;
class QPen;

// Alignment codes of the text operations, per axis.
enum UIAlign : int { kAlignStart = 1, kAlignCenter = 2, kAlignEnd = 3 };

class UIGr {
public:
    // Draws on an existing 32-bit bitmap, which must outlive this object.
    explicit UIGr(QImage* bitmap);
    // Makes a new transparent width x height ARGB bitmap; the caller takes it with takeBitmap().
    UIGr(int width, int height);
    // Wraps a paint pass's painter (borrowed; the pass owns it) for a surface of that size.
    UIGr(QPainter* painter, int width, int height);
    ~UIGr();

    UIGr(const UIGr&) = delete;
    UIGr& operator=(const UIGr&) = delete;

    QPainter* graphics() const { return m_painter; }
    // Non-zero once a call could not draw (no active painter, empty bitmap).
    int lastStatus() const { return m_lastStatus; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Ends drawing and hands over the bitmap of the UIGr(width, height) form (empty otherwise).
    QImage takeBitmap();

    const QBrush* defaultBrush() const { return m_defaultBrush; }
    void setDefaultBrush(const QBrush* brush) { m_defaultBrush = brush; }
    const QFont* defaultFont() const { return m_defaultFont; }
    void setDefaultFont(const QFont* font) { m_defaultFont = font; }

    // Fills and outlines.
    void fillRect(std::uint32_t argb, const QRectF& rect);
    void fillRect(std::uint32_t argb, float x, float y, float width, float height);
    void fillRect(const QBrush* brush, const QRectF& rect);
    void drawLine(std::uint32_t argb, float x1, float y1, float x2, float y2);
    void fillRoundRect(std::uint32_t argb, const QRectF& rect, float radius);
    void fillRoundRectXYWH(std::uint32_t argb, float x, float y, float width, float height, float radius);
    void fillRoundRectBrush(const QBrush* brush, const QRectF& rect, float radius);
    void fillRoundRectBrushXYWH(const QBrush* brush, float x, float y, float width, float height,
                                float radius);
    void fillRoundRectCorners(const QBrush* brush, const QRectF& rect, float radiusTopLeft,
                              float radiusTopRight, float radiusBottomRight, float radiusBottomLeft);
    void paintRoundRect(const QBrush* brush, const QPen* pen, const QRectF& rect, float radius);
    void drawRoundRect(const QPen* pen, const QRectF& rect, float radius);
    void drawTextTag(std::uint32_t argb, float x, float y, float width, float height, float radius,
                     std::wstring_view text, const QFont* font);
    void fillPath(const QPainterPath& path, const QBrush& brush);
    void strokePath(const QPainterPath& path, const QPen& pen);
    void fillEllipse(std::uint32_t argb, const QRectF& rect);
    void drawEllipse(const QPen* pen, const QRectF& rect);

    // Images, always the whole source image in pixel units; null images draw nothing.
    void drawImageCentered(const QImage* image, float cx, float cy);
    // Mode 0 stretches over rect, mode 3 fits and centres; returns the rectangle used.
    QRectF drawImageFitted(const QImage* image, const QRectF& rect, int mode);
    void drawImageWithOpacity(const QImage* image, float x, float y, float opacity);
    // Stretches the image (or its source part) into the target, source units in pixels.
    void drawImageRect(const QImage* image, const QRectF& target);
    void drawImageRect(const QImage* image, const QRectF& target, const QRectF& source);
    // Draws the image as the parallelogram with corners topLeft, topRight and bottomLeft.
    void drawImageParallelogram(const QImage* image, QPointF topLeft, QPointF topRight, QPointF bottomLeft);

    // One line of text; font: the given one, else the default font, else nothing happens.
    // Brush: the given one, else the default brush, else opaque black.
    void drawText(std::wstring_view text, float x, float y, float width, float height,
                  int horizontalAlignment, int verticalAlignment, const QFont* font = nullptr,
                  const QBrush* brush = nullptr);
    void drawText(std::wstring_view text, const QRectF& rect, int horizontalAlignment,
                  int verticalAlignment, const QFont* font = nullptr, const QBrush* brush = nullptr);
    // The text as it fits in that width: whole, or cut with an ellipsis at its end.
    std::wstring elidedText(std::wstring_view text, float width, const QFont* font = nullptr) const;
    // drawText, the text cut to the box's width with an ellipsis at its end when it is wider.
    void drawTextElided(std::wstring_view text, const QRectF& rect, int horizontalAlignment,
                        int verticalAlignment, const QFont* font = nullptr, const QBrush* brush = nullptr);
    // Draws with the text's layout box (not its baseline) at (x, y).
    void drawTextAt(std::wstring_view text, float x, float y, const QFont* font = nullptr,
                    const QBrush* brush = nullptr);
    void drawTextCentered(std::wstring_view text, const QRectF& rect, const QFont* font = nullptr,
                          const QBrush* brush = nullptr);
    // Width and height of one line in the font (the font rule applies; no font gives 0 x 0).
    QSizeF measureText(std::wstring_view text, const QFont* font = nullptr) const;

    // Where drawText puts a text of size textSize inside the box, per the alignment codes.
    static QPointF textOrigin(QSizeF textSize, const QRectF& box, int horizontalAlignment,
                              int verticalAlignment);
    // The rectangle drawImageFitted uses in mode 3.
    static QRectF fitRect(QSizeF imageSize, const QRectF& box);

private:
    bool ready();
    const QFont* chooseFont(const QFont* font) const;
    const QBrush& chooseBrush(const QBrush* brush) const;

    std::unique_ptr<QImage> m_ownBitmap;
    std::unique_ptr<QPainter> m_ownPainter;
    QPainter* m_painter = nullptr;
    int m_lastStatus = 0;
    const QBrush* m_defaultBrush = nullptr;
    const QFont* m_defaultFont = nullptr;
    int m_width = 0;
    int m_height = 0;
};

// Appends a rounded rectangle: four arcs of one radius (not limited to half the size) joined by lines.
void addRoundRectPath(QPainterPath& path, float x, float y, float width, float height, float radius);
// The same with a radius per corner; a radius of 0 or less gives a square corner.
void addRoundRectPathCorners(QPainterPath& path, float x, float y, float width, float height,
                             float radiusTopLeft, float radiusTopRight, float radiusBottomRight,
                             float radiusBottomLeft);
// Sets every pixel to 0x00FFFFFF; callers reset their cached bitmaps with it before redrawing.
void clearBitmapToTransparentWhite(QImage* bitmap);
