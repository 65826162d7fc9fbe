#pragma once
// A shape's colour: its own components and alpha, the fade opacity applied on use, and the two
// derived forms (the renderer's colour and packed ARGB) kept in step by update().
#include "ui/render/UID2DTarget.h"

#include <cstdint>
#include <string>
#include <string_view>

class UIShapeColor
{
public:
    UIShapeColor() { update(); }

    // Four bytes 0..255; the derived forms follow with the current opacity.
    void setRGBA(int r, int g, int b, int a);
    void update();
    // AARRGGBB of the packed value (the alpha includes the opacity).
    std::wstring toHex() const;
    // "#AARRGGBB", "AARRGGBB", "#RRGGBB" or "RRGGBB"; shorter texts leave the colour unchanged.
    void setFromHex(std::wstring_view text);

    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
    float opacity = 1.0f;
    D2DColor d2d;
    std::uint32_t argb = 0xFFFFFFFFu;
};
