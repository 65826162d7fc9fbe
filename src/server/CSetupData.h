#pragma once
// What the client knows about the recording server it is logged into, with its own folders and
// base settings.
//
// Readers never see a half-built setup: a setup is built whole (read from the server's setup
// text) and then published as an immutable snapshot. Receivers, decoders and painters take the
// current snapshot once and keep it for as long as they work with its records; a new login
// publishes a new snapshot and the old one lives on until its last holder lets go.
//
// Typical use on login (UI thread):
//     auto next = CSetupData::loadServerSetup(path); // messages shown in one box
//     int index = next->userIndexOf(userId);          // -1: "User ID not registered"
//     next->sessionIndex = index; next->serverHost = host;
//     CSetupData::publish(next);
// and on any thread:
//     auto setup = CSetupData::current();
//     const CSetupDevice* device = setup->channel(channelIndex);
#include "server/CSetupBaseSettings.h"
#include "server/CSetupServerSettings.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class CSetupDataDrive;
class CSetupDevice;
class CSetupDeviceGroup;
class CSetupMessages;
class CSetupRecordingSchedule;
class CSetupUser;

class CSetupData
{
public:
    // Channel numbers 0 to 511 (channel ids 1 to 512) have a place in channelIdTable.
    static constexpr int kChannelIdTableSize = 512;
    static constexpr std::int32_t kDefaultServerPort = 3300;
    static constexpr std::int32_t kNoSession = 255;
    static constexpr const wchar_t* kFolderName = L"ZYNClient";
    static constexpr const wchar_t* kBaseConfigFileName = L"configBase.ini";
    static constexpr const wchar_t* kDefaultSetupFileName = L"config.ini";
    // The server's log drive maps to <user folder>Drives/<letter>/_zyn/ (platform::driveFolder).
    static constexpr const wchar_t* kDriveFolderName = L"_zyn";

    // Empty folders, no server, base settings at their defaults (no file read).
    CSetupData();

    // The published snapshot. The first call builds the start-up setup (makeStartup).
    static std::shared_ptr<const CSetupData> current();
    // Replaces the published snapshot; holders of the old one keep it.
    static void publish(std::shared_ptr<const CSetupData> setup);
    // Set by the live page once its connect sequence has finished, cleared at disconnect.
    static bool connected();
    static void setConnected(bool connected);

    // The start-up setup: program and user folders (the user folder's Temp/ created), the
    // version texts and the base settings of "configBase.ini".
    static std::shared_ptr<CSetupData> makeStartup();

    // Reads a setup text on top of the current snapshot and shows its messages in one box; the
    // result is not published yet, so the login can set its session index and host first.
    static std::shared_ptr<CSetupData> loadServerSetup(const std::wstring& path);
    // loadServerSetup, then publish; returns the published setup.
    static std::shared_ptr<const CSetupData> parseServerSetup(const std::wstring& path);
    // Publishes the current snapshot without its server part (disconnect, unknown user).
    static void clearServerSetup();

    // Reads the base settings file over the current base settings.
    void loadBaseConfig(const std::wstring& path);
    // A copy of this setup whose server part is read from the setup text at path (an empty path
    // means "config.ini" in the program folder). Messages are added, not shown.
    std::shared_ptr<CSetupData> readServerSetup(const std::wstring& path, CSetupMessages& messages) const;
    // A copy of this setup without records, derived folders or setup file path.
    std::shared_ptr<CSetupData> withoutServerSetup() const;

    // The server's channel number (channel id - 1) to the channel index; -1 when none.
    int channelIndexOf(std::uint16_t channelNumber) const;
    // The channel of an index; null out of range.
    const CSetupDevice* channel(int channelIndex) const;
    // The position of the first user that a login with userId matches; -1 when none.
    int userIndexOf(const std::wstring& userId) const;
    bool hasServerSetup() const { return !setupFilePath.empty(); }

    // Log drive (kept from one setup text to the next when the next names none).
    std::wstring logDrive; // one upper-case letter, or empty
    std::int32_t logKeepingDaysBasicActivities = 0;
    std::wstring logFolder;
    std::wstring eventFolder;
    std::wstring driveDataFolder;

    // Folders, setup file and program identity. Folder texts end with "/".
    std::wstring exeFolder;
    std::wstring userDataFolder;
    std::wstring setupFilePath; // empty: no server setup
    std::wstring tempFolder;
    std::wstring productVersion;
    std::wstring privateBuild;
    std::int32_t sessionIndex = kNoSession;

    CSetupBaseSettings base;

    std::int32_t serverPort = 0;
    std::string serverHost;

    CSetupServerSettings settings;

    // The channel table, ascending by channel id; element i has channel index i.
    std::vector<std::shared_ptr<const CSetupDevice>> channels;
    std::vector<std::shared_ptr<const CSetupDevice>> removedDevices;
    std::map<std::int32_t, std::shared_ptr<const CSetupDevice>> channelsById;
    std::array<std::int16_t, kChannelIdTableSize> channelIdTable;
    std::int32_t highestChannelId = 0;
    std::vector<std::shared_ptr<const CSetupDeviceGroup>> groups;
    std::vector<std::shared_ptr<const CSetupRecordingSchedule>> schedules;
    std::vector<std::shared_ptr<const CSetupUser>> users;
    std::vector<std::shared_ptr<const CSetupDataDrive>> dataDrives;

    float defaultAnimationSeconds = 0.5f;
    bool channelsChanged = false;

private:
    friend class CSetupDataReader;

    void clearServerPart();
    // Sorts devices by channel id, numbers them and rebuilds the channel tables from them.
    void renumberChannels(std::vector<std::shared_ptr<CSetupDevice>>& devices);
    // A group member's channel id to its device; reports an id that names neither a channel nor
    // a removed device.
    std::shared_ptr<const CSetupDevice> resolveGroupMember(std::int32_t channelId,
        const std::unordered_set<std::int32_t>& removedIds, CSetupMessages& messages) const;
    void buildDriveFolders();
};
