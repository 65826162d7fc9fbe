#pragma once
// Readers of the program's INI-style text files: lines of KEY = value, UTF-16LE with a
// byte-order mark as the program writes them. Files are read the way the text mode reads them:
// a byte-order mark (UTF-16LE or UTF-8) decides the encoding; without one, UTF-16LE when the
// first character is stored as two bytes with a zero high byte, else the ANSI code page (a
// setting, UTF-8 by default), so that files saved by ordinary editors read as they look.
// Lines come without their line end (LF or CR LF).
#include <functional>
#include <string>
#include <vector>

class CFData;

class CFIniReader
{
public:
    using Callback = std::function<void(const std::wstring& key, const std::wstring& value)>;

    // Comments ("#" in column 1), block comments ("/*" ... "*/"), sections (reported under the
    // key "__SECTION__"), inline comments ("###"), and values continued on the next lines when
    // they hold "\\". Keys are upper-cased and stripped of "+" at both ends, unless keepKeyCase
    // (files whose keys are matched exactly). False, without any call, when the file cannot be read.
    static bool read(const std::wstring& path, const Callback& callback, bool keepKeyCase = false);
};

// callback(key, value, continuation lines) -> false stops the reading. A line ending in "\" is
// followed by continuation lines, each trimmed, up to one that does not end in "\". False when
// the file cannot be read (true also when the callback stopped it). Keys are upper-cased unless
// keepKeyCase (files whose keys are matched exactly).
using KeyValueCallback = std::function<bool(
    const std::wstring& key, const std::wstring& value, const std::vector<std::wstring>& continuation)>;
bool readKeyValueFile(const std::wstring& path, const KeyValueCallback& callback, bool keepKeyCase = false);

// The whole file as UTF-16LE followed by two zero bytes. After FF FE the bytes are taken as they
// are (length: the file's length less 2); otherwise the file is ANSI text converted to UTF-16 and
// the length stays the file's byte count, so readers go by the terminating zero.
bool readWideTextFile(const std::wstring& path, CFData& buffer);

// Splits a text at a separator; each piece is trimmed and handed over when not empty. A text in
// which the separator does not occur goes whole, untrimmed.
void forEachToken(const std::wstring& text, const std::wstring& separator,
    const std::function<void(const std::wstring& piece)>& callback);

// The lines of a text file as described above; false when it cannot be read.
bool readTextFileLines(const std::wstring& path, std::vector<std::wstring>& lines);
