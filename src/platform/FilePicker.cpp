/*
 * Shows Qt's modal open and save dialogs, converting between wide strings and QString. Saving
 * first consults one process-wide replacement function, which, when set, answers in the dialog's
 * place.
 */
#include "platform/FilePicker.h"

#include <QFileDialog>

namespace platform
{
namespace
{
SaveFilePicker& savePicker()
{
    static SaveFilePicker picker;
    return picker;
}
} // namespace

std::wstring pickOpenFile(QWidget* owner, const std::wstring& initialFile, const std::wstring& filter)
{
    // Cancelling gives a null QString, which converts to an empty text.
    const QString chosen = QFileDialog::getOpenFileName(
        owner, QString(), QString::fromStdWString(initialFile), QString::fromStdWString(filter));
    return chosen.toStdWString();
}

std::wstring pickSaveFile(
    QWidget* owner, const std::wstring& initialFile, const std::wstring& filter, const std::wstring& defaultSuffix)
{
    if (savePicker())
        return savePicker()(owner, initialFile, filter, defaultSuffix);
    // The default suffix needs a dialog object: the static getSaveFileName has no parameter for
    // it.
    QFileDialog dialog(owner, QString(), QString::fromStdWString(initialFile), QString::fromStdWString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromStdWString(defaultSuffix));
    dialog.selectFile(QString::fromStdWString(initialFile));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front().toStdWString();
}

void setSaveFilePickerForTesting(SaveFilePicker picker)
{
    savePicker() = std::move(picker);
}

} // namespace platform
