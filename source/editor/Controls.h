#pragma once

#include "editor/Layout.h"
#include "editor/Style.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace acoustic
{
// The parameter attachments of one panel's combo boxes and custom bindings; they live and go
// with the panel.
class Bindings
{
public:
    explicit Bindings (juce::AudioProcessorValueTreeState& s) : state (s) {}

    // An attachment whose change callback gets the new plain value; null for an unknown id.
    juce::ParameterAttachment* attach (const char* id, std::function<void (float)> changed);

    // Binds a combo box to a choice or integer parameter whose item ids are value + 1: the box
    // follows the parameter (without notification), and a choice in the box sets it as one
    // complete gesture, then calls `chosen`.
    juce::ParameterAttachment* combo (juce::ComboBox& box, const char* id, std::function<void()> chosen = {});

private:
    juce::AudioProcessorValueTreeState& state;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> attachments;
};

// A one-line search field: its text sits in the middle of its height, and its hint stays until
// something is typed, also while the field has the focus (a search opens with the focus in it).
class SearchField : public juce::TextEditor
{
public:
    SearchField();

    void setHint (const juce::String& text, juce::Colour colour);
    // Marks the field as the subject of a problem (its outline in the warning colour), or not.
    void setProblem (bool shown);
    bool showsProblem() const { return problem; }

    void paintOverChildren (juce::Graphics&) override;

private:
    juce::Colour hintColour;
    bool problem = false;
};

// Dialogs in the look of the component that opens them, centred over its window. A dialog made
// here deletes itself when it is dismissed, as the framework's own message boxes do.
juce::AlertWindow* newDialog (juce::Component& owner, const juce::String& title, const juce::String& message);
void showMessage (juce::Component& owner, juce::MessageBoxIconType, const juce::String& title, const juce::String& message);
// Gives the dialog's text field the keyboard focus with its text selected, so typing replaces it.
void focusField (juce::AlertWindow&, const juce::String& name);

// How the instrument view's dials show their parameter: times in ms, levels in dB, the tempo in
// bpm, the pick strength as a plain number, everything else in percent.
juce::String dialText (const juce::String& id, double value);

// One of the instrument view's dials, placed by the box of dial and caption together: the caption
// takes the top band, the slider the rest, and the dial's home is the parameter's default.
void addDial (style::Dial& dial, juce::Component& parent, juce::AudioProcessorValueTreeState& state, const char* id,
              const char* title, layout::Box box);
} // namespace acoustic
