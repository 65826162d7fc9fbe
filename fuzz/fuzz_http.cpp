// A camera's HTTP answers: status line, headers, challenges and bodies.
#include "FuzzSupport.h"

#include "core/CFHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CFHttp http;
    // With credentials, a 401 is answered once, so challenges are parsed too.
    http.setServer("127.0.0.1", "admin", "pass word", fuzz::ScriptedPeer::instance().answerWith(data, size));
    http.get("/httpapi/ReadParam?action=readparam&gain=0");
    return 0;
}
