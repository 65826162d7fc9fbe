#pragma once
// Stands in for the system font collection: the installed font families as fontconfig lists them
// through Qt, in a stable order. Families have one name here (fontconfig's first name).
#include <string>
#include <vector>

namespace platform {

std::vector<std::wstring> systemFontFamilies();

} // namespace platform
