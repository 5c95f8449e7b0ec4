/*
 * Joins widgets to plug-in parameters and supplies the small controls and dialogs the panels
 * share. Bindings owns its attachments and carries values both ways between a parameter and a
 * combo box, while addDial does the same job for a captioned slider, with dialText giving its
 * value text. The search field draws its own hint and problem outline. The dialog helpers take
 * their look or placement from the component that opens them.
 */
#include "editor/Controls.h"

#include "core/ParameterIds.h"

#include <cmath>

namespace acoustic
{
// Sends no initial update; the caller does that once its widget is ready. The returned pointer
// stays valid while more are added, because the vector moves only the owning pointers and not the
// attachments. It is valid for as long as this object lives.
juce::ParameterAttachment* Bindings::attach (const char* id, std::function<void (float)> changed)
{
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
        return nullptr;
    attachments.push_back (std::make_unique<juce::ParameterAttachment> (*parameter, std::move (changed)));
    return attachments.back().get();
}

// The box must already hold its items, since the initial update selects one. It is captured by
// reference, so it has to outlive this object. With an unknown id the box is left unbound and
// chosen is dropped.
juce::ParameterAttachment* Bindings::combo (juce::ComboBox& box, const char* id, std::function<void()> chosen)
{
    auto* attachment = attach (id, [&box] (float value)
                               { box.setSelectedId (static_cast<int> (value) + 1, juce::dontSendNotification); });
    if (attachment == nullptr)
        return nullptr;
    attachment->sendInitialUpdate();

    box.onChange = [&box, attachment, chosen = std::move (chosen)]
    {
        // Id 0 means nothing is selected and would be written as -1.
        if (box.getSelectedId() < 1)
            return;
        // The parameter is set before the callback, so chosen can read the new value.
        attachment->setValueAsCompleteGesture (static_cast<float> (box.getSelectedId() - 1));
        if (chosen != nullptr)
            chosen();
    };
    return attachment;
}

SearchField::SearchField()
{
    // Centred in the whole height: the framework's top indent would push the line down.
    setJustification (juce::Justification::centredLeft);
    setIndents (getLeftIndent(), 0);
}

void SearchField::setHint (const juce::String& text, juce::Colour colour)
{
    hintColour = colour;
    setTextToShowWhenEmpty (text, colour);
}

void SearchField::setProblem (bool shown)
{
    if (problem == shown)
        return;
    problem = shown;
    for (auto id : { juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId })
        if (shown)
            setColour (id, style::warningColour);
        else
            removeColour (id);
    repaint();
}

void SearchField::paintOverChildren (juce::Graphics& g)
{
    if (getTextToShowWhenEmpty().isNotEmpty() && getTotalNumChars() == 0)
    {
        // Where the first typed letter would go, centred as the text is.
        g.setColour (hintColour);
        g.setFont (getFont());
        const auto area = getLocalBounds().withTrimmedLeft (getLeftIndent() + getBorder().getLeft()).withTrimmedRight (getLeftIndent());
        g.drawText (getTextToShowWhenEmpty(), area, juce::Justification::centredLeft, true);
    }
    // The base class version is not called, so the outline it would draw has to be drawn here.
    getLookAndFeel().drawTextEditorOutline (g, getWidth(), getHeight(), *this);
}

// Only builds the window; the caller adds what it needs and shows it. The message is left empty in
// the constructor because the look is not set at that point.
juce::AlertWindow* newDialog (juce::Component& owner, const juce::String& title, const juce::String& message)
{
    auto* window = new juce::AlertWindow (title, {}, juce::MessageBoxIconType::NoIcon, owner.getTopLevelComponent());
    window->setLookAndFeel (&owner.getLookAndFeel());
    // Set again under the look, so the text is laid out in its typeface.
    window->setMessage (message);
    return window;
}

// Returns at once, and with a null callback nothing is told when the box is closed.
void showMessage (juce::Component& owner, juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (icon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (TRANS ("OK"))
                                      .withAssociatedComponent (&owner),
                                  nullptr);
}

void focusField (juce::AlertWindow& window, const juce::String& name)
{
    // A field must be on screen to take the focus, so call this after the dialog is shown. An
    // unknown name does nothing.
    if (auto* field = window.getTextEditor (name); field != nullptr && field->isShowing())
    {
        field->grabKeyboardFocus();
        field->selectAll();
    }
}

// Levels keep one decimal, the rest are rounded: 3.46 for "output" reads "3.5 dB", a tempo of
// 119.6 reads "120 bpm". The cabinet is excluded from the "amp" prefix and so falls through to
// percent.
juce::String dialText (const juce::String& id, double value)
{
    const auto whole = juce::String (static_cast<int> (std::round (value)));
    if (id == paramId::strum || id == paramId::release || id == "delayTime")
        return whole + " ms";
    if (id == "output" || id == "body" || (id.startsWith ("amp") && id != paramId::ampCabinet))
        return juce::String (value, 1) + " dB";
    if (id == paramId::tempo)
        return whole + " bpm";
    if (id == paramId::velocity)
        return whole;
    return whole + " %";
}

void addDial (style::Dial& dial, juce::Component& parent, juce::AudioProcessorValueTreeState& state, const char* id,
              const char* title, layout::Box box)
{
    auto& slider = dial.slider;
    dial.build (parent, id, true, box.getWidth() - 4);
    slider.setName (title);
    slider.setTitle (title);
    slider.setBounds (box.withTrimmedTop (layout::dialCaptionBand));

    // The caption is a little wider than the dial, so longer titles fit.
    dial.caption (parent, title, true);
    dial.label.setBounds (box.getX() - 3, box.getY(), box.getWidth() + 6, layout::dialCaptionBand + 3);

    // A copy of the id goes into the text function, which is called long after this one returns
    // and so must not rely on the caller's pointer.
    const juce::String parameterId (id);
    dial.attach (state, parameterId, [parameterId] (double value) { return dialText (parameterId, value); },
                 style::leadingNumber, style::Dial::defaultOf (state, parameterId));
}
} // namespace acoustic
