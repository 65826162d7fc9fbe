/*
 * Renders raw bytes as lowercase hexadecimal text, two digits per byte with the high nibble first.
 */
#include "SimWire.h"

namespace sim::wire {

std::string hex(const std::uint8_t* p, std::size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

} // namespace sim::wire
