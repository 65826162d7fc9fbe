// What a later start hands to the running instance: the socket's message around a record, and
// the connect-and-play record inside it. Both are written too, so each must read back the same.
#include "FuzzSupport.h"

#include "app/live/ConnectAndPlay.h"
#include "platform/SingleInstance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    std::optional<platform::SingleInstance::Request> request;
    if (platform::decodeInstanceMessage(bytes, request) == 1)
        fuzz::require(
            platform::encodeInstanceMessage(request) == bytes, "message written back byte for byte");

    const std::optional<live::PlayRequest> play = live::requestFromRecord(bytes);
    if (!play)
        return 0;
    const QByteArray record = live::encodePlayRecord(*play);
    fuzz::require(std::size_t(record.size()) <= live::kPlayRecordMaxBytes, "record within its bound");
    fuzz::require(live::requestFromRecord(record) == play, "record reads back the request");
    std::optional<platform::SingleInstance::Request> carried;
    fuzz::require(
        platform::decodeInstanceMessage(platform::encodeInstanceMessage(platform::SingleInstance::Request {
                                            live::kPlayRecordKind, record }),
            carried)
                == 1
            && carried && carried->record == record,
        "record carried whole");
    return 0;
}
