/*
 * Stretches an image over a rectangle in nine pieces: the margins cut it into corners drawn at
 * their own size, edges stretched in one direction and a centre stretched in both. A null image
 * draws nothing.
 */
#include "ui/theme/UIFlexBox.h"

#include "ui/draw/UIGr.h"

void UIFlexBox::draw(UIGr& gr, float x, float y, float w, float h) const
{
    if (image.isNull())
        return;
    const float iw = static_cast<float>(image.width());
    const float ih = static_cast<float>(image.height());
    const float l = static_cast<float>(left), r = static_cast<float>(right);
    const float t = static_cast<float>(top), b = static_cast<float>(bottom);
    // Empty pieces are skipped, which allows zero margins. A 30-wide image with side margins of
    // 10, drawn 100 wide, stretches its middle 10 to 80; at 20 or less the middle column drops
    // out.
    auto piece = [&](float sx, float sy, float sw, float sh, float dx, float dy, float dw, float dh) {
        if (sw > 0 && sh > 0 && dw > 0 && dh > 0)
            gr.drawImageRect(&image, QRectF(dx, dy, dw, dh), QRectF(sx, sy, sw, sh));
    };
    // Edges, then corners, then the centre.
    piece(l, 0, iw - l - r, t, x + l, y, w - l - r, t);
    piece(l, ih - b, iw - l - r, b, x + l, y + h - b, w - l - r, b);
    piece(0, t, l, ih - t - b, x, y + t, l, h - t - b);
    piece(iw - r, t, r, ih - t - b, x + w - r, y + t, r, h - t - b);
    piece(0, 0, l, t, x, y, l, t);
    piece(0, ih - b, l, b, x, y + h - b, l, b);
    piece(iw - r, 0, r, t, x + w - r, y, r, t);
    piece(iw - r, ih - b, r, b, x + w - r, y + h - b, r, b);
    piece(l, t, iw - l - r, ih - t - b, x + l, y + t, w - l - r, h - t - b);
}
