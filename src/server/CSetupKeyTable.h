#pragma once
// Settings whose value is read by its form alone (bool, integer, float, text) are listed in a
// table of key and field instead of one branch each.
#include "core/CFStringUtil.h"

#include <cstdint>
#include <string>
#include <variant>

template <typename Owner> struct CSetupKey {
    const wchar_t* key;
    std::variant<bool Owner::*, std::int32_t Owner::*, float Owner::*, std::wstring Owner::*> field;
};

// Sets the field of key from value; false when the key is not in the table.
template <typename Owner, std::size_t N>
bool applySetupKey(
    const CSetupKey<Owner> (&table)[N], Owner& owner, const std::wstring& key, const std::wstring& value)
{
    for (const CSetupKey<Owner>& entry : table) {
        if (key != entry.key)
            continue;
        if (auto flag = std::get_if<bool Owner::*>(&entry.field))
            owner.** flag = parseBool(value);
        else if (auto number = std::get_if<std::int32_t Owner::*>(&entry.field))
            owner.** number = parseInt(value);
        else if (auto real = std::get_if<float Owner::*>(&entry.field))
            owner.** real = parseFloat(value);
        else if (auto text = std::get_if<std::wstring Owner::*>(&entry.field))
            owner.** text = value;
        return true;
    }
    return false;
}
