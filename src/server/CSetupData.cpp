/*
 * Turns a server's setup text into an in-memory setup and hands it to the whole program as a
 * shared read-only snapshot. A load copies the current snapshot, empties the copy's server part,
 * and feeds each key and value of the text to a reader that fills the copy. Once the text has been
 * read, the reader derives the drive folders, numbers the channels and links the group members, in
 * that order. Publishing then swaps one shared pointer under a mutex, so threads that still hold
 * the earlier snapshot are not disturbed. The remaining functions answer look-ups by channel
 * number, channel index and user id.
 */
#include "server/CSetupData.h"

#include "core/CFAppFolders.h"
#include "core/CFStringUtil.h"
#include "platform/LogicalDrives.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/CSetupMessages.h"
#include "server/CSetupRecordingSchedule.h"
#include "server/CSetupText.h"
#include "server/CSetupUser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

namespace
{

// Stands as the host while a text is read; the login puts the real one in before it publishes.
constexpr char kReadingHost[] = "127.0.0.1";

// The mutex guards only the setup pointer. The connected flag is atomic, so it can be read and set
// without waiting for a start-up setup being built under the lock.
struct Published {
    std::mutex lock;
    std::shared_ptr<const CSetupData> setup;
    std::atomic<bool> connected { false };
};

// A function-local static is built on first use, and C++ makes that thread-safe, so callers need
// no set-up call beforehand.
Published& published()
{
    static Published instance;
    return instance;
}

// Font sizes reach the painter as they stand: refuse what no font can have. A title size of 0
// is meaningful (the tiles then use their default title box); an info size must be positive.
bool isFontSizeKey(const std::wstring& key)
{
    return key == L"OSD_FONT_SIZE" || key == L"OSD_TITLE_FONT_SIZE" || key == L"OSD_INFO_FONT_SIZE";
}

// The isfinite test also refuses NaN and infinity. For example, 0 passes for OSD_TITLE_FONT_SIZE
// but not for OSD_INFO_FONT_SIZE, and -3 fails for each key.
bool isUsableFontSize(const std::wstring& key, float value)
{
    return std::isfinite(value) && (value > 0 || (value == 0 && key != L"OSD_INFO_FONT_SIZE"));
}

bool isScheduleKey(const std::wstring& key)
{
    return key == L"RCD_SCH_SET" || key == L"RCD_SCH_SPECIALDAYS" || key == L"RCD_PRE_SECONDS"
        || key == L"RCD_POST_SECONDS" || key == L"RCD_USE_INSTANT_RECORDING"
        || key == L"RCD_INSTANT_PRERECORDING_SECONDS";
}

} // namespace

// Reads the lines of one setup text into a setup that nobody else holds yet. It keeps the
// records it is still filling (the channels before they are sorted, the current group and
// schedule) as writable objects; the setup itself hands them out read-only.
class CSetupDataReader
{
public:
    CSetupDataReader(CSetupData& setup, CSetupMessages& messages)
        : m_setup(setup)
        , m_messages(messages)
    {
    }

    void apply(const std::wstring& key, const std::wstring& value);
    void finish();

private:
    void addDevice(const std::wstring& value, bool removed);
    // A value that would do harm (a port that wraps, a size that is no number): reported, and
    // the setting keeps what it had.
    void invalidValue(const std::wstring& key, const std::wstring& value);
    void applyToSchedule(const std::wstring& key, const std::wstring& value);

    CSetupData& m_setup;
    CSetupMessages& m_messages;
    // The same objects as in m_setup.channels, held here as non-const so that renumbering can
    // write their channelIndex.
    std::vector<std::shared_ptr<CSetupDevice>> m_devices;
    // Non-const holds on the objects in m_setup.groups, needed because finish() still has to
    // resolve their members.
    std::vector<std::shared_ptr<CSetupDeviceGroup>> m_groups;
    std::shared_ptr<CSetupDeviceGroup> m_currentGroup;
    // RCD_SCH_ADD sets it; the schedule lines that follow apply to it until the next RCD_SCH_ADD.
    std::shared_ptr<CSetupRecordingSchedule> m_currentSchedule;
    CSetupScheduleIndex m_schedulesByName; // devices name their schedule: one look-up each
};

// Handles one line by its key. The order of the tests matters: a font size that cannot be used
// must be caught before settings.apply sees it, while a usable one falls through to
// settings.apply. A key that no branch knows is ignored without a message.
void CSetupDataReader::apply(const std::wstring& key, const std::wstring& value)
{
    if (key == L"LOG_DRIVE") {
        // Only a drive letter names a drive; it becomes a folder inside the user folder.
        const wchar_t letter = value.empty() ? L'\0' : value.front();
        // Clearing bit 0x20 turns an ASCII lower-case letter into upper case: 'd' (0x64) becomes
        // 'D' (0x44). An empty value gives the null character, fails the letter test and clears
        // the drive.
        if ((letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z'))
            m_setup.logDrive.assign(1, static_cast<wchar_t>(letter & ~0x20));
        else
            m_setup.logDrive.clear();
    } else if (key == L"LOG_KEEPING_DAYS_BASIC_ACTIVITIES") {
        m_setup.logKeepingDaysBasicActivities = parseInt(value);
    } else if (key == L"ZYN_SERVER_PORT") {
        const std::int32_t port = parseInt(value);
        if (port >= 1 && port <= 65535)
            m_setup.serverPort = port;
        else
            invalidValue(key, value);
    } else if (isFontSizeKey(key) && !isUsableFontSize(key, parseFloat(value))) {
        invalidValue(key, value);
    } else if (m_setup.settings.apply(key, value)) {
        // a server setting
    } else if (key == L"DATA_DRIVES" || key == L"ADD_STORAGE_POOL") {
        // the client keeps no data drives
    } else if (key == L"RTSP_ADD_CHANNELS") {
        // Numbers the channels read so far. Devices added after this line set channelsChanged
        // again, and finish() then renumbers them all.
        m_setup.renumberChannels(m_devices);
    } else if (key == L"ADD_IPDEVICE") {
        addDevice(value, false);
    } else if (key == L"-ADD_IPDEVICE") {
        addDevice(value, true);
    } else if (key == L"ADD_GROUP") {
        if (std::shared_ptr<CSetupDeviceGroup> group = CSetupDeviceGroup::parse(value)) {
            // Taken before the push, so the first group gets index 0.
            group->groupIndex = static_cast<std::int32_t>(m_groups.size());
            m_groups.push_back(group);
            m_setup.groups.push_back(group);
            m_currentGroup = std::move(group);
        }
    } else if (key == L"ADD_GROUP_EMAP_ITEM") {
        // An item belongs to the last group that parsed; with no such group it is dropped. A
        // second item for the same channel id replaces the first.
        if (m_currentGroup) {
            CSetupEmapItem item = CSetupEmapItem::parse(value);
            m_currentGroup->pendingEmapItems.insert_or_assign(item.channelId, item);
        }
    } else if (key == L"RCD_SCH_ADD") {
        m_currentSchedule = std::make_shared<CSetupRecordingSchedule>(value);
        m_setup.schedules.push_back(m_currentSchedule);
        // Devices find their schedule here while their own line is parsed, so a schedule has to
        // come before the devices that name it.
        m_schedulesByName.emplace(m_currentSchedule->name, m_currentSchedule);
    } else if (isScheduleKey(key)) {
        applyToSchedule(key, value);
    } else if (key == L"ADD_USER") {
        if (auto user = CSetupUser::parse(value, m_messages))
            m_setup.users.push_back(std::move(user));
    }
}

void CSetupDataReader::invalidValue(const std::wstring& key, const std::wstring& value)
{
    m_messages.add(formatString(
        L"Setup Format err : Invalid value\n(%s = %s)", key.c_str(), CSetupMessages::quote(value).c_str()));
}

// A device that fails to parse has already been reported by the parser and changes nothing here.
void CSetupDataReader::addDevice(const std::wstring& value, bool removed)
{
    std::shared_ptr<CSetupDevice> device = CSetupDevice::parse(value, m_setup, m_schedulesByName, m_messages);
    if (!device)
        return;
    device->removed = removed;
    if (removed) {
        // Kept apart from the channels, so a removed id does not block a later ADD_IPDEVICE with
        // the same id. finish() uses these ids to keep quiet about group members that were
        // removed.
        m_setup.removedDevices.push_back(device);
    } else {
        m_devices.push_back(device);
        // Has to be filled at once, not only on renumbering, because the parser finds duplicate
        // ids by searching setup.channels.
        m_setup.channels.push_back(device);
    }
    m_setup.channelsChanged = true;
}

void CSetupDataReader::applyToSchedule(const std::wstring& key, const std::wstring& value)
{
    // Without an RCD_SCH_ADD before it the line has no owner, so it is reported and skipped.
    if (!m_currentSchedule) {
        m_messages.add(formatString(L"Schedule format error (no schedule) : %s = %s", key.c_str(),
            CSetupMessages::quote(value).c_str()));
        return;
    }
    CSetupRecordingSchedule& schedule = *m_currentSchedule;
    if (key == L"RCD_SCH_SET")
        schedule.addDaySpans(value, m_messages);
    else if (key == L"RCD_SCH_SPECIALDAYS")
        schedule.addSpecialDays(value);
    else if (key == L"RCD_PRE_SECONDS")
        schedule.preRecordingSeconds = parseInt(value);
    else if (key == L"RCD_POST_SECONDS")
        schedule.postRecordingSeconds = parseInt(value);
    else if (key == L"RCD_USE_INSTANT_RECORDING")
        schedule.instantRecording = parseBool(value);
    else if (key == L"RCD_INSTANT_PRERECORDING_SECONDS")
        schedule.instantPreRecordingSeconds = parseInt(value);
}

// Runs once, after the last line. Groups come last because their members are looked up in
// channelsById, which renumberChannels fills.
void CSetupDataReader::finish()
{
    // buildDriveFolders reads the first character of logDrive, so it must not be called with an
    // empty one.
    if (m_setup.logDrive.empty())
        m_messages.add(L"No Log Drive defined");
    else
        m_setup.buildDriveFolders();
    m_setup.renumberChannels(m_devices);

    std::unordered_set<std::int32_t> removedIds;
    for (const auto& device : m_setup.removedDevices)
        removedIds.insert(device->channelId);
    for (const auto& group : m_groups) {
        group->resolve([this, &removedIds](std::int32_t channelId) {
            return m_setup.resolveGroupMember(channelId, removedIds, m_messages);
        });
    }
}

CSetupData::CSetupData()
{
    // std::array leaves its elements uninitialised here, and 0 would be a valid channel index; -1
    // marks an id without a channel.
    channelIdTable.fill(-1);
}

// The start-up setup is built while the lock is held, so that two first callers cannot build two.
// Nothing called from makeStartup may therefore call current() or publish(), since this mutex is
// not recursive.
std::shared_ptr<const CSetupData> CSetupData::current()
{
    Published& state = published();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.setup)
        state.setup = makeStartup();
    return state.setup;
}

void CSetupData::publish(std::shared_ptr<const CSetupData> setup)
{
    // Refusing null keeps the rule that current() never returns null.
    if (!setup)
        return;
    Published& state = published();
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the guard
    // unlocks first and the old setup is released after it.
    std::shared_ptr<const CSetupData> previous;
    std::lock_guard<std::mutex> guard(state.lock);
    // The old snapshot may be the last hold on its records: let it go outside the lock.
    previous = std::exchange(state.setup, std::move(setup));
}

bool CSetupData::connected()
{
    return published().connected.load();
}

void CSetupData::setConnected(bool connected)
{
    published().connected.store(connected);
}

std::shared_ptr<CSetupData> CSetupData::makeStartup()
{
    auto setup = std::make_shared<CSetupData>();
    appFolders(setup->exeFolder, setup->userDataFolder, kFolderName);
    // Both this folder and the base file depend on the folders that appFolders fills in, so that
    // call comes first.
    setup->tempFolder = setup->userDataFolder + L"Temp/";
    createFolders(setup->tempFolder);
    readProductVersion(setup->productVersion, setup->privateBuild);
    setup->loadBaseConfig(overridableFilePath(kBaseConfigFileName));
    return setup;
}

std::shared_ptr<CSetupData> CSetupData::loadServerSetup(const std::wstring& path)
{
    CSetupMessages messages;
    // The temporary pointer from current() keeps the snapshot alive until the read is done, even
    // if another thread publishes meanwhile.
    std::shared_ptr<CSetupData> next = current()->readServerSetup(path, messages);
    messages.show();
    return next;
}

std::shared_ptr<const CSetupData> CSetupData::parseServerSetup(const std::wstring& path)
{
    std::shared_ptr<const CSetupData> next = loadServerSetup(path);
    publish(next);
    return next;
}

void CSetupData::clearServerSetup()
{
    publish(current()->withoutServerSetup());
}

void CSetupData::loadBaseConfig(const std::wstring& path)
{
    base.load(path, CSetupBaseSettings::debugCode());
}

std::shared_ptr<CSetupData> CSetupData::withoutServerSetup() const
{
    // The copy shares its records with this setup through shared pointers. Clearing the copy drops
    // only its own holds, so readers of the original keep their records.
    auto next = std::make_shared<CSetupData>(*this);
    next->clearServerPart();
    return next;
}

std::shared_ptr<CSetupData> CSetupData::readServerSetup(
    const std::wstring& path, CSetupMessages& messages) const
{
    std::shared_ptr<CSetupData> next = withoutServerSetup();
    // Settings, port and host survive clearServerPart, so they are reset here; otherwise a text
    // that leaves a key out would inherit the previous server's value.
    next->settings.setDefaults();
    next->serverPort = kDefaultServerPort;
    next->serverHost = kReadingHost;
    next->setupFilePath = path.empty() ? exeFolder + kDefaultSetupFileName : path;

    CSetupDataReader reader(*next, messages);
    const bool read = CSetupText::readFile(next->setupFilePath, {},
        [&reader](const std::wstring& key, const std::wstring& value) { reader.apply(key, value); });
    if (read)
        reader.finish();
    return next;
}

// Leaves logDrive and logFolder, the settings, and the server's port and host as they are. The id
// table is refilled with -1 together with the channel list, so no index can point past the emptied
// list.
void CSetupData::clearServerPart()
{
    eventFolder.clear();
    driveDataFolder.clear();
    setupFilePath.clear();
    channels.clear();
    removedDevices.clear();
    channelsById.clear();
    channelIdTable.fill(-1);
    highestChannelId = 0;
    groups.clear();
    schedules.clear();
    users.clear();
    dataDrives.clear();
}

// Needed after any change to the devices, since the parser appends in file order. Ids 7, 2 and 5
// become indexes 0 for id 2, 1 for id 5 and 2 for id 7; channelIdTable[1], [4] and [6] then hold
// 0, 1 and 2, and highestChannelId is 7.
void CSetupData::renumberChannels(std::vector<std::shared_ptr<CSetupDevice>>& devices)
{
    // Skips the work when no device line came since the last call, as when RTSP_ADD_CHANNELS
    // follows the last device and finish() calls again.
    if (!channelsChanged)
        return;
    std::sort(devices.begin(), devices.end(),
        [](const auto& a, const auto& b) { return a->channelId < b->channelId; });
    channels.clear();
    channelsById.clear();
    channelIdTable.fill(-1);
    highestChannelId = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        CSetupDevice& device = *devices[i];
        device.channelIndex = static_cast<std::int32_t>(i);
        channels.push_back(devices[i]);
        channelsById[device.channelId] = devices[i];
        // The device parser admits only ids 1 to kChannelIdTableSize.
        if (device.channelId >= 1 && device.channelId <= kChannelIdTableSize)
            channelIdTable[device.channelId - 1] = static_cast<std::int16_t>(i);
        highestChannelId = std::max(highestChannelId, device.channelId);
    }
    channelsChanged = false;
}

std::shared_ptr<const CSetupDevice> CSetupData::resolveGroupMember(std::int32_t channelId,
    const std::unordered_set<std::int32_t>& removedIds, CSetupMessages& messages) const
{
    if (const auto found = channelsById.find(channelId); found != channelsById.end())
        return found->second;
    // -1 and the ids of removed devices give null without a message; other unknown ids are
    // reported.
    if (channelId != -1 && !removedIds.contains(channelId))
        messages.add(formatString(L"Ch#%d defined in group does not exist.\nIgnored.", channelId));
    return nullptr;
}

void CSetupData::buildDriveFolders()
{
    const std::wstring drive
        = platform::driveFolder(userDataFolder, logDrive.front()) + L"/" + kDriveFolderName + L"/";
    logFolder = drive + L"log/";
    eventFolder = drive + L"event/";
    driveDataFolder = drive + L"data/";
}

// The table is indexed by channel id - 1, which is the server's number itself: number 4 finds the
// channel with id 5. Numbers from 512 up are refused before the array is read.
int CSetupData::channelIndexOf(std::uint16_t channelNumber) const
{
    if (channelNumber >= kChannelIdTableSize)
        return -1;
    return channelIdTable[channelNumber];
}

const CSetupDevice* CSetupData::channel(int channelIndex) const
{
    // The negative test has to come first, since a negative index cast to size_t would become a
    // huge value.
    if (channelIndex < 0 || static_cast<std::size_t>(channelIndex) >= channels.size())
        return nullptr;
    return channels[channelIndex].get();
}

// Compares exactly, including case. The login stores the result as its session index, so the order
// of users must stay as read.
int CSetupData::userIndexOf(const std::wstring& userId) const
{
    for (std::size_t i = 0; i < users.size(); ++i)
        if (users[i]->userId == userId)
            return static_cast<int>(i);
    return -1;
}
