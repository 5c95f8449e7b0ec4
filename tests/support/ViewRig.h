#pragma once

#include "editor/Editor.h"
#include "support/EditorFixtures.h"

#include <memory>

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
