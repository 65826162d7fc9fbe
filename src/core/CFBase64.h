#pragma once
// Base64 encoding (RFC 4648 alphabet, "=" padding, no line breaks).
#include <string>
#include <string_view>

std::string base64Encode(std::string_view bytes);
