#pragma once
// Stands in for the common file-open dialog.
#include <string>

class QWidget;

namespace platform
{

// Modal on the owner (may be null), starting at initialFile; filter in Qt's form ("Image (*.png);;All (*)").
// The chosen file, or an empty text when the user cancels. UI thread only.
std::wstring pickOpenFile(QWidget* owner, const std::wstring& initialFile, const std::wstring& filter);

} // namespace platform
