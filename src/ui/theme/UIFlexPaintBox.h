#pragma once
// A box painted by code from ADD_PAINT_BOX settings rather than cut from a sheet.
#include <cstdint>
#include <string>
#include <string_view>

class UIGr;

// A rounded rectangle with a border, with fill and border colours per button state.
class UIFlexPaintBox {
public:
    static constexpr std::uint32_t kUnsetColor = 0x00FFFFFF;

    explicit UIFlexPaintBox(std::string name) : name(std::move(name)) {}
    virtual ~UIFlexPaintBox() = default;

    // One "KEY=value" setting; each part is applied only while still unset.
    void applySetting(std::wstring_view setting);
    // Paints the box for a state into (0, 0, width, height) of gr.
    void draw(UIGr& gr, int state, int width, int height) const;

    std::string name;
    float border = -1.0f;
    // Top-left, top-right, bottom-left, bottom-right.
    float radius[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    // Per state {fill, border}.
    std::uint32_t colors[4][2] = {{kUnsetColor, kUnsetColor},
                                  {kUnsetColor, kUnsetColor},
                                  {kUnsetColor, kUnsetColor},
                                  {kUnsetColor, kUnsetColor}};
};

// The colour of a paint-box state setting: "*factor" scales the luma of base, anything else is
// looked up with UIResourceManager::color.
std::uint32_t paintBoxColor(std::wstring_view text, std::uint32_t base);
