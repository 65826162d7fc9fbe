#pragma once
// Passwords in the simulator's setup text are enciphered exactly as the client deciphers them:
// with the client's own string cipher and the same configured key.
#include "SimSetupText.h"

namespace sim {

Cipher clientEncipher();
Cipher clientDecipher();

} // namespace sim
