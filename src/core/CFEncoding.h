#pragma once
// Text encodings at the program's edges. Inside the program text is std::wstring; files and the
// wire carry UTF-16LE; a few names and old records are 8-bit text in the "ANSI code page", a
// setting that is UTF-8 unless the program sets another (setAnsiCodePage).
// Byte strings are std::string whatever their encoding.
#include <string>
#include <string_view>

// Windows code page numbers for the settings.
constexpr unsigned kCodePageUtf8 = 65001;

// UTF-16LE without a byte-order mark. Characters outside the basic plane become surrogate pairs.
std::string wideToUtf16Le(std::wstring_view text);
// An odd last byte is ignored; an unpaired surrogate becomes U+FFFD.
std::wstring utf16LeToWide(std::string_view bytes);

std::string wideToUtf8(std::wstring_view text);
// Bytes that are not UTF-8 become U+FFFD, one per bad byte.
std::wstring utf8ToWide(std::string_view bytes);

// Characters the code page cannot hold become '?', as the Windows conversion does.
std::string wideToAnsi(std::wstring_view text);
std::wstring ansiToWide(std::string_view bytes);

// Returns false (and keeps the current one) when the system has no converter for the page.
bool setAnsiCodePage(unsigned codePage);
unsigned ansiCodePage();
