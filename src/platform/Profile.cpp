/*
 * Stores values under section/key paths in an INI file. Each read or write builds its own
 * QSettings on that file, so no state is kept between calls, and both writers go through one
 * helper.
 */
#include "platform/Profile.h"

#include "platform/KnownFolders.h"

#include <QSettings>
#include <QString>

namespace platform
{
namespace
{

QString keyPath(const std::wstring& section, const std::wstring& key)
{
    return QString::fromStdWString(section) + QLatin1Char('/') + QString::fromStdWString(key);
}

bool write(const std::wstring& section, const std::wstring& key, const QVariant& value)
{
    QSettings settings(QString::fromStdWString(Profile::filePath()), QSettings::IniFormat);
    settings.setValue(keyPath(section, key), value);
    // setValue() changes only memory; sync() writes the file now, so that status() can tell the
    // caller about a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

std::wstring Profile::filePath()
{
    return joinPath(userFolder(), L"profile.ini");
}

int Profile::readInt(const std::wstring& section, const std::wstring& key, int defaultValue)
{
    QSettings settings(QString::fromStdWString(filePath()), QSettings::IniFormat);
    // The INI file holds text, so a stored 12 comes back as "12" and toInt() parses it. A missing
    // key gives an invalid variant, which fails the parse too.
    const QVariant value = settings.value(keyPath(section, key));
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : defaultValue;
}

std::wstring Profile::readString(
    const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue)
{
    QSettings settings(QString::fromStdWString(filePath()), QSettings::IniFormat);
    const QVariant value = settings.value(keyPath(section, key));
    return value.isValid() ? value.toString().toStdWString() : defaultValue;
}

bool Profile::writeInt(const std::wstring& section, const std::wstring& key, int value)
{
    return write(section, key, value);
}

bool Profile::writeString(const std::wstring& section, const std::wstring& key, const std::wstring& value)
{
    return write(section, key, QString::fromStdWString(value));
}

} // namespace platform
