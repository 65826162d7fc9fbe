#include "ui/UIFillStyle.h"

#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace
{

// Pixel centres on whole numbers (UIGr's convention): a gradient laid out in those coordinates
// sits half a pixel further on the painter.
constexpr double kPixelCentre = 0.5;

// Solid and gradient kinds: the gradient's colours are laid along the kind's axis from origin
// over the area's length, whatever direction the registry's brush had. The target goes through
// UIGr, so (l - 0.5, t - 0.5, w, h) covers exactly w x h pixels.
bool fillWithBrush(UIGr& gr, const UIFillStyle& f, const QRectF& target, QPointF origin, QSizeF length)
{
    if (!f.brush)
        return f.kind == UIFillStyle::kSolid || f.kind == UIFillStyle::kGradientX
            || f.kind == UIFillStyle::kGradientY;
    if (f.kind == UIFillStyle::kSolid) {
        gr.fillRect(f.brush, target);
        return true;
    }
    if (f.kind != UIFillStyle::kGradientX && f.kind != UIFillStyle::kGradientY)
        return false;
    origin += QPointF(kPixelCentre, kPixelCentre);
    const QPointF to = f.kind == UIFillStyle::kGradientX ? QPointF(origin.x() + length.width(), origin.y())
                                                         : QPointF(origin.x(), origin.y() + length.height());
    QLinearGradient g(origin, to);
    if (const QGradient* source = f.brush->gradient())
        g.setStops(source->stops());
    else
        g.setColorAt(0, f.brush->color());
    const QBrush brush(g);
    gr.fillRect(&brush, target);
    return true;
}

} // namespace

void UIFillStyle::fill(UIGr& gr, const UIRect& a) const
{
    QPainter* p = gr.graphics();
    if (!p)
        return;
    // The gradient starts at x = 0 and, turned to y, at the area's top less half a pixel.
    const QRectF target(a.left - 0.5, a.top - 0.5, a.width(), a.height());
    if (fillWithBrush(gr, *this, target, { 0, a.top - 0.5 }, QSizeF(a.width(), a.height())))
        return;
    if (kind == kImage && image) {
        if (stretch)
            p->drawImage(QRectF(-1, a.top - 1, a.width() + 2, a.height() + 2), *image);
        else
            p->drawImage(QPointF(-1, a.top - 1), *image);
    }
}

void UIFillStyle::fillPart(UIGr& gr, const UIRect& a, const UIRect& wr) const
{
    QPainter* p = gr.graphics();
    if (!p)
        return;
    const int w = wr.width();
    const int h = wr.height();
    const QRectF target(-0.5, -0.5, w + 1, h + 1);
    // The dialog's fill over the whole area, seen from the widget's own origin.
    if (fillWithBrush(gr, *this, target, QPointF(-wr.left, -wr.top), QSizeF(a.width(), a.height())))
        return;
    if (kind != kImage || !image || a.width() <= 0 || a.height() <= 0)
        return;
    if (stretch) {
        const double iw = image->width();
        const double ih = image->height();
        p->drawImage(target, *image,
            QRectF(double(wr.left) / a.width() * iw + 0.5, double(wr.top) / a.height() * ih + 0.5,
                iw * w / a.width(), ih * h / a.height()));
    } else {
        p->drawImage(target, *image, QRectF(wr.left + 0.5, wr.top + 0.5, w, h));
    }
}
