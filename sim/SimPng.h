#pragma once
// A small PNG writer (stored deflate blocks) and the simulator's e-map pictures.
#include <cstdint>
#include <vector>

namespace sim {

// rgb: width * height * 3 bytes, rows top to bottom.
std::vector<std::uint8_t> encodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

// The floor plan served for an e-map image id: the same bytes for the same id every time.
std::vector<std::uint8_t> emapPicture(int imageId);

} // namespace sim
