#pragma once
// The playback module's slots of AppModules: the page and the calendar providers.
#include "app/AppModules.h"
#include "playback/PlaybackExport.h"

// Call after the event windows are installed: the page makes its event window through them.
void installPlayback(AppModules& modules, PlaybackExport exportCalls = {});
