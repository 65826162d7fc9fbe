#pragma once
// One channel of the server's setup: the record of an ADD_IPDEVICE (or "-ADD_IPDEVICE") line
// "id : transport : host : http port : n : n : x : options : user : cipher text : kind : path
//  : schedule : analytics : - : ptz : - [: title]".
#include "server/CSetupShared.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class CFCrypt;
class CSetupData;
class CSetupDevice;
class CSetupMessages;
class CSetupRecordingSchedule;
class MTVideoAnalyzer;

// What one stream direction of a channel has seen of its video and audio. Written by that
// stream's thread after the setup is published, read by the UI thread: each field on its own.
struct CSetupDeviceStreamInfo {
    CSetupShared<std::uint8_t> hasVideo;
    CSetupShared<std::uint8_t> hasAudio;
    const CSetupDevice* device = nullptr;
    CSetupShared<std::uint8_t> videoCodec;
    CSetupShared<std::uint8_t> resolutionCode;
    CSetupShared<std::uint16_t> width;
    CSetupShared<std::uint16_t> height;
    CSetupShared<std::uint8_t> audioCodec;
    CSetupShared<std::uint8_t> audioFormat;

    // What a stream clears when it ends.
    void clear() const;
};

class CSetupRecordingSchedule;
// Schedules by name; the first of a name wins.
using CSetupScheduleIndex = std::unordered_map<std::wstring, std::shared_ptr<const CSetupRecordingSchedule>>;

class CSetupDevice
{
public:
    enum Kind : std::uint32_t {
        kKindNone = 0,
        kKindDevice = 1,
        kKindMaker = 2,
        kKindRtsp = 3,
        kKindRtsp0 = 4,
        kKindMobile = 5
    };
    // Maker models; 3 to 9 are thermal cameras.
    enum MakerModel : std::int32_t {
        kModelNone = 0,
        kModelTruen = 1,
        kModelHikvision = 2,
        kModelXar160x120 = 3,
        kModelXar80x60 = 4,
        kModelXarDual = 5,
        kModelXarDual80x60Primary = 6,
        kModelXarDual80x60Secondary = 7,
        kModelXarDual160x120Primary = 8,
        kModelXarDual160x120Secondary = 9,
    };
    // The highest channel id the server's channel numbering (0 to 511) can carry.
    static constexpr std::int32_t kMaxChannelId = 512;
    static constexpr int kMinFields = 17;
    static constexpr int kPasswordField = 9;

    // The record of one line's value, or null when the line is rejected (reported in messages).
    // setup is the setup being read (its channels, for duplicate ids); schedules are the ones
    // read so far, by name.
    static std::unique_ptr<CSetupDevice> parse(const std::wstring& value, const CSetupData& setup,
        const CSetupScheduleIndex& schedules, CSetupMessages& messages);

    CSetupDevice();
    ~CSetupDevice();
    CSetupDevice(const CSetupDevice&) = delete;
    CSetupDevice& operator=(const CSetupDevice&) = delete;

    // The device's password in plain text, deciphered now: it is kept only as cipher text.
    std::wstring password() const;
    std::wstring password(const CFCrypt& crypt) const;

    bool isThermal() const
    {
        return kind == kKindMaker && makerModel >= kModelXar160x120
            && makerModel <= kModelXarDual160x120Secondary;
    }
    // Sensor size and analyser mode (0 single, 2 dual sensor) of a thermal channel.
    int thermalWidth() const;
    int thermalHeight() const;
    int thermalMode() const;

    // The thermal analyser, made once by the first stream of a thermal channel and owned here.
    // attachAnalyzer keeps an analyser already there and drops the new one; it returns the one kept.
    MTVideoAnalyzer* analyzer() const { return m_analyzer.load(std::memory_order_acquire); }
    MTVideoAnalyzer* attachAnalyzer(std::unique_ptr<MTVideoAnalyzer> analyzer) const;

    bool removed = false;
    bool pingEnabled = false;
    std::uint32_t kind = kKindNone;
    std::int32_t makerModel = kModelNone;
    std::int32_t ptzProtocol = 0; // 1 ONVIF_0, 2 TRUEN_0, 3 HIKVISION_0
    std::int32_t channelIndex = 0;
    std::int32_t channelId = 0;
    std::uint32_t analyticsKind = 0;
    std::uint32_t useUdp = 0;
    std::wstring host;
    std::int32_t param4 = 0;
    std::int32_t webPort = 0;
    std::wstring userId;
    std::wstring passwordCipher; // empty: no password
    std::wstring streamPath;
    std::wstring title;
    std::int32_t param5 = 0;
    float param6 = 0.0f;
    float liveBufferSeconds = 0.0f;
    std::int32_t optionPG = 0;
    std::shared_ptr<const CSetupRecordingSchedule> schedule;
    CSetupDeviceStreamInfo liveStream;
    CSetupDeviceStreamInfo playbackStream;

private:
    mutable std::atomic<MTVideoAnalyzer*> m_analyzer { nullptr };
};
