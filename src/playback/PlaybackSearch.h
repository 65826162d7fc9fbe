#pragma once
// The motion search lies above playback: the page's search button reaches its dialog through
// these calls, which the search module fills. Without them the button is hidden.
#include <functional>

class UIDialog;

struct PlaybackSearch {
    // A search dialog is open somewhere in the process.
    std::function<bool()> isOpen;
    // Runs the dialog modally over the page.
    std::function<void(UIDialog* page)> run;
};

PlaybackSearch& playbackSearch();
