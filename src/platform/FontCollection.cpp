/*
 * Lists the installed font families through Qt behind the FontFamilyCollection interface. The
 * names are copied once into a shared, constant list, and firstFamilyName works on that list or on
 * a caller's own collection.
 */
#include "platform/FontCollection.h"

#include <QFontDatabase>
#include <QStringList>

namespace platform
{

namespace
{

class SystemFontFamilies : public FontFamilyCollection
{
public:
    SystemFontFamilies()
    {
        const QStringList names = QFontDatabase::families();
        m_names.reserve(static_cast<size_t>(names.size()));
        for (const QString& name : names)
            m_names.push_back(name.toStdWString());
    }
    int familyCount() const override { return static_cast<int>(m_names.size()); }
    bool familyNames(int index, std::vector<LocalizedFamilyName>& names) const override
    {
        // Cleared before the range check, so a failed call leaves no names from an earlier one.
        names.clear();
        if (index < 0 || index >= familyCount())
            return false;
        names.push_back({ std::wstring(), m_names[static_cast<size_t>(index)] });
        return true;
    }

private:
    std::vector<std::wstring> m_names;
};

} // namespace

// The first call reads the font database, so the QGuiApplication must exist by then.
const FontFamilyCollection& systemFontFamilies()
{
    static const SystemFontFamilies families;
    return families;
}

std::wstring firstFamilyName(const FontFamilyCollection& collection, int index)
{
    std::vector<LocalizedFamilyName> names;
    if (!collection.familyNames(index, names) || names.empty())
        return {};
    return names.front().name;
}

} // namespace platform
