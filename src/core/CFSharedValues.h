#pragma once
// Process-wide values that several source files share. The fixed names are constants; the texts
// filled later are used on the UI thread only; the audio volume is read from the profile on
// first use and written back to it when the process ends.
#include <atomic>
#include <string>
#include <utility>

// Labels of the thermal view modes, by mode number 0 to 4.
inline constexpr const wchar_t* kThermalViewModeNames[5]
    = { L"Visual", L"Thermal(BW)", L"Thermal", L"Overlay1", L"Overlay2" };
// Profile value (section "General") of the live page's layout switch interval.
inline constexpr const wchar_t* kLayoutSwitchKey = L"LayoutAutoSwitchInterval";

// The two text-colour-set names every new button copies; filled by setDefaultButtonTextColors.
std::pair<std::wstring, std::wstring>& defaultButtonTextColors();
// What a combo box returns when no item is selected: always empty.
const std::wstring& emptyComboText();
// The folder picker's start folder, kept for its callback.
std::wstring& folderPickerStartFolder();

// The audio volume (profile "General", "AudioVolume", 50 when absent). The volume control writes
// it and the audio decoders read it, from different threads.
std::atomic<int>* audioVolume();
