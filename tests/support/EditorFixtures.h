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

// Runs the message loop for a while, so timers, async updates and async callbacks get delivered.
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace editortest
