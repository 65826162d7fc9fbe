#pragma once
// The client library against an in-process zynsim on loopback: a fixture that starts the
// simulator on free ports, points the client's folders at a scratch home, and records what the
// client shows (message boxes), posts (window messages) and hands on (event delegate calls).
#include "SimServer.h"

#include "app/shell/CClientProfile.h"
#include "app/live/CDlgMainLive.h"
#include "app/shell/CRemoteAccount.h"
#include "core/CFLanguage.h"

#include "core/CFMessageBox.h"
#include "core/CFTimeZone.h"
#include "platform/WindowMessages.h"
#include "server/CSetupData.h"
#include "server/MTEventCollectorDelegate.h"
#include "server/MTEventItem.h"
#include "server/RemoteConnMngr.h"
#include "support/MessageBoxSupport.h"
#include "support/UiTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace e2e {

// 2024-03-31 16:00 UTC: recordings end on the day Berlin changed to summer time.
constexpr std::int64_t kNow = 1'711'900'800;

using zyntest::RecordingMessageBoxes;

// What the event reader hands to the live page: copies of the records and the slots they came in.
class RecordingDelegate : public MTEventCollectorDelegate {
public:
    struct Call {
        const MTEventItem* slot = nullptr;
        MTEventItem copy;
        bool refresh = false;
    };
    void collectEvent(const MTEventItem* item, bool refresh) override
    {
        std::lock_guard lock(m_mutex);
        Call c;
        c.slot = item;
        if (item)
            c.copy = *item;
        c.refresh = refresh;
        m_calls.push_back(c);
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

struct StatusMessage {
    std::int64_t wparam; // as the live page reads it: a 32-bit int
    std::int64_t lparam;
};

// The text a message key shows: its language text once a test loaded the texts, else the key.
inline std::wstring shownText(const char* key)
{
    const std::wstring text = CFLanguage::instance().textByKey(key);
    return text.empty() ? std::wstring(key, key + std::strlen(key)) : text;
}

// Pumps the UI thread's events until the condition holds; false after timeoutMs (generous: a
// loaded machine with sanitizers is slow, and a condition that holds ends the wait at once).
inline bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
{
    return zyntest::pumpUntil(condition, timeoutMs);
}

class SimFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static const std::filesystem::path home =
            std::filesystem::temp_directory_path() / ("zyn-e2e-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        setenv("ZYNCLIENT_HOME", home.c_str(), 1);
        setenv("ZYNCLIENT_CIPHER_KEY", "e2eKeyLetter", 1);
        setenv("TZ", "UTC", 1);
        tzset();
        CFTimeZone::instance().buildLocalTable(2019, 2030);
        CFTimeZone::instance().useClientZoneForServer();
    }

    void SetUp() override
    {
        boxes = std::make_shared<RecordingMessageBoxes>();
        setMessageBoxSink(boxes);
        receiver = std::make_unique<platform::MessageReceiver>(
            [this](std::uint32_t id, platform::WParam w, platform::LParam l) -> platform::LParam {
                if (id == platform::kMsgServerStatus)
                    statuses.push_back({std::int32_t(std::uint32_t(w)), l});
                return 0;
            });
        scratch = std::filesystem::temp_directory_path() /
                  ("zyn-e2e-run-" + std::to_string(::getpid()) + "-" + std::to_string(++s_run));
        std::filesystem::create_directories(scratch);
    }

    void TearDown() override
    {
        managers.clear();
        if (sim)
            sim->stop();
        // Connecting fetches the e-maps into the user folder: each test starts from an empty cache.
        std::error_code cacheError;
        std::filesystem::remove_all(
            std::filesystem::path(CSetupData::current()->userDataFolder) / "Emaps-127.0.0.1", cacheError);
        CSetupData::clearServerSetup();
        CFTimeZone::instance().useClientZoneForServer();
        setMessageBoxSink(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }

    static sim::SimOptions options()
    {
        sim::SimOptions o = sim::SimOptions::defaults();
        o.now = kNow;
        o.media = false;
        o.serverPort = 0; // a server port of its own, apart from the login port
        o.channels = sim::SimOptions::channelsFromKinds("vtvv");
        return o;
    }

    void startSim(sim::SimOptions o = options())
    {
        o.loginPort = 0;
        sim = std::make_unique<sim::SimServer>(o);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
    }

    RemoteConnMngr& newManager()
    {
        managers.push_back(std::make_unique<RemoteConnMngr>());
        managers.back()->setOwnerWindow(receiver->handle());
        return *managers.back();
    }

    std::wstring setupPath() const { return (scratch / "temp.ini").wstring(); }

    // An account for the simulator's first user, made the current one.
    std::shared_ptr<CRemoteAccount> useSimAccount()
    {
        auto account = std::make_shared<CRemoteAccount>();
        account->title = L"sim";
        account->host = L"127.0.0.1";
        account->port = sim->loginPort();
        account->userId = L"admin";
        account->password = L"1234";
        CClientProfile::instance().currentAccount = account;
        return account;
    }

    // The live main window for the simulator's first user, made (not connected); 1024 x 768.
    std::unique_ptr<CDlgMainLive> livePageForSim(const AppModules& modules = {})
    {
        useSimAccount();
        auto page = std::make_unique<CDlgMainLive>();
        page->modules = modules;
        EXPECT_TRUE(page->Create());
        page->resize(1024, 768);
        return page;
    }

    // connect, login and setup download, as the live page runs them.
    bool connectSequence(RemoteConnMngr& m, const std::string& user, const std::string& password)
    {
        return m.connect("127.0.0.1", sim->loginPort(), user, password) && m.login() && m.receiveSetup(setupPath());
    }

    int countLogged(const std::function<bool(const sim::LogEntry&)>& predicate) const
    {
        int n = 0;
        for (const sim::LogEntry& e : sim->log().entries())
            n += predicate(e) ? 1 : 0;
        return n;
    }

    std::unique_ptr<sim::SimServer> sim;
    std::shared_ptr<RecordingMessageBoxes> boxes;
    std::unique_ptr<platform::MessageReceiver> receiver;
    std::vector<StatusMessage> statuses;
    std::vector<std::unique_ptr<RemoteConnMngr>> managers;
    std::filesystem::path scratch;
    static inline int s_run = 0;
};

} // namespace e2e
