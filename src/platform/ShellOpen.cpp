/*
 * Opens a folder through the desktop unless a replacement handler is set; the handler lives in a
 * function-local static, built on first use.
 */
#include "platform/ShellOpen.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace platform
{

namespace
{

OpenFolderHandler& handler()
{
    static OpenFolderHandler h;
    return h;
}

} // namespace

bool openFolder(const std::wstring& folder)
{
    if (handler())
        return handler()(folder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdWString(folder)));
}

void setOpenFolderHandler(OpenFolderHandler h)
{
    handler() = std::move(h);
}

} // namespace platform
