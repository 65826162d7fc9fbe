/*
 * Gives the device groups of the current setup their pictures, from disk where a file exists and
 * from the server otherwise. downloadEmapImages works on a copy of the published setup, builds a
 * file path for each group with an image id, and fills a fresh CFData through readCached or
 * requestEmapImage; a downloaded picture also goes to writeCached. The copy is published once,
 * after the last group, so readers see the old setup or the finished one.
 */
#include "server/EmapImageCache.h"

#include "core/CFData.h"
#include "core/CFEncoding.h"
#include "server/CSetupData.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"
#include "server/ServerLog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

fs::path nativePath(const std::wstring& path)
{
    return fs::path(wideToUtf8(path));
}

// Reads a cached picture; false when it cannot be opened or is larger than any picture we accept.
bool readCached(const fs::path& file, CFData& out)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    // The stream was opened at its end, so tellg() gave the size. It is checked before the cast to
    // 32 bits and before memory is reserved.
    if (size < 0 || size > MTLimits::kEmapImageBytes) {
        serverLog(L"cached e-map %hs is %I64d bytes; not loaded", file.c_str(), static_cast<long long>(size));
        return false;
    }
    in.seekg(0);
    std::uint8_t* data = out.reserve(std::int32_t(size));
    if (!in.read(reinterpret_cast<char*>(data), size))
        return false;
    out.setLength(std::int32_t(size));
    return true;
}

// Written to a temporary file beside it and renamed over, so a broken write leaves no half picture.
void writeCached(const fs::path& file, const CFData& picture)
{
    std::error_code ec;
    // A folder that cannot be made shows up as a failed open below; caching then ends quietly and
    // the picture in memory is still used.
    fs::create_directories(file.parent_path(), ec);
    fs::path temp = file;
    temp += ".part";
    {
        // The enclosing block closes the stream, and so writes out its buffer, before the rename.
        std::ofstream outFile(temp, std::ios::binary | std::ios::trunc);
        if (!outFile || !outFile.write(reinterpret_cast<const char*>(picture.data()), picture.length())) {
            outFile.close();
            fs::remove(temp, ec);
            return;
        }
    }
    fs::rename(temp, file, ec);
    if (ec)
        fs::remove(temp, ec);
}

} // namespace

std::wstring emapCacheFolderName(const std::string& host)
{
    if (host.empty())
        return L"%";
    const bool dotsPlain = host != "." && host.find("..") == std::string::npos;
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring name;
    for (unsigned char c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '-' || c == '_' || (c == '.' && dotsPlain);
        if (plain) {
            name += wchar_t(c);
        } else {
            // The percent sign is itself encoded, which keeps names distinct: "[::1]" becomes
            // "%5B%3A%3A1%5D" and ".." becomes "%2E%2E".
            name += L'%';
            name += kHex[c >> 4];
            name += kHex[c & 15];
        }
    }
    return name;
}

std::wstring emapCacheFilePath(const std::wstring& userDataFolder, const std::string& host, std::int32_t imageId)
{
    wchar_t id[16];
    // Ids print as their unsigned pattern: 26 gives "1a" and -1 gives "ffffffff", so eight digits
    // and the terminator fit the buffer.
    std::swprintf(id, 16, L"%x", static_cast<unsigned>(imageId));
    return userDataFolder + L"Emaps-" + emapCacheFolderName(host) + L"/" + id + L".png";
}

std::shared_ptr<const CSetupData> downloadEmapImages()
{
    std::shared_ptr<const CSetupData> current = CSetupData::current();
    auto next = std::make_shared<CSetupData>(*current);
    const MTServerEndpoint server{current->serverHost, current->serverPort, current->sessionIndex};
    bool changed = false;
    for (auto& group : next->groups) {
        if (!group || group->emapImageId == 0)
            continue;
        auto picture = std::make_shared<CFData>();
        const fs::path file = nativePath(emapCacheFilePath(current->userDataFolder, current->serverHost,
                                                           group->emapImageId));
        std::error_code ec;
        if (fs::exists(file, ec)) {
            readCached(file, *picture);
        } else {
            requestEmapImage(server, group->emapImageId, *picture);
            if (picture->length() > 0)
                writeCached(file, *picture);
        }
        // The copied setup still shares its groups with the published one, so a group is copied
        // before it is changed. The picture is attached even when nothing was loaded; readers have
        // to look at its length.
        auto withPicture = std::make_shared<CSetupDeviceGroup>(*group);
        withPicture->emapImage = picture;
        group = withPicture;
        changed = true;
    }
    // Without a group that has an image id nothing is published and the caller gets the setup it
    // already had.
    if (!changed)
        return current;
    CSetupData::publish(next);
    return next;
}
