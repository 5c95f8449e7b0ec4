/*
 * Hosts the instrument view and scales it with the window. The view keeps its logical size
 * whatever the window does, so its layout code never sees a resize; a transform does the scaling,
 * and the constrainer holds the proportions.
 */
#include "editor/Editor.h"
#include "editor/Layout.h"

namespace acoustic
{
ElectricEditor::ElectricEditor (ElectricProcessor& owner)
    : juce::AudioProcessorEditor (owner), view (owner)
{
    addAndMakeVisible (view);
    // Tooltips in the editor's look, like everything else it shows.
    tooltips.setLookAndFeel (&view.look);
    setResizable (true, true);
    setResizeLimits (layout::minimumWidth, layout::minimumHeight, layout::maximumWidth, layout::maximumHeight);
    getConstrainer()->setFixedAspectRatio (static_cast<double> (logicalWidth) / logicalHeight);
    setSize (logicalWidth, logicalHeight);
}

ElectricEditor::~ElectricEditor()
{
    tooltips.setLookAndFeel (nullptr);
}

void ElectricEditor::resized()
{
    view.setBounds (0, 0, logicalWidth, logicalHeight);
    // A window 1980 wide gives 1980 / 1320 = 1.5.
    view.setTransform (juce::AffineTransform::scale (static_cast<float> (getWidth()) / logicalWidth,
                                                     static_cast<float> (getHeight()) / logicalHeight));
}

bool ElectricEditor::keyPressed (const juce::KeyPress& key)
{
    return view.keyPressed (key);
}
} // namespace acoustic
