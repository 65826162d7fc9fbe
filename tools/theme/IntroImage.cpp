#include "IntroImage.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace themegen
{

namespace
{

constexpr int kWidth = 513 * 2;
constexpr int kHeight = 384 * 2;

// The letters Z, Y and N as strokes on a 10 x 14 grid: no font, so every machine paints the
// same pixels.
QPainterPath wordmark(float unit, QPointF origin)
{
    auto at = [&](float x, float y) { return origin + QPointF(x * unit, y * unit); };
    QPainterPath path;
    path.moveTo(at(0, 0));
    path.lineTo(at(10, 0));
    path.lineTo(at(0, 14));
    path.lineTo(at(10, 14));
    path.moveTo(at(14, 0));
    path.lineTo(at(19, 7));
    path.lineTo(at(24, 0));
    path.moveTo(at(19, 7));
    path.lineTo(at(19, 14));
    path.moveTo(at(28, 14));
    path.lineTo(at(28, 0));
    path.lineTo(at(38, 14));
    path.lineTo(at(38, 0));
    return path;
}

} // namespace

QImage paintIntroImage(const QColor& accent, const QColor& accentDeep)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    image.fill(0xFF0E1013u);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient body(0, 0, kWidth, kHeight);
    body.setColorAt(0, QColor(0x1B, 0x20, 0x27));
    body.setColorAt(1, QColor(0x0B, 0x0D, 0x10));
    p.fillRect(image.rect(), body);

    // A lens of rings to the right, fading into the body.
    const QPointF lens(kWidth * 0.72, kHeight * 0.40);
    QRadialGradient glow(lens, kHeight * 0.55);
    QColor glowColor = accentDeep;
    glowColor.setAlpha(0x70);
    glow.setColorAt(0, glowColor);
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(image.rect(), glow);
    for (int ring = 0; ring < 5; ++ring) {
        QColor c = ring == 1 ? accent : QColor(0xC9, 0xD0, 0xD7);
        c.setAlpha(ring == 1 ? 0xC0 : 0x28 + ring * 6);
        p.setPen(QPen(c, ring == 1 ? 6.0 : 2.0));
        p.setBrush(Qt::NoBrush);
        const double r = 70 + ring * 38;
        p.drawEllipse(lens, r, r);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x05, 0x06, 0x08));
    p.drawEllipse(lens, 52, 52);
    QColor shine(0xFF, 0xFF, 0xFF, 0x50);
    p.setBrush(shine);
    p.drawEllipse(lens + QPointF(-18, -18), 12, 12);

    // The word mark and an accent rule under it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xEE, 0xF2, 0xF5), 11, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPath(wordmark(9.0f, QPointF(100, 190)));
    p.setPen(QPen(accent, 6, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(100, 348), QPointF(442, 348));

    // Keep the lower band quiet for the stage text and the spinner.
    QLinearGradient band(0, kHeight * 0.70, 0, kHeight);
    band.setColorAt(0, QColor(0, 0, 0, 0));
    band.setColorAt(1, QColor(0, 0, 0, 0x90));
    p.fillRect(QRectF(0, kHeight * 0.70, kWidth, kHeight * 0.30), band);
    p.end();
    return image;
}

} // namespace themegen
