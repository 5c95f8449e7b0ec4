#pragma once

#include "core/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <vector>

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

// The rows of `area` that hold pixels of exactly `colour`, from the first to the last (empty when none).
inline juce::Range<int> rowsOfColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int first = -1, last = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) == colour)
            {
                first = first < 0 ? y : first;
                last = y;
            }
    return { first, last + 1 };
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

// Runs the message loop until every message posted before the call has been delivered (the queue
// is first in, first out: a marker posted now comes after them); false if that takes longer.
inline bool deliverQueuedMessages (int milliseconds = 10000)
{
    const auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return pumpUntil ([delivered] { return *delivered; }, milliseconds);
}

// Takes every command the editor queued for the audio thread, in order (no audio thread runs in
// these tests, so the test may read the queue's consumer side itself).
inline std::vector<acoustic::GuitarCommand> drainCommands (acoustic::ElectricProcessor& processor)
{
    std::vector<acoustic::GuitarCommand> taken;
    const auto scope = processor.commandFifo.read (processor.commandFifo.getNumReady());
    scope.forEach ([&] (int index) { taken.push_back (processor.commands[static_cast<size_t> (index)]); });
    return taken;
}

// JUCE installs its X error handlers only in a standalone app; without a window manager, Xlib would
// end a test process on the first ignorable error (a BadAtom when a window is put on screen). Goes
// through the same shared library JUCE loads, so the tests need no X11 link of their own.
inline void ignoreX11Errors()
{
    using Handler = int (*) (void*, void*);
    using Setter = Handler (*) (Handler);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto setter = reinterpret_cast<Setter> (dlsym (x11, "XSetErrorHandler")))
            setter ([] (void*, void*) { return 0; });
}

// Puts a component on screen (the test command runs under Xvfb) with X errors ignored.
inline void showOnDesktop (juce::Component& component)
{
    ignoreX11Errors();
    component.setVisible (true);
    component.addToDesktop (0);
}

} // namespace editortest
