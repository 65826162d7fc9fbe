#pragma once
// Stands in for the system's image encoders: PNG, JPEG, BMP and TIFF through Qt's image writer,
// GIF through FFmpeg's GIF encoder (Qt cannot write GIF). Files are written to a temporary file
// beside the target and renamed over it, so a failed write never leaves a half file behind.
#include <QImage>

#include <span>
#include <string>

namespace platform {

enum class ImageFormat { Bmp, Jpeg, Gif, Tiff, Png };

struct ImageEncoder {
    const char* mimeType;
    ImageFormat format;
};

// The encoders, in the order the system lists them.
std::span<const ImageEncoder> imageEncoders();

// Writes the picture in the format; quality 0..100 applies to JPEG only (-1: the encoder's default).
// Returns false, leaving any existing file untouched, when the file cannot be written.
bool writeImageFile(const std::wstring& path, const QImage& image, ImageFormat format, int quality);

} // namespace platform
