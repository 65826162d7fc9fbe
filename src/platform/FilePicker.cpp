#include "platform/FilePicker.h"

#include <QFileDialog>

namespace platform
{

std::wstring pickOpenFile(QWidget* owner, const std::wstring& initialFile, const std::wstring& filter)
{
    const QString chosen = QFileDialog::getOpenFileName(
        owner, QString(), QString::fromStdWString(initialFile), QString::fromStdWString(filter));
    return chosen.toStdWString();
}

} // namespace platform
