// A command line (arguments separated by zero bytes, read as the program reads its own, UTF-8):
// the connect-and-play request, the UI scale and the password's place, and the record a later
// start makes of it, which must give the running window the same request.
#include "FuzzSupport.h"

#include "app/live/ConnectAndPlay.h"
#include "app/shell/CzynClientApp.h"
#include "ui/theme/UIThemeStartup.h"

#include <QString>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::wstring> args;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& arg : bytes.split('\0'))
        args.push_back(QString::fromUtf8(arg).toStdWString());

    const live::PlayRequest request = live::requestFromArguments(args);
    const QByteArray record = live::encodePlayRecord(request);
    fuzz::require(std::size_t(record.size()) <= live::kPlayRecordMaxBytes, "record within its bound");
    fuzz::require(live::requestFromRecord(record) == request, "record reads back the command line's request");

    const auto handOver = CzynClientApp::handOverRequest(args);
    fuzz::require(
        handOver.has_value() == live::hasCommandLineRequest(args), "a request when the line has one");
    if (handOver)
        fuzz::require(handOver->record == record, "the handed-over record is the command line's");

    // The argument main() hides is the one the password was read from (cut to its bound).
    if (const auto index = live::passwordArgumentIndex(args))
        fuzz::require(
            *index < args.size() && args[*index].compare(0, request.password.size(), request.password) == 0,
            "the hidden argument is the password");
    else
        fuzz::require(request.password.empty(), "no password without its argument");
    const float scale = CzynClientApp::uiScaleFor(args, 0, 96);
    fuzz::require(std::isfinite(scale) && scale >= 0.25f && scale <= 8.0f, "a usable scale");
    return 0;
}
