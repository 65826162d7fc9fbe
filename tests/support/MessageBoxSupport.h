#pragma once
// A message box sink that answers OK at once and keeps every text shown, from any thread.
#include "core/CFMessageBox.h"

#include <mutex>
#include <string>
#include <vector>

namespace zyntest
{

class RecordingMessageBoxes : public CFMessageBoxSink {
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(text);
        return kMessageBoxIdOk;
    }
    std::vector<std::wstring> texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_texts.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::wstring> m_texts;
};

} // namespace zyntest
