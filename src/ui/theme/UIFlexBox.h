#pragma once
// A sheet cell stretched to any size by nine-slicing, so that its corners keep their shape.
#include <QImage>

class UIGr;

// The margins keep their size; the rest stretches.
class UIFlexBox {
public:
    UIFlexBox(QImage image, int left, int right, int top, int bottom)
        : image(std::move(image)), left(left), right(right), top(top), bottom(bottom)
    {
    }
    virtual ~UIFlexBox() = default;

    // Draws the nine pieces into (x, y, width, height): edges, corners, then the centre.
    void draw(UIGr& gr, float x, float y, float width, float height) const;

    QImage image;
    int left = 0, right = 0, top = 0, bottom = 0;
};
