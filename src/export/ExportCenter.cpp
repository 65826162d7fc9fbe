#include "export/ExportCenter.h"

#include "app/shell/CClientProfile.h"
#include "core/CFAppFolders.h"
#include "server/CSetupData.h"
#include "server/MTOneShotRequests.h"

#include <cwctype>

std::wstring exportDataFolder()
{
    return documentsAppFolder(CClientProfile::kAppFolderName);
}

bool isSessionFileName(const std::wstring& name)
{
    // "%Y%m%d-%H%M%S-%02d": the counter has two digits or more.
    if (name.size() < 18 || name[8] != L'-' || name[15] != L'-')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != 8 && i != 15 && !std::iswdigit(name[i]))
            return false;
    return true;
}

namespace
{
std::int64_t sessionTime(const ExportImageSession& session)
{
    return session.time;
}
std::int64_t sessionTime(const ExportVideoSession& session)
{
    return session.startTime;
}
} // namespace

template <typename Session> std::wstring ExportBaseCenter<Session>::folderFor(const wchar_t* prefix)
{
    const auto account = CClientProfile::instance().currentAccount;
    // The host as the user typed it, made one folder-name part: no separator, no "..".
    if (account)
        return exportDataFolder() + prefix + L"-" + safeFileNamePart(account->host) + L"/";
    return exportDataFolder() + prefix + L"/";
}

template <typename Session> bool ExportBaseCenter<Session>::removeCurrentSession()
{
    if (currentIndex < 0 || currentIndex >= static_cast<std::int32_t>(sessions.size()))
        return false;
    sessions[static_cast<std::size_t>(currentIndex)]->deleteFiles();
    sessions.erase(sessions.begin() + currentIndex);
    --currentIndex;
    return true;
}

template <typename Session> void ExportBaseCenter<Session>::reload()
{
    reload(currentServerEndpoint());
}

template <typename Session> void ExportBaseCenter<Session>::reload(const MTServerEndpoint& server)
{
    sessions.clear();
    std::int64_t oldest = 0, newest = 0;
    if (!requestRecordingRange(server, oldest, newest))
        oldest = 0;
    const int channelCount = static_cast<int>(CSetupData::current()->channels.size());
    forEachFileInFolder(exportFolder(), L"*.ini", [&](const std::wstring&, const std::wstring& fileName) {
        const std::size_t dot = fileName.rfind(L'.');
        const std::wstring name = dot == std::wstring::npos ? fileName : fileName.substr(0, dot);
        auto session = openSession(name);
        if (isSessionAvailable(*session, oldest, channelCount)) {
            sessions.push_back(std::move(session));
            return;
        }
        // Only what is surely an expired session goes: a file named as one, read with a time
        // and a channel, whose recording is gone or whose channel the loaded table lacks.
        // Foreign and unreadable files stay; without a channel table nothing is judged.
        const bool readable = session->isValid();
        const bool expired = channelCount > 0
            && (session->channel >= channelCount || (oldest > 0 && sessionTime(*session) <= oldest));
        if (isSessionFileName(name) && readable && expired)
            removeSession(*session);
    });
    needsReload = false;
}

template <typename Session> std::shared_ptr<Session> ExportBaseCenter<Session>::appendNew(std::shared_ptr<Session> session)
{
    sessions.push_back(session);
    session->modified = true;
    session->save();
    currentIndex = static_cast<std::int32_t>(sessions.size()) - 1;
    return session;
}

template class ExportBaseCenter<ExportImageSession>;
template class ExportBaseCenter<ExportVideoSession>;

// --- Still images ---

ExportImageCenter& ExportImageCenter::instance()
{
    static ExportImageCenter center;
    return center;
}

std::wstring ExportImageCenter::exportFolder() const
{
    return folderFor(L"ExportImage");
}

std::shared_ptr<ExportImageSession> ExportImageCenter::openSession(const std::wstring& name) const
{
    auto session = std::make_shared<ExportImageSession>(name);
    session->load(false);
    return session;
}

bool ExportImageCenter::isSessionAvailable(
    const ExportImageSession& session, std::int64_t oldest, int channelCount) const
{
    return oldest < session.time && session.time != 0 && session.channel >= 0 && session.channel < channelCount;
}

std::shared_ptr<ExportImageSession> ExportImageCenter::addSession(
    std::int32_t channel, std::int64_t time, std::uint16_t millisecond)
{
    return appendNew(std::make_shared<ExportImageSession>(-1, -1, channel, time, millisecond));
}

// --- Video clips ---

ExportVideoCenter& ExportVideoCenter::instance()
{
    static ExportVideoCenter center;
    return center;
}

std::wstring ExportVideoCenter::exportFolder() const
{
    return folderFor(L"ExportVideo");
}

std::shared_ptr<ExportVideoSession> ExportVideoCenter::openSession(const std::wstring& name) const
{
    auto session = std::make_shared<ExportVideoSession>(name);
    session->load(false);
    return session;
}

bool ExportVideoCenter::isSessionAvailable(
    const ExportVideoSession& session, std::int64_t oldest, int channelCount) const
{
    return oldest < session.startTime && session.startTime != 0 && session.channel >= 0
        && session.channel < channelCount;
}

std::shared_ptr<ExportVideoSession> ExportVideoCenter::addSession(std::int32_t extraId1, std::int32_t extraId2,
    std::int32_t channel, std::int64_t startTime, std::int64_t endTime)
{
    return appendNew(std::make_shared<ExportVideoSession>(extraId1, extraId2, channel, startTime, endTime));
}
