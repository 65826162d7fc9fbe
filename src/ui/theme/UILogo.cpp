/*
 * Turns one logo setting text into a placed picture, and keeps the picture only when the file's
 * bytes give the announced number. The constructor applies the comma-separated pieces through
 * applySetting, then reads the file, compares checkValue with key and decodes it. Any failure on
 * the way returns early and leaves image null, with the placement fields still filled in.
 */
#include "ui/theme/UILogo.h"

#include "core/CFStringUtil.h"
#include "ui/draw/UIGr.h"

#include <QFile>
#include <QString>

#include <vector>

namespace {

// Logo pictures are small; a file beyond this is no logo and is not read whole.
constexpr qint64 kMaxLogoFileBytes = 64ll * 1024 * 1024;

} // namespace

UILogo::UILogo(std::wstring_view settings, const std::wstring& folder)
{
    std::vector<std::wstring> pieces;
    splitString(std::wstring(settings), L",", pieces);
    if (pieces.empty())
        pieces.emplace_back(settings);
    // The pieces are applied before the file is touched, so FILE and KEY may come in either order.
    for (const std::wstring& piece : pieces)
        applySetting(trimString(piece));

    if (file.empty())
        return;
    QString path = QString::fromStdWString(folder + file);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxLogoFileBytes)
        return;
    QByteArray bytes = in.readAll();
    std::uint32_t value = 0;
    // A setting without KEY is refused here, before the decoder sees any of the bytes.
    if (!hasKey || !checkValue(std::string(bytes.constData(), static_cast<size_t>(bytes.size())), &value) ||
        value != key)
        return;
    QImage picture;
    if (!picture.loadFromData(bytes))
        return;
    width = static_cast<float>(picture.width());
    height = static_cast<float>(picture.height());
    UIGr gr(picture.width(), picture.height());
    gr.drawImageRect(&picture, QRectF(0, 0, picture.width(), picture.height()));
    image = gr.takeBitmap();
}

void UILogo::applySetting(std::wstring_view piece)
{
    std::vector<std::wstring> parts;
    splitString(std::wstring(piece), L":", parts);
    if (parts.size() < 2)
        return;
    const std::wstring& k = parts[0];
    const std::wstring& v = parts[1];
    if (k == L"TYPE") {
        if (v == L"TITLE_0")
            type = 1;
    } else if (k == L"HOR_ALIGN") {
        if (v == L"LEFT")
            horizontalAlign = 1;
        else if (v == L"CENTER")
            horizontalAlign = 2;
        else if (v == L"RIGHT")
            horizontalAlign = 3;
    } else if (k == L"VER_ALIGN") {
        if (v == L"TOP")
            verticalAlign = 1;
        else if (v == L"MIDDLE")
            verticalAlign = 2;
        else if (v == L"BOTTOM")
            verticalAlign = 3;
    } else if (k == L"DX") {
        dx = parseFloat(v);
    } else if (k == L"DY") {
        dy = parseFloat(v);
    } else if (k == L"FILE") {
        file = v;
    } else if (k == L"KEY") {
        hasKey = true;
        // Parsed as 64 bits and then narrowed, so a key above 2147483647 keeps its bit pattern.
        key = static_cast<std::uint32_t>(parseInt64(v));
    }
}

// Adds one byte of each whole group of four, at offset k % 4 in group k, to the four sums, which
// wrap at 256. The sums become the value's bytes, lowest first. For the bytes 1 to 6 the loop
// gives 1, 1, 1, 1, the remainder step makes that 2, 3, 1, 1, and the value is 16843522.
bool UILogo::checkValue(const std::string& bytes, std::uint32_t* value)
{
    const std::size_t n = bytes.size();
    if (n < 4)
        return false;
    std::uint8_t s[4] = {0, 0, 0, 0};
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    for (std::size_t k = 0; k < n / 4; ++k) {
        std::uint8_t b = at(4 * k + (k % 4));
        for (auto& sum : s)
            sum = static_cast<std::uint8_t>(sum + b);
    }
    for (std::size_t i = 0; i < n % 4; ++i)
        s[i] = static_cast<std::uint8_t>(s[i] + at(4 * (n / 4 - 1) + i));
    *value = s[0] + 256u * s[1] + 65536u * s[2] + 16777216u * s[3];
    return true;
}
