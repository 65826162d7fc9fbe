/*
 * Fills the buffer with repeated getrandom() calls, since one call may give fewer bytes than asked
 * or be interrupted by a signal first.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>

namespace platform
{

bool secureRandomBytes(void* out, std::size_t bytes)
{
    auto* p = static_cast<unsigned char*>(out);
    while (bytes > 0) {
        ssize_t got = getrandom(p, bytes, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        bytes -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace platform
