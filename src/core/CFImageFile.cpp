#include "core/CFImageFile.h"

#include <QImage>
#include <QTransform>

#include <cstring>
#include <cwctype>

std::string imageMimeTypeForPath(const std::wstring& path)
{
    std::wstring type;
    // The extension of the file name, not a dot in a folder name.
    std::size_t nameStart = path.find_last_of(L"/\\");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    if (auto dot = path.rfind(L'.'); dot != std::wstring::npos && dot >= nameStart) {
        for (std::size_t i = dot + 1; i < path.size() && type.size() < 3; ++i)
            type += static_cast<wchar_t>(std::towupper(path[i]));
    }
    if (type == L"GIF")
        return "image/gif";
    if (type == L"TIF")
        return "image/tiff";
    if (type == L"PNG")
        return "image/png";
    if (type == L"BMP")
        return "image/bmp";
    return "image/jpeg";
}

int findImageEncoder(const std::string& mimeType, platform::ImageFormat* encoder)
{
    auto encoders = platform::imageEncoders();
    for (std::size_t i = 0; i < encoders.size(); ++i) {
        if (mimeType == encoders[i].mimeType) {
            if (encoder)
                *encoder = encoders[i].format;
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool saveImageFile(const std::wstring& path, const std::uint8_t* pixels, int width, int height, int rotation,
                   int quality)
{
    if (!pixels || width <= 0 || height <= 0)
        return false;
    platform::ImageFormat format{};
    if (findImageEncoder(imageMimeTypeForPath(path), &format) < 0)
        return false;

    // Blue, green, red, alpha in memory is Qt's 32-bit ARGB layout (not premultiplied). PNG,
    // GIF and TIFF keep the fourth byte as opacity; JPEG and BMP have none, so their pictures
    // are made opaque with the colours as they are (no blending over black).
    const bool keepsOpacity = format == platform::ImageFormat::Png || format == platform::ImageFormat::Gif
        || format == platform::ImageFormat::Tiff;
    QImage picture(width, height, keepsOpacity ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(picture.scanLine(y));
        std::memcpy(row, pixels + rowBytes * static_cast<std::size_t>(y), rowBytes);
        if (!keepsOpacity)
            for (int x = 0; x < width; ++x)
                row[x] |= 0xFF000000u;
    }
    if (rotation == 90 || rotation == 180 || rotation == 270)
        picture = picture.transformed(QTransform().rotate(rotation));
    return platform::writeImageFile(path, picture, format, quality);
}
