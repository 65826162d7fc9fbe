#include "playback/MTBookmarkItem.h"

#include "app/shell/CClientProfile.h"
#include "core/CFAppFolders.h"
#include "core/CFIniReader.h"
#include "core/CFLanguage.h"
#include "core/CFLog.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"

#include <algorithm>

namespace
{
constexpr int kLogSystem = 0;
}

void MTBookmarkItem::setChannels(std::int64_t when, const std::vector<int>& channels,
    const std::vector<int>& secondViewChannels, float newZoom)
{
    time = when;
    zoom = newZoom;
    kind = kKindChannels;
    ids.clear();
    for (int channel : channels) {
        const bool second = std::find(secondViewChannels.begin(), secondViewChannels.end(), channel)
            != secondViewChannels.end();
        ids.push_back(second ? channel + kSecondViewOffset : channel);
    }
}

std::wstring MTBookmarkItem::toLine() const
{
    std::wstring field;
    if (kind == kKindGroup) {
        field = formatString(L"G%d", ids.empty() ? 0 : ids.front());
    } else {
        for (std::size_t i = 0; i < ids.size(); ++i)
            field += formatString(i == 0 ? L"%d" : L"/%d", ids[i]);
    }
    // The time goes out in 64 bits: 32 would wrap in 2038, and earlier times read the same.
    return formatString(L"%I64d,%s,%0.4f,%s", static_cast<long long>(time), field.c_str(),
        static_cast<double>(zoom), title.c_str());
}

bool MTBookmarkItem::parseLine(const std::wstring& line)
{
    std::vector<std::wstring> pieces;
    splitString(line, L",", pieces);
    if (pieces.size() < 3)
        return false;
    time = parseInt64(pieces[0]);
    const std::wstring& channelField = pieces[1];
    if (!channelField.empty()) {
        ids.clear();
        if (channelField.front() == L'G') {
            kind = kKindGroup;
            ids.push_back(parseInt(std::wstring_view(channelField).substr(1)));
        } else {
            kind = kKindChannels;
            forEachToken(channelField, L"/", [this](const std::wstring& piece) {
                const std::wstring trimmed = trimString(piece);
                if (!trimmed.empty())
                    ids.push_back(parseInt(trimmed));
            });
        }
    }
    zoom = parseFloat(pieces[2]);
    title.clear();
    for (std::size_t i = 3; i < pieces.size(); ++i) {
        if (i > 3)
            title += L",";
        title += pieces[i];
    }
    return true;
}

std::wstring MTBookmarkItem::channelText() const
{
    const auto setup = CSetupData::current();
    if (!setup)
        return {};
    if (kind == kKindGroup) {
        // A negative index lies outside the table like one past its end.
        const int index = ids.empty() ? -1 : ids.front() % kSecondViewOffset;
        if (index < 0 || index >= static_cast<int>(setup->groups.size()) || !setup->groups[size_t(index)])
            return {};
        return formatString(L"Group: %s", setup->groups[size_t(index)]->name.c_str());
    }
    std::wstring text;
    for (std::int32_t id : ids) {
        const int index = id % kSecondViewOffset;
        if (index < 0 || index >= static_cast<int>(setup->channels.size()) || !setup->channels[size_t(index)])
            continue;
        text += formatString(text.empty() ? L"Ch #%d" : L", %d", setup->channels[size_t(index)]->channelId);
    }
    return text;
}

std::wstring bookmarkFilePath()
{
    const CClientProfile& profile = CClientProfile::instance();
    if (!profile.currentAccount)
        return profile.dataFolder + L"bookmark.ini";
    // The host as typed, made safe: an address keeps its form, "../x" cannot leave the folder.
    return profile.dataFolder + L"bookmark-" + safeFileNamePart(profile.currentAccount->host) + L".ini";
}

bool BookmarkManager::save()
{
    platform::ScopedLock hold(lock);
    const std::wstring path = bookmarkFilePath();
    const bool saved = writeUnicodeTextFile(path, [this](CFStdioFile& file) {
        for (const auto& item : items)
            file.writeString(item->toLine() + L"\n");
    });
    if (!saved) {
        CFLog::instance().write(kLogSystem, L"Saving the bookmarks failed: %s", path.c_str());
        showMessageBox(CFLanguage::instance().textByKey("MsgBookmarkSaveFailed") + L"\n" + path);
    }
    return saved;
}

bool BookmarkManager::load()
{
    items.clear();
    textBuffer.set(nullptr, 0);
    if (!readWideTextFile(bookmarkFilePath(), textBuffer))
        return false;
    textBuffer.forEachTextLine([this](const std::wstring& line) {
        auto item = std::make_unique<MTBookmarkItem>();
        if (item->parseLine(line)) {
            item->serverIndex = serverIndex;
            items.push_back(std::move(item));
        }
    });
    return true;
}
