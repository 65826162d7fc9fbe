/*
 * Works out where the program reads its data, keeps its user files and puts exports. For the data
 * and user folders an environment variable wins over the built-in choices. Nothing here creates a
 * folder.
 */
#include "platform/KnownFolders.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

#ifndef ZYN_SOURCE_RESOURCES
#define ZYN_SOURCE_RESOURCES ""
#endif
#ifndef ZYN_INSTALLED_DATA
#define ZYN_INSTALLED_DATA "/usr/local/share/zynClient"
#endif

namespace platform {
namespace {

std::wstring fromEnv(const char* name)
{
    const char* value = std::getenv(name);
    // A variable set to an empty text counts as unset.
    if (!value || !*value)
        return {};
    return QDir::cleanPath(QString::fromLocal8Bit(value)).toStdWString();
}

} // namespace

std::wstring dataFolder()
{
    if (auto env = fromEnv("ZYNCLIENT_DATA"); !env.empty())
        return env;
    QString source = QStringLiteral(ZYN_SOURCE_RESOURCES);
    // The source tree's folder is used only while it exists on this machine; otherwise the
    // installed folder is taken.
    if (!source.isEmpty() && QDir(source).exists())
        return QDir::cleanPath(source).toStdWString();
    return QStringLiteral(ZYN_INSTALLED_DATA).toStdWString();
}

std::wstring userFolder()
{
    if (auto env = fromEnv("ZYNCLIENT_HOME"); !env.empty())
        return env;
    QString base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = QString::fromLocal8Bit(xdg);
    else
        base = QDir::homePath() + QStringLiteral("/.local/share");
    // cleanPath also merges doubled separators: a base of "/x/" gives "/x/zynClient".
    return QDir::cleanPath(base + QStringLiteral("/zynClient")).toStdWString();
}

std::wstring documentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return QDir::cleanPath(docs).toStdWString();
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty())
        return name;
    // Covers the root folder, which keeps its separator: "/" and "a" give "/a".
    if (folder.back() == L'/')
        return folder + name;
    return folder + L'/' + name;
}

} // namespace platform
