// The server's time-zone block (the reply of request 21).
#include "FuzzSupport.h"

#include "core/CFTimeZone.h"
#include "core/CFZonedTime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFTimeZone& zones = CFTimeZone::instance();
    if (zones.setServerZone(data, size)) {
        // Convert a few moments both ways with the table just read.
        for (std::uint64_t t : { 0ull, 1'711'900'800ull, 4'102'444'800ull, 253'402'300'799ull }) {
            CFZonedTime time;
            time.utcSeconds = t;
            time.update();
            time.formatDateTime();
        }
        CFZonedTime time;
        time.setServerTime(2024, 3, 31, 2, 30, 0);
        time.setServerTime(2024, 10, 27, 2, 30, 0);
    }
    return 0;
}
