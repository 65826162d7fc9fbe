/*
 * Loads a whole text file into memory, decodes it and hands its contents on as keys and values or
 * as lines. Two parsers share one line reader: the first folds a continued value into one string
 * and skips comments, the second passes continuation lines on separately and knows no comments.
 * Another route fills a CFData with zero-terminated UTF-16LE, which forEachTextLine later walks up
 * to that zero. No state is kept between calls, and callbacks run on the caller's thread before
 * the function returns.
 */
#include "core/CFIniReader.h"

#include "core/CFAppFolders.h"
#include "core/CFData.h"
#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace
{

// Settings, sessions and language files are small; anything this big is not one of them.
constexpr long kMaxTextFileBytes = 256L * 1024 * 1024;

// A size over the limit or a short read counts as failure, while an empty file succeeds with no
// bytes. After a failed read the string may already be resized, so its content counts only on
// true.
bool readFileBytes(const std::wstring& path, std::string& bytes)
{
    std::FILE* file = std::fopen(nativePath(path).c_str(), "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && size <= kMaxTextFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

// The marks are tested before the guess by a zero second byte, and are cut off so that they do not
// become part of the first key. Without a mark, 4B 00 is taken for UTF-16LE and 4B 3D for the ANSI
// code page.
std::wstring decodeText(std::string_view bytes)
{
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return utf16LeToWide(bytes.substr(2));
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return utf8ToWide(bytes.substr(3));
    if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0)
        return utf16LeToWide(bytes);
    return ansiToWide(bytes);
}

// Changes only a to z, so the result does not depend on the locale and accented letters keep their
// case.
std::wstring upperAscii(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return text;
}

// Text made up only of c gives an empty result. With "+", "++KEY+" becomes "KEY" while "A+B" stays
// whole.
std::wstring stripAtBothEnds(const std::wstring& text, wchar_t c)
{
    std::size_t first = text.find_first_not_of(c);
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(c) - first + 1);
}

bool startsWith(std::wstring_view text, std::wstring_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::wstring_view text, std::wstring_view suffix)
{
    // The size is tested first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The key of a KEY = value line: trimmed, upper-cased, without "+" at either end.
std::wstring settingKey(const std::wstring& line, std::size_t equals, bool keepCase = false)
{
    std::wstring key = trimString(std::wstring_view(line).substr(0, equals));
    return stripAtBothEnds(keepCase ? key : upperAscii(std::move(key)), L'+');
}

// Pieces of a text between separators, trimmed, empty ones left out; a text without a separator
// goes whole and untrimmed.
void forEachPiece(const std::wstring& text, const std::wstring& separator,
    const std::function<void(const std::wstring&)>& callback)
{
    std::vector<std::wstring> pieces;
    if (splitString(text, separator, pieces) == 0) {
        if (!text.empty())
            callback(text);
        return;
    }
    for (const std::wstring& piece : pieces) {
        std::wstring trimmed = trimString(piece);
        if (!trimmed.empty())
            callback(trimmed);
    }
}

} // namespace

// Appends to lines without clearing them. Empty lines in between are kept, but a line feed at the
// very end of the file adds no empty line after it.
bool readTextFileLines(const std::wstring& path, std::vector<std::wstring>& lines)
{
    std::string bytes;
    if (!readFileBytes(path, bytes))
        return false;
    const std::wstring text = decodeText(bytes);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(L'\n', begin);
        std::size_t next = end == std::wstring::npos ? text.size() : end + 1;
        if (end == std::wstring::npos)
            end = text.size();
        else if (end > begin && text[end - 1] == L'\r')
            --end;
        lines.emplace_back(text, begin, end - begin);
        begin = next;
    }
    return true;
}

bool CFIniReader::read(const std::wstring& path, const Callback& callback, bool keepKeyCase)
{
    std::vector<std::wstring> lines;
    if (!readTextFileLines(path, lines))
        return false;

    bool continuing = false;
    bool inBlockComment = false;
    std::wstring pendingKey;
    std::wstring pendingValue;
    for (const std::wstring& line : lines) {
        // Inside a continued value neither comments, sections nor keys are recognised. One
        // backslash anywhere in the line keeps the value going; the first line without one is
        // still added and then ends it.
        if (continuing) {
            const bool more = line.find(L'\\') != std::wstring::npos;
            pendingValue += trimString(stripAtBothEnds(line, L'\\'));
            if (!more) {
                callback(pendingKey, pendingValue);
                continuing = false;
            }
            continue;
        }
        if (startsWith(line, L"#")) {
            if (endsWith(line, L"*/"))
                inBlockComment = false;
            continue;
        }
        const std::wstring trimmed = trimString(line);
        if (startsWith(trimmed, L"/*"))
            inBlockComment = true;
        // The opening line passes through here too, so a block comment that opens and closes on
        // one line ends at once.
        if (inBlockComment) {
            if (trimmed.size() >= 2 && endsWith(trimmed, L"*/"))
                inBlockComment = false;
            continue;
        }
        if (trimmed.size() >= 2 && trimmed.front() == L'[' && trimmed.back() == L']') {
            callback(L"__SECTION__", trimString(std::wstring_view(trimmed).substr(1, trimmed.size() - 2)));
            continue;
        }
        const std::size_t equals = trimmed.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        std::wstring key = settingKey(trimmed, equals, keepKeyCase);
        std::wstring value = trimString(std::wstring_view(trimmed).substr(equals + 1));
        // Cut before the backslash test, so backslashes in an inline comment start no
        // continuation.
        if (std::size_t comment = value.find(L"###"); comment != std::wstring::npos)
            value = trimString(std::wstring_view(value).substr(0, comment));
        if (value.find(L"\\\\") != std::wstring::npos) {
            pendingKey = std::move(key);
            pendingValue = stripAtBothEnds(value, L'\\');
            continuing = true;
            continue;
        }
        callback(key, value);
    }
    // A value still waiting for its continuation at the end of the file is not reported.
    return true;
}

// Comments and sections get no special treatment here: a line without "=" is skipped, and "#A = 1"
// is reported under the key "#A".
bool readKeyValueFile(const std::wstring& path, const KeyValueCallback& callback, bool keepKeyCase)
{
    std::vector<std::wstring> lines;
    if (!readTextFileLines(path, lines))
        return false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::wstring line = trimString(lines[i]);
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        const std::wstring key = settingKey(line, equals, keepKeyCase);
        const std::wstring value = trimString(std::wstring_view(line).substr(equals + 1));
        std::vector<std::wstring> continuation;
        for (std::wstring last = line; endsWith(last, L"\\");) {
            // Past the end the reader yields one empty line, which ends the list.
            last = ++i < lines.size() ? trimString(lines[i]) : std::wstring();
            continuation.push_back(last);
        }
        if (!callback(key, value, continuation))
            break;
    }
    return true;
}

bool readWideTextFile(const std::wstring& path, CFData& buffer)
{
    std::string bytes;
    if (!readFileBytes(path, bytes))
        return false;
    // The limit in readFileBytes keeps this cast and the 2 * size + 2 below within 32 bits: 256 MB
    // gives 536870914.
    const auto size = static_cast<std::int32_t>(bytes.size());
    if (size >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
        // An odd last byte is half a character: it is dropped, so the terminator is a whole unit
        // and no reader runs on into whatever the block held before.
        const std::int32_t units = (size - 2) / 2 * 2;
        std::uint8_t* data = buffer.reserve(units + 2);
        std::memcpy(data, bytes.data() + 2, static_cast<std::size_t>(units));
        data[units] = 0;
        data[units + 1] = 0;
        buffer.setLength(units);
        return true;
    }
    std::string_view ansi = bytes;
    if (ansiCodePage() == kCodePageUtf8 && ansi.substr(0, 3) == "\xEF\xBB\xBF")
        ansi.remove_prefix(3);
    // Converted text never takes more than two bytes per byte of the file. It is converted a
    // piece of whole lines at a time, so the file costs about three times its size, not nine.
    constexpr std::size_t kPieceBytes = 1 << 16;
    std::uint8_t* data = buffer.reserve(2 * size + 2);
    std::size_t at = 0;
    while (!ansi.empty()) {
        // Cuts after the first line feed at or beyond 64 KB, so that no multi-byte UTF-8 character
        // is split between two conversions. A rest without a line feed is converted in one go.
        std::size_t cut = ansi.size() <= kPieceBytes ? std::string_view::npos : ansi.find('\n', kPieceBytes);
        cut = cut == std::string_view::npos ? ansi.size() : cut + 1;
        const std::string units = wideToUtf16Le(ansiToWide(ansi.substr(0, cut)));
        std::memcpy(data + at, units.data(), units.size());
        at += units.size();
        ansi.remove_prefix(cut);
    }
    data[at] = 0;
    data[at + 1] = 0;
    buffer.setLength(size);
    return true;
}

bool CFData::forEachTextLine(const std::function<void(const std::wstring& line)>& callback) const
{
    if (length() == 0)
        return false;
    // The text runs to its first zero character, which may lie past the length (ANSI files).
    const std::uint8_t* bytes = data();
    std::size_t units = 0;
    // The capacity is the bound because converted text outgrows its length: "abc" has length 3 but
    // fills 6 bytes before the terminator. Halving leaves out an odd last byte, so each pair read
    // lies inside the block.
    const std::size_t maxUnits = static_cast<std::size_t>(capacity()) / 2;
    while (units < maxUnits && (bytes[2 * units] | bytes[2 * units + 1]) != 0)
        ++units;
    const std::wstring text
        = utf16LeToWide(std::string_view(reinterpret_cast<const char*>(bytes), units * 2));
    forEachPiece(text, L"\n", callback);
    return true;
}

void forEachToken(const std::wstring& text, const std::wstring& separator,
    const std::function<void(const std::wstring& piece)>& callback)
{
    forEachPiece(text, separator, callback);
}
