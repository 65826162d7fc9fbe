// "configBase.ini", the base settings a user may edit.
#include "FuzzSupport.h"

#include "server/CSetupBaseSettings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Sets the environment variables before the first settings load.
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Fresh settings for each input, so values from one run cannot affect the next.
    CSetupBaseSettings settings;
    settings.load(fuzz::writeInput(data, size, "configBase.ini"), CSetupBaseSettings::debugCode());
    return 0;
}
