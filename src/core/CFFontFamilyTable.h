#pragma once
// Which family of the system font collection carries a given name, by index, and the process-wide
// cache of text formats (fonts by family and size) that the off-screen renderer makes. The name
// maps are filled once, by the first lookup, and never refreshed.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class QFont;

class CFFontFamilyTable {
public:
    static CFFontFamilyTable& instance();

    // Index of the family in the system collection, or -1; names compare exactly (case too).
    int indexOf(const std::wstring& family);

    // The cached text format of family at size (two decimals), or null.
    const QFont* textFormat(const std::wstring& family, float size);
    // Keeps format under family and size unless one is there already; returns the kept one.
    const QFont* addTextFormat(const std::wstring& family, float size, const QFont& format);

    // Replaces the family list for tests; an empty list means the system's again.
    void setFamiliesForTest(std::vector<std::wstring> families);
    int loadCount() const { return m_loadCount; }

private:
    CFFontFamilyTable();
    ~CFFontFamilyTable();
    void load();

    // Render threads and the UI thread both look up and add, so the table takes a lock.
    std::mutex m_lock;
    std::unordered_map<std::wstring, std::unique_ptr<QFont>> m_textFormats;
    std::unordered_map<std::wstring, int> m_displayNames;
    std::unordered_map<std::wstring, int> m_firstNames;
    std::vector<std::wstring> m_testFamilies;
    bool m_useTestFamilies = false;
    int m_loadCount = 0;
};
