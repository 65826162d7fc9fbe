/*
 * Playback is judged by its page factory alone, PTZ and export by their single slots; events and
 * analysers count as absent only when all their slots are empty.
 */
#include "app/AppModules.h"

std::vector<std::wstring> AppModules::absentModules() const
{
    std::vector<std::wstring> absent;
    if (!playbackPageFactory)
        absent.push_back(L"playback");
    if (!exportExitStep)
        absent.push_back(L"export");
    if (!liveEventWindowFactory && !playEventWindowFactory)
        absent.push_back(L"events");
    if (!ptzToolFactory)
        absent.push_back(L"PTZ");
    if (!createAnalyzers && !analyzerEvent && !releaseAnalyzers)
        absent.push_back(L"analysers");
    return absent;
}
