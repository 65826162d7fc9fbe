#pragma once
// Stands in for the shell's folder picker.
#include <string>

class QWidget;

namespace platform
{

// Modal on the owner (may be null); the chosen folder without a trailing separator, or an empty
// text when the user cancels. UI thread only.
std::wstring pickFolder(QWidget* owner, const std::wstring& title, const std::wstring& startFolder);

} // namespace platform
