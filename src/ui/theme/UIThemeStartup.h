#pragma once
// The theme's part of the application's start-up: choosing the UI scale, then setting it with
// the scaled lengths and the default font, then loading the theme files in their fixed order.
#include <optional>
#include <string>

// The theme files, in the order they are loaded (the first definition of a name wins).
inline constexpr const wchar_t* kThemeFileNames[] = {L"resourceColor.ini", L"odm-resources.ini", L"resources.ini",
                                                     L"resourceImages.ini"};

// The command line's scale argument (the application finds it), read as a decimal fraction, when
// given and a usable scale; else settingPercent / 100 when positive; else screenDpiX / 96 (1.0
// when the screen reports nothing).
float chooseUiScale(const std::optional<std::wstring>& scaleArgument, int settingPercent, double screenDpiX);

// Sets the registry's scale and scaled lengths, its default font (FontButtonTitle, 14, bold) and
// loads the theme files from programFolder (which ends with "/"). Language files must be loaded
// first: they name the font families.
void startTheme(float scale, const std::wstring& programFolder);
