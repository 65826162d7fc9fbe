#include "ThermalScene.h"

#include <cmath>

namespace sim
{

std::uint16_t ThermalScene::raw(double celsius)
{
    return std::uint16_t(std::lround((celsius + 273.15) * 100.0));
}

std::vector<std::uint16_t> ThermalScene::values(int frame, int width, int height) const
{
    std::vector<std::uint16_t> v(std::size_t(width * height), raw(kGround));
    const int x0 = hotX(frame, width), y0 = hotY(height);
    for (int y = y0; y < y0 + 3; ++y)
        for (int x = x0; x < x0 + 3; ++x)
            v[std::size_t(x + y * width)] = raw(hot);
    v[std::size_t(coldX(width) + coldY(height) * width)] = raw(cold);
    return v;
}

std::vector<std::uint8_t> ThermalScene::bytes(int frame, int width, int height) const
{
    const auto v = values(frame, width, height);
    std::vector<std::uint8_t> out(v.size() * 2);
    for (std::size_t i = 0; i < v.size(); ++i) {
        out[i * 2] = std::uint8_t(v[i] & 0xFF);
        out[i * 2 + 1] = std::uint8_t(v[i] >> 8);
    }
    return out;
}

} // namespace sim
