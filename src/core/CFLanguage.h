#pragma once
// The table of user-visible texts by key, loaded at start-up from the language files of the
// program folder: "lang-common-<code>.ini", "lang-<prefix>-<code>.ini" and the override file
// "odm-lang-<prefix>-<code>.ini", with English fallbacks for the first two. Keys beginning with
// "@" in the files collect lists of texts instead.
//
// Texts from these files are never used as printf formats: callers show them as they are or
// pass them as arguments of a format of their own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CFLanguage
{
public:
    using LanguageCallback = std::function<void(const std::wstring& code, const std::wstring& displayName)>;

    static CFLanguage& instance();

    // A table of its own (tests); the program uses instance().
    CFLanguage() = default;

    // Reads the language files for the code; an empty code or "__" stands for the user's own
    // language. Missing files add nothing.
    void load(const std::string& prefix, const std::wstring& code);

    // The text under the key; an empty text for a key that no file defines.
    std::wstring textByKey(const std::string& key) const;
    // Grows with every file read: caches of texts from the table (the theme's font families)
    // compare it instead of looking the texts up again.
    std::uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }
    // The texts collected under "@" + key, in file order; empty for an unknown key.
    std::vector<std::wstring> textListByKey(const std::string& key) const;

    // callback(code, "name(second name)") once for each language that has "lang-*.ini" files in
    // the folder and an entry in the catalogue "langcode.ini" of the program folder, in the order
    // of the file names.
    void listLanguages(const std::wstring& folder, const LanguageCallback& callback);

private:
    void readLine(const std::wstring& line);
    void readFile(const std::wstring& path);
    const std::map<std::wstring, std::pair<std::wstring, std::wstring>>& catalogue();

    // Look-ups come from any thread, the load from the UI thread at start-up.
    mutable std::mutex m_lock;
    std::atomic<std::uint64_t> m_generation { 0 };
    std::unordered_map<std::string, std::wstring> m_texts;
    std::unordered_map<std::string, std::vector<std::wstring>> m_lists;
    std::optional<std::map<std::wstring, std::pair<std::wstring, std::wstring>>> m_catalogue;
};
