#include "editor/Controls.h"

#include "core/ParameterIds.h"

#include <cmath>

namespace acoustic
{
juce::ParameterAttachment* Bindings::attach (const char* id, std::function<void (float)> changed)
{
    auto* parameter = state.getParameter (id);
    if (parameter == nullptr)
        return nullptr;
    attachments.push_back (std::make_unique<juce::ParameterAttachment> (*parameter, std::move (changed)));
    return attachments.back().get();
}

juce::ParameterAttachment* Bindings::combo (juce::ComboBox& box, const char* id, std::function<void()> chosen)
{
    auto* attachment = attach (id, [&box] (float value)
                               { box.setSelectedId (static_cast<int> (value) + 1, juce::dontSendNotification); });
    if (attachment == nullptr)
        return nullptr;
    attachment->sendInitialUpdate();

    box.onChange = [&box, attachment, chosen = std::move (chosen)]
    {
        if (box.getSelectedId() < 1)
            return;
        attachment->setValueAsCompleteGesture (static_cast<float> (box.getSelectedId() - 1));
        if (chosen != nullptr)
            chosen();
    };
    return attachment;
}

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

    const juce::String parameterId (id);
    dial.attach (state, parameterId, [parameterId] (double value) { return dialText (parameterId, value); },
                 style::leadingNumber, style::Dial::defaultOf (state, parameterId));
}
} // namespace acoustic
