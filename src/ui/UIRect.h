#pragma once
// A rectangle by its edges, right and bottom exclusive: the form in which the toolkit's
// layout, placement and hit tests are written (QRect's inclusive right edge would shift
// every number by one).
#include <QPoint>
#include <QRect>

struct UIRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr UIRect() = default;
    constexpr UIRect(int l, int t, int r, int b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }
    static UIRect fromQRect(const QRect& r)
    {
        return { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() };
    }
    static constexpr UIRect fromXYWH(int x, int y, int w, int h) { return { x, y, x + w, y + h }; }

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool contains(QPoint p) const
    {
        return p.x() >= left && p.x() < right && p.y() >= top && p.y() < bottom;
    }
    constexpr UIRect moved(int dx, int dy) const { return { left + dx, top + dy, right + dx, bottom + dy }; }
    constexpr UIRect grown(int d) const { return { left - d, top - d, right + d, bottom + d }; }
    constexpr QPoint topLeft() const { return { left, top }; }
    QRect toQRect() const { return QRect(left, top, width(), height()); }

    friend constexpr bool operator==(const UIRect&, const UIRect&) = default;
};
