// The server's setup text (the file the setup download delivers), read as the login reads it.
#include "FuzzSupport.h"

#include "server/CSetupData.h"
#include "server/CSetupMessages.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::shared_ptr<CSetupData> startup = CSetupData::makeStartup();
    CSetupMessages messages;
    startup->readServerSetup(fuzz::writeInput(data, size, "setup.ini"), messages);
    messages.boxText();
    return 0;
}
