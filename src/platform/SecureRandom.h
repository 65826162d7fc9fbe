#pragma once
// Stands in for the system's cryptographic random source (getrandom on Linux).
#include <cstddef>

namespace platform
{

// Fills out with bytes from the kernel's random source; false if the source failed.
bool secureRandomBytes(void* out, std::size_t bytes);

} // namespace platform
