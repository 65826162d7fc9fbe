#pragma once
// Drawing on a 16-unit design grid, scaled to the cell: every icon of the theme is a few strokes
// and fills in white (the program recolours them), so that one description serves every size.
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>

#include <initializer_list>

namespace themegen {

class IconPainter {
public:
    // Paints into the cell (x, y, size, size) of the painter's device; the grid is 16 x 16 units.
    IconPainter(QPainter& painter, int x, int y, int width, int height, QColor color = Qt::white);
    ~IconPainter();

    void setColor(QColor color) { m_color = color; }
    void setStroke(double units) { m_stroke = units; }

    void line(double x1, double y1, double x2, double y2);
    void polyline(std::initializer_list<QPointF> points);
    void polygon(std::initializer_list<QPointF> points, bool filled = true);
    void rect(double x, double y, double w, double h, bool filled = false, double radius = 0);
    void circle(double cx, double cy, double r, bool filled = false);
    // Degrees, 0 pointing right, counter-clockwise as on a clock face seen from the front.
    void arc(double cx, double cy, double r, double startDegrees, double spanDegrees);
    void path(const QPainterPath& path, bool filled);
    // Clears a shape back to transparent (holes, gaps).
    void erase(const QPainterPath& path);
    void text(const QString& text, double cx, double cy, double units, bool bold = true);

    QPainter& painter() { return m_p; }
    double unit() const { return m_unit; }

private:
    QPen pen() const;

    QPainter& m_p;
    QColor m_color;
    double m_unit;
    double m_stroke = 1.5;
};

} // namespace themegen
