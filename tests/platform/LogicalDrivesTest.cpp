// Drives as folders of the user folder: which exist, and where a Windows path of one lies.
#include "platform/LogicalDrives.h"
#include "platform/KnownFolders.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>

class LogicalDrives : public zyntest::UserFolderTest
{
protected:
    // An empty argument yields the user folder with a trailing slash, so a relative path can be
    // appended directly.
    static std::wstring user(const std::wstring& relative)
    {
        return platform::userFolder() + L"/" + relative;
    }
};

TEST_F(LogicalDrives, ListsTheDriveFoldersThatExistInLetterOrder)
{
    EXPECT_TRUE(platform::logicalDriveStrings().empty());
    // D is made before C, so the expected order cannot come from creation order. The folders "1"
    // and "ab" must be left out because a drive is named by a single letter.
    for (const char* folder : { "Drives/D/rec", "Drives/C", "Drives/1", "Drives/ab" })
        ASSERT_TRUE(QDir().mkpath(QString::fromStdWString(user(L"")) + folder));
    EXPECT_EQ(platform::logicalDriveStrings(), (std::vector<std::wstring> { L"C:\\", L"D:\\" }));
}

TEST(DrivePaths, StayInsideTheDriveFolder)
{
    const std::wstring drives = platform::userFolder() + L"/Drives/";
    struct Case {
        const wchar_t* path;
        std::wstring local; // empty: refused
    };
    // Accepted paths are normalised: "d:/rec//cam1/" gets an upper-case drive letter and loses its
    // doubled and trailing slashes, giving "D/rec/cam1". A path that climbs above its drive, has
    // no root after the colon or lacks a drive letter gives an empty string.
    const Case cases[] = {
        { L"C:\\rec\\cam1", drives + L"C/rec/cam1" },
        { L"d:/rec//cam1/", drives + L"D/rec/cam1" },
        { L"C:\\", drives + L"C" },
        { L"C:\\.\\rec", drives + L"C/rec" },
        { L"C:\\rec\\..\\..\\etc", L"" },
        { L"C:\\..", L"" },
        { L"C:rec", L"" },
        { L"rec\\cam1", L"" },
        { L"1:\\rec", L"" },
        { L"", L"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::drivePathToLocal(c.path), c.local)
            << testing::PrintToString(std::wstring(c.path));
}
