/*
 * Lets an owner wait, for a bounded time, until the jobs that use it have ended. A job enters
 * through a token and holds a pass; closing refuses new passes, runs the hooks of those still held
 * and waits for their count to reach zero. Guard, tokens and passes share one State, so a late
 * pass can still be released after the guard is gone.
 */
#include "core/CFJobGuard.h"

#include "core/CFThread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace cfjobguard_detail
{

struct State {
    std::mutex mutex;
    std::condition_variable ended;
    bool closed = false; // under mutex
    int held = 0; // under mutex
    std::uint64_t nextId = 1; // under mutex
    std::map<std::uint64_t, std::function<void()>> hooks; // under mutex, by pass
};

} // namespace cfjobguard_detail

using cfjobguard_detail::State;

// The hook is stored under the id, not the object's address, so it stays registered when the pass
// moves.
CFJobGuard::Pass::Pass(Pass&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(other.m_id)
{
    other.m_id = 0;
}

CFJobGuard::Pass& CFJobGuard::Pass::operator=(Pass&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CFJobGuard::Pass::~Pass()
{
    release();
}

void CFJobGuard::Pass::release()
{
    if (!m_state)
        return;
    // Taking the pointer makes a second release do nothing. Declared before the lock, it keeps the
    // mutex alive until that is unlocked.
    const std::shared_ptr<State> state = std::move(m_state);
    std::lock_guard lock(state->mutex);
    state->hooks.erase(m_id);
    --state->held;
    state->ended.notify_all();
}

bool CFJobGuard::Pass::closing() const
{
    if (!m_state)
        return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

void CFJobGuard::Pass::onClose(std::function<void()> hook)
{
    if (!m_state || !hook)
        return;
    // Hooks run with the mutex held, here and in close(), so they must not call back into this
    // guard, its tokens or its passes.
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        hook(); // the close is waiting for this pass already
    else
        m_state->hooks[m_id] = std::move(hook);
}

CFJobGuard::Pass CFJobGuard::Token::enter() const
{
    Pass pass;
    if (!m_state)
        return pass;
    // Test and count share one lock, so close() either counts this pass or it is refused.
    std::lock_guard lock(m_state->mutex);
    if (m_state->closed)
        return pass;
    ++m_state->held;
    pass.m_id = m_state->nextId++;
    pass.m_state = m_state;
    return pass;
}

bool CFJobGuard::Token::closed() const
{
    if (!m_state)
        return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

CFJobGuard::CFJobGuard()
    : m_state(std::make_shared<State>())
{
}

CFJobGuard::~CFJobGuard()
{
    close();
}

CFJobGuard::Token CFJobGuard::token() const
{
    Token token;
    token.m_state = m_state;
    return token;
}

// False means that passes were still held when the time ran out. A later call waits again but does
// not repeat the hooks.
bool CFJobGuard::close()
{
    std::unique_lock lock(m_state->mutex);
    if (!m_state->closed) {
        m_state->closed = true;
        for (auto& [id, hook] : m_state->hooks)
            hook();
        m_state->hooks.clear();
    }
    if (m_state->held == 0)
        return true;
    if (const auto& hook = closeWaitHook()) {
        lock.unlock();
        hook();
        lock.lock();
    }
    const auto bound = std::chrono::milliseconds(std::int64_t(CFThreadBase::stopWaits()) * CFThreadBase::kStopStepMs);
    return m_state->ended.wait_for(lock, bound, [this] { return m_state->held == 0; });
}

bool CFJobGuard::isClosed() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

int CFJobGuard::held() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

std::function<void()>& CFJobGuard::closeWaitHook()
{
    static std::function<void()> hook;
    return hook;
}
