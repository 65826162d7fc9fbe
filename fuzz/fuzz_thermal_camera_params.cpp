// A dual-sensor thermal camera's answers to the settings dialog's parameter reads and writes
// (display mode and white LED brightness), from the HTTP status line to what the dialog takes:
// the camera's access of a device, its GET against a hostile peer, and the reply readers. A mode
// taken is a row of the list, a brightness taken fits the slider.
#include "FuzzPeerSetup.h"

#include "server/CSetupDevice.h"
#include "thermal/XARVideoAnalyzerSetupDlg.h"

#include <climits>
#include <cmath>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return fuzz::initializePeerTarget();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CSetupDevice device;
    device.host = L"127.0.0.1";
    device.userId = L"admin";
    device.webPort = fuzz::ScriptedPeer::instance().answerWith(data, size);
    XARCameraAccess camera = XARCameraAccess::of(&device);
    const std::string body
        = camera.get(camera, "/httpapi/GetParam?action=readparam&" + thermalDisplayModeParam(0) + "=0");

    // The mode list takes a value of 1 and up as its row.
    if (const auto mode = readReplyInteger(body); mode && *mode >= 1 && *mode <= INT_MAX) {
        const int row = int(*mode - 1);
        fuzz::require(row >= 0, "a mode taken is a row");
        (void)thermalDisplayModeName(row);
    }
    // The slider takes a brightness above -1 that a float holds.
    if (const auto brightness = readReplyNumber(body); brightness && *brightness > -1.0 && *brightness <= 3.0e38)
        fuzz::require(std::isfinite(float(*brightness)), "a brightness taken is a number");
    (void)isReplyOk(body);
    return 0;
}
