/*
 * Maps font family names to their index and caches fonts by family and size. indexOf() fills the
 * name maps on demand through load(), from the system collection or from a test list, while
 * textFormat() and addTextFormat() work on the separate font cache. These public lookups take the
 * same mutex, and load() relies on its caller holding it.
 */
#include "core/CFFontFamilyTable.h"

#include "platform/FontCollection.h"

#include <QFont>

#include <cstdio>

namespace {

// Size 12 of "Arial" gives "Arial_12.00"; sizes that print the same two decimals share one entry.
std::wstring formatKey(const std::wstring& family, float size)
{
    wchar_t number[64];
    std::swprintf(number, 64, L"_%.2f", static_cast<double>(size));
    return family + number;
}

} // namespace

CFFontFamilyTable& CFFontFamilyTable::instance()
{
    static CFFontFamilyTable table;
    return table;
}

CFFontFamilyTable::CFFontFamilyTable() = default;
CFFontFamilyTable::~CFFontFamilyTable() = default;

void CFFontFamilyTable::load()
{
    std::vector<std::wstring> families = m_testFamilies;
    if (!m_useTestFamilies) {
        const platform::FontFamilyCollection& collection = platform::systemFontFamilies();
        for (int i = 0; i < collection.familyCount(); ++i)
            families.push_back(platform::firstFamilyName(collection, i));
    }
    ++m_loadCount;
    for (std::size_t i = 0; i < families.size(); ++i) {
        // Skipped names still use up their index, so the others keep their position in the
        // collection. For a repeated name emplace keeps the first index.
        if (families[i].empty())
            continue;
        // The collection gives one name per family: it is both the shown and the first name.
        m_displayNames.emplace(families[i], static_cast<int>(i));
        m_firstNames.emplace(families[i], static_cast<int>(i));
    }
}

int CFFontFamilyTable::indexOf(const std::wstring& family)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Empty maps are the signal to load, so a load that found no names is repeated by the next
    // lookup.
    if (m_displayNames.empty())
        load();
    if (auto it = m_displayNames.find(family); it != m_displayNames.end())
        return it->second;
    if (auto it = m_firstNames.find(family); it != m_firstNames.end())
        return it->second;
    return -1;
}

const QFont* CFFontFamilyTable::textFormat(const std::wstring& family, float size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_textFormats.find(formatKey(family, size));
    // The pointer stays valid after the lock is released: entries are not removed, and rehashing
    // does not move the QFont.
    return it == m_textFormats.end() ? nullptr : it->second.get();
}

const QFont* CFFontFamilyTable::addTextFormat(const std::wstring& family, float size, const QFont& format)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // When two threads made the same font, the first one added stays and both get it.
    auto [it, added] = m_textFormats.try_emplace(formatKey(family, size));
    if (added)
        it->second = std::make_unique<QFont>(format);
    return it->second.get();
}

void CFFontFamilyTable::setFamiliesForTest(std::vector<std::wstring> families)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_testFamilies = std::move(families);
    m_useTestFamilies = !m_testFamilies.empty();
    // Emptying the maps makes the next indexOf() load the new list; cached fonts stay.
    m_displayNames.clear();
    m_firstNames.clear();
    m_loadCount = 0;
}
