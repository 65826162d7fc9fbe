#pragma once
// Gives the calling thread a name that debuggers and `top -H` show (at most 15 bytes are kept).
#include <string>

namespace platform {

void setCurrentThreadName(const std::wstring& name);

} // namespace platform
