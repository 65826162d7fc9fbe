/*
 * Keeps the one sink behind a mutex. A caller gets its own shared pointer, so it can show a box
 * without holding the lock.
 */
#include "core/CFMessageBox.h"

#include "core/CFEncoding.h"

#include <cstdio>
#include <mutex>

namespace
{

class StderrSink : public CFMessageBoxSink
{
public:
    int show(const std::wstring& text, std::uint32_t) override
    {
        std::fprintf(stderr, "[message] %s\n", wideToUtf8(text).c_str());
        return kMessageBoxIdOk;
    }
};

std::mutex g_mutex;

std::shared_ptr<CFMessageBoxSink>& current()
{
    static std::shared_ptr<CFMessageBoxSink> sink = std::make_shared<StderrSink>();
    return sink;
}

} // namespace

void setMessageBoxSink(std::shared_ptr<CFMessageBoxSink> sink)
{
    std::lock_guard lock(g_mutex);
    // Null is replaced here, so current() holds a sink at all times.
    current() = sink ? std::move(sink) : std::make_shared<StderrSink>();
}

std::shared_ptr<CFMessageBoxSink> messageBoxSink()
{
    std::lock_guard lock(g_mutex);
    return current();
}
