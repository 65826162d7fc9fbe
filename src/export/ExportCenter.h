#pragma once
// The process-wide lists of export sessions, one per kind, for the current server: where their
// files lie, the reload after a server change (which deletes expired sessions), new sessions and
// removal with their files, and which session the open dialog shows. UI thread only.
#include "export/ExportSession.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MTServerEndpoint;

template <typename Session> class ExportBaseCenter
{
public:
    virtual ~ExportBaseCenter() = default;

    // The data folder, then "ExportImage-<host>/" ("ExportVideo-...") for the current account, or
    // "ExportImage/" without one. Not created here.
    virtual std::wstring exportFolder() const = 0;
    // A stored session of this kind with that name, its header read.
    virtual std::shared_ptr<Session> openSession(const std::wstring& name) const = 0;
    // Whether a reloaded session is kept: see ExportCenter.cpp.
    virtual bool isSessionAvailable(const Session& session, std::int64_t oldest, int channelCount) const = 0;
    // Deletes the session's files (sessions that never entered the list).
    virtual void removeSession(const Session& session) const { session.deleteFiles(); }

    // Deletes the current session's files and takes it out; the one before becomes current.
    bool removeCurrentSession();
    // Rebuilds the list from the folder of the current server, deleting expired sessions.
    void reload();
    void reload(const MTServerEndpoint& server);
    // Drops every session (files kept).
    void clear() { sessions.clear(); }

    std::vector<std::shared_ptr<Session>> sessions;
    bool needsReload = true;
    std::int32_t currentIndex = -1;

protected:
    // The folder for one kind: "<data folder><prefix>-<host>/" or "<data folder><prefix>/".
    static std::wstring folderFor(const wchar_t* prefix);
    // Appends a new session, saves it at once and makes it current.
    std::shared_ptr<Session> appendNew(std::shared_ptr<Session> session);
};

class ExportImageCenter : public ExportBaseCenter<ExportImageSession>
{
public:
    static ExportImageCenter& instance();

    std::wstring exportFolder() const override;
    std::shared_ptr<ExportImageSession> openSession(const std::wstring& name) const override;
    bool isSessionAvailable(const ExportImageSession& session, std::int64_t oldest, int channelCount) const override;

    std::shared_ptr<ExportImageSession> addSession(std::int32_t channel, std::int64_t time, std::uint16_t millisecond);
};

class ExportVideoCenter : public ExportBaseCenter<ExportVideoSession>
{
public:
    static ExportVideoCenter& instance();

    std::wstring exportFolder() const override;
    std::shared_ptr<ExportVideoSession> openSession(const std::wstring& name) const override;
    bool isSessionAvailable(const ExportVideoSession& session, std::int64_t oldest, int channelCount) const override;

    std::shared_ptr<ExportVideoSession> addSession(std::int32_t extraId1, std::int32_t extraId2, std::int32_t channel,
        std::int64_t startTime, std::int64_t endTime);
};

// Whether a file name (without ".ini") is one a session was named with: "YYYYMMDD-HHMMSS-NN".
bool isSessionFileName(const std::wstring& name);
// The data folder the export folders lie in (the program's folder under Documents), ending in "/".
std::wstring exportDataFolder();
