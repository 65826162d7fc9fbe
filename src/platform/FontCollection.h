#pragma once
// Stands in for the system font collection: the installed font families, in a stable order, each
// with its names by locale. Fontconfig (through Qt) gives one name per family, without a locale;
// owners and tests may hand the font picker a collection of their own.
#include <string>
#include <vector>

namespace platform
{

struct LocalizedFamilyName {
    std::wstring locale; // "en-us", "de-de" ...; empty when the collection does not say
    std::wstring name;
};

class FontFamilyCollection
{
public:
    virtual ~FontFamilyCollection() = default;
    virtual int familyCount() const = 0;
    // The names of family index, first name first; false when they cannot be read.
    virtual bool familyNames(int index, std::vector<LocalizedFamilyName>& names) const = 0;
};

// The system's collection, read once.
const FontFamilyCollection& systemFontFamilies();

// The first name of a family; empty when its names cannot be read.
std::wstring firstFamilyName(const FontFamilyCollection& collection, int index);

} // namespace platform
