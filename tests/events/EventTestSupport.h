#pragma once
// Shared set-up of the event tests: a published server setup with numbered channels and users,
// the server's zone as UTC, and a private user folder.
#include "core/CFMessageBox.h"
#include "core/CFTimeZone.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupUser.h"
#include "server/MTEventItem.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace eventtest
{

// Channels with ids 1..channelCount titled "Cam<id>", users "user0".. .
inline std::shared_ptr<CSetupData> publishSetup(int channelCount, int userCount = 0)
{
    auto setup = std::make_shared<CSetupData>();
    setup->channelIdTable.fill(-1);
    for (int i = 0; i < channelCount; ++i) {
        auto device = std::make_shared<CSetupDevice>();
        device->channelIndex = i;
        device->channelId = i + 1;
        device->title = L"Cam" + std::to_wstring(i + 1);
        setup->channels.push_back(device);
        setup->channelIdTable[i] = static_cast<std::int16_t>(i);
    }
    for (int i = 0; i < userCount; ++i) {
        auto user = std::make_shared<CSetupUser>();
        user->userId = L"user" + std::to_wstring(i);
        setup->users.push_back(user);
    }
    CSetupData::publish(setup);
    return setup;
}

// Message boxes recorded and answered as the test says.
class MessageBoxes : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        texts.push_back(text);
        return answer;
    }
    std::vector<std::wstring> texts;
    int answer = kMessageBoxIdOk;
};

// Server times read as UTC.
inline void useUtcServerZone()
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    CFTimeZone::instance().buildLocalTable(2000, 2040);
    CFTimeZone::instance().useClientZoneForServer();
}

// ZYNCLIENT_HOME pointed at a fresh folder while the object lives.
class ScopedUserFolder
{
public:
    ScopedUserFolder()
    {
        const char* old = std::getenv("ZYNCLIENT_HOME");
        if (old)
            m_old = old;
        ::setenv("ZYNCLIENT_HOME", m_dir.path().toStdString().c_str(), 1);
    }
    ~ScopedUserFolder()
    {
        if (m_old.empty())
            ::unsetenv("ZYNCLIENT_HOME");
        else
            ::setenv("ZYNCLIENT_HOME", m_old.c_str(), 1);
    }
    std::string path() const { return m_dir.path().toStdString() + "/"; }

private:
    QTemporaryDir m_dir;
    std::string m_old;
};

inline MTEventItem event(std::int64_t start, std::uint16_t duration = 0, std::uint16_t channel = 0,
    std::uint8_t type = MTEventItem::kMotion)
{
    MTEventItem e;
    e.startTime = start;
    e.duration = duration;
    e.channel = channel;
    e.type = type;
    return e;
}

} // namespace eventtest
