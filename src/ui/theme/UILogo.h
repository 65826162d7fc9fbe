#pragma once
// A picture listed by ADD_LOGO with its placement, accepted only when the file matches its check value.
#include <QImage>

#include <cstdint>
#include <string>
#include <string_view>

class UILogo {
public:
    // Builds the logo from the ADD_LOGO settings; pictures are read from folder.
    UILogo(std::wstring_view settings, const std::wstring& folder);
    virtual ~UILogo() = default;

    void applySetting(std::wstring_view piece);
    // The check value of a file's bytes; files shorter than four bytes never pass.
    static bool checkValue(const std::string& bytes, std::uint32_t* value);

    QImage image; // null until the check passed; dropped by UIResourceManager::clear
    float dx = 0.0f, dy = 0.0f;
    float width = 0.0f, height = 0.0f;
    int type = 0;            // 1 for "TITLE_0"
    int horizontalAlign = 0; // 1 LEFT, 2 CENTER, 3 RIGHT
    int verticalAlign = 0;   // 1 TOP, 2 MIDDLE, 3 BOTTOM
    std::wstring file;
    bool hasKey = false;
    std::uint32_t key = 0;
};
