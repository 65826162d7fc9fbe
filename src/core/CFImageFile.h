#pragma once
// Writes a picture held in memory to an image file whose type follows the file name.
#include "platform/ImageCodecs.h"

#include <cstdint>
#include <string>

// pixels: width x height x 4 bytes, rows top to bottom without padding, each pixel blue, green,
// red and a fourth byte. The type comes from the extension: GIF, TIF(F), PNG and BMP write those
// types, anything else JPEG (quality 0..100, or -1 for the encoder's default). rotation turns the
// picture clockwise by 90, 180 or 270 degrees. PNG and TIFF keep the fourth byte as opacity, GIF
// as far as it can (below 128 is transparent); JPEG and BMP are written opaque. Callers of
// pictures whose fourth byte is no opacity hand 255 there (decoded video already has it).
// Returns false when nothing was written; an existing file then stays as it was.
bool saveImageFile(const std::wstring& path, const std::uint8_t* pixels, int width, int height, int rotation,
                   int quality);

// The MIME type that saveImageFile chooses for a path ("image/jpeg" when nothing else fits).
std::string imageMimeTypeForPath(const std::wstring& path);

// Index of the encoder whose MIME type is exactly mimeType, or -1; its format goes to *encoder.
int findImageEncoder(const std::string& mimeType, platform::ImageFormat* encoder);
