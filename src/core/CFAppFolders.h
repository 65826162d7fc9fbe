#pragma once
// Where the program's files are, and small folder helpers.
//
//   program folder  read-only content: theme and language files, "langcode.ini", images, sounds,
//                   models. The data folder of the platform layer ($ZYNCLIENT_DATA, else
//                   resources/ of the source tree, else the installed share folder).
//   user folder     what the program writes: "configClient.ini", "Log" with its year folders,
//                   bookmarks, filters, search sessions, caches ($ZYNCLIENT_HOME, else
//                   $XDG_DATA_HOME/zynClient).
//   Documents       exports, below documentsAppFolder(name).
//
// Folder texts end with "/" so that callers append file names directly; "/" is the only
// separator. Paths are UTF-8 on disk.
#include <functional>
#include <string>
#include <string_view>

class QWidget;

// Path in the file system's encoding.
std::string nativePath(std::wstring_view path);

std::wstring programFolder();
// programFolder gets the program folder, dataFolder the user folder (created when missing).
// The user folder already belongs to this program alone, so `name` adds no folder to it; it is
// the name of the program's folder under Documents (documentsAppFolder).
void appFolders(std::wstring& programFolder, std::wstring& dataFolder, const std::wstring& name);
// Documents + name (without "/" or "\" at its ends) + "/", created when missing.
std::wstring documentsAppFolder(const std::wstring& name);
// A file the user may replace with his own copy: the user folder's one when it exists, else the
// program folder's.
std::wstring overridableFilePath(const std::wstring& fileName);

// A name from outside (a server's host, an account) made into one file or folder name part:
// separators, ":" and control characters become "_" and no ".." remains, so the part never
// climbs out of the folder it is put in. An IP address or host name stays as typed.
std::wstring safeFileNamePart(const std::wstring& name);

// The program's version text; the private-build text is empty for ordinary builds.
void readProductVersion(std::wstring& productVersion);
void readProductVersion(std::wstring& productVersion, std::wstring& privateBuild);

// Creates every missing folder named by the text before each "/" of the path; what follows the
// last "/" is not created, so a path meant as a folder ends with "/". Errors are ignored. The
// last folder of the path, when it has to be made, gets lastMode (less the umask); the others 0777.
void createFolders(const std::wstring& path, unsigned lastMode = 0777);

// Calls callback(folder, file name) for every entry of the folder that matches the wildcard
// pattern ("*", "?", "[...]") and is not a folder, sorted by name so that every run lists the
// same order. The folder passed on ends with "/".
using FolderFileCallback = std::function<void(const std::wstring& folder, const std::wstring& fileName)>;
void forEachFileInFolder(
    const std::wstring& folder, const std::wstring& pattern, const FolderFileCallback& callback);
// Calls callback(name) for every folder inside the folder (not "." and ".."), sorted by name.
void forEachSubfolder(
    const std::wstring& folder, const std::function<void(const std::wstring& name)>& callback);

// The system folder picker; the chosen folder or an empty text. UI thread only.
std::wstring browseForFolder(QWidget* owner, const std::wstring& title, const std::wstring& startFolder);
