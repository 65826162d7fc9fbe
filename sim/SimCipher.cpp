#include "SimCipher.h"

#include "core/CFCrypt.h"

namespace sim {

// Keyed like the client: the same key setting, found the same way (CFCrypt::cipherKey).
Cipher clientEncipher()
{
    return [](const std::string& plain) { return CFCrypt().encrypt(plain); };
}

Cipher clientDecipher()
{
    return [](const std::string& cipher) { return CFCrypt().decrypt(cipher); };
}

} // namespace sim
