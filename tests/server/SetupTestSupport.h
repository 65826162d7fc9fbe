#pragma once
// Helpers of the setup data tests: UTF-16 texts in a scratch folder, the fixtures, a setup to
// read them into, and a message-box sink that records what would have been shown.
#include "core/CFEncoding.h"
#include "core/CFMessageBox.h"
#include "server/CSetupData.h"
#include "server/CSetupMessages.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace setuptest
{

// A fresh folder per call under the build's test output (or the system's temporary folder).
inline std::filesystem::path scratchFolder()
{
    static std::atomic<int> counter { 0 };
    const char* output = std::getenv("ZYN_TEST_OUTPUT");
    std::filesystem::path base
        = output && *output ? std::filesystem::path(output) : std::filesystem::temp_directory_path();
    std::filesystem::path folder
        = base / "server-setup" / (std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The text as the server writes it: UTF-16LE with a byte-order mark, lines ended by CR LF.
inline std::string utf16File(const std::wstring& text)
{
    std::wstring crlf;
    for (wchar_t c : text) {
        if (c == L'\n')
            crlf += L'\r';
        crlf += c;
    }
    return "\xFF\xFE" + wideToUtf16Le(crlf);
}

inline std::wstring writeUtf16(const std::wstring& text, const std::string& name = "setup.ini")
{
    const std::filesystem::path path = scratchFolder() / name;
    writeBytes(path, utf16File(text));
    return path.wstring();
}

// $ZYN_SOURCE_DIR (set by ctest), else the nearest folder above the working one that holds
// the fixtures.
inline std::wstring fixture(const std::string& name)
{
    const std::filesystem::path relative = std::filesystem::path("tests") / "fixtures" / "server";
    std::filesystem::path root;
    if (const char* source = std::getenv("ZYN_SOURCE_DIR"); source && *source) {
        root = source;
    } else {
        for (root = std::filesystem::current_path();
             !root.empty() && !std::filesystem::exists(root / relative); root = root.parent_path())
            if (root == root.parent_path())
                break;
    }
    return (root / relative / name).wstring();
}

// The setup a login starts from: no server, a user folder of its own.
inline std::shared_ptr<CSetupData> startSetup()
{
    auto setup = std::make_shared<CSetupData>();
    setup->exeFolder = L"/opt/zyn/";
    setup->userDataFolder = L"/home/op/.local/share/zynClient/";
    return setup;
}

inline std::shared_ptr<CSetupData> readText(const std::wstring& text, CSetupMessages& messages)
{
    return startSetup()->readServerSetup(writeUtf16(text), messages);
}

inline std::shared_ptr<CSetupData> readFixture(const std::string& name, CSetupMessages& messages)
{
    return startSetup()->readServerSetup(fixture(name), messages);
}

class RecordingMessageBoxSink : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_shown.push_back(text);
        return kMessageBoxIdOk;
    }
    std::vector<std::wstring> shown()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_shown;
    }

private:
    std::mutex m_lock;
    std::vector<std::wstring> m_shown;
};

// Installs a recording sink for the life of the object.
class ScopedMessageBoxRecorder
{
public:
    ScopedMessageBoxRecorder()
        : m_sink(std::make_shared<RecordingMessageBoxSink>())
    {
        setMessageBoxSink(m_sink);
    }
    ~ScopedMessageBoxRecorder() { setMessageBoxSink(nullptr); }
    std::vector<std::wstring> shown() { return m_sink->shown(); }

private:
    std::shared_ptr<RecordingMessageBoxSink> m_sink;
};

} // namespace setuptest
