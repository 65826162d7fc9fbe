/*
 * Works out the program's folders and lists, creates and names what lies in them. Paths are wide
 * text inside the program and become UTF-8 just before a system call. Most helpers join texts by
 * plain appending and so rely on withSlash having ended the folder with a slash; createFolders
 * depends on that slash too, as it makes only what stands before one.
 */
#include "core/CFAppFolders.h"

#include "core/CFEncoding.h"
#include "core/CFSharedValues.h"
#include "platform/FolderPicker.h"
#include "platform/KnownFolders.h"

#include <algorithm>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef ZYN_PRODUCT_VERSION
#define ZYN_PRODUCT_VERSION ""
#endif

namespace
{

// An empty text becomes "/", the root folder.
std::wstring withSlash(std::wstring folder)
{
    if (folder.empty() || folder.back() != L'/')
        folder += L'/';
    return folder;
}

bool isFolder(const std::string& path)
{
    struct stat info {
    };
    // stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
    // examined does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Names in a folder that match the pattern and are folders (or are not), in name order; the
// file system's own order differs from run to run.
std::vector<std::string> sortedEntries(const std::wstring& folder, const std::string& pattern, bool folders)
{
    const std::string base = wideToUtf8(folder);
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* dir = ::opendir(base.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // FNM_PERIOD makes a leading dot match only a literal dot, so "*" leaves out hidden
            // names.
            if (name == "." || name == ".." || ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0)
                continue;
            if (isFolder(base + name) == folders)
                names.push_back(std::move(name));
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::string nativePath(std::wstring_view path)
{
    return wideToUtf8(path);
}

std::wstring programFolder()
{
    return withSlash(platform::dataFolder());
}

void appFolders(std::wstring& programFolderOut, std::wstring& dataFolderOut, const std::wstring& /*name*/)
{
    programFolderOut = programFolder();
    dataFolderOut = withSlash(platform::userFolder());
    // It holds enciphered passwords, the cipher key and the logs: for this user only.
    createFolders(dataFolderOut, 0700);
}

std::wstring documentsAppFolder(const std::wstring& name)
{
    const auto isSeparator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
    auto first = std::find_if_not(name.begin(), name.end(), isSeparator);
    // The backward search stops at first, so a name made only of separators gives an empty range
    // instead of a reversed one. "/zyn/" gives "zyn".
    auto last = std::find_if_not(name.rbegin(), std::make_reverse_iterator(first), isSeparator).base();
    std::wstring folder = withSlash(platform::documentsFolder()) + std::wstring(first, last) + L'/';
    createFolders(folder);
    return folder;
}

std::wstring overridableFilePath(const std::wstring& fileName)
{
    std::wstring own = withSlash(platform::userFolder()) + fileName;
    // Existence alone decides: a user copy that cannot be read still wins over the program's file.
    if (::access(nativePath(own).c_str(), F_OK) == 0)
        return own;
    return programFolder() + fileName;
}

std::wstring safeFileNamePart(const std::wstring& name)
{
    std::wstring out;
    for (wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c == L':' || c < 0x20)
            out += L'_';
        else
            out += c;
    }
    // Each pass removes two dots, so the loop ends. "a/../b" is first "a_.._b", then "a____b";
    // "..." becomes "__.", where a single dot may stay.
    for (std::size_t at; (at = out.find(L"..")) != std::wstring::npos;)
        out.replace(at, 2, L"__");
    return out;
}

void readProductVersion(std::wstring& productVersion)
{
    productVersion = utf8ToWide(ZYN_PRODUCT_VERSION);
}

void readProductVersion(std::wstring& productVersion, std::wstring& privateBuild)
{
    readProductVersion(productVersion);
    privateBuild.clear();
}

void createFolders(const std::wstring& path, unsigned lastMode)
{
    const std::size_t last = path.rfind(L'/');
    // Parents come before children, as mkdir makes one level at a time. "/home/u/app/" tries
    // "/home", "/home/u" and "/home/u/app"; just the last one gets lastMode, and a folder that
    // already exists keeps its mode.
    for (std::size_t slash = path.find(L'/'); slash != std::wstring::npos;
         slash = path.find(L'/', slash + 1)) {
        // The text before a leading slash is empty and names no folder.
        if (slash == 0)
            continue;
        std::string prefix = nativePath(std::wstring_view(path).substr(0, slash));
        if (!isFolder(prefix))
            ::mkdir(prefix.c_str(), slash == last ? lastMode : 0777);
    }
}

void forEachFileInFolder(
    const std::wstring& folder, const std::wstring& pattern, const FolderFileCallback& callback)
{
    const std::wstring base = withSlash(folder);
    // The list is complete before the first callback, so a callback may add or delete files
    // without disturbing the walk; a name deleted meanwhile is still reported.
    for (const std::string& name : sortedEntries(base, nativePath(pattern), false))
        callback(base, utf8ToWide(name));
}

void forEachSubfolder(
    const std::wstring& folder, const std::function<void(const std::wstring& name)>& callback)
{
    for (const std::string& name : sortedEntries(withSlash(folder), "*", true))
        callback(utf8ToWide(name));
}

std::wstring browseForFolder(QWidget* owner, const std::wstring& title, const std::wstring& startFolder)
{
    // The picker opens there; the shared value keeps it as the program's other code expects.
    folderPickerStartFolder() = startFolder;
    return platform::pickFolder(owner, title, folderPickerStartFolder());
}
