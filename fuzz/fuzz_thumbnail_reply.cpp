// The reply to a thumbnail request (request 48) from a hostile server: the 16-byte block, one
// stream packet decoded with a pooled decoder, the picture fitted and rotated into a row bitmap.
#include "FuzzPeerSetup.h"

#include "events/MTEventTable.h"
#include "server/CSetupData.h"

#include <QImage>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return fuzz::initializePeerTarget();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::ScriptedPeer::instance().setReply(data, size);
    auto source = MTEventTable::serverThumbnailSource();
    QImage picture;
    int rotation = 0;
    const int result = source->fetch(1'711'843'200, 0, picture, rotation);
    if (result != 2)
        return 0;
    MTEventItem e;
    e.regionShape = static_cast<std::uint8_t>(size % 5);
    e.regionX = e.regionY = 0.25f;
    e.regionWidth = e.regionHeight = 0.5f;
    QImage bitmap(72, 48, QImage::Format_ARGB32_Premultiplied);
    MTEventTable::paintThumbnail(bitmap, picture.isNull() ? nullptr : &picture, rotation, e, 0xFF202020);
    return 0;
}
