#pragma once
// Bookmarks of recorded video and their file: one UTF-16 text file per recording server in the
// user folder, one line "time,channels,zoom,title" per bookmark, in list order.
#include "core/CFData.h"
#include "platform/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MTBookmarkItem
{
public:
    static constexpr std::int32_t kKindGroup = 1;
    static constexpr std::int32_t kKindChannels = 2;
    // Channel ids above this are channels shown in their second view.
    static constexpr std::int32_t kSecondViewOffset = 1000;

    // Time and zoom as given; the ids are the channels in order, each second-view one + 1000.
    void setChannels(std::int64_t when, const std::vector<int>& channels,
        const std::vector<int>& secondViewChannels, float newZoom);
    // "%I64d,<channels>,%0.4f,<title>" without the line end.
    std::wstring toLine() const;
    // False, leaving the fields as they were, for a line of fewer than three fields.
    bool parseLine(const std::wstring& line);
    // The title as a line keeps it: no line breaks or zeros, no blanks at its end.
    static std::wstring storableTitle(const std::wstring& text);
    // "Ch #3, 5, 12" from the current setup, or "Group: <name>".
    std::wstring channelText() const;

    std::int64_t time = 0;
    std::wstring title;
    std::int32_t kind = kKindChannels;
    std::vector<std::int32_t> ids;
    float zoom = 1.0f;
    bool marked = false; // follows the selection while the list is reordered; not stored
    std::int32_t serverIndex = 0;
};

// The file of the current server: "bookmark-<host>.ini" in the user folder, "bookmark.ini"
// without a current account.
std::wstring bookmarkFilePath();

class BookmarkManager
{
public:
    BookmarkManager() = default;
    ~BookmarkManager() = default;
    BookmarkManager(const BookmarkManager&) = delete;
    BookmarkManager& operator=(const BookmarkManager&) = delete;

    // Rewrites the current server's file from the items. A failed write keeps the old file
    // (written aside and renamed over it), is logged and shown, and gives false.
    bool save();
    // Replaces the items by the lines of the current server's file that parse; false (and no
    // items) when the file cannot be read.
    bool load();

    std::int32_t serverIndex = 0;
    std::vector<std::unique_ptr<MTBookmarkItem>> items;
    CFData textBuffer;
    platform::CriticalSection lock;
};
