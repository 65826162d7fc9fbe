#pragma once
// The line grammar of the configuration texts: the server's setup text and "configBase.ini".
// Files are read as the program's text files are (readTextFileLines: UTF-16LE, or UTF-8 after
// its byte-order mark; lines end at LF with an optional CR before it). "#" lines and "/*" ...
// "*/" blocks are comments; a line KEY = value gives the key trimmed and upper-cased and the
// value trimmed; other lines are skipped. Unlike the INI reader of the program's own files there
// are no sections, inline "###" comments or continued values: a server's values may hold them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CSetupText
{
public:
    // A server's setup text runs to tens of kilobytes; anything far beyond is not one.
    static constexpr std::uintmax_t kMaxFileBytes = 32u << 20;

    struct Options {
        // configBase.ini: "+" at either end of the (upper-cased) key is dropped ...
        bool stripPlusFromKey = false;
        // ... and the value ends before its first "#".
        bool cutValueAtHash = false;
    };

    using SettingCallback = std::function<void(const std::wstring& key, const std::wstring& value)>;

    // False when the file cannot be read or is larger than kMaxFileBytes; the callback is then
    // not called.
    static bool readFile(const std::wstring& path, const Options& options, const SettingCallback& onSetting);
    // Keys are compared after this: ASCII letters upper-cased, nothing else changed.
    static std::wstring upperAscii(std::wstring text);

private:
    static void readLines(
        const std::vector<std::wstring>& lines, const Options& options, const SettingCallback& onSetting);
};
