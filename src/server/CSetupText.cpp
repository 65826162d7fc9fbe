/*
 * Turns a configuration text into callback calls, one for each line that holds a setting. readFile
 * checks the size, loads the lines and hands them to readLines, which skips comments, splits what
 * remains at the first equals sign and trims both halves. Nothing is remembered between calls, and
 * settings arrive in line order, repeated keys included.
 */
#include "server/CSetupText.h"

#include "core/CFAppFolders.h"
#include "core/CFIniReader.h"
#include "core/CFStringUtil.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace
{

// Only the ends are stripped: "+A+B+" becomes "A+B", and a key made only of plus signs becomes
// empty.
void stripPlus(std::wstring& key)
{
    const std::size_t first = key.find_first_not_of(L'+');
    if (first == std::wstring::npos) {
        key.clear();
        return;
    }
    key.erase(key.find_last_not_of(L'+') + 1);
    key.erase(0, first);
}

} // namespace

std::wstring CSetupText::upperAscii(std::wstring text)
{
    for (wchar_t& c : text)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return text;
}

bool CSetupText::readFile(const std::wstring& path, const Options& options, const SettingCallback& onSetting)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(nativePath(path)), error);
    if (error || size > kMaxFileBytes)
        return false;
    std::vector<std::wstring> lines;
    if (!readTextFileLines(path, lines))
        return false;
    readLines(lines, options, onSetting);
    return true;
}

void CSetupText::readLines(
    const std::vector<std::wstring>& lines, const Options& options, const SettingCallback& onSetting)
{
    bool blockComment = false;
    for (const std::wstring& raw : lines) {
        // A comment line may also close a block comment.
        if (raw.starts_with(L"#")) {
            if (raw.ends_with(L"*/"))
                blockComment = false;
            continue;
        }
        const std::wstring line = trimString(raw);
        if (line.starts_with(L"/*"))
            blockComment = true;
        if (blockComment) {
            if (line.size() >= 2 && line.ends_with(L"*/"))
                blockComment = false;
            continue;
        }

        // Only the first equals sign splits: "A = B=C" gives the value "B=C", and "= 5" reports an
        // empty key.
        const std::size_t equals = line.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        std::wstring key = upperAscii(trimString(std::wstring_view(line).substr(0, equals)));
        if (options.stripPlusFromKey)
            stripPlus(key);
        std::wstring value = trimString(std::wstring_view(line).substr(equals + 1));
        // Trimmed a second time because the cut leaves the blanks before the hash: "5 # five"
        // becomes "5".
        if (options.cutValueAtHash) {
            if (const std::size_t hash = value.find(L'#'); hash != std::wstring::npos)
                value = trimString(std::wstring_view(value).substr(0, hash));
        }
        onSetting(key, value);
    }
}
