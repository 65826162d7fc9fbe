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

std::wstring MTBookmarkItem::storableTitle(const std::wstring& text)
{
    // A line break or a zero would end the line, and the file's reader trims every line.
    std::wstring kept;
    for (wchar_t c : text)
        if (c != L'\r' && c != L'\n' && c != L'\0')
            kept.push_back(c);
    const std::size_t last = kept.find_last_not_of(L" \t\v\f");
    kept.erase(last == std::wstring::npos ? 0 : last + 1);
    return kept;
}

bool MTBookmarkItem::parseLine(const std::wstring& line)
{
    // Fields by position: an empty one (or "^") keeps its place, and the title is the rest of
    // the line as it stands, commas and all. A line without its time is none of ours.
    const std::size_t afterTime = line.find(L',');
    const std::size_t afterChannels = afterTime == std::wstring::npos ? afterTime : line.find(L',', afterTime + 1);
    if (afterTime == 0 || afterChannels == std::wstring::npos)
        return false;
    const std::size_t afterZoom = line.find(L',', afterChannels + 1);
    auto field = [&line](std::size_t from, std::size_t to) {
        std::wstring text = line.substr(from, to == std::wstring::npos ? std::wstring::npos : to - from);
        return text == L"^" ? std::wstring() : text;
    };
    time = parseInt64(field(0, afterTime));
    const std::wstring channelField = field(afterTime + 1, afterChannels);
    ids.clear();
    if (!channelField.empty() && channelField.front() == L'G') {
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
    zoom = parseFloat(field(afterChannels + 1, afterZoom));
    // A file without a line break comes whole, untrimmed.
    title = afterZoom == std::wstring::npos ? std::wstring() : storableTitle(line.substr(afterZoom + 1));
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
