#pragma once
// Stands in for the shell's "open" verb on a folder: the desktop's file manager shows it.
#include <functional>
#include <string>

namespace platform
{

// Opens the local folder in the file manager; false when that could not be started.
bool openFolder(const std::wstring& folder);

// Replaces what openFolder does (tests record the folders); an empty handler restores it.
using OpenFolderHandler = std::function<bool(const std::wstring& folder)>;
void setOpenFolderHandler(OpenFolderHandler handler);

} // namespace platform
