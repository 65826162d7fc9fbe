#include "core/CFProperties.h"

#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"

#include <algorithm>

std::wstring CFProperties::storableText(const std::wstring& text)
{
    std::wstring stored = text;
    // A line break would end the continuation line and spill the rest into the owner's record.
    stored.erase(std::remove_if(stored.begin(), stored.end(),
                     [](wchar_t c) { return c == L':' || c == L'\r' || c == L'\n'; }),
        stored.end());
    // Readers trim every line, and a line that ends in "\" continues: as the last entry it would
    // join the owner's next record to this one.
    const std::size_t last = stored.find_last_not_of(L" \t\v\f\\");
    stored.erase(last == std::wstring::npos ? 0 : last + 1);
    return stored;
}

void CFProperties::setString(const std::string& name, const std::wstring& text)
{
    texts[name] = storableText(text);
}

std::wstring CFProperties::toText() const
{
    std::wstring out;
    auto entry = [&out](wchar_t type, const std::string& name, const std::wstring& value) {
        out += L"\\\n\t$";
        out += type;
        out += ansiToWide(name);
        out += L" = ";
        out += value;
    };
    for (const auto& [name, value] : ints)
        entry(L'I', name, formatString(L"%d", value));
    for (const auto& [name, value] : floats)
        entry(L'F', name, formatString(L"%f", static_cast<double>(value)));
    for (const auto& [name, value] : texts)
        entry(L'S', name, value);
    for (const auto& [name, value] : flags)
        entry(L'B', name, value ? L"YES" : L"NO");
    return out;
}

void CFProperties::parseEntry(const std::wstring& key, const std::wstring& value)
{
    if (key.size() < 2 || key[0] != L'$')
        return;
    const std::string name = wideToAnsi(std::wstring_view(key).substr(2));
    switch (key[1]) {
    case L'I':
        ints[name] = parseInt(value);
        break;
    case L'F':
        floats[name] = parseFloat(value);
        break;
    case L'S':
        // Which entry ends the owner's record depends on the others: a text read before them
        // with blanks or "\" at its end would not read back once written last.
        setString(name, value);
        break;
    case L'B':
        flags[name] = parseBool(value);
        break;
    default:
        break;
    }
}

std::wstring findUniqueValue(const CFProperties& properties, const std::string& name)
{
    return properties.texts.count(name) == 1 ? properties.texts.at(name) : std::wstring();
}

float findUniqueFloat(const CFProperties& properties, const std::string& name, float fallback)
{
    return properties.floats.count(name) == 1 ? properties.floats.at(name) : fallback;
}
