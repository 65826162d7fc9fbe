// Cipher texts from setup texts and the profile: hexadecimal Blowfish blocks.
#include "FuzzSupport.h"

#include "core/CFCrypt.h"

#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceMessageBoxes(); // a malformed text shows "Incorrect buffer length"
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const CFCrypt crypt("fuzzKeyLetts");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string plain = crypt.decrypt(text);
    crypt.encrypt(plain);
    return 0;
}
