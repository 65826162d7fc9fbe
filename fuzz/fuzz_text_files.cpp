// The program's own text files: INI files with sections, key = value files, whole wide texts,
// theme files and language files. The first byte picks the reader; the rest is the file.
#include "FuzzSupport.h"

#include "core/CFData.h"
#include "core/CFIniReader.h"
#include "core/CFLanguage.h"
#include "ui/theme/UIResourceManager.h"

#include <QGuiApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const std::string& folder = fuzz::scratchFolder();
    ::setenv("ZYNCLIENT_DATA", folder.c_str(), 1); // language files are read from the program folder
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t reader = data[0] % 5;
    ++data;
    --size;
    switch (reader) {
    case 0:
        CFIniReader::read(
            fuzz::writeInput(data, size, "file.ini"), [](const std::wstring&, const std::wstring&) {});
        break;
    case 1:
        readKeyValueFile(fuzz::writeInput(data, size, "file.ini"),
            [](const std::wstring&, const std::wstring&, const std::vector<std::wstring>&) { return true; });
        break;
    case 2: {
        CFData buffer;
        if (readWideTextFile(fuzz::writeInput(data, size, "file.txt"), buffer))
            buffer.forEachTextLine([](const std::wstring&) {});
        break;
    }
    case 3:
        RES->clear();
        RES->loadFile(fuzz::writeInput(data, size, "resources.ini"));
        break;
    case 4: {
        fuzz::writeInput(data, size, "lang-common-en.ini");
        CFLanguage table;
        table.load("", L"en");
        table.textByKey("MsgMainConnectionFailed");
        break;
    }
    }
    return 0;
}
