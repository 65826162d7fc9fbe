/*
 * Takes the first usable UI scale out of argument, setting and screen, then hands a scale, the
 * default font and the theme files to the shared RES registry.
 */
#include "ui/theme/UIThemeStartup.h"

#include "core/CFStringUtil.h"
#include "ui/theme/UIResourceManager.h"

#include <cmath>

namespace
{

// A scale outside this range leaves nothing usable on screen; such a value is ignored.
constexpr float kMinScale = 0.25f;
constexpr float kMaxScale = 8.0f;

bool usable(float scale)
{
    return std::isfinite(scale) && scale >= kMinScale && scale <= kMaxScale;
}

} // namespace

float chooseUiScale(const std::optional<std::wstring>& scaleArgument, int settingPercent, double screenDpiX)
{
    // An argument outside the range is not clamped; it falls through to the setting.
    if (scaleArgument) {
        float fromArgument = parseFloat(*scaleArgument);
        if (usable(fromArgument))
            return fromArgument;
    }
    if (settingPercent > 0 && usable(static_cast<float>(settingPercent) / 100.0f))
        return static_cast<float>(settingPercent) / 100.0f;
    // 96 DPI is scale 1, so 144 gives 1.5; a reading of 0 gives 0, fails the range and ends as
    // 1.0.
    float fromScreen = static_cast<float>(screenDpiX / 96.0);
    return usable(fromScreen) ? fromScreen : 1.0f;
}

void startTheme(float scale, const std::wstring& programFolder)
{
    RES->setScale(scale);
    RES->setDefaultFont(RES->font(kFontButtonTitle, 14, kStyleBold));
    for (const wchar_t* name : kThemeFileNames)
        RES->loadFile(programFolder + name);
}
