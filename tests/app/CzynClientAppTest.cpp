// Start-up and exit: in-process in their order, and as real processes for the single instance.
#include "ShellWindowsSupport.h"

#include "app/live/ConnectAndPlay.h"
#include "app/shell/CzynClientApp.h"
#include "core/CFLog.h"
#include "platform/WindowMessages.h"
#include "ui/UIWidgetButton.h"
#include "support/InstanceTestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <tuple>

using zyntest::ShellWindowTest;

namespace
{

QString resourcesFolder()
{
    return QString::fromLocal8Bit(qgetenv("ZYN_SOURCE_DIR")) + "/resources/";
}

QString readLogText(const QString& folder)
{
    QString text;
    QDirIterator it(folder, { QStringLiteral("*.log") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            text
                += QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        }
    }
    return text;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The command line becomes the record the running window reads back. Every text is bounded
// when the record is made: a 40,000-character title keeps it far below the hand-over limit.
TEST(ConnectPlayRecord, CommandLineBecomesABoundedRecord)
{
    EXPECT_FALSE(CzynClientApp::handOverRequest({ L"zynclient", L"10.0.0.9", L"3300", L"admin" }));
    const std::wstring longTitle(40000, L't');
    const auto request = CzynClientApp::handOverRequest(
        { L"zynclient", L"10.0.0.9", L"3301", L"admin", L"pw", L"4", L"1.5", L"North", longTitle });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, 0u);
    EXPECT_EQ(request->record.size(), 776 + 2 * (256 + 1));
    EXPECT_LE(request->record.size(), platform::SingleInstance::kMaxRecordBytes);
    const auto record = live::requestFromRecord(request->record);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->channel, 4);
    EXPECT_EQ(record->port, 3301);
    EXPECT_EQ(record->host, L"10.0.0.9");
    EXPECT_EQ(record->userId, L"admin");
    EXPECT_EQ(record->password, L"pw");
    EXPECT_EQ(record->title, L"North " + std::wstring(250, L't'));
}

// The scale argument follows the program argument, as the request's positions do.
TEST(StartupScale, ArgumentAfterTheProgramThenSettingThenScreen)
{
    const std::vector<std::wstring> withScale { L"zynclient", L"h", L"1", L"u", L"p", L"0", L"1.5" };
    EXPECT_FLOAT_EQ(CzynClientApp::uiScaleFor(withScale, 125, 144), 1.5f);
    const std::vector<std::wstring> afterExe { L"zynclient", L"C:/zyn.exe", L"h", L"1", L"u", L"p", L"2",
        L"1.25" };
    EXPECT_FLOAT_EQ(CzynClientApp::uiScaleFor(afterExe, 0, 96), 1.25f);
    EXPECT_FLOAT_EQ(CzynClientApp::uiScaleFor({ L"zynclient" }, 125, 144), 1.25f);
    EXPECT_FLOAT_EQ(CzynClientApp::uiScaleFor({ L"zynclient" }, 0, 144), 1.5f);
}

// A later start's request reaches the running window's handler byte for byte.
TEST_F(ShellWindowTest, RunningWindowTakesTheHandedOverRecord)
{
    zyntest::RecordingLiveWindow live;
    ASSERT_TRUE(live.Create());
    QByteArray received;
    live.connectAndPlayHandler = [&](const QByteArray& record) { received = record; };
    const auto request = CzynClientApp::handOverRequest({ L"zynclient", L"h", L"1", L"u", L"p", L"2" });
    live.onInstanceRequest(request);
    EXPECT_EQ(received, request->record);
    received.clear();
    live.onInstanceRequest(std::nullopt); // nothing handed over: only the window comes forward
    EXPECT_TRUE(received.isEmpty());
    live.closeMainWindow();
}

// A later start's request that comes before this start's own command line was run: the own
// request runs first, so the later one is what the page ends with.
TEST_F(ShellWindowTest, OwnCommandLineRunsBeforeALaterStartsRequest)
{
    zyntest::RecordingLiveWindow live;
    live.arguments = { L"zynclient", L"own-host", L"3300", L"admin", L"pw", L"1" };
    ASSERT_TRUE(live.Create());
    ASSERT_TRUE(live.hasTimer(CDlgMainLive::kTimerCommandLine));
    live.onInstanceRequest(
        CzynClientApp::handOverRequest({ L"zynclient", L"later-host", L"3301", L"admin", L"pw", L"2" }));
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !live.hasTimer(CDlgMainLive::kTimerCommandLine); }, 10000));
    EXPECT_EQ(live.requestHost, L"later-host");
    EXPECT_EQ(live.requestChannel, 2);
    EXPECT_EQ(std::count(live.calls.begin(), live.calls.end(), "connect"), 2);
    live.closeMainWindow();
}

// Start and exit in order: the start lines with each absent module named once, the window with
// the modules handed to it, then the theme emptied, the export step once, the search engine
// stopped, and the end lines after the start lines.
TEST_F(ShellWindowTest, StartAndExitRunInOrder)
{
    QTemporaryDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    clientProfile().programFolder = resourcesFolder().toStdWString();
    int exports = 0;
    zyntest::FakeSearchEngine::shutdowns = 0;
    AppModules modules;
    modules.exportExitStep = [&] { ++exports; };
    modules.searchEngineFactory = [] { return std::make_unique<zyntest::FakeSearchEngine>(); };
    int playbackPages = 0;
    modules.playbackPageFactory = [&](int, CDlgMain* liveWindow) {
        ++playbackPages;
        return std::make_unique<zyntest::RecordingPlaybackPage>(liveWindow);
    };

    CzynClientApp app({ L"zynclient" }, std::move(modules));
    bool ran = false;
    app.makeMainWindow = [] { return std::make_unique<zyntest::RecordingLiveWindow>(); };
    app.onMainWindowRunning = [&](CDlgMainLive& live) {
        ran = true;
        EXPECT_NE(RES->defaultFont(), nullptr);
        EXPECT_EQ(CDlgMain::liveMainWindow, &live);
        EXPECT_NE(CAppContext::instance().searchEngine(), nullptr);
        EXPECT_EQ(playbackPages, 1);
        EXPECT_NE(CDlgMain::playbackPage, nullptr);
        EXPECT_TRUE(live.videoButton->isVisible());
        live.closeMainWindow();
    };
    EXPECT_EQ(app.run(), 0);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(app.secondInstance);
    EXPECT_EQ(exports, 1);
    EXPECT_EQ(zyntest::FakeSearchEngine::shutdowns, 1);
    EXPECT_EQ(RES->defaultFont(), nullptr); // the theme was emptied
    CFLog::instance().writer().setFolder(L""); // lets the queued lines reach the file

    const QString log = readLogText(folder() + "Log");
    const qsizetype start = log.indexOf(QStringLiteral("ZYN Client Start (Version="));
    const qsizetype end = log.indexOf(QStringLiteral("ZYN Client End"));
    EXPECT_GE(start, 0) << log.toStdString();
    EXPECT_GT(end, start);
    // Present modules are not named; each absent one once, between the start and the end.
    for (const char* present : { "playback", "export" })
        EXPECT_FALSE(log.contains(QStringLiteral("Module not present: %1").arg(QLatin1String(present))))
            << present;
    for (const char* absent : { "events", "PTZ", "analysers" }) {
        const QString line = QStringLiteral("Module not present: %1").arg(QLatin1String(absent));
        EXPECT_EQ(log.count(line), 1) << absent;
        EXPECT_GT(log.indexOf(line), start);
        EXPECT_LT(log.indexOf(line), end);
    }
    if (oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// The program itself: a second start ends at once and touches neither the log nor the profile.
TEST(SingleInstanceProgram, SecondStartEndsAtOnceAndTouchesNothing)
{
    const QString program = QString::fromLocal8Bit(qgetenv("ZYN_BINARY_DIR")) + "/src/app/zynclient";
    if (!QFile::exists(program))
        GTEST_SKIP() << "zynclient not built";
    QTemporaryDir home, runtime;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZYNCLIENT_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.insert("ZYNCLIENT_DATA", resourcesFolder());
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    const QString profilePath = home.path() + "/profile.ini";
    auto homeState = [&] {
        return std::make_tuple(readLogText(home.path() + "/Log").toUtf8(), fileBytes(profilePath),
            QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));
    };
    // Running once its log has the start line and its start has settled: the log, the profile and
    // the folder stay the same for a second (a loaded machine may take long to get there).
    QElapsedTimer clock, stable;
    clock.start();
    stable.start();
    auto settled = homeState();
    while (clock.elapsed() < 60000) {
        QThread::msleep(100);
        const auto now = homeState();
        if (now != settled) {
            settled = now;
            stable.restart();
        } else if (stable.elapsed() >= 1000 && std::get<0>(now).contains("ZYN Client Start")) {
            break;
        }
    }
    ASSERT_EQ(first.state(), QProcess::Running);
    const auto [logBefore, profileBefore, entriesBefore] = settled;
    ASSERT_TRUE(logBefore.contains("ZYN Client Start"));

    // The second start ends by itself (a second full instance would run until killed).
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(program, { "10.0.0.9", "3300", "admin", "pw", "1", "1.0", "Gate" });
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
    QThread::msleep(300);
    EXPECT_EQ(first.state(), QProcess::Running);
    const auto [logAfter, profileAfter, entriesAfter] = homeState();
    EXPECT_EQ(logAfter, logBefore);
    EXPECT_EQ(profileAfter, profileBefore);
    EXPECT_EQ(entriesAfter, entriesBefore);
    first.kill();
    first.waitForFinished(3000);
}

namespace
{

QString programPath(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("ZYN_BINARY_DIR")) + "/" + QString::fromLatin1(name);
}

// Starts in-process as the first instance (or the second) while real processes of the program
// start beside it, all on one user folder and one runtime folder.
class InstanceStartTest : public ShellWindowTest
{
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        ASSERT_TRUE(m_runtime.isValid());
        clientProfile().programFolder = resourcesFolder().toStdWString();
    }
    QProcessEnvironment programEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("ZYNCLIENT_HOME", folder().chopped(1));
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        env.insert("ZYNCLIENT_DATA", resourcesFolder());
        env.insert("ZYNCLIENT_CIPHER_KEY", QString::fromLatin1(zyntest::kTestCipherKey));
        return env;
    }
    // A process of the program (started at once), owned by the test.
    QProcess* startProgram(const QStringList& args)
    {
        QProcess* process = m_processes.add();
        process->setProcessEnvironment(programEnvironment());
        process->start(programPath("src/app/zynclient"), args);
        return process;
    }
    // The live window the app makes, recording each connect-and-play record with whether the
    // window was showing when it came.
    std::unique_ptr<CDlgMainLive> recordingWindow()
    {
        auto window = std::make_unique<zyntest::RecordingLiveWindow>();
        auto* live = window.get();
        live->connectAndPlayHandler = [this, live](const QByteArray& record) {
            records.push_back(record);
            windowShownForRecord.push_back(live->isVisible() && CDlgMain::liveMainWindow == live);
        };
        return window;
    }

    std::vector<QByteArray> records;
    std::vector<bool> windowShownForRecord;
    zyntest::RuntimeFolder m_runtime;
    zyntest::OwnedProcesses m_processes;
};

} // namespace

// A second start while the first still shows its splash: the record is taken, kept, and run
// once the main window exists.
TEST_F(InstanceStartTest, RequestSentDuringTheSplashRunsOnceTheWindowExists)
{
    if (!QFile::exists(programPath("src/app/zynclient")))
        GTEST_SKIP() << "zynclient not built";
    CzynClientApp app({ L"zynclient" });
    app.makeMainWindow = [this] { return recordingWindow(); };
    std::atomic<int> secondExit { -100 };
    std::atomic<bool> secondEndedDuringSplash { false };
    const QProcessEnvironment env = programEnvironment();
    // The splash stays up until the second start has ended.
    app.splashWorker = [&](platform::WindowHandle splash) {
        platform::postMessage(splash, platform::kMsgStartupStage, 8, 0);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(programPath("src/app/zynclient"),
            { "10.0.0.9", "3300", "admin", "pw", "2", "1.0", "Splash", "gate" });
        if (second.waitForFinished(60000) && second.exitStatus() == QProcess::NormalExit)
            secondExit = second.exitCode();
        secondEndedDuringSplash = CDlgMain::liveMainWindow == nullptr;
        platform::postMessage(splash, platform::kMsgStartupStage, 0, 0);
    };
    app.onMainWindowRunning = [&](CDlgMainLive& live) {
        zyntest::pumpUntil([&] { return !records.empty(); }, 10000);
        live.closeMainWindow();
    };
    app.run();
    EXPECT_EQ(secondExit.load(), 0);
    EXPECT_TRUE(secondEndedDuringSplash.load());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(windowShownForRecord[0]);
    const auto request = live::requestFromRecord(records[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->host, L"10.0.0.9");
    EXPECT_EQ(request->channel, 2);
    EXPECT_EQ(request->title, L"Splash gate");
}

// A second start with a 40,000-character title hands its request over and ends; it never
// becomes a second running instance.
TEST_F(InstanceStartTest, LongTitleIsHandedOverBounded)
{
    if (!QFile::exists(programPath("src/app/zynclient")))
        GTEST_SKIP() << "zynclient not built";
    CzynClientApp app({ L"zynclient" });
    app.makeMainWindow = [this] { return recordingWindow(); };
    bool secondEnded = false;
    int secondExit = -100;
    app.onMainWindowRunning = [&](CDlgMainLive& live) {
        QProcess* second = startProgram(
            { "10.0.0.9", "3300", "admin", "pw", "3", "1.0", QString(40000, QLatin1Char('t')) });
        secondEnded = zyntest::pumpUntil([&] { return second->state() == QProcess::NotRunning; }, 30000);
        secondExit = second->exitCode();
        zyntest::pumpUntil([&] { return !records.empty(); }, 5000);
        live.closeMainWindow();
    };
    app.run();
    ASSERT_TRUE(secondEnded);
    EXPECT_EQ(secondExit, 0);
    ASSERT_EQ(records.size(), 1u);
    const auto request = live::requestFromRecord(records[0]);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->channel, 3);
    EXPECT_EQ(request->title, std::wstring(live::kPlayTitleMaxUnits, L't'));
}

// Something holds the socket and never answers: this start waits, says so and ends, leaving
// the socket and the user folder as they were.
TEST_F(InstanceStartTest, UnansweredStartEndsWithAMessageAndTakesNothingOver)
{
    const QByteArray path = platform::SingleInstance(CzynClientApp::kAppName, clientProfile().dataFolder)
                                .socketPath()
                                .toLocal8Bit();
    const int listener = zyntest::bindLocalSocket(path, true);
    ASSERT_GE(listener, 0);
    const QStringList entriesBefore = QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    CzynClientApp app({ L"zynclient", L"10.0.0.9", L"3300", L"admin", L"pw", L"1" });
    app.handOverWaitMs = 1000;
    bool windowRan = false;
    app.onMainWindowRunning = [&](CDlgMainLive& live) {
        windowRan = true;
        live.closeMainWindow();
    };
    EXPECT_EQ(app.run(), 1);
    EXPECT_TRUE(app.secondInstance);
    EXPECT_TRUE(app.handOverUnanswered);
    EXPECT_FALSE(windowRan);
    ASSERT_EQ(boxes->texts.size(), 1u);
    EXPECT_NE(boxes->texts[0].find(L"does not answer"), std::wstring::npos);
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore);
    EXPECT_TRUE(zyntest::localSocketAccepts(path));
    ::close(listener);
}

// Two real processes: the first is held busy by a server that stalls every reply of its
// connect; a second start meanwhile waits for it, hands over and ends. Once free, the first
// runs the request and logs in to the second server.
TEST_F(InstanceStartTest, BusyFirstInstanceTakesTheRequestOnceFree)
{
    if (!QFile::exists(programPath("src/app/zynclient")) || !QFile::exists(programPath("sim/zynsim")))
        GTEST_SKIP() << "zynclient or zynsim not built";
    const QString slowLog = folder() + "slow-sim.log", otherLog = folder() + "other-sim.log";
    const auto startSim = [&](const QString& log, const QStringList& extra) -> int {
        QProcess* sim = m_processes.add();
        sim->setProcessEnvironment(programEnvironment());
        sim->start(
            programPath("sim/zynsim"), QStringList { "--port", "0", "--no-media", "--log", log } + extra);
        QDeadlineTimer deadline(30000);
        while (!sim->canReadLine() && !deadline.hasExpired())
            sim->waitForReadyRead(100);
        const QString line = QString::fromLatin1(sim->readLine());
        const qsizetype at = line.indexOf("127.0.0.1:");
        return at < 0 ? 0 : line.mid(at + 10).section(' ', 0, 0).toInt();
    };
    // Every reply just inside the client's receive time-out: the connect holds the first
    // instance's thread for several seconds.
    const int slowPort = startSim(slowLog, { "--fault", "any:stall", "--stall-ms", "1800" });
    const int otherPort = startSim(otherLog, {});
    ASSERT_GT(slowPort, 0);
    ASSERT_GT(otherPort, 0);
    const auto logText = [](const QString& path) { return QString::fromLatin1(fileBytes(path)); };
    const QString login = QStringLiteral("role=command header=0,");

    QProcess* first
        = startProgram({ "127.0.0.1", QString::number(slowPort), "admin", "1234", "0", "1.0", "First" });
    // Busy once its login reached the slow server.
    ASSERT_TRUE(zyntest::pumpUntil([&] { return logText(slowLog).contains(login); }, 30000))
        << first->readAllStandardError().toStdString();
    QProcess* second
        = startProgram({ "localhost", QString::number(otherPort), "admin", "1234", "1", "1.0", "Second" });
    ASSERT_TRUE(second->waitForFinished(40000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    // Only the first is left to log in to the other server: the request reached it.
    EXPECT_TRUE(zyntest::pumpUntil([&] { return logText(otherLog).contains(login); }, 40000))
        << logText(otherLog).toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}
