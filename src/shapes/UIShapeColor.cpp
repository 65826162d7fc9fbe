#include "shapes/UIShapeColor.h"

#include "core/CFStringUtil.h"

namespace
{

std::uint32_t packByte(float value)
{
    // The truncated product keeps only its low 8 bits, as the packing always did.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value * 255.0f)) & 0xFFu;
}

} // namespace

void UIShapeColor::setRGBA(int red, int green, int blue, int alpha)
{
    r = static_cast<float>(red) / 255.0f;
    g = static_cast<float>(green) / 255.0f;
    b = static_cast<float>(blue) / 255.0f;
    a = static_cast<float>(alpha) / 255.0f;
    update();
}

void UIShapeColor::update()
{
    d2d = { r, g, b, a * opacity };
    argb = packByte(a * opacity) << 24 | packByte(r) << 16 | packByte(g) << 8 | packByte(b);
}

std::wstring UIShapeColor::toHex() const
{
    return formatString(
        L"%02X%02X%02X%02X", (argb >> 24) & 0xFF, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

void UIShapeColor::setFromHex(std::wstring_view text)
{
    const std::size_t length = text.size();
    if (!text.empty() && text.front() == L'#')
        text.remove_prefix(1);
    auto pair = [&text](int index) { return parseHexByte(text.substr(2 * index, 2)); };
    // The length counts the "#": "#FFFFFFF" reads its last pair as the single digit F.
    if (length >= 8)
        setRGBA(pair(1), pair(2), pair(3), pair(0));
    else if (length >= 6)
        setRGBA(pair(0), pair(1), pair(2), 255);
}
