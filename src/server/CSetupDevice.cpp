/*
 * Parses one colon-separated device line into a device record and answers questions about that
 * record: its password in clear text, its thermal picture size and its analyzer. Parsing checks
 * the field count first, then the channel id, then the device type; failing one of these reports a
 * message and yields no device. A bad buffer time or an unknown schedule is reported too, but the
 * device is kept. After parsing, holders share the record as read-only, so the stream details and
 * the analyzer change through const methods built on atomics.
 */
#include "server/CSetupDevice.h"

#include "core/CFCrypt.h"
#include "core/CFEncoding.h"
#include "core/CFStringUtil.h"
#include "server/CSetupData.h"
#include "server/CSetupMessages.h"
#include "server/CSetupRecordingSchedule.h"
#include "server/MTVideoAnalyzer.h"

#include <cmath>
#include <vector>

namespace
{

struct NamedValue {
    const wchar_t* name;
    std::int32_t value;
};

struct MakerModelEntry {
    const wchar_t* name;
    std::int32_t model;
    const wchar_t* streamPath;
};

constexpr NamedValue kKinds[] = {
    { L"DEVICE", CSetupDevice::kKindDevice },
    { L"MAKER", CSetupDevice::kKindMaker },
    { L"RTSP", CSetupDevice::kKindRtsp },
    { L"RTSP_0", CSetupDevice::kKindRtsp0 },
    { L"MOBILE", CSetupDevice::kKindMobile },
};

// Maps the model name in field 11 to a model number and stream path. Some names share a model:
// XAR_DUAL_160x120 equals its _PRIMARY form, and XAR_DUAL_80x60 equals XAR_DUAL, with an empty
// path.
constexpr MakerModelEntry kMakerModels[] = {
    { L"TRUEN_0", CSetupDevice::kModelTruen, L"video1+audio1" },
    { L"HIKVISION_0", CSetupDevice::kModelHikvision, L"Streaming/channels/1" },
    { L"XAR_160x120", CSetupDevice::kModelXar160x120, L"" },
    { L"XAR_80x60", CSetupDevice::kModelXar80x60, L"" },
    { L"XAR_DUAL", CSetupDevice::kModelXarDual, L"" },
    { L"XAR_DUAL_80x60", CSetupDevice::kModelXarDual, L"" },
    { L"XAR_DUAL_80x60_PRIMARY", CSetupDevice::kModelXarDual80x60Primary, L"Primary" },
    { L"XAR_DUAL_80x60_SECONDARY", CSetupDevice::kModelXarDual80x60Secondary, L"Secondary" },
    { L"XAR_DUAL_160x120", CSetupDevice::kModelXarDual160x120Primary, L"Primary" },
    { L"XAR_DUAL_160x120_PRIMARY", CSetupDevice::kModelXarDual160x120Primary, L"Primary" },
    { L"XAR_DUAL_160x120_SECONDARY", CSetupDevice::kModelXarDual160x120Secondary, L"Secondary" },
};

constexpr NamedValue kAnalytics[] = {
    { L"TRUEN_0", 1 },
    { L"HIKVISION_0", 2 },
    { L"CV_MOTION_DETECTION", 3 },
    { L"CV_PEOPLE_COUNT", 4 },
    { L"CV_OBJECT_DETECTION", 5 },
    { L"CV_OPEN_POSE", 6 },
    { L"CV_YOLO_V3", 7 },
    { L"CV_YOLO_V3_DARKNET", 8 },
    { L"CV_STREET_PARKING", 9 },
    { L"CV_FACE_DETECTION", 10 },
    { L"MOBILE_EVENT_RECORDING", 11 },
};

constexpr NamedValue kPtzProtocols[] = {
    { L"ONVIF_0", 1 },
    { L"TRUEN_0", 2 },
    { L"HIKVISION_0", 3 },
};

// Compares exactly, including case, and gives null for an unknown name so that the caller can tell
// it from a valid value.
template <std::size_t N> const NamedValue* findNamed(const NamedValue (&table)[N], const std::wstring& name)
{
    for (const NamedValue& entry : table)
        if (name == entry.name)
            return &entry;
    return nullptr;
}

// The tables used with this start at 1, so 0 can only mean that the name is not listed. No message
// is given.
template <std::size_t N> std::int32_t namedValueOr0(const NamedValue (&table)[N], const std::wstring& name)
{
    const NamedValue* entry = findNamed(table, name);
    return entry ? entry->value : 0;
}

// Field 7: "PING", or options "LS=2.5,PG=3" with keys compared exactly.
void applyOptions(CSetupDevice& device, const std::wstring& field)
{
    if (field == L"PING") {
        device.pingEnabled = true;
        return;
    }
    // "LS=2.5,PG=3" sets liveBufferSeconds to 2.5 and optionPG to 3. An option that does not split
    // into exactly two pieces is skipped, so a bare "PING" counts only when it is the whole field.
    forEachIndexedToken(field, L",", [&device](int, const std::wstring& option) {
        std::vector<std::wstring> pieces;
        splitString(option, L"=", pieces);
        if (pieces.size() != 2)
            return;
        if (pieces[0] == L"PING")
            device.pingEnabled = parseBool(pieces[1]);
        else if (pieces[0] == L"LS")
            device.liveBufferSeconds = parseFloat(pieces[1]); // checked by the caller
        else if (pieces[0] == L"PG")
            device.optionPG = parseInt(pieces[1]);
    });
}

// A lone "-" in the line stands for an empty user id or password.
std::wstring withoutDash(std::wstring text)
{
    return text == L"-" ? std::wstring() : text;
}

} // namespace

// Const, so that code holding a read-only device can reset it. The fields are stored one after
// another, not as one step.
void CSetupDeviceStreamInfo::clear() const
{
    hasVideo.store(0);
    hasAudio.store(0);
    videoCodec.store(0);
    resolutionCode.store(0);
    audioFormat.store(0);
    audioCodec.store(0);
}

// Both streams point back at this object, so a device has to stay at its address; parse() creates
// it on the heap and only pointers to it are passed on.
CSetupDevice::CSetupDevice()
{
    liveStream.device = this;
    playbackStream.device = this;
}

// The device owns the attached analyzer; deleting null is harmless when none was attached.
CSetupDevice::~CSetupDevice()
{
    delete m_analyzer.load();
}

// Threads may race to attach, and the first one wins. The winner's analyzer passes to the device;
// a later caller's is destroyed with its unique_ptr, and that caller gets the pointer already
// stored. Callers must use the returned pointer, which lives as long as the device.
MTVideoAnalyzer* CSetupDevice::attachAnalyzer(std::unique_ptr<MTVideoAnalyzer> analyzer) const
{
    MTVideoAnalyzer* expected = nullptr;
    if (m_analyzer.compare_exchange_strong(expected, analyzer.get(), std::memory_order_acq_rel))
        return analyzer.release();
    return expected;
}

// Tests for an empty cipher before creating a CFCrypt, so devices without a password skip that
// work.
std::wstring CSetupDevice::password() const
{
    if (passwordCipher.empty())
        return {};
    return password(CFCrypt());
}

// Lets a caller use one CFCrypt for many devices.
std::wstring CSetupDevice::password(const CFCrypt& crypt) const
{
    if (passwordCipher.empty())
        return {};
    return ansiToWide(crypt.decrypt(wideToAnsi(passwordCipher)));
}

int CSetupDevice::thermalWidth() const
{
    if (!isThermal())
        return 0;
    // These three models are 160 wide; other thermal models, kModelXarDual among them, count as
    // 80.
    const bool large = makerModel == kModelXar160x120 || makerModel == kModelXarDual160x120Primary
        || makerModel == kModelXarDual160x120Secondary;
    return large ? 160 : 80;
}

int CSetupDevice::thermalHeight() const
{
    // Keeps the 4:3 shape: 160 gives 120, 80 gives 60, and a device that is not thermal stays at
    // 0.
    return thermalWidth() * 3 / 4;
}

// 0 is returned both for devices that are not thermal and for the two single XAR models, so it
// cannot tell them apart; isThermal() can.
int CSetupDevice::thermalMode() const
{
    if (!isThermal())
        return 0;
    return (makerModel == kModelXar160x120 || makerModel == kModelXar80x60) ? 0 : 2;
}

// The caller must add each accepted device to setup.channels before parsing the next line, and
// must have filled schedules with the names that lines refer to.
std::unique_ptr<CSetupDevice> CSetupDevice::parse(const std::wstring& value, const CSetupData& setup,
    const CSetupScheduleIndex& schedules, CSetupMessages& messages)
{
    // Builds the quoted line only when a message needs it, and passes the password's field number
    // along each time.
    const auto quoted = [&value] { return CSetupMessages::quote(value, kPasswordField); };
    std::vector<std::wstring> fields;
    splitString(value, L":", fields);
    // Fields up to 15 are read below without another check, so kMinFields must not drop under 16.
    if (fields.size() < static_cast<std::size_t>(kMinFields)) {
        messages.add(formatString(L"IPDevice Setup Format err : Info Not enough\n(%s)", quoted().c_str()));
        return nullptr;
    }
    std::vector<std::wstring> trimmed;
    trimmed.reserve(fields.size());
    for (const std::wstring& field : fields)
        trimmed.push_back(trimString(field));

    auto device = std::make_unique<CSetupDevice>();
    const std::int32_t id = parseInt(fields[0]);
    // Only the current channels are compared, not the removed devices, so an id that was removed
    // earlier can be used again.
    for (const auto& channel : setup.channels) {
        if (channel->channelId == id) {
            messages.add(formatString(L"Setup Format err : Channel Id duplicated\n(%s)", quoted().c_str()));
            return nullptr;
        }
    }
    if (id < 1) {
        messages.add(formatString(L"External Channel Id must be bigger than 0\n(%s)", quoted().c_str()));
        return nullptr;
    }
    // The server numbers channels 0 to 511; a larger id has no place in the channel tables.
    if (id > kMaxChannelId) {
        messages.add(formatString(
            L"External Channel Id must not be bigger than %d\n(%s)", kMaxChannelId, quoted().c_str()));
        return nullptr;
    }
    device->channelId = id;
    device->useUdp = trimmed[1] == L"UDP" ? 1 : 0;
    device->host = trimmed[2];
    device->webPort = parseInt(fields[3]);
    device->param4 = parseInt(fields[4]);
    device->param5 = parseInt(fields[5]);
    device->param6 = parseFloat(fields[6]);
    applyOptions(*device, trimmed[7]);
    // A NaN would pass the test for below 0, hence isfinite. The value falls back to 0 and the
    // device is kept.
    if (!std::isfinite(device->liveBufferSeconds) || device->liveBufferSeconds < 0) {
        messages.add(formatString(L"Setup Format err : Invalid value (LS)\n(%s)", quoted().c_str()));
        device->liveBufferSeconds = 0;
    }
    device->userId = withoutDash(trimmed[8]);
    device->passwordCipher = withoutDash(trimmed[9]);

    const NamedValue* kind = findNamed(kKinds, trimmed[10]);
    if (!kind) {
        messages.add(formatString(L"Setup Format err : Unknown IP Device Type\n(%s)", quoted().c_str()));
        return nullptr;
    }
    device->kind = static_cast<std::uint32_t>(kind->value);
    // For a maker device field 11 is a model name and the path comes from the table: HIKVISION_0
    // gives "Streaming/channels/1". For the other kinds field 11 is the path itself.
    if (device->kind == kKindMaker) {
        const MakerModelEntry* model = nullptr;
        for (const MakerModelEntry& entry : kMakerModels)
            if (trimmed[11] == entry.name)
                model = &entry;
        if (!model) {
            messages.add(formatString(L"Setup Format err : Unknown IP Device Type\n(%s)", quoted().c_str()));
            return nullptr;
        }
        device->makerModel = model->model;
        device->streamPath = model->streamPath;
    } else {
        device->streamPath = trimmed[11];
    }

    // _PLAYER_MODE_ means that no schedule is expected, so nothing is reported. Any other name
    // that is not found leaves the schedule unset.
    if (trimmed[12] != L"_PLAYER_MODE_") {
        const auto found = schedules.find(trimmed[12]);
        if (found != schedules.end())
            device->schedule = found->second;
        else
            messages.add(formatString(L"No Recording Schedule assigned\n(%s)", quoted().c_str()));
    }
    device->analyticsKind = static_cast<std::uint32_t>(namedValueOr0(kAnalytics, trimmed[13]));
    device->ptzProtocol = namedValueOr0(kPtzProtocols, trimmed[15]);
    // The title is optional: it is field 17, so the line needs at least 18 fields to have one.
    if (fields.size() >= 18)
        device->title = trimmed[17];
    return device;
}
