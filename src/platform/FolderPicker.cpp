/*
 * Shows Qt's folder dialog and returns the chosen path in normalised form.
 */
#include "platform/FolderPicker.h"

#include <QDir>
#include <QFileDialog>

namespace platform
{

std::wstring pickFolder(QWidget* owner, const std::wstring& title, const std::wstring& startFolder)
{
    QString chosen = QFileDialog::getExistingDirectory(owner, QString::fromStdWString(title),
        QString::fromStdWString(startFolder), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return {};
    // "/a/b/" becomes "/a/b", while the root stays "/".
    return QDir::cleanPath(chosen).toStdWString();
}

} // namespace platform
