/*
 * Draws shapes, bitmaps and text on one current target, which is its own bitmap target, its own
 * window target or one borrowed from elsewhere. m_current is a plain pointer to whichever is in
 * use, so it must be cleared whenever that target goes away. Drawing calls get their painter from
 * it and do nothing when there is none. Outlines meet in strokeGeometry() and solid shapes in
 * fillGeometry(), which also record the colour. The scale is applied by some calls and not by
 * others, so check which coordinates a call expects.
 */
#include "ui/render/UID2D.h"

#include "core/CFFontFamilyTable.h"
#include "platform/FontCollection.h"

#include <QPainter>
#include <QPainterPathStroker>

namespace
{

// Outlines are filled as shapes with mitred corners and flat ends, as the renderer strokes
// them; a width of 0 or less draws nothing.
QPainterPath strokeOutline(const QPainterPath& path, float width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10.0);
    stroker.setCapStyle(Qt::FlatCap);
    return stroker.createStroke(path);
}

QRectF toQRectF(const D2DRectF& r)
{
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom));
}

} // namespace

UID2D::UID2D() = default;

UID2D::~UID2D()
{
    release();
}

void UID2D::release()
{
    // A borrowed target belongs to someone else and is only forgotten, not destroyed.
    if (!m_borrowed) {
        m_windowTarget.reset();
        m_bitmapTarget.reset();
    }
    m_current = nullptr;
}

bool UID2D::create(int width, int height)
{
    // Existing targets go before the new one is made, so a refused size leaves no current target,
    // while the recorded size stays as it was.
    release();
    m_borrowed = false;
    m_factories = true;
    auto target = std::make_unique<UID2DTarget>();
    if (!target->create(width, height))
        return false;
    m_bitmapTarget = std::move(target);
    m_current = m_bitmapTarget.get();
    m_width = width;
    m_height = height;
    m_scale = 1.0f;
    m_brush = { 1.0f, 1.0f, 1.0f, 1.0f };
    return true;
}

bool UID2D::createFactories()
{
    m_factories = true;
    return true;
}

bool UID2D::createWindowTarget(int width, int height)
{
    if (!m_factories)
        return false;
    // Replacing the target in the middle of drawing would destroy it under its painter.
    if (m_windowTarget && m_windowTarget->isDrawing())
        return false;
    if (m_borrowed) {
        m_current = nullptr;
        m_borrowed = false;
    }
    // The comparison has to come before the reset, or m_current would point at a destroyed target.
    // A bitmap target from create() is left alone and stays current if the new window target is
    // refused.
    if (m_current == m_windowTarget.get())
        m_current = nullptr;
    m_windowTarget.reset();
    auto target = std::make_unique<UID2DTarget>();
    // At a desktop DPI of 144 the scale is 96 / 144, about 0.67, so the scaling calls shrink their
    // coordinates.
    m_scale = 96.0f / m_desktopDpi;
    m_width = width;
    m_height = height;
    m_brush = { 1.0f, 1.0f, 1.0f, 1.0f };
    if (!target->create(width, height))
        return false;
    m_windowTarget = std::move(target);
    m_current = m_windowTarget.get();
    return true;
}

bool UID2D::resizeWindowTarget(int width, int height)
{
    // The size is recorded even when there is no window target to resize and the call returns
    // false.
    m_width = width;
    m_height = height;
    if (!m_windowTarget)
        return false;
    return m_windowTarget->resize(width, height);
}

void UID2D::borrowTarget(UID2DTarget* target, float scale)
{
    // This destroys the object's own targets, so the one passed in must not be one of them. It
    // must also outlive its use here. A null target is accepted and leaves nothing to draw on,
    // with the old size kept.
    release();
    m_borrowed = true;
    m_current = target;
    m_scale = scale;
    if (target) {
        m_width = target->width();
        m_height = target->height();
    }
}

void UID2D::setSize(int width, int height)
{
    // Changes only the recorded numbers; the target's pixels stay as they are.
    m_width = width;
    m_height = height;
}

bool UID2D::beginDraw()
{
    return m_current && m_current->beginDraw();
}

long UID2D::endDraw()
{
    return m_current ? m_current->endDraw() : kD2DErrWrongState;
}

void UID2D::clear(const D2DColor& colour)
{
    if (m_current)
        m_current->clear(colour);
}

QPainter* UID2D::painter() const
{
    return m_current ? m_current->painter() : nullptr;
}

void UID2D::setTransform(const QTransform& transform)
{
    if (m_current)
        m_current->setTransform(transform);
}

QTransform UID2D::transform() const
{
    return m_current ? m_current->transform() : QTransform();
}

const QImage& UID2D::pixels() const
{
    // The function returns a reference, so a lasting null image is needed for the case without a
    // target.
    static const QImage none;
    return m_current ? m_current->image() : none;
}

std::unique_ptr<QFont> UID2D::createTextFormat(const std::wstring& family, float size) const
{
    const float pixels = size * m_scale;
    // Written as a negation so that NaN is refused too.
    if (family.empty() || !(pixels > 0.0f) || pixels > 4096.0f)
        return nullptr;
    auto font = std::make_unique<QFont>(QString::fromStdWString(family));
    // A size of 14 at a scale of 96 / 144 gives 9.33 and so 9 pixels. Values that round to 0
    // become 1, because Qt needs a pixel size above 0.
    font->setPixelSize(std::max(1, qRound(pixels)));
    font->setWeight(QFont::DemiBold);
    font->setStyle(QFont::StyleNormal);
    font->setStretch(QFont::Unstretched);
    return font;
}

const QFont* UID2D::setTextFormat(const std::wstring& family, float size)
{
    auto& table = CFFontFamilyTable::instance();
    const QFont* format = table.textFormat(family, size);
    if (!format) {
        // The font made here is destroyed at the end of this block, so the pointer kept afterwards
        // must be the one the table returns.
        if (auto made = createTextFormat(family, size))
            format = table.addTextFormat(family, size, *made);
    }
    // On failure this stores null, and drawText() then draws nothing instead of using the previous
    // format.
    m_textFormat = format;
    m_textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    return format;
}

QStringList UID2D::systemFontCollection() const
{
    QStringList families;
    if (!m_factories)
        return families;
    const platform::FontFamilyCollection& collection = platform::systemFontFamilies();
    for (int i = 0; i < collection.familyCount(); ++i)
        families << QString::fromStdWString(platform::firstFamilyName(collection, i));
    return families;
}

QImage UID2D::createBitmap(int width, int height) const
{
    // A bitmap is made only while there is a current target, though its pixels don't depend on it.
    return m_current ? makeTransparentBitmap(width, height) : QImage();
}

QImage UID2D::createBitmapFromGdiplus(const QImage& bitmap) const
{
    return m_current ? toPremultipliedBitmap(bitmap) : QImage();
}

// The colour is recorded even if nothing is drawn. Geometry and width are used as given, so
// callers that want m_scale must apply it first.
void UID2D::strokeGeometry(const QPainterPath& geometry, const D2DColor& colour, float width)
{
    m_brush = colour;
    QPainter* p = painter();
    if (!p || !(width > 0.0f))
        return;
    p->fillPath(strokeOutline(geometry, width), toQColor(colour));
}

void UID2D::drawGeometry(const QPainterPath& geometry, const D2DColor& colour, float width)
{
    strokeGeometry(geometry, colour, width);
}

void UID2D::drawRect(const D2DRectF& rect, const D2DColor& colour, float width)
{
    D2DRectF r = rect;
    // With a scale of 0.5, edges at 10 and 50 move to 5 and 25. The line width is passed on
    // unscaled, unlike in drawEllipse().
    if (m_scale != 1.0f)
        r = { r.left * m_scale, r.top * m_scale, r.right * m_scale, r.bottom * m_scale };
    QPainterPath path;
    path.addRect(toQRectF(r));
    strokeGeometry(path, colour, width);
}

void UID2D::drawRoundedRect(const D2DRectF& rect, float radius, const D2DColor& colour, float width)
{
    D2DRectF r = rect;
    float rad = radius;
    if (m_scale != 1.0f) {
        r = { r.left * m_scale, r.top * m_scale, r.right * m_scale, r.bottom * m_scale };
        rad *= m_scale;
    }
    QPainterPath path;
    path.addRoundedRect(toQRectF(r), rad, rad);
    strokeGeometry(path, colour, width);
}

void UID2D::drawEllipse(const D2DRectF& rect, const D2DColor& colour, float width)
{
    float cx = (rect.left + rect.right) * 0.5f;
    float cy = (rect.top + rect.bottom) * 0.5f;
    float rx = rect.width() * 0.5f;
    float ry = rect.height() * 0.5f;
    float w = width;
    if (m_scale != 1.0f) {
        cx *= m_scale;
        cy *= m_scale;
        rx *= m_scale;
        ry *= m_scale;
        // Here the line width follows the scale together with the centre and the radii.
        w *= m_scale;
    }
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), rx, ry);
    strokeGeometry(path, colour, w);
}

// At a scale of 2, a bitmap of 20 by 10 placed at (5, 5) fills the area from (10, 10) to (50, 30).
void UID2D::drawBitmapAt(const QImage& bitmap, float x, float y, float opacity)
{
    const float s = m_scale;
    const float w = static_cast<float>(bitmap.width());
    const float h = static_cast<float>(bitmap.height());
    // The whole bitmap, whatever the scale: the destination alone carries the scale.
    drawBitmap(bitmap, { x * s, y * s, (x + w) * s, (y + h) * s }, opacity, { 0.0f, 0.0f, w, h });
}

void UID2D::drawBitmap(
    const QImage& bitmap, const D2DRectF& destination, float opacity, const D2DRectF& source)
{
    QPainter* p = painter();
    if (!p || bitmap.isNull())
        return;
    const qreal before = p->opacity();
    // Multiplied into the painter's opacity, so 0.5 inside a 0.5 setting gives 0.25; the old value
    // is put back afterwards.
    p->setOpacity(before * std::clamp(opacity, 0.0f, 1.0f));
    p->drawImage(toQRectF(destination), bitmap, toQRectF(source));
    p->setOpacity(before);
}

// Fills use their coordinates as given: m_scale is not applied here or in the fill calls that end
// up here.
void UID2D::fillGeometry(const QPainterPath& geometry, const D2DColor& colour)
{
    m_brush = colour;
    if (QPainter* p = painter())
        p->fillPath(geometry, toQColor(colour));
}

void UID2D::fillRect(const D2DRectF& rect, const D2DColor& colour)
{
    QPainterPath path;
    path.addRect(toQRectF(rect));
    fillGeometry(path, colour);
}

void UID2D::fillRoundedRect(const D2DRectF& rect, float radius, const D2DColor& colour)
{
    QPainterPath path;
    path.addRoundedRect(toQRectF(rect), radius, radius);
    fillGeometry(path, colour);
}

void UID2D::fillEllipse(QPointF centre, float radiusX, float radiusY, const D2DColor& colour)
{
    QPainterPath path;
    path.addEllipse(centre, radiusX, radiusY);
    fillGeometry(path, colour);
}

void UID2D::drawLine(QPointF from, QPointF to, const D2DColor& colour, float width)
{
    QPainterPath path(from);
    path.lineTo(to);
    strokeGeometry(path, colour, width);
}

void UID2D::drawText(std::wstring_view text, const D2DRectF& rect, const D2DColor& colour)
{
    m_brush = colour;
    QPainter* p = painter();
    if (!p || !m_textFormat || text.empty())
        return;
    // Font, pen and clip are changed below; restoring them keeps later drawing unaffected.
    p->save();
    p->setFont(*m_textFormat);
    p->setPen(toQColor(colour));
    const QRectF box = toQRectF(rect);
    // Intersecting keeps the text inside a layer's mask as well as its own box.
    p->setClipRect(box, Qt::IntersectClip);
    p->drawText(box, m_textAlignment | Qt::TextSingleLine,
        QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size())));
    p->restore();
}

// Saves the painter's state and narrows its clip to the mask, so nested layers show only where
// their masks overlap. Each call needs a matching popLayer() while the same painter is active, or
// the saved states no longer pair up.
void UID2D::pushLayer(const QPainterPath& mask)
{
    if (QPainter* p = painter()) {
        p->save();
        p->setClipPath(mask, Qt::IntersectClip);
    }
}

void UID2D::popLayer()
{
    if (QPainter* p = painter())
        p->restore();
}

// Returns the largest rectangle with the bitmap's proportions that fits in rect, centred on the
// axis with room to spare. A side of 0 or less returns rect unchanged, which also avoids dividing
// by zero.
D2DRectF fitRectToBitmap(float bw, float bh, const D2DRectF& rect)
{
    const float rw = rect.width();
    const float rh = rect.height();
    if (!(bw > 0.0f) || !(bh > 0.0f) || !(rw > 0.0f) || !(rh > 0.0f))
        return rect;
    // The bitmap is wider in proportion, so it takes the full width: 200 by 100 in a square of 100
    // becomes 50 high and starts 25 down.
    if (bw / bh > rw / rh) {
        const float h = rw / bw * bh;
        const float top = rect.top + (rh - h) * 0.5f;
        return { rect.left, top, rect.right, top + h };
    }
    // Otherwise it takes the full height: 100 by 200 in the same square becomes 50 wide and starts
    // 25 in.
    const float w = rh / bh * bw;
    const float left = rect.left + (rw - w) * 0.5f;
    return { left, rect.top, left + w, rect.bottom };
}

D2DRectF fitRectToBitmap(const QImage& bitmap, const D2DRectF& rect)
{
    return fitRectToBitmap(static_cast<float>(bitmap.width()), static_cast<float>(bitmap.height()), rect);
}

QImage toPremultipliedBitmap(const QImage& image)
{
    if (image.isNull() || !UID2DTarget::sizeAllowed(image.width(), image.height()))
        return QImage();
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage makeTransparentBitmap(int width, int height)
{
    if (!UID2DTarget::sizeAllowed(width, height))
        return QImage();
    QImage bitmap(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared; the image is null if its memory
    // could not be allocated.
    if (!bitmap.isNull())
        bitmap.fill(Qt::transparent);
    return bitmap;
}
