#pragma once
// The known scene of the simulated thermal cameras, shared by the streams and the tests that
// measure them: a 25.00 °C ground, a 3 x 3 spot of 100.00 °C that moves one pixel to the right
// per frame (wrapping), and one pixel of -10.00 °C. Values are u16 hundredths of a kelvin, row
// by row, little-endian on the wire.
#include <cstdint>
#include <vector>

namespace sim
{

struct ThermalScene {
    static constexpr int kFps = 10;
    static constexpr int kLoopSeconds = 10;
    static constexpr int kFrames = kFps * kLoopSeconds;
    static constexpr double kGround = 25.0;

    double hot = 100.0;
    double cold = -10.0;

    // Top-left pixel of the hot 3 x 3 spot in loop frame n.
    static int hotX(int frame, int width) { return 2 + frame % (width - 5); }
    static int hotY(int height) { return height / 3; }
    // The cold pixel.
    static int coldX(int width) { return width * 3 / 4; }
    static int coldY(int height) { return height * 3 / 4; }

    static std::uint16_t raw(double celsius);
    std::vector<std::uint16_t> values(int frame, int width, int height) const;
    // The frame's values as the sensor sends them: u16 little-endian.
    std::vector<std::uint8_t> bytes(int frame, int width, int height) const;

    // A dual camera's picture of `width` x `height` shows the sensor picture in its middle,
    // (0.25, 0.25, 0.5, 0.5) of it, pixels scaled by the nearest one; around it black.
    static void viewRect(int width, int height, int& x, int& y, int& w, int& h);
    // Grey of a temperature in that picture: 25 °C 100, brighter by 1.8 a degree, 16 to 235.
    static int viewLuma(double celsius);
    void drawView(std::uint8_t* luma, int stride, int width, int height, int frame, int sensorWidth,
        int sensorHeight) const;
};

} // namespace sim
