#pragma once

#include "editor/Editor.h"
#include "support/EditorFixtures.h"

#include <memory>
#include <vector>

namespace editortest
{
// A real processor with its editor; the view is driven headless unless a test puts it on screen.
struct ViewRig
{
    acoustic::ElectricProcessor processor;
    std::unique_ptr<acoustic::ElectricEditor> editor { std::make_unique<acoustic::ElectricEditor> (processor) };
    acoustic::InstrumentView& view { editor->view }; // only while the editor lives

    ViewRig() { drainCommands (processor); }

    ~ViewRig()
    {
        closeModalWindows();
        editor.reset();
        pumpMessages (5);
    }

    template <typename ComponentType = juce::Component>
    ComponentType& get (const juce::String& id)
    {
        auto* found = findById<ComponentType> (view, id);
        if (found == nullptr)
            throw std::runtime_error (("no component \"" + id + "\"").toStdString());
        return *found;
    }

    // One poll of the view, as its 24 Hz timer does it.
    void tick() { view.timerCallback(); }

    // Shown as far as the view goes: visible itself and in every panel up to the view.
    bool shown (const juce::Component& component) const
    {
        for (auto* c = &component; c != nullptr && c != &view; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return true;
    }
    bool shown (const juce::String& id) { return shown (get (id)); }

    // Where a component sits in the view's coordinates, whatever panel holds it.
    juce::Rectangle<int> inView (const juce::Component& component) const
    {
        return view.getLocalArea (component.getParentComponent(), component.getBounds());
    }

    // Every dial the view makes from its own parameters: the header's and the Playing and Amp pages'.
    std::vector<acoustic::style::Dial*> viewDials()
    {
        std::vector<acoustic::style::Dial*> list { &view.header.micDial, &view.header.releaseNoiseDial };
        for (auto& dial : view.performance.playing.dials)
            list.push_back (&dial);
        for (auto& dial : view.performance.amp.dials)
            list.push_back (&dial);
        return list;
    }

    static void closeModalWindows()
    {
        for (int guard = 0; guard < 16 && juce::Component::getCurrentlyModalComponent() != nullptr; ++guard)
        {
            juce::Component::getCurrentlyModalComponent()->exitModalState (0);
            pumpMessages (5);
        }
    }
};
} // namespace editortest
