#pragma once
// The one tear-down rule for work handed to another thread (a shared-worker job, a fetch
// thread, a render pass, a callback): the owner keeps a CFJobGuard; the job, on its thread,
// takes a pass from a token copied on the owner's thread and touches the owner only while it
// holds a valid pass; before any member a job reads goes, the owner closes the guard. Closing
// gives no new pass, runs the abort hooks of the passes held (a blocked receive is shut down)
// and waits, bounded by CFThreadBase's stop bound, until those passes end.
//
// A job must never close the guard it holds a pass of (it would wait for itself); hooks run on
// the closing thread under the guard's lock, so they only poke (shut a socket down, set a flag).
#include <cstdint>
#include <functional>
#include <memory>

namespace cfjobguard_detail
{
struct State;
}

class CFJobGuard
{
public:
    // Held by a running job: while it is valid, the guard's owner waits for it before its
    // members go.
    class Pass
    {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept;
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass();

        // False: the guard was closed, the job must not touch the owner.
        explicit operator bool() const { return m_state != nullptr; }
        // The owner began closing: a long job ends early.
        bool closing() const;
        // Replaces this pass's abort hook, which a close runs once while the pass is held
        // (at once when the close has begun). Nothing runs it after the pass ends.
        void onClose(std::function<void()> hook);
        // Ends the pass early (the owner may go from here on).
        void release();

    private:
        friend class CFJobGuard;
        std::shared_ptr<cfjobguard_detail::State> m_state;
        std::uint64_t m_id = 0;
    };

    // What a job captures: copied on the owner's thread, used on any thread.
    class Token
    {
    public:
        Token() = default;
        // An invalid pass once the guard is closed (and for a token of no guard).
        Pass enter() const;
        bool closed() const;

    private:
        friend class CFJobGuard;
        std::shared_ptr<cfjobguard_detail::State> m_state;
    };

    CFJobGuard();
    // Closes (and so waits for the passes held).
    ~CFJobGuard();
    CFJobGuard(const CFJobGuard&) = delete;
    CFJobGuard& operator=(const CFJobGuard&) = delete;

    Token token() const;
    Pass enter() const { return token().enter(); }
    // Refuses new passes, runs the held passes' hooks and waits for them to end; true when none
    // is held any more, false when the bound ran out first. Later calls only wait again.
    bool close();
    bool isClosed() const;
    // Passes held right now.
    int held() const;

    // Tests: runs on the closing thread each time a close finds passes held, before it waits
    // (a test opens the gate its job is held at from here).
    static std::function<void()>& closeWaitHook();

private:
    std::shared_ptr<cfjobguard_detail::State> m_state;
};
