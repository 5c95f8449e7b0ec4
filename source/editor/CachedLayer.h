#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace acoustic
{
// The part of a component's painting that changes only with its size: drawn once into an image at
// the screen's pixel scale and then copied on every repaint, so a full repaint does not lay out
// the same texts and gradients again. Message thread only.
class CachedLayer
{
public:

    template <typename Paint>
    void draw (juce::Graphics& g, juce::Rectangle<int> bounds, Paint&& paint)
    {
        const float scale = juce::jmax (0.1f, g.getInternalContext().getPhysicalPixelScaleFactor());
        if (image.isNull() || bounds != size || scale != imageScale)
        {
            size = bounds;
            imageScale = scale;
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt (static_cast<float> (bounds.getWidth()) * scale)),
                                 juce::jmax (1, juce::roundToInt (static_cast<float> (bounds.getHeight()) * scale)), true);
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::scale (scale));
            paint (layer);
        }
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
    }

private:
    juce::Image image;
    juce::Rectangle<int> size;
    float imageScale = 0.0f;
};
} // namespace acoustic
