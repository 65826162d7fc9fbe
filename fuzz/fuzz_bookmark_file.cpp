// The bookmark file of a server (written by this program, edited by hand, cut short or foreign):
// read into bookmarks, each one's channel text made from a setup as the list shows it, saved
// and read again. The second reading must hold the same bookmarks, field by field (the zoom as
// its four written decimals hold it).
#include "FuzzSupport.h"
#include "../tests/events/EventTestSupport.h"

#include "core/CFAppFolders.h"
#include "playback/MTBookmarkItem.h"

#include <QString>

#include <fstream>


extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The data folder, where the file of a client without a current account lies, is the
    // scratch folder's.
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    eventtest::publishSetup(9);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const std::wstring path = bookmarkFilePath();
    createFolders(path.substr(0, path.rfind(L'/') + 1));
    {
        std::ofstream out(QString::fromStdWString(path).toStdString(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    BookmarkManager first;
    if (!first.load())
        return 0;
    for (const auto& item : first.items)
        (void)item->channelText();
    if (!first.save())
        return 0;
    BookmarkManager second;
    fuzz::require(second.load(), "the saved file reads");
    fuzz::require(second.items.size() == first.items.size(), "every bookmark reads back");
    for (std::size_t i = 0; i < first.items.size(); ++i) {
        const MTBookmarkItem& a = *first.items[i];
        const MTBookmarkItem& b = *second.items[i];
        fuzz::require(a.time == b.time, "time reads back");
        fuzz::require(a.kind == b.kind, "kind reads back");
        fuzz::require(a.ids == b.ids, "channels read back");
        fuzz::require(fuzz::sameAsWritten(a.zoom, b.zoom, 4), "zoom reads back");
        fuzz::require(a.title == b.title, "title reads back");
        fuzz::require(a.channelText() == b.channelText(), "channel text reads back");
    }
    return 0;
}
