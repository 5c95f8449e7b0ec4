#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>

// A file-system call on a hung network share (or a FUSE folder whose server stalls) blocks in
// the kernel and cannot be interrupted: not even a stat returns before the share answers. A
// thread that must stay responsive (the message thread, a thread a destructor waits for) makes
// such calls on a thread of their own and waits for them with a bound; a call that does not
// return in time is left behind and ends by itself whenever the share answers.
namespace kolvar
{
// Keeps this module mapped for the life of the process: code left running in an abandoned call
// must still be there when the call returns, even after the host has unloaded the plug-in.
void keepModuleLoaded();

namespace detail
{
    // The running call for a key, so that a second ask joins it instead of starting another:
    // `fresh` is registered (and `joined` false) when none runs; null when one of another kind does.
    std::shared_ptr<void> joinOrRegister (const juce::String& key, std::type_index kind, std::shared_ptr<void> fresh, bool& joined);
    void unregister (const juce::String& key, const void* state);
    // Starts the work on a thread of its own, or (no thread to be had) runs it here.
    void launchAbandonable (std::function<void()> work);
} // namespace detail

// Runs `work` on a thread of its own and waits for its result at most `milliseconds`, and no
// longer than `stop` (asked every few milliseconds) allows. Nothing when it did not finish in
// time: `work` then runs on alone, so it must own everything it touches (capture by value). A call
// with the key of one still running (say, the same folder) waits for that one's result instead:
// a hung folder holds one thread, however often it is asked about.
template <typename Result>
std::optional<Result> runAbandonable (const juce::String& key, std::function<Result()> work, int milliseconds,
                                      const std::function<bool()>& stop = {})
{
    struct State
    {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Result> result;
    };
    bool joined = false;
    auto state = std::static_pointer_cast<State> (detail::joinOrRegister (key, typeid (State), std::make_shared<State>(), joined));
    if (state == nullptr)
        return std::nullopt;
    if (! joined)
        detail::launchAbandonable ([state, key, work = std::move (work)]
        {
            auto result = work();
            {
                const std::lock_guard<std::mutex> held (state->mutex);
                state->result = std::move (result);
            }
            state->finished.notify_all();
            detail::unregister (key, state.get());
        });

    using Clock = std::chrono::steady_clock;
    constexpr auto step = std::chrono::milliseconds (10);
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, milliseconds));
    std::unique_lock<std::mutex> held (state->mutex);
    while (! state->result.has_value())
    {
        const auto now = Clock::now();
        if (now >= deadline || (stop && stop()))
        {
            keepModuleLoaded();
            return std::nullopt;
        }
        state->finished.wait_for (held, std::min<Clock::duration> (step, deadline - now));
    }
    return state->result;   // a copy: whoever joined the call reads it too
}
} // namespace kolvar
