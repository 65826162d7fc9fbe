/*
 * Parses KEY=value theme settings into a box's border, corner radii and a pair of colours per
 * state, then paints the box for one state. applySetting fills only fields still unset, so the
 * first setting for a field wins and overriding settings must come before general ones. Colours
 * are resolved at that moment through paintBoxColor; draw fills with the first of a pair and
 * outlines with the second.
 */
#include "ui/theme/UIFlexPaintBox.h"

#include "core/CFEncoding.h"
#include "core/CFLog.h"
#include "core/CFStringUtil.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int stateOfKey(const std::wstring& key)
{
    if (key == L"NM")
        return 0;
    if (key == L"RO")
        return 1;
    if (key == L"DN")
        return 2;
    if (key == L"ON")
        return 3;
    return -1;
}

} // namespace

void UIFlexPaintBox::applySetting(std::wstring_view setting)
{
    std::vector<std::wstring> parts;
    splitString(std::wstring(setting), L"=", parts);
    if (parts.size() < 2)
        return;
    const std::wstring& key = parts[0];
    std::vector<std::wstring> values;
    splitString(parts[1], L",", values);
    if (values.empty())
        values.push_back(parts[1]);

    if (key == L"BORDER") {
        if (border == -1.0f)
            border = parseFloat(parts[1]);
    } else if (key == L"RADIUS") {
        if (values.size() == 1) {
            float r = parseFloat(values[0]);
            for (float& corner : radius)
                if (corner == -1.0f)
                    corner = r;
        } else if (values.size() == 4) {
            // One value per corner; any count but one or four leaves the radii alone.
            for (int i = 0; i < 4; ++i)
                if (radius[i] == -1.0f)
                    radius[i] = parseFloat(values[static_cast<size_t>(i)]);
        }
    } else if (int state = stateOfKey(key); state >= 0) {
        // Relative colours are taken from the NM colours as they are now, so NM lines come first.
        if (values.size() == 1) {
            // One value sets both fill and outline, yet a factor such as *1.2 scales the NM fill
            // for the one and the NM outline for the other.
            std::wstring text = trimString(values[0]);
            if (colors[state][0] == kUnsetColor)
                colors[state][0] = paintBoxColor(text, colors[0][0]);
            if (colors[state][1] == kUnsetColor)
                colors[state][1] = paintBoxColor(text, colors[0][1]);
        } else if (values.size() == 2) {
            if (colors[state][0] == kUnsetColor)
                colors[state][0] = paintBoxColor(trimString(values[0]), colors[0][0]);
            if (colors[state][1] == kUnsetColor)
                colors[state][1] = paintBoxColor(trimString(values[1]), colors[0][1]);
        }
    }
}

void UIFlexPaintBox::draw(UIGr& gr, int state, int width, int height) const
{
    if (state < 0 || state > 3)
        return;
    QPainterPath path;
    // A box 100 wide gets a path from 0 to 99, which keeps a thin outline inside it. The helper
    // takes the last two radii in the opposite order to the array, hence 3 before 2.
    addRoundRectPathCorners(path, 0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1), radius[0],
                            radius[1], radius[3], radius[2]);
    gr.fillPath(path, QBrush(QColor::fromRgba(colors[state][0])));
    if (border > 0)
        gr.strokePath(path, *RES->pen(colors[state][1], border));
}

// A leading * makes the rest a brightness factor on base; other text is looked up as a theme
// colour name.
std::uint32_t paintBoxColor(std::wstring_view text, std::uint32_t base)
{
    if (!text.empty() && text[0] == L'*') {
        double factor = parseFloat(text.substr(1));
        // No number (NaN, infinity) would reach the channels as one: such a factor is refused.
        if (!std::isfinite(factor)) {
            CFLog::instance().write(0, L"theme paint box factor refused: %s", std::wstring(text).c_str());
            return base;
        }
        double r = (base >> 16) & 0xFF, g = (base >> 8) & 0xFF, b = base & 0xFF;
        double y = 0.257 * r + 0.504 * g + 0.098 * b + 16;
        double cb = -0.148 * r - 0.291 * g + 0.439 * b + 128;
        double cr = 0.439 * r - 0.368 * g - 0.071 * b + 128;
        // Only the luma is scaled, its offset of 16 included, so results are not plain multiples:
        // grey 100 has y = 101.9, and a factor of 1.2 makes it 122.28, which converts back to 123.
        y *= factor;
        auto channel = [](double v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0)); };
        std::uint32_t outR = channel(1.164 * (y - 16) + 1.596 * (cr - 128));
        std::uint32_t outG = channel(1.164 * (y - 16) - 0.392 * (cb - 128) - 0.813 * (cr - 128));
        std::uint32_t outB = channel(1.164 * (y - 16) + 2.017 * (cb - 128));
        // The result is opaque, whatever the alpha of base.
        return 0xFF000000u | outR << 16 | outG << 8 | outB;
    }
    return RES->color(wideToAnsi(std::wstring(text)));
}
