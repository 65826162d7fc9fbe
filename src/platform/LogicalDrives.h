#pragma once
// Stands in for the machine's drives: drive letter X is the folder <user folder>Drives/X/ when it
// exists (the server's LOG_DRIVE mapping), and a Windows path "X:\a\b" is the file or folder a/b
// inside it.
#include <string>
#include <vector>

namespace platform
{

// The folder standing in for drive letter X under a user folder: <userFolder>/Drives/X. The
// setup's log drive lives there too, under the setup's own user folder.
std::wstring driveFolder(const std::wstring& userFolder, wchar_t letter);

// "X:\" for every drive folder that exists, in letter order.
std::vector<std::wstring> logicalDriveStrings();

// The local path of "X:\..." (either slash, either letter case); empty when the text names no
// drive or would leave the drive's folder (a ".." part).
std::wstring drivePathToLocal(const std::wstring& windowsPath);

} // namespace platform
