/*
 * Computes the thermal test scene for a given frame, as raw sensor values, as wire bytes and as a
 * grey picture. values is the single source: bytes splits its result into byte pairs, and drawView
 * scales it into the rectangle from viewRect. Nothing is kept between calls, so equal arguments
 * and temperatures give equal frames.
 */
#include "ThermalScene.h"

#include <algorithm>
#include <cmath>

namespace sim
{

std::uint16_t ThermalScene::raw(double celsius)
{
    // Hundredths of a kelvin: 25 °C becomes 29815 and 100 °C becomes 37315.
    return std::uint16_t(std::lround((celsius + 273.15) * 100.0));
}

std::vector<std::uint16_t> ThermalScene::values(int frame, int width, int height) const
{
    std::vector<std::uint16_t> v(std::size_t(width * height), raw(kGround));
    // The spot is written without bounds checks. The width must exceed 5, for hotX's remainder,
    // and the height must leave three rows from hotY down.
    const int x0 = hotX(frame, width), y0 = hotY(height);
    for (int y = y0; y < y0 + 3; ++y)
        for (int x = x0; x < x0 + 3; ++x)
            v[std::size_t(x + y * width)] = raw(hot);
    // Written last, so the cold pixel wins where the hot spot passes over it.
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

void ThermalScene::viewRect(int width, int height, int& x, int& y, int& w, int& h)
{
    x = width / 4;
    y = height / 4;
    w = width / 2;
    h = height / 2;
}

int ThermalScene::viewLuma(double celsius)
{
    // 100 °C reaches 100 + 75 * 1.8 = 235, the upper limit, so hotter spots look the same; -10 °C
    // gives 37.
    return std::clamp(int(std::lround(100.0 + (celsius - kGround) * 1.8)), 16, 235);
}

void ThermalScene::drawView(std::uint8_t* luma, int stride, int width, int height, int frame, int sensorWidth,
    int sensorHeight) const
{
    for (int y = 0; y < height; ++y)
        std::fill_n(luma + std::ptrdiff_t(y) * stride, width, std::uint8_t(16));
    int rx = 0, ry = 0, rw = 0, rh = 0;
    viewRect(width, height, rx, ry, rw, rh);
    const auto v = values(frame, sensorWidth, sensorHeight);
    for (int y = 0; y < rh; ++y) {
        // Multiplying before dividing keeps the integer scaling exact: row 100 of 240 maps to row
        // 50 of 120.
        const int sy = y * sensorHeight / rh;
        std::uint8_t* row = luma + std::ptrdiff_t(ry + y) * stride + rx;
        for (int x = 0; x < rw; ++x) {
            const std::uint16_t raw = v[std::size_t(x * sensorWidth / rw + sy * sensorWidth)];
            row[x] = std::uint8_t(viewLuma(raw / 100.0 - 273.15));
        }
    }
}

} // namespace sim
