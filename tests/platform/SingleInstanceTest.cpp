#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// Run as a child process of this very test executable: claims the instance, says which it is
// and, as the first, prints every request it is handed until it has seen as many as asked.
TEST(SingleInstanceProbe, Run)
{
    const QByteArray role = qgetenv("ZYN_PROBE");
    if (role.isEmpty())
        GTEST_SKIP() << "run by SingleInstance tests as a child process";
    platform::SingleInstance instance(L"ZYN Client", qEnvironmentVariable("ZYN_PROBE_FOLDER").toStdWString());
    std::optional<platform::SingleInstance::Request> request;
    if (role == "record")
        request = platform::SingleInstance::Request { 0, QByteArray::fromHex(qgetenv("ZYN_PROBE_RECORD")) };
    if (instance.claim(request) == platform::SingleInstance::Result::HandedOver) {
        std::printf("second\n");
        std::fflush(stdout);
        return;
    }
    std::printf("first\n");
    std::fflush(stdout);
    int expected = qEnvironmentVariableIntValue("ZYN_PROBE_EXPECT");
    QEventLoop loop;
    instance.setHandler([&](const std::optional<platform::SingleInstance::Request>& received) {
        if (received)
            std::printf("record %u %s\n", received->kind, received->record.toHex().constData());
        else
            std::printf("raise\n");
        std::fflush(stdout);
        if (--expected <= 0)
            loop.quit();
    });
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
}

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        ASSERT_TRUE(m_user.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
    }
    void TearDown() override
    {
        for (QProcess* p : m_processes) {
            p->kill();
            p->waitForFinished(3000);
            delete p;
        }
        if (m_oldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    QProcess* startProbe(const QByteArray& role, int expect = 1, const QByteArray& recordHex = {})
    {
        auto* process = new QProcess;
        m_processes.push_back(process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZYN_PROBE", QString::fromLatin1(role));
        env.insert("ZYN_PROBE_FOLDER", m_user.path());
        env.insert("ZYN_PROBE_EXPECT", QString::number(expect));
        env.insert("ZYN_PROBE_RECORD", QString::fromLatin1(recordHex));
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationFilePath(),
            { "--gtest_filter=SingleInstanceProbe.Run", "--gtest_brief=1" });
        return process;
    }
    // The probe's first line ("first" or "second").
    static QString firstLine(QProcess* process)
    {
        QDeadlineTimer deadline(10000);
        while (!process->canReadLine() && !deadline.hasExpired())
            process->waitForReadyRead(100);
        return QString::fromLatin1(process->readLine()).trimmed();
    }
    static QStringList restOfOutput(QProcess* process)
    {
        process->waitForFinished(10000);
        QStringList lines;
        for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
            if (line == "first" || line == "second" || line == "raise" || line.startsWith("record"))
                lines << QString::fromLatin1(line);
        }
        return lines;
    }

    QString socketPath() const
    {
        return platform::SingleInstance(L"ZYN Client", m_user.path().toStdWString()).socketPath();
    }

    QTemporaryDir m_runtime;
    QTemporaryDir m_user;
    QByteArray m_oldRuntime;
    std::vector<QProcess*> m_processes;
};

} // namespace

// The second start ends at once and the first is told to come forward, in its own process.
TEST_F(SingleInstanceTest, SecondStartHandsOverAndEnds)
{
    QProcess* first = startProbe("plain", 1);
    ASSERT_EQ(firstLine(first), "first");

    QElapsedTimer clock;
    clock.start();
    QProcess* second = startProbe("plain");
    ASSERT_EQ(firstLine(second), "second");
    ASSERT_TRUE(second->waitForFinished(5000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_LT(clock.elapsed(), 5000);

    EXPECT_EQ(restOfOutput(first), QStringList { "raise" });
}

// The record reaches the first process byte for byte.
TEST_F(SingleInstanceTest, RecordIsHandedOverIntact)
{
    QByteArray record;
    for (int i = 0; i < 1000; ++i)
        record.append(static_cast<char>(i * 7 + 3));
    QProcess* first = startProbe("plain", 1);
    ASSERT_EQ(firstLine(first), "first");
    QProcess* second = startProbe("record", 1, record.toHex());
    ASSERT_EQ(firstLine(second), "second");
    EXPECT_EQ(restOfOutput(first), QStringList { "record 0 " + QString::fromLatin1(record.toHex()) });
}

// A socket file left by a crashed instance: the next start takes it over.
TEST_F(SingleInstanceTest, StaleSocketIsTakenOver)
{
    const QByteArray path = socketPath().toLocal8Bit();
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.constData());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd); // bound, never listened: what a crash leaves
    ASSERT_TRUE(QFile::exists(socketPath()));

    QProcess* first = startProbe("plain", 1);
    EXPECT_EQ(firstLine(first), "first");
    QProcess* second = startProbe("plain");
    EXPECT_EQ(firstLine(second), "second");
}

// Two starts at the same moment: exactly one goes on.
TEST_F(SingleInstanceTest, TwoStartsAtOnceLeaveOne)
{
    for (int round = 0; round < 3; ++round) {
        QProcess* a = startProbe("plain", 1);
        QProcess* b = startProbe("plain", 1);
        QStringList roles { firstLine(a), firstLine(b) };
        roles.sort();
        EXPECT_EQ(roles, (QStringList { "first", "second" })) << round;
        for (QProcess* p : { a, b })
            p->kill();
        for (QProcess* p : { a, b })
            p->waitForFinished(3000);
    }
}

TEST(SingleInstanceMessage, DecodingIsBounded)
{
    std::optional<platform::SingleInstance::Request> request;
    const QByteArray whole = platform::encodeInstanceMessage(platform::SingleInstance::Request { 0, "abc" });
    EXPECT_EQ(platform::decodeInstanceMessage(whole.left(10), request), 0);
    EXPECT_EQ(platform::decodeInstanceMessage(whole.left(whole.size() - 1), request), 0);
    ASSERT_EQ(platform::decodeInstanceMessage(whole, request), 1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->record, QByteArray("abc"));
    EXPECT_EQ(platform::decodeInstanceMessage(whole + "x", request), -1);
    EXPECT_EQ(platform::decodeInstanceMessage("HTTP", request), -1);

    ASSERT_EQ(platform::decodeInstanceMessage(platform::encodeInstanceMessage(std::nullopt), request), 1);
    EXPECT_FALSE(request);

    QByteArray tooLong = platform::encodeInstanceMessage(platform::SingleInstance::Request {
        0, QByteArray(platform::SingleInstance::kMaxRecordBytes + 1, 'x') });
    EXPECT_EQ(platform::decodeInstanceMessage(tooLong.left(16), request), -1);
}
