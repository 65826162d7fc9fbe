#include "platform/LogicalDrives.h"

#include "platform/KnownFolders.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <cwctype>

namespace platform
{

namespace
{

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

} // namespace

std::wstring driveFolder(const std::wstring& base, wchar_t letter)
{
    return joinPath(joinPath(base, L"Drives"), std::wstring(1, letter));
}

std::vector<std::wstring> logicalDriveStrings()
{
    std::vector<std::wstring> drives;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        if (QFileInfo(QString::fromStdWString(driveFolder(userFolder(), letter))).isDir())
            drives.push_back(std::wstring(1, letter) + L":\\");
    }
    return drives;
}

std::wstring drivePathToLocal(const std::wstring& windowsPath)
{
    if (windowsPath.size() < 3 || !isDriveLetter(windowsPath[0]) || windowsPath[1] != L':'
        || (windowsPath[2] != L'\\' && windowsPath[2] != L'/'))
        return {};
    // Drive letters name the same drive in either case; the folders are upper case.
    std::wstring local = driveFolder(userFolder(), static_cast<wchar_t>(std::towupper(windowsPath[0])));
    // Part by part, so that no part can climb out of the drive's folder.
    const QStringList parts = QString::fromStdWString(windowsPath.substr(3))
                                  .split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String(".."))
            return {};
        if (part != QLatin1String("."))
            local = joinPath(local, part.toStdWString());
    }
    return local;
}

} // namespace platform
