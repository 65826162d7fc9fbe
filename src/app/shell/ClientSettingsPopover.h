#pragma once
// The client settings popover of the configuration button: UI scale, language and the basic log
// settings, stored in the profile for the next start.
#include <string>
#include <vector>

class CClientProfile;
class QWidget;

// The scale choices and the stored UIScale of each; a stored value not listed picks index 0.
inline constexpr int kUiScaleChoices[] = { 0, 100, 125, 150, 175, 200 };
int uiScaleChoiceIndex(int storedPercent);

struct ClientSettingsChoice {
    int scaleIndex = 0;
    int languageIndex = 0; // 0: the system default ("__")
    bool logOn = true;
    int keepDays = 30;
};

// Index 0 is the system default, then the program folder's languages in their order.
struct LanguageChoices {
    std::vector<std::wstring> codes;
    std::vector<std::wstring> names;
};
LanguageChoices languageChoices(const std::wstring& programFolder);

// Takes what the user chose against what the form started with; true (after the restart
// message) when anything changed, and then all four values are written to the profile.
bool applyClientSettings(CClientProfile& profile, const LanguageChoices& languages,
    const ClientSettingsChoice& initial, const ClientSettingsChoice& chosen);

// Runs the popover below the button; the result is applied as above.
void runClientSettingsPopover(QWidget* anchorButton, CClientProfile& profile);
