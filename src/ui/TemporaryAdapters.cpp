// TEMPORARY: see TemporaryAdapters.h.
#include "ui/TemporaryAdapters.h"

#include "platform/KnownFolders.h"

#include <QDateTime>
#include <QLinearGradient>
#include <QSettings>

#include <cmath>
#include <thread>

int tmpProfileInt(const std::wstring& section, const std::wstring& key, int def)
{
    QSettings s(QString::fromStdWString(platform::joinPath(platform::userFolder(), L"profile.ini")),
                QSettings::IniFormat);
    // The default covers only a missing key; stored text that is not a number comes back as 0.
    return s.value(QString::fromStdWString(section + L"/" + key), def).toInt();
}

void tmpSetProfileInt(const std::wstring& section, const std::wstring& key, int value)
{
    // The new value reaches the file at the latest when s is destroyed on return.
    QSettings s(QString::fromStdWString(platform::joinPath(platform::userFolder(), L"profile.ini")),
                QSettings::IniFormat);
    s.setValue(QString::fromStdWString(section + L"/" + key), value);
}

CFSharedThread* CFSharedThread::instance()
{
    static CFSharedThread t;
    return &t;
}

void CFSharedThread::postJob(std::function<void()> job)
{
    // Each job gets its own thread, so jobs may overlap and finish in any order, and nothing waits
    // for them.
    std::thread(std::move(job)).detach();
}

void drainUiJobs(platform::WindowHandle) {}
