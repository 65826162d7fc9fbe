/*
 * Turns colon-separated command-line specs into data held by the server: the spec is split and
 * checked, the file read whole, and the content handed over. Day records pass through as raw
 * bytes, while analyser text is converted from UTF-8 to UTF-16 first. On failure the loaders write
 * a short reason through the error pointer, which must not be null, and store nothing.
 */
#include "SimThermal.h"

#include "SimServer.h"

#include <cstdio>
#include <fstream>
#include <vector>
#include <iterator>

namespace sim
{

std::u16string utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the number of bytes that follow: 0xC3 >> 5 is 6, so one.
        // A stray continuation byte matches no pattern and gives -1.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + std::size_t(extra) < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const auto n = static_cast<unsigned char>(text[i + std::size_t(k)]);
            ok = (n & 0xC0) == 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            // Only one byte is skipped, so decoding resumes at the next possible character: E2 82
            // 41 gives two replacement characters and then "A".
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += std::size_t(extra) + 1;
        // Characters above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits into
        // D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += char16_t(0xD800 + (c >> 10));
            out += char16_t(0xDC00 + (c & 0x3FF));
        } else {
            out += char16_t(c);
        }
    }
    return out;
}

bool loadThermalDay(SimServer& server, const std::string& spec, std::string* error)
{
    const std::size_t a = spec.find(':');
    // Only the first two colons separate fields, so the file path may itself contain colons.
    const std::size_t b = a == std::string::npos ? a : spec.find(':', a + 1);
    int id = 0, y = 0, m = 0, d = 0;
    // Catches trailing characters: "12" converts one item, but "12x" converts two and is refused.
    char tail = 0;
    if (b == std::string::npos || std::sscanf(spec.substr(0, a).c_str(), "%d%c", &id, &tail) != 1 || id < 1
        || std::sscanf(spec.substr(a + 1, b - a - 1).c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) {
        *error = "ID:YYYY-MM-DD:FILE";
        return false;
    }
    std::ifstream in(spec.substr(b + 1), std::ios::binary);
    if (!in) {
        *error = "cannot read the file";
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > (64u << 20)) {
        *error = "more than 64 MiB";
        return false;
    }
    // The date is rebuilt with zero padding, so "2024-3-5" is stored under "2024-03-05".
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", y, m, d);
    server.setThermalDay(id, date, std::move(bytes));
    return true;
}

bool loadAnalyzerText(SimServer& server, const std::string& spec, std::string* error)
{
    const std::size_t a = spec.find(':');
    const std::size_t b = a == std::string::npos ? a : spec.find(':', a + 1);
    if (b == std::string::npos || a == 0 || b == a + 1 || b + 1 >= spec.size()) {
        *error = "INDEX:NAME:FILE";
        return false;
    }
    int index = -1;
    // stoi throws on text that is no number or does not fit; the index then stays -1 and is
    // refused below.
    try {
        index = std::stoi(spec.substr(0, a));
    } catch (...) {
    }
    if (index < 0) {
        *error = "bad channel index";
        return false;
    }
    std::ifstream in(spec.substr(b + 1), std::ios::binary);
    if (!in) {
        *error = "cannot read the file";
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!server.setAnalyzerText(index, spec.substr(a + 1, b - a - 1), utf8ToUtf16(text))) {
        *error = "text too large";
        return false;
    }
    return true;
}

} // namespace sim
