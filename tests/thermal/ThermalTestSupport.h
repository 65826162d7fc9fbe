#pragma once
// Shared pieces of the thermal tests: a private scratch folder, files written byte for byte, and
// raw sensor frames of a known scene.
#include "server/MTData.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace thermaltest
{

inline std::wstring writeFile(const QTemporaryDir& dir, const char* name, const std::string& bytes)
{
    const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return std::wstring(path.begin(), path.end());
}

// UTF-16LE bytes of an ASCII text, with the byte-order mark when asked.
inline std::string utf16le(const std::string& text, bool bom)
{
    std::string out = bom ? std::string("\xFF\xFE", 2) : std::string();
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

// A day's temperature records written byte by byte as the server stores them.
struct DayRecords {
    std::vector<std::uint8_t> bytes;
    DayRecords& base(std::int64_t time)
    {
        bytes.push_back(0xFF);
        bytes.push_back(0);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(std::uint8_t(std::uint64_t(time) >> (8 * i)));
        return *this;
    }
    DayRecords& sample(int item, int seconds, std::int16_t high, std::int16_t low, std::int16_t mean)
    {
        bytes.insert(bytes.end(), { 0x01, 0x00, std::uint8_t(item), std::uint8_t(seconds) });
        for (std::int16_t v : { high, low, mean }) {
            bytes.push_back(std::uint8_t(std::uint16_t(v) & 0xFF));
            bytes.push_back(std::uint8_t(std::uint16_t(v) >> 8));
        }
        return *this;
    }
};

inline std::uint16_t kelvinHundredths(double celsius)
{
    return std::uint16_t(std::lround((celsius + 273.15) * 100.0));
}

// A width x height frame of 25.00 °C with values set per pixel.
struct RawFrame {
    int width;
    int height;
    std::vector<std::uint16_t> values;
    RawFrame(int w, int h, double ground = 25.0)
        : width(w)
        , height(h)
        , values(std::size_t(w * h), kelvinHundredths(ground))
    {
    }
    void set(int x, int y, double celsius) { values[std::size_t(x + y * width)] = kelvinHundredths(celsius); }
    void setRaw(int x, int y, std::uint16_t v) { values[std::size_t(x + y * width)] = v; }
    // A packet of the single camera's raw stream (codec 255) or, with frameType 255, the dual
    // camera's raw packet.
    void fill(MTData& p, std::uint8_t frameType = 1, std::uint8_t codec = 255) const
    {
        const std::int32_t bytes = std::int32_t(values.size() * 2);
        std::uint8_t* out = p.reserve(bytes);
        for (std::size_t i = 0; i < values.size(); ++i) {
            out[i * 2] = std::uint8_t(values[i] & 0xFF);
            out[i * 2 + 1] = std::uint8_t(values[i] >> 8);
        }
        p.setLength(bytes);
        p.header.length = std::uint32_t(bytes);
        p.header.frameType = frameType;
        p.header.codec = codec;
    }
};

} // namespace thermaltest
