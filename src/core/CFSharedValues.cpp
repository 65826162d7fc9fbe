/*
 * Keeps each shared value in a function-local static built on the first call, so start-up code in
 * other files can use it in whatever order they initialise.
 */
#include "core/CFSharedValues.h"

#include "platform/Profile.h"

namespace
{

constexpr const wchar_t* kGeneralSection = L"General";
constexpr const wchar_t* kAudioVolumeKey = L"AudioVolume";
constexpr int kDefaultAudioVolume = 50;

// Read on first use, written back at process exit.
class PersistedAudioVolume
{
public:
    PersistedAudioVolume()
        : value(platform::Profile::readInt(kGeneralSection, kAudioVolumeKey, kDefaultAudioVolume))
    {
    }
    // Runs at static destruction, and only if audioVolume() was called; otherwise the profile
    // value stays untouched.
    ~PersistedAudioVolume() { platform::Profile::writeInt(kGeneralSection, kAudioVolumeKey, value.load()); }

    std::atomic<int> value;
};

} // namespace

std::pair<std::wstring, std::wstring>& defaultButtonTextColors()
{
    static std::pair<std::wstring, std::wstring> names;
    return names;
}

const std::wstring& emptyComboText()
{
    static const std::wstring empty;
    return empty;
}

std::wstring& folderPickerStartFolder()
{
    static std::wstring folder;
    return folder;
}

std::atomic<int>* audioVolume()
{
    static PersistedAudioVolume volume;
    return &volume.value;
}
