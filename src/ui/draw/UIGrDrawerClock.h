#pragma once
// An analog clock face with hands, painted into its owner's UIGr: dots and line hands below 100
// pixels, the theme's clock images above. The face is pre-rendered once per box and colours.
#include <QImage>
#include <QPointF>

#include <cstdint>
#include <memory>

class QPen;
class UIGr;

class UIGrDrawerClock {
public:
    UIGrDrawerClock(float x, float y, float width, float height);
    virtual ~UIGrDrawerClock();

    // Rebuilds pens, the face bitmap and the hand images from the box and colours.
    void renderFace();
    void draw(UIGr& gr, int hour, int minute, int second);

    // Hand angles in degrees (0 points right, clockwise on screen).
    static float hourAngle(int hour, int minute);
    static float minuteAngle(int minute, int second);
    static float secondAngle(int second);

    std::unique_ptr<QImage> face;
    std::uint32_t faceColor = 0xFFFFFFFF;
    std::uint32_t handColor = 0xFFFFFFFF;
    const QImage* hourHand = nullptr;
    const QImage* minuteHand = nullptr;
    const QImage* secondHand = nullptr;
    const QPen* hourPen = nullptr;
    const QPen* minutePen = nullptr;
    const QPen* secondPen = nullptr;
    float x = 0, y = 0, width = 0, height = 0;
    float size = 0;
    float ox = 0, oy = 0;
    float cx = 0, cy = 0;
    // The three corners of the last image hand drawn: top-left, top-right, bottom-left.
    QPointF handCorners[3];
    bool showSeconds = true;
    bool showTicks = true;

private:
    void drawImageHand(UIGr& gr, const QImage* image, float angleDegrees);
};
