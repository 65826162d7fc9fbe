#pragma once
// A small image button drawn on a window's render target (through its context) or, without one,
// on a renderer: the normal image at half opacity, the hover image at full opacity.
#include "ui/UIRect.h"
#include "ui/render/UID2DTarget.h"

#include <QImage>

#include <string_view>

class CFD2DContext;
class UID2D;

class CFD2DImageButton
{
public:
    // A pixel rectangle with the owner's layout data; only the third block's rectangle is drawn.
    struct PositionBlock {
        UIRect rect;
        int data[4] = { 0, 0, 0, 0 };
        int enabled = 1;
    };

    CFD2DImageButton() = default;
    ~CFD2DImageButton() = default;

    // Registry images (index 0) for the states; an empty name keeps that state's bitmap.
    void setImages(CFD2DContext* context, std::string_view normalImageName, std::string_view hoverImageName);
    void setBitmaps(const QImage& normal, const QImage& hover);
    // Called inside the owner's own begin and end of drawing.
    void draw(bool hovered);

    // The destination: the third block's rectangle divided by scale.
    D2DRectF destination() const;

    float scale = 1.0f;
    PositionBlock blocks[3];
    QImage normalBitmap;
    QImage hoverBitmap;
    D2DRectF normalSource;
    D2DRectF hoverSource;
    CFD2DContext* context = nullptr;
    UID2D* renderer = nullptr;
};
