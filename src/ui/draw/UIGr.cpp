/*
 * Draws filled and outlined shapes, images and single text lines through one QPainter, which is
 * created here for a bitmap or borrowed from the caller. Each constructor either sets the painter
 * or records a failure, and the drawing calls then pass through ready(), so without an active
 * painter they do nothing but set the status. Rounded rectangles are built as paths by the free
 * functions and end in fillPath() or strokePath(), where the half-pixel shift is applied. Text
 * goes from drawText() through measureText() and textOrigin() to drawTextAt(). takeBitmap() must
 * come last, because it ends the painter.
 */
#include "ui/draw/UIGr.h"

#include <QBrush>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPen>
#include <QString>
#include <QTransform>

#include <algorithm>

namespace {

constexpr int kStatusNoSurface = 2; // what GDI+ calls InvalidParameter: nothing to draw on
// A fill of x 0, width 10 is painted from 0.5 to 10.5, so columns 0 and 10 are half covered. For
// ten sharp columns, 0 to 9, the caller passes x -0.5.
constexpr qreal kPixelCentre = 0.5;   // vector geometry: pixel centres on whole numbers

// The default brush. Not the registry's cached one: a UIGr may paint on a render thread, and the
// registry belongs to the UI thread.
const QBrush* opaqueBlack()
{
    // Built on the first call, under the language's thread-safe static initialisation, and kept
    // until the program ends, so each UIGr can hold the bare pointer.
    static const QBrush black(QColor::fromRgba(0xFF000000u));
    return &black;
}

QString toQString(std::wstring_view text)
{
    // The length is passed because a view need not end in a null character.
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The hints stay set on the painter; on a borrowed one they outlast the UIGr.
void setUpPainter(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// Paths here follow the drawing library's arc convention: angles in degrees, clockwise on
// screen (y down). QPainterPath counts counter-clockwise, so both angles change sign.
void arc(QPainterPath& path, float x, float y, float d, float startDegrees, float sweepDegrees, bool first)
{
    // d is the diameter, and (x, y) is the top-left of the circle's box, not its centre.
    QRectF box(x, y, d, d);
    // The first arc moves to its start without drawing. Later ones rely on arcTo, which joins the
    // current position to the arc's start with a line.
    if (first)
        path.arcMoveTo(box, -startDegrees);
    path.arcTo(box, -startDegrees, -sweepDegrees);
}

// Square corners would leave zero-length segments, which spoil the outline's mitred joins.
void lineTo(QPainterPath& path, QPointF to)
{
    // With a radius of half the height, for example, the left edge between its two arcs has no
    // length and is left out.
    if (path.currentPosition() != to)
        path.lineTo(to);
}

} // namespace

UIGr::UIGr(QImage* bitmap)
{
    // A null or empty bitmap leaves the painter null and the size 0 x 0.
    if (bitmap && !bitmap->isNull()) {
        m_ownPainter = std::make_unique<QPainter>(bitmap);
        m_painter = m_ownPainter.get();
        setUpPainter(*m_painter);
        m_width = bitmap->width();
        m_height = bitmap->height();
    } else {
        m_lastStatus = kStatusNoSurface;
    }
    m_defaultBrush = opaqueBlack();
}

UIGr::UIGr(int width, int height)
{
    m_width = width;
    m_height = height;
    if (width > 0 && height > 0) {
        m_ownBitmap = std::make_unique<QImage>(width, height, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it must be cleared before anything is blended
        // onto it.
        m_ownBitmap->fill(0u);
        m_ownPainter = std::make_unique<QPainter>(m_ownBitmap.get());
        m_painter = m_ownPainter.get();
        setUpPainter(*m_painter);
    } else {
        m_lastStatus = kStatusNoSurface;
    }
    m_defaultBrush = opaqueBlack();
}

UIGr::UIGr(QPainter* painter, int width, int height) : m_painter(painter), m_width(width), m_height(height)
{
    // Only null is caught here; a painter that is not active is found by ready() at the first
    // draw.
    if (m_painter)
        setUpPainter(*m_painter);
    else
        m_lastStatus = kStatusNoSurface;
    m_defaultBrush = opaqueBlack();
}

// Defined here, where QPainter is a complete type, as unique_ptr needs. Members go in reverse
// order of declaration, so the painter ends before the bitmap it paints on.
UIGr::~UIGr() = default;

QImage UIGr::takeBitmap()
{
    // Also the path of a second call, since the first one gives the bitmap away.
    if (!m_ownBitmap)
        return {};
    if (m_ownPainter) {
        // The painter refers to the bitmap, so it has to end before the bitmap is moved out and
        // freed.
        m_ownPainter->end();
        m_ownPainter.reset();
    }
    // Makes ready() fail from now on; later draws do nothing and set the status.
    m_painter = nullptr;
    QImage out = std::move(*m_ownBitmap);
    m_ownBitmap.reset();
    return out;
}

// Success doesn't reset the status, so an earlier failure stays readable after later draws have
// worked.
bool UIGr::ready()
{
    if (m_painter && m_painter->isActive())
        return true;
    m_lastStatus = kStatusNoSurface;
    return false;
}

const QFont* UIGr::chooseFont(const QFont* font) const
{
    return font ? font : m_defaultFont;
}

const QBrush& UIGr::chooseBrush(const QBrush* brush) const
{
    if (brush)
        return *brush;
    // The default can be null after setDefaultBrush(nullptr), hence the last fallback. The result
    // refers to the chosen brush and is not a copy.
    if (m_defaultBrush)
        return *m_defaultBrush;
    return *opaqueBlack();
}

void UIGr::fillRect(std::uint32_t argb, const QRectF& rect)
{
    if (ready())
        m_painter->fillRect(rect.translated(kPixelCentre, kPixelCentre), QColor::fromRgba(argb));
}

void UIGr::fillRect(std::uint32_t argb, float x, float y, float width, float height)
{
    fillRect(argb, QRectF(x, y, width, height));
}

void UIGr::fillRect(const QBrush* brush, const QRectF& rect)
{
    // A null brush is tested first, so it draws nothing without changing lastStatus().
    if (brush && ready())
        m_painter->fillRect(rect.translated(kPixelCentre, kPixelCentre), *brush);
}

void UIGr::drawLine(std::uint32_t argb, float x1, float y1, float x2, float y2)
{
    if (!ready())
        return;
    // A line from (0, 5) to (10, 5) fills row 5 exactly. Its flat ends stop at the shifted end
    // points, so columns 0 and 10 are half covered.
    QPainterPath path(QPointF(x1, y1));
    path.lineTo(x2, y2);
    strokePath(path, QPen(QBrush(QColor::fromRgba(argb)), 1.0, Qt::SolidLine, Qt::FlatCap));
}

void UIGr::fillRoundRect(std::uint32_t argb, const QRectF& rect, float radius)
{
    QBrush brush(QColor::fromRgba(argb));
    fillRoundRectBrush(&brush, rect, radius);
}

void UIGr::fillRoundRectXYWH(std::uint32_t argb, float x, float y, float width, float height, float radius)
{
    fillRoundRect(argb, QRectF(x, y, width, height), radius);
}

void UIGr::fillRoundRectBrush(const QBrush* brush, const QRectF& rect, float radius)
{
    paintRoundRect(brush, nullptr, rect, radius);
}

void UIGr::fillRoundRectBrushXYWH(const QBrush* brush, float x, float y, float width, float height, float radius)
{
    fillRoundRectBrush(brush, QRectF(x, y, width, height), radius);
}

void UIGr::fillRoundRectCorners(const QBrush* brush, const QRectF& rect, float radiusTopLeft,
                                float radiusTopRight, float radiusBottomRight, float radiusBottomLeft)
{
    if (!brush || !ready())
        return;
    QPainterPath path;
    addRoundRectPathCorners(path, rect.x(), rect.y(), rect.width(), rect.height(), radiusTopLeft, radiusTopRight,
                            radiusBottomRight, radiusBottomLeft);
    fillPath(path, *brush);
}

void UIGr::paintRoundRect(const QBrush* brush, const QPen* pen, const QRectF& rect, float radius)
{
    // Asking for neither fill nor outline is a silent no-op and leaves the status alone.
    if ((!brush && !pen) || !ready())
        return;
    QPainterPath path;
    addRoundRectPath(path, rect.x(), rect.y(), rect.width(), rect.height(), radius);
    // The fill goes first because the outline is centred on the same path, and its inner half must
    // lie over the fill.
    if (brush)
        fillPath(path, *brush);
    if (pen)
        strokePath(path, *pen);
}

void UIGr::fillPath(const QPainterPath& path, const QBrush& brush)
{
    // translated() returns a shifted copy, so the caller's path can be used again.
    if (ready())
        m_painter->fillPath(path.translated(kPixelCentre, kPixelCentre), brush);
}

void UIGr::strokePath(const QPainterPath& path, const QPen& pen)
{
    if (!ready())
        return;
    QPainterPath shifted = path.translated(kPixelCentre, kPixelCentre);
    // These pens keep their width in device pixels under any transform, while the stroker measures
    // in path units, so the painter has to stroke them itself.
    if (pen.widthF() <= 0 || pen.isCosmetic()) {
        m_painter->strokePath(shifted, pen);
        return;
    }
    // Outlines are filled as shapes: the painter draws lines of width 1 or less with a thin-line
    // rasteriser that leaves the corners of a rectangle three quarters covered.
    QPainterPathStroker stroker(pen);
    m_painter->fillPath(stroker.createStroke(shifted), pen.brush());
}

void UIGr::fillEllipse(std::uint32_t argb, const QRectF& rect)
{
    QPainterPath path;
    path.addEllipse(rect);
    fillPath(path, QBrush(QColor::fromRgba(argb)));
}

void UIGr::drawEllipse(const QPen* pen, const QRectF& rect)
{
    if (!pen)
        return;
    QPainterPath path;
    path.addEllipse(rect);
    strokePath(path, *pen);
}

void UIGr::drawRoundRect(const QPen* pen, const QRectF& rect, float radius)
{
    paintRoundRect(nullptr, pen, rect, radius);
}

// Draws a rounded frame whose top edge is open where the text sits. For x 0, y 20, radius 5 and a
// text of 40 x 16, the gap runs from 21 to 77 and the text from 29 to 69, leaving 8 on either
// side.
void UIGr::drawTextTag(std::uint32_t argb, float x, float y, float width, float height, float radius,
                       std::wstring_view text, const QFont* font)
{
    const QFont* f = chooseFont(font);
    if (!f || !ready())
        return;
    QSizeF size = measureText(text, f);
    float tw = static_cast<float>(size.width());
    float th = static_cast<float>(size.height());
    // The top edge runs through the middle of the text: with y 20 and height 16 the text fills 4
    // to 20 and the edge is at 12.
    float top = y - th / 2;
    float bottom = y + height + radius;
    float d = 2 * radius;
    QPainterPath path;
    // One open path runs from the left end of the gap counter-clockwise round the frame to its
    // right end. It is not closed, as that would draw a line through the text.
    path.moveTo(x + radius + th, top);
    path.lineTo(x + radius, top);
    arc(path, x, top, d, -90, -90, false);
    path.lineTo(x, bottom - radius);
    arc(path, x, bottom - d, d, -180, -90, false);
    path.lineTo(x + width - radius, bottom);
    arc(path, x + width - d, bottom - d, d, -270, -90, false);
    path.lineTo(x + width, top + radius);
    arc(path, x + width - d, top, d, 0, -90, false);
    path.lineTo(x + radius + 2 * th + tw, top);
    strokePath(path, QPen(QColor::fromRgba(argb), 1.0));
    QBrush brush(QColor::fromRgba(argb));
    drawTextAt(text, x + radius + 1.5f * th, y - th, f, &brush);
}

void UIGr::drawImageCentered(const QImage* image, float cx, float cy)
{
    if (!image || image->isNull() || !ready())
        return;
    // An image 32 wide at cx 100 starts at 84; one 33 wide starts at 83.5, between two pixels.
    m_painter->drawImage(QPointF(cx - image->width() * 0.5f, cy - image->height() * 0.5f), *image);
}

QRectF UIGr::fitRect(QSizeF imageSize, const QRectF& box)
{
    double iw = imageSize.width(), ih = imageSize.height();
    double w = box.width(), h = box.height();
    // Without a usable ratio the box is returned unchanged, which also avoids dividing by zero.
    if (iw <= 0 || ih <= 0 || h <= 0)
        return box;
    // The wider shape fills the width: 200 x 100 in a 100 x 100 box becomes 100 x 50, moved down
    // by 25. Otherwise the height is filled: 50 x 100 becomes 50 wide, moved right by 25.
    if (iw / ih > w / h) {
        double fittedHeight = w / iw * ih;
        return QRectF(box.x(), box.y() + (h - fittedHeight) * 0.5, w, fittedHeight);
    }
    double fittedWidth = h / ih * iw;
    return QRectF(box.x() + (w - fittedWidth) * 0.5, box.y(), fittedWidth, h);
}

QRectF UIGr::drawImageFitted(const QImage* image, const QRectF& rect, int mode)
{
    // Other modes draw nothing and return an empty rectangle.
    if (mode != 0 && mode != 3)
        return QRectF(0, 0, 0, 0);
    if (!image || image->isNull())
        return QRectF(0, 0, 0, 0);
    QRectF target = mode == 0 ? rect : fitRect(QSizeF(image->size()), rect);
    // The target is returned even when there is no active painter and nothing was drawn.
    drawImageRect(image, target);
    return target;
}

void UIGr::drawImageWithOpacity(const QImage* image, float x, float y, float opacity)
{
    if (!image || image->isNull() || !ready())
        return;
    qreal old = m_painter->opacity();
    // Multiplied, so an opacity already on the painter still counts: 0.5 on top of 0.5 gives 0.25.
    // The old value is put back afterwards.
    m_painter->setOpacity(old * opacity);
    m_painter->drawImage(QPointF(x, y), *image);
    m_painter->setOpacity(old);
}

void UIGr::drawImageRect(const QImage* image, const QRectF& target)
{
    if (!image || image->isNull() || !ready())
        return;
    m_painter->drawImage(target, *image);
}

void UIGr::drawImageRect(const QImage* image, const QRectF& target, const QRectF& source)
{
    if (!image || image->isNull() || !ready() || source.width() <= 0 || source.height() <= 0)
        return;
    // Equal sizes need no scaling, so the copy can be skipped.
    if (target.width() == source.width() && target.height() == source.height()) {
        m_painter->drawImage(target.topLeft(), *image, source);
        return;
    }
    // Stretch a copy of the piece so that smoothing never samples pixels beside it.
    QImage piece = image->copy(source.toAlignedRect());
    m_painter->drawImage(target, piece);
}

void UIGr::drawImageParallelogram(const QImage* image, QPointF topLeft, QPointF topRight, QPointF bottomLeft)
{
    if (!image || image->isNull() || !ready())
        return;
    double w = image->width(), h = image->height();
    // Sends image point (0, 0) to topLeft, (w, 0) to topRight and (0, h) to bottomLeft. The null
    // check above keeps w and h from being zero.
    QTransform map((topRight.x() - topLeft.x()) / w, (topRight.y() - topLeft.y()) / w,
                   (bottomLeft.x() - topLeft.x()) / h, (bottomLeft.y() - topLeft.y()) / h, topLeft.x(), topLeft.y());
    m_painter->save();
    // true combines the map with the painter's current transform instead of replacing it, and save
    // and restore keep it to this one image.
    m_painter->setTransform(map, true);
    m_painter->drawImage(QPointF(0, 0), *image);
    m_painter->restore();
}

QSizeF UIGr::measureText(std::wstring_view text, const QFont* font) const
{
    const QFont* f = chooseFont(font);
    if (!f)
        return QSizeF(0, 0);
    // A font's pixel size can depend on the device's resolution, so the painter's device is used
    // when there is one. Measuring still works without a painter, for example after takeBitmap().
    QFontMetricsF metrics = m_painter && m_painter->device() ? QFontMetricsF(*f, m_painter->device())
                                                             : QFontMetricsF(*f);
    // The height belongs to the font, not the text, so an empty text is 0 wide but still has a
    // height.
    return QSizeF(metrics.horizontalAdvance(toQString(text)), metrics.height());
}

QPointF UIGr::textOrigin(QSizeF textSize, const QRectF& box, int horizontalAlignment, int verticalAlignment)
{
    // With start 10, extent 100 and size 40 the codes give 10, 40 and 70. Text larger than the box
    // sticks out: centred at size 140 it starts at -10. An unknown code gives coordinate 0, not
    // the start of the box.
    auto place = [](int alignment, double start, double extent, double size) {
        switch (alignment) {
        case kAlignStart:
            return start;
        case kAlignCenter:
            return start + (extent - size) * 0.5;
        case kAlignEnd:
            return start + extent - size;
        default:
            return 0.0;
        }
    };
    return QPointF(place(horizontalAlignment, box.x(), box.width(), textSize.width()),
                   place(verticalAlignment, box.y(), box.height(), textSize.height()));
}

void UIGr::drawText(std::wstring_view text, float x, float y, float width, float height, int horizontalAlignment,
                    int verticalAlignment, const QFont* font, const QBrush* brush)
{
    drawText(text, QRectF(x, y, width, height), horizontalAlignment, verticalAlignment, font, brush);
}

void UIGr::drawText(std::wstring_view text, const QRectF& rect, int horizontalAlignment, int verticalAlignment,
                    const QFont* font, const QBrush* brush)
{
    const QFont* f = chooseFont(font);
    if (!f)
        return;
    // The text is measured with the same font it is drawn with, or the alignment would be off. The
    // box only places the text and does not clip it.
    QPointF origin = textOrigin(measureText(text, f), rect, horizontalAlignment, verticalAlignment);
    drawTextAt(text, static_cast<float>(origin.x()), static_cast<float>(origin.y()), f, brush);
}

void UIGr::drawTextElided(std::wstring_view text, const QRectF& rect, int horizontalAlignment,
                          int verticalAlignment, const QFont* font, const QBrush* brush)
{
    if (rect.width() > 0)
        drawText(elidedText(text, static_cast<float>(rect.width()), font), rect, horizontalAlignment,
                 verticalAlignment, font, brush);
}

std::wstring UIGr::elidedText(std::wstring_view text, float width, const QFont* font) const
{
    const QFont* f = chooseFont(font);
    // Text that fits exactly is kept whole, and so is any text when there is no font to measure
    // with.
    if (!f || measureText(text, f).width() <= width)
        return std::wstring(text);
    const QFontMetricsF metrics = m_painter && m_painter->device() ? QFontMetricsF(*f, m_painter->device())
                                                                   : QFontMetricsF(*f);
    return metrics.elidedText(toQString(text), Qt::ElideRight, std::max(0.0f, width)).toStdWString();
}

void UIGr::drawTextAt(std::wstring_view text, float x, float y, const QFont* font, const QBrush* brush)
{
    const QFont* f = chooseFont(font);
    if (!f || !ready())
        return;
    QFontMetricsF metrics(*f, m_painter->device());
    m_painter->setFont(*f);
    // QPainter colours text with the pen, so the brush is wrapped in one. Font and pen stay set on
    // the painter afterwards.
    m_painter->setPen(QPen(chooseBrush(brush), 1.0));
    // QPainter takes the baseline, so the ascent is added: top 10 with ascent 12 puts the baseline
    // at 22.
    m_painter->drawText(QPointF(x, y + metrics.ascent()), toQString(text));
}

void UIGr::drawTextCentered(std::wstring_view text, const QRectF& rect, const QFont* font, const QBrush* brush)
{
    drawText(text, rect, kAlignCenter, kAlignCenter, font, brush);
}

void addRoundRectPath(QPainterPath& path, float x, float y, float width, float height, float radius)
{
    addRoundRectPathCorners(path, x, y, width, height, radius, radius, radius, radius);
}

void addRoundRectPathCorners(QPainterPath& path, float x, float y, float width, float height, float radiusTopLeft,
                             float radiusTopRight, float radiusBottomRight, float radiusBottomLeft)
{
    // Written as a comparison so that NaN also becomes 0, like a negative radius.
    float r1 = radiusTopLeft > 0 ? radiusTopLeft : 0;
    float r2 = radiusTopRight > 0 ? radiusTopRight : 0;
    float r3 = radiusBottomRight > 0 ? radiusBottomRight : 0;
    float r4 = radiusBottomLeft > 0 ? radiusBottomLeft : 0;
    float right = x + width;
    float bottom = y + height;
    // Top-left, left edge, bottom-left, bottom edge, bottom-right, right edge, top-right, top edge.
    if (r1 > 0)
        arc(path, x, y, 2 * r1, -90, -90, true);
    else
        path.moveTo(x, y);
    // Each edge stops one radius short of its next corner. A 100 x 40 rectangle at (0, 0) with
    // radius 10 starts at (10, 0), curves to (0, 10), runs to (0, 30) and curves to (10, 40).
    lineTo(path, QPointF(x, bottom - r4));
    if (r4 > 0)
        arc(path, x, bottom - 2 * r4, 2 * r4, -180, -90, false);
    lineTo(path, QPointF(right - r3, bottom));
    if (r3 > 0)
        arc(path, right - 2 * r3, bottom - 2 * r3, 2 * r3, -270, -90, false);
    lineTo(path, QPointF(right, y + r2));
    if (r2 > 0)
        arc(path, right - 2 * r2, y, 2 * r2, 0, -90, false);
    lineTo(path, QPointF(x + r1, y));
    // Closing joins the end to the start, so an outline has a proper corner there instead of two
    // line ends.
    path.closeSubpath();
}

void clearBitmapToTransparentWhite(QImage* bitmap)
{
    if (!bitmap || bitmap->isNull())
        return;
    // fill() below writes a raw pixel value, which is white with alpha 0 only in this format. The
    // conversion replaces the caller's image, so pointers to its old pixels must not be kept.
    if (bitmap->format() != QImage::Format_ARGB32)
        *bitmap = bitmap->convertToFormat(QImage::Format_ARGB32);
    bitmap->fill(0x00FFFFFFu);
}
