#pragma once
// The bookmark tests: the shell's scratch user folder and profile (with or without a current
// account) and its recorded message boxes, the nine-channel setup of three groups and the file
// fixtures.
#include "app/AppTestSupport.h"
#include "server/CSetupData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace bookmarktest
{

inline std::string sourceDir()
{
    const char* dir = std::getenv("ZYN_SOURCE_DIR");
    return dir ? dir : ".";
}

inline QByteArray fixtureBytes(const std::string& name)
{
    QFile file(QString::fromStdString(sourceDir() + "/tests/fixtures/playback/" + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Nine channels (ids 1 to 9 at indexes 0 to 8) in the groups Outside, Inside and Service.
inline void publishNineChannels()
{
    const std::string path = sourceDir() + "/tests/fixtures/app/channels-groups.ini";
    CSetupData::publish(CSetupData::loadServerSetup(std::wstring(path.begin(), path.end())));
}

class BookmarkFolder : public zyntest::ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        publishNineChannels();
        boxes->texts.clear(); // what the setup's reading said
    }
    void TearDown() override
    {
        CSetupData::clearServerSetup();
        ShellTest::TearDown();
    }
    void connectTo(const std::wstring& host)
    {
        clientProfile().currentAccount = std::make_shared<CRemoteAccount>();
        clientProfile().currentAccount->host = host;
    }
    std::wstring dataFolder() const { return folder().toStdWString(); }
    QByteArray fileBytes(const std::wstring& path) const { return readBytes(QString::fromStdWString(path)); }
    void writeFile(const std::wstring& path, const QByteArray& bytes) const
    {
        writeBytes(QString::fromStdWString(path), bytes);
    }
};

} // namespace bookmarktest
