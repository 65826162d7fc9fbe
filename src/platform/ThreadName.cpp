/*
 * Narrows a wide name to ASCII, with '?' for any other character, and gives it to the calling
 * thread.
 */
#include "platform/ThreadName.h"

#include <pthread.h>

namespace platform {

void setCurrentThreadName(const std::wstring& name)
{
    std::string narrow;
    for (wchar_t c : name) {
        // A longer name would be refused whole, not cut.
        if (narrow.size() == 15)
            break;
        narrow.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    }
    pthread_setname_np(pthread_self(), narrow.c_str());
}

} // namespace platform
