#include "export/ExportVideoInstall.h"

#include "app/AppModules.h"
#include "export/ExportVideoEngine.h"

namespace
{
// A job notices a cancel between two packets; a stuck connection gives up after its 2 s receive
// time-out, so this leaves room for both.
constexpr int kExitWaitMs = 5000;
}

void installVideoExport(AppModules& modules)
{
    modules.exportExitStep = [previous = std::move(modules.exportExitStep)] {
        if (ExportVideoEngine* engine = ExportVideoEngine::existing())
            engine->cancelAndWait(kExitWaitMs);
        if (previous)
            previous();
    };
}
