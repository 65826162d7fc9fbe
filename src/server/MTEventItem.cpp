/*
 * Builds a blank event record and reads its text, which fills the field without a terminator when
 * 28 units long.
 */
#include "server/MTEventItem.h"

#include "core/CFEncoding.h"

#include <cstring>

MTEventItem::MTEventItem()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    tag[0] = 0x45;
    tag[1] = 0x30;
}

std::wstring MTEventItem::textString() const
{
    std::size_t n = 0;
    while (n < kTextUnits && text[n] != 0)
        ++n;
    return utf16LeToWide(std::string_view(reinterpret_cast<const char*>(text), n * 2));
}
