/*
 * Builds a popover form from the profile's current settings, runs it, and writes back what the
 * user changed. The form works in list indexes, so stored values are first turned into indexes and
 * kept as the starting choice; after OK the new indexes are compared with it and turned back into
 * a percentage or a language code. The same LanguageChoices object has to serve both directions,
 * because an index means something only in the list it came from.
 */
#include "app/shell/ClientSettingsPopover.h"

#include "app/shell/CClientProfile.h"
#include "core/CFLanguage.h"
#include "core/CFStringUtil.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/theme/UIResourceManager.h"

#include <QWidget>

int uiScaleChoiceIndex(int storedPercent)
{
    // A linear search gives 150 the index 3; an unlisted 130 falls through to 0.
    for (int i = 0; i < static_cast<int>(std::size(kUiScaleChoices)); ++i) {
        if (kUiScaleChoices[i] == storedPercent)
            return i;
    }
    return 0;
}

LanguageChoices languageChoices(const std::wstring& programFolder)
{
    // Both lists grow in step, so one index finds a code and its name; the default goes in first
    // to hold index 0.
    LanguageChoices choices;
    choices.codes.push_back(L"__");
    choices.names.push_back(L"System Default");
    CFLanguage::instance().listLanguages(
        programFolder, [&](const std::wstring& code, const std::wstring& name) {
            choices.codes.push_back(code);
            choices.names.push_back(name);
        });
    return choices;
}

bool applyClientSettings(CClientProfile& profile, const LanguageChoices& languages,
    const ClientSettingsChoice& initial, const ClientSettingsChoice& chosen)
{
    bool changed = false;
    // Indexes are compared with each other, not with the stored value: an unlisted UIScale of 130
    // opens as index 0 and stays 130 when that row is left alone. The range check keeps an index
    // outside the array, such as a negative one, from being used to read it.
    if (chosen.scaleIndex != initial.scaleIndex && chosen.scaleIndex >= 0
        && chosen.scaleIndex < static_cast<int>(std::size(kUiScaleChoices))) {
        profile.UIScale = kUiScaleChoices[chosen.scaleIndex];
        changed = true;
    }
    if (chosen.languageIndex != initial.languageIndex && chosen.languageIndex >= 0
        && chosen.languageIndex < static_cast<int>(languages.codes.size())) {
        profile.LangCode = languages.codes[static_cast<std::size_t>(chosen.languageIndex)];
        changed = true;
    }
    // The log values have no index form, so they are compared with the profile itself.
    if (chosen.logOn != profile.useLogBasic) {
        profile.useLogBasic = chosen.logOn;
        changed = true;
    }
    if (chosen.keepDays != profile.keepDaysLogBasic) {
        profile.keepDaysLogBasic = chosen.keepDays;
        changed = true;
    }
    if (!changed)
        return false;
    showMessageBox(CFLanguage::instance().textByKey("MsgMainConnectionConfigChangedReboot"));
    profile.saveClientSettings();
    return true;
}

void runClientSettingsPopover(QWidget* anchorButton, CClientProfile& profile)
{
    static constexpr const wchar_t* kKeepDaysRow = L"LOG_DAYS";
    const LanguageChoices languages = languageChoices(profile.programFolder);
    ClientSettingsChoice initial;
    initial.scaleIndex = uiScaleChoiceIndex(profile.UIScale);
    initial.languageIndex = 0;
    for (std::size_t i = 0; i < languages.codes.size(); ++i) {
        if (languages.codes[i] == profile.LangCode) {
            initial.languageIndex = static_cast<int>(i);
            break;
        }
    }
    initial.logOn = profile.useLogBasic;
    initial.keepDays = profile.keepDaysLogBasic;

    UIPopoverDataInputDialog form(anchorButton, static_cast<int>(250 * RES->scale()));
    // Must keep the order of kUiScaleChoices, since only the index comes back: "150%" is entry 3
    // in both. The row stores this vector's address, so the vector has to outlive DoModal.
    const std::vector<std::wstring> scales { L"System Default", L"100%", L"125%", L"150%", L"175%", L"200%" };
    UIPopoverDataInputItem scaleRow;
    scaleRow.kind = UIPopoverDataInputDialog::kCombo;
    scaleRow.key = L"SCALE";
    scaleRow.caption = CFLanguage::instance().textByKey("ClientSettingsScale");
    scaleRow.options = &scales;
    scaleRow.selection = initial.scaleIndex;
    form.addItem(scaleRow);
    // The copy carries over the combo kind; key, caption, options and selection are then replaced.
    UIPopoverDataInputItem languageRow = scaleRow;
    languageRow.key = L"LANG";
    languageRow.caption = CFLanguage::instance().textByKey("ClientSettingsLanguages");
    languageRow.options = &languages.names;
    languageRow.selection = initial.languageIndex;
    form.addItem(languageRow);
    UIPopoverDataInputItem space;
    space.kind = UIPopoverDataInputDialog::kSpacer;
    space.key = L"VALUE";
    space.step = 8;
    form.addItem(space);
    form.addSwitchItem(L"LOG_USE", CFLanguage::instance().textByKey("ClientSettingsLog"), initial.logOn);
    form.addIntItem(kKeepDaysRow, CFLanguage::instance().textByKey("ClientSettingsLogKeepDays"), initial.keepDays);
    form.addPlainItem(UIPopoverDataInputDialog::kCancelOk);
    const int w = anchorButton ? anchorButton->width() : 0;
    const int h = anchorButton ? anchorButton->height() : 0;
    form.setAnchor(UIPopoverDialog::kSideBelow, UIRect { 0, 0, w, h }, false);
    if (form.DoModal() != UIDialog::kIdOk)
        return;
    ClientSettingsChoice chosen;
    chosen.scaleIndex = form.comboIndex(L"SCALE");
    chosen.languageIndex = form.comboIndex(L"LANG");
    chosen.logOn = form.switchValue(L"LOG_USE");
    chosen.keepDays = form.intValue(kKeepDaysRow);
    applyClientSettings(profile, languages, initial, chosen);
}
