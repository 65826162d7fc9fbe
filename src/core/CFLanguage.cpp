/*
 * Loads user-visible texts from language files into tables that look-ups read by key. A load
 * settles the language code, then reads a common file, an application file and an override file in
 * that order. Each line ends up as a single text, where a later file replaces an earlier value, or
 * as one more entry of a list. One non-recursive mutex covers the tables and the catalogue of
 * language names, so the helpers that parse lines or fetch the catalogue rely on their caller
 * holding it.
 */
#include "core/CFLanguage.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFIniReader.h"
#include "core/CFStringUtil.h"
#include "platform/UserLocale.h"

#include <algorithm>
#include <unistd.h>

namespace
{

bool fileExists(const std::wstring& path)
{
    // Tests existence only: a file that is present but cannot be read still counts, so load() does
    // not turn to English for it.
    return ::access(nativePath(path).c_str(), F_OK) == 0;
}

// Codes become parts of file names: letters, digits, "_" and "-" only, so a code from the
// settings can never point outside the program folder.
bool isPlainCode(const std::wstring& code)
{
    return !code.empty() && std::all_of(code.begin(), code.end(), [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_'
            || c == L'-';
    });
}

// The search resumes behind the inserted text, so a replacement containing the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::wstring replaceAll(std::wstring text, std::wstring_view from, std::wstring_view to)
{
    for (std::size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "lang-common-en.ini" and "lang-zyn-en.ini" name "en": the text between the first "-" from the
// sixth character on and the first ".".
std::wstring codeOfLanguageFile(const std::wstring& name)
{
    const std::size_t dot = name.find(L'.');
    // For "lang-common-en.ini" the dash is at 11 and the dot at 14, which gives "en". A name
    // without a second dash, such as "lang-en.ini", gives "lang-en".
    const std::size_t dash = name.size() > 5 ? name.find(L'-', 5) : std::wstring::npos;
    if (dash == std::wstring::npos)
        return name.substr(0, dot);
    if (dot == std::wstring::npos || dot <= dash)
        return name.substr(dash + 1);
    return name.substr(dash + 1, dot - dash - 1);
}

} // namespace

CFLanguage& CFLanguage::instance()
{
    static CFLanguage language;
    return language;
}

void CFLanguage::load(const std::string& prefix, const std::wstring& requestedCode)
{
    std::wstring code = requestedCode;
    if (code.empty() || code == L"__")
        code = platform::userLanguageCode();
    // Checked after the locale look-up, so a code from either source is plain before it enters a
    // path.
    if (!isPlainCode(code))
        code = L"en";
    const std::wstring folder = programFolder();
    const std::wstring app = ansiToWide(prefix);
    {
        // The lists are collected line by line: a second load builds them again from its files.
        std::lock_guard lock(m_lock);
        // The lock ends with this block because readFile() takes it again for itself.
        m_lists.clear();
    }

    std::wstring common = folder + L"lang-common-" + code + L".ini";
    if (!fileExists(common))
        common = folder + L"lang-common-en.ini";
    readFile(common);

    const std::wstring stem = app.empty() ? L"lang-" : L"lang-" + app + L"-";
    std::wstring language = folder + stem + code + L".ini";
    if (!fileExists(language))
        language = folder + stem + L"en.ini";
    readFile(language);

    // No English fallback here: readFile() skips a missing override. Being read last, its texts
    // win over those of the two files before.
    readFile(folder + L"odm-" + stem + code + L".ini");
}

void CFLanguage::readFile(const std::wstring& path)
{
    std::vector<std::wstring> lines;
    if (!readTextFileLines(path, lines))
        return;
    std::lock_guard lock(m_lock);
    for (const std::wstring& line : lines)
        readLine(line);
    // Raised while the lock is still held and only for a file that was read, so a cache that sees
    // the new number finds that file's lines in the table.
    m_generation.fetch_add(1, std::memory_order_release);
}

// Needs m_lock held by the caller. The comment marks are tested on the raw line, so a "-" after
// leading blanks does not hide the line.
void CFLanguage::readLine(const std::wstring& raw)
{
    if (!raw.empty() && (raw.front() == L'#' || raw.front() == L'-'))
        return;
    std::wstring line = trimString(raw);
    // The first "#" decides for the whole line: "K=a # b" loses everything from the "#", while
    // "K=No\#1" becomes "K=No#1".
    if (const std::size_t hash = line.find(L'#'); hash != std::wstring::npos) {
        if (hash == 0 || line[hash - 1] != L'\\')
            line.erase(hash);
        else
            line = replaceAll(std::move(line), L"\\#", L"#");
    }
    const std::size_t equals = line.find(L'=');
    if (equals == std::wstring::npos)
        return;
    std::wstring key = trimString(std::wstring_view(line).substr(0, equals));
    // Leading plus signs are not part of the key: "++ Name" is stored as "Name". This comes before
    // the "@" test, so "+@Items" still feeds a list.
    key.erase(0, key.find_first_not_of(L'+'));
    key = trimString(key);
    std::wstring value = replaceAll(trimString(std::wstring_view(line).substr(equals + 1)), L"\\n", L"\n");

    if (!key.empty() && key.front() == L'@')
        m_lists[wideToAnsi(std::wstring_view(key).substr(1))].push_back(std::move(value));
    else
        m_texts[wideToAnsi(key)] = std::move(value);
}

std::wstring CFLanguage::textByKey(const std::string& key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_texts.find(key);
    return found == m_texts.end() ? std::wstring() : found->second;
}

std::vector<std::wstring> CFLanguage::textListByKey(const std::string& key) const
{
    std::lock_guard lock(m_lock);
    auto found = m_lists.find(key);
    return found == m_lists.end() ? std::vector<std::wstring>() : found->second;
}

// Needs m_lock held by the caller. The file is read on the first call only; if it is missing, the
// empty map is kept and not read again.
const std::map<std::wstring, std::pair<std::wstring, std::wstring>>& CFLanguage::catalogue()
{
    if (m_catalogue)
        return *m_catalogue;
    m_catalogue.emplace();
    std::vector<std::wstring> lines;
    readTextFileLines(programFolder() + L"langcode.ini", lines);
    for (const std::wstring& raw : lines) {
        if (!raw.empty() && raw.front() == L'#')
            continue;
        const std::wstring line = trimString(raw);
        const std::size_t firstTab = line.find(L'\t');
        const std::size_t secondTab
            = firstTab == std::wstring::npos ? firstTab : line.find(L'\t', firstTab + 1);
        // A usable line is code, tab, name, tab, second name; lines with fewer than two tabs are
        // dropped.
        if (secondTab == std::wstring::npos)
            continue;
        (*m_catalogue)[line.substr(0, firstTab)]
            = { line.substr(firstTab + 1, secondTab - firstTab - 1), line.substr(secondTab + 1) };
    }
    return *m_catalogue;
}

void CFLanguage::listLanguages(const std::wstring& folder, const LanguageCallback& callback)
{
    std::vector<std::wstring> codes;
    forEachFileInFolder(folder, L"lang-*.ini", [&](const std::wstring&, const std::wstring& name) {
        std::wstring code = codeOfLanguageFile(name);
        // Several files may share a code, as "lang-common-en.ini" and "lang-zyn-en.ini" do; the
        // first one fixes its place in the order.
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(std::move(code));
    });
    std::vector<std::pair<std::wstring, std::wstring>> found;
    {
        std::lock_guard lock(m_lock);
        const auto& names = catalogue();
        for (const std::wstring& code : codes) {
            if (auto entry = names.find(code); entry != names.end())
                found.emplace_back(code, entry->second.first + L"(" + entry->second.second + L")");
        }
    }
    // Called without the lock, so a callback may look up texts here without blocking on itself.
    for (const auto& [code, display] : found)
        callback(code, display);
}
