#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace editortest
{
// Depth-first search of a component tree by component ID; null when absent or of another type.
template <typename ComponentType = juce::Component>
ComponentType* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        if (auto* typed = dynamic_cast<ComponentType*> (&root))
            return typed;

    for (auto* child : root.getChildren())
        if (auto* found = findById<ComponentType> (*child, id))
            return found;

    return nullptr;
}

} // namespace editortest

namespace juce
{
// JUCE's own message pump (what runDispatchLoop calls); runDispatchLoopUntil needs modal loops,
// which this build does not permit, and stopDispatchLoop ends the loop for good.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
// Runs the message loop for a while, so timers, async updates and async callbacks get delivered.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

// Runs the message loop until the condition holds or the time is up; returns the condition.
inline bool pumpUntil (std::function<bool()> condition, int milliseconds = 2000)
{
    for (int waited = 0; ! condition() && waited < milliseconds; waited += 5)
        pumpMessages (5);
    return condition();
}

} // namespace editortest
