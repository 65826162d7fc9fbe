/*
 * Cuts one theme line into fields, testing for a comment before any trimming, so an indented "#"
 * does not count as one.
 */
#include "ui/theme/UIThemeText.h"

#include "core/CFStringUtil.h"

#include <cwctype>

bool splitThemeLine(std::wstring line, std::vector<std::wstring>& fields)
{
    if (!line.empty() && line[0] == L'#')
        return false;
    while (!line.empty() && std::iswspace(static_cast<wint_t>(line.back())))
        line.pop_back();
    std::size_t first = 0;
    while (first < line.size() && std::iswspace(static_cast<wint_t>(line[first])))
        ++first;
    while (first < line.size() && line[first] == L'+')
        ++first;
    // Spaces behind the dropped signs stay: " ++ a" becomes " a".
    line.erase(0, first);
    fields.clear();
    return splitString(line, L"\t", fields) > 0 && !fields.empty();
}
