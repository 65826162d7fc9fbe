#pragma once
// A small typed property set (ints, floats, texts, flags by name) that owners carry inside their
// own records. Its text form is a run of continuation lines, "\\\n\t$I<name> = <value>" per
// entry, that sits behind the equals sign of a KEY = value line and reads back entry by entry.
#include <cstdint>
#include <map>
#include <string>

class CFProperties
{
public:
    // Names are byte strings in the ANSI code page, ordered byte by byte.
    std::map<std::string, std::int32_t> ints;
    std::map<std::string, float> floats;
    std::map<std::string, std::wstring> texts; // write through setString
    std::map<std::string, bool> flags;

    // The text as a text entry holds it wherever it stands: without ":" (it would end the
    // owner's record field), line breaks, and blanks or "\" at its end, so it reads back as kept.
    static std::wstring storableText(const std::wstring& text);
    // Stores storableText(text).
    void setString(const std::string& name, const std::wstring& text);

    // All entries, ints then floats, texts and flags, each map in name order; empty for an empty set.
    std::wstring toText() const;

    // Reads one entry back from its key ("$" + type letter I, F, S or B + name) and value text.
    // Keys without "$" and unknown type letters are ignored, so owners may pass every key.
    void parseEntry(const std::wstring& key, const std::wstring& value);
};

// The text property of a name held exactly once, else an empty text.
std::wstring findUniqueValue(const CFProperties& properties, const std::string& name);
// The float property of a name held exactly once, else fallback.
float findUniqueFloat(const CFProperties& properties, const std::string& name, float fallback);
