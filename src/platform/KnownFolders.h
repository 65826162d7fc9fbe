#pragma once
// Stands in for the program folder and the shell's known folders.
//   data folder:      read-only content (theme, language files, images, sounds, models);
//                     $ZYNCLIENT_DATA, else resources/ of the source tree, else the installed share folder
//   user folder:      files the program writes; $ZYNCLIENT_HOME, else $XDG_DATA_HOME/zynClient
//   documents folder: exports; the user's Documents folder
#include <string>

namespace platform {

std::wstring dataFolder();
std::wstring userFolder();
std::wstring documentsFolder();

// Folder paths end without a separator; join with '/'.
std::wstring joinPath(const std::wstring& folder, const std::wstring& name);

} // namespace platform
