/*
 * Draws icon shapes in a 16 x 16 unit space that the constructor maps onto one cell of the
 * painter's device. The painter's state is saved on construction and restored on destruction, so
 * the painter must outlive the object. Outlines take colour and stroke width from pen() at the
 * moment of each call, so setColor and setStroke affect later shapes only. Polygons, rectangles
 * and circles become paths and go through path(), which chooses between filling and stroking.
 */
#include "IconPainter.h"

#include <QFont>

namespace themegen {

IconPainter::IconPainter(QPainter& painter, int x, int y, int width, int height, QColor color)
    : m_p(painter), m_color(color), m_unit(width / 16.0)
{
    m_p.save();
    // The clip is set before translating and scaling because x, y, width and height are still in
    // the painter's incoming coordinates.
    m_p.setClipRect(x, y, width, height);
    m_p.translate(x, y);
    // The axes scale separately: a 32 x 24 cell gives 2 across and 1.5 down, so a circle comes out
    // as an ellipse there.
    m_p.scale(m_unit, height / 16.0);
    m_p.setRenderHint(QPainter::Antialiasing, true);
}

IconPainter::~IconPainter()
{
    m_p.restore();
}

QPen IconPainter::pen() const
{
    QPen p(m_color, m_stroke);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

void IconPainter::line(double x1, double y1, double x2, double y2)
{
    m_p.setPen(pen());
    m_p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

namespace {

QPainterPath through(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    for (QPointF pt : points) {
        if (p.elementCount() == 0)
            p.moveTo(pt);
        else
            p.lineTo(pt);
    }
    return p;
}

} // namespace

void IconPainter::polyline(std::initializer_list<QPointF> points)
{
    m_p.strokePath(through(points), pen());
}

void IconPainter::polygon(std::initializer_list<QPointF> points, bool filled)
{
    QPainterPath p = through(points);
    p.closeSubpath();
    path(p, filled);
}

void IconPainter::rect(double x, double y, double w, double h, bool filled, double radius)
{
    QPainterPath p;
    if (radius > 0)
        p.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    else
        p.addRect(QRectF(x, y, w, h));
    path(p, filled);
}

void IconPainter::circle(double cx, double cy, double r, bool filled)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    path(p, filled);
}

void IconPainter::arc(double cx, double cy, double r, double startDegrees, double spanDegrees)
{
    QPainterPath p;
    QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    // Without this move, arcTo would first draw a line from the path's origin to the start of the
    // arc.
    p.arcMoveTo(box, startDegrees);
    p.arcTo(box, startDegrees, spanDegrees);
    m_p.strokePath(p, pen());
}

void IconPainter::path(const QPainterPath& shape, bool filled)
{
    if (filled) {
        // A thin outline with the fill keeps small filled shapes as heavy as stroked ones.
        QPen outline(m_color, 0.5);
        outline.setJoinStyle(Qt::RoundJoin);
        m_p.setPen(outline);
        m_p.setBrush(m_color);
        m_p.drawPath(shape);
        m_p.setBrush(Qt::NoBrush);
    } else {
        m_p.strokePath(shape, pen());
    }
}

void IconPainter::erase(const QPainterPath& shape)
{
    auto mode = m_p.compositionMode();
    // Clear mode ignores the source colour, so black has no effect; the old mode must return or
    // later shapes would erase too.
    m_p.setCompositionMode(QPainter::CompositionMode_Clear);
    m_p.fillPath(shape, Qt::black);
    m_p.setCompositionMode(mode);
}

void IconPainter::text(const QString& text, double cx, double cy, double units, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(100);
    font.setBold(bold);
    QPainterPath p;
    p.addText(0, 0, font, text);
    QRectF box = p.boundingRect();
    double k = units / box.height(); // units: the height of the glyphs' ink
    QTransform t;
    // A point is scaled first and shifted second, despite the call order: the ink's centre goes to
    // centre * k, and the shift then brings it to (cx, cy).
    t.translate(cx - box.center().x() * k, cy - box.center().y() * k);
    t.scale(k, k);
    QPainterPath placed = t.map(p);
    m_p.setPen(Qt::NoPen);
    m_p.setBrush(m_color);
    m_p.drawPath(placed);
    m_p.setBrush(Qt::NoBrush);
}

} // namespace themegen
