#pragma once
// Stands in for the common file-open and file-save dialogs.
#include <functional>
#include <string>

class QWidget;

namespace platform
{

// Modal on the owner (may be null), starting at initialFile; filter in Qt's form ("Image (*.png);;All (*)").
// The chosen file, or an empty text when the user cancels. UI thread only.
std::wstring pickOpenFile(QWidget* owner, const std::wstring& initialFile, const std::wstring& filter);

// The same for saving: a name typed without a suffix gets defaultSuffix, and choosing a file that
// exists asks before it is taken.
std::wstring pickSaveFile(
    QWidget* owner, const std::wstring& initialFile, const std::wstring& filter, const std::wstring& defaultSuffix);

// Tests answer the save dialog themselves (empty: the real dialog again).
using SaveFilePicker = std::function<std::wstring(
    QWidget* owner, const std::wstring& initialFile, const std::wstring& filter, const std::wstring& defaultSuffix)>;
void setSaveFilePickerForTesting(SaveFilePicker picker);

} // namespace platform
