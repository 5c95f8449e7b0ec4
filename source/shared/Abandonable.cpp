#include "shared/Abandonable.h"

#include <map>
#include <system_error>
#include <thread>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
#endif

namespace kolvar
{
void keepModuleLoaded()
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    static std::once_flag pinned;
    std::call_once (pinned, []
    {
        Dl_info info {};
        if (dladdr (reinterpret_cast<const void*> (&keepModuleLoaded), &info) != 0 && info.dli_fname != nullptr)
            dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
   #endif
}

namespace detail
{
    namespace
    {
        struct Running
        {
            struct Call
            {
                std::type_index kind;
                std::shared_ptr<void> state;
            };
            std::mutex mutex;
            std::map<juce::String, Call> calls;
        };

        // Never destroyed: an abandoned call may end while the process exits.
        Running& running()
        {
            static auto* shared = new Running();
            return *shared;
        }
    } // namespace

    std::shared_ptr<void> joinOrRegister (const juce::String& key, std::type_index kind, std::shared_ptr<void> fresh, bool& joined)
    {
        auto& r = running();
        const std::lock_guard<std::mutex> held (r.mutex);
        const auto [at, added] = r.calls.try_emplace (key, Running::Call { kind, fresh });
        joined = ! added;
        if (joined && at->second.kind != kind)
            return nullptr;
        return at->second.state;
    }

    void unregister (const juce::String& key, const void* state)
    {
        auto& r = running();
        const std::lock_guard<std::mutex> held (r.mutex);
        if (const auto at = r.calls.find (key); at != r.calls.end() && at->second.state.get() == state)
            r.calls.erase (at);
    }

    void launchAbandonable (std::function<void()> work)
    {
        // A std::thread, not juce::Thread::launch: JUCE 7's thread can end and delete itself while
        // its launcher still holds the lock inside it, which a look-up that answers at once does.
        auto shared = std::make_shared<std::function<void()>> (std::move (work));
        try
        {
            std::thread ([shared]
            {
                juce::Thread::setCurrentThreadName ("Electric lookup");   // at most 15 characters, or Linux keeps none
                (*shared)();
            }).detach();
        }
        catch (const std::system_error&)
        {
            (*shared)();
        }
    }
} // namespace detail
} // namespace kolvar
