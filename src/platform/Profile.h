#pragma once
// Stands in for the program's registry profile (the key "ZYNClient"): sections and keys kept in
// the INI file "profile.ini" of the user folder. Every call reads or writes the file through
// QSettings, which replaces the file atomically; callable from any thread.
#include <string>

namespace platform
{

class Profile
{
public:
    // Missing (or, for readInt, not a number): the default comes back.
    static int readInt(const std::wstring& section, const std::wstring& key, int defaultValue);
    static std::wstring readString(
        const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue);
    static bool writeInt(const std::wstring& section, const std::wstring& key, int value);
    static bool writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value);

    // userFolder()/profile.ini
    static std::wstring filePath();
};

} // namespace platform
