#pragma once

#include "editor/CachedLayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace acoustic
{
class ElectricProcessor;

// The playable neck: draws the tuning, capo, selected chord shape and sounding strings, and turns
// clicks on the neck and drags through the STRUM strip into pluck commands for the audio thread.
// String 0 is the low E, drawn at the bottom. Message thread only.
class Fretboard : public juce::Component
{
public:
    // A string and an absolute fret (the capo fret is the open string); both -1 for none.
    struct Position
    {
        int string = -1;
        int fret = -1;

        bool isNone() const noexcept { return string < 0 || fret < 0; }
        bool operator== (const Position&) const = default;
    };

    explicit Fretboard (ElectricProcessor& owner);

    float fretX (int n) const;
    float stringY (int s) const;
    juce::Point<float> notePoint (int s, int fret) const;
    Position positionAt (juce::Point<float> p) const;
    void playAt (juce::Point<float> p);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    int capo() const;
    int stringUnder (float y) const;
    float fretMiddle (int n) const;
    void setHover (Position p);
    void paintNeck (juce::Graphics&) const;

    ElectricProcessor& processor;
    int hoverString = -1, hoverFret = -1;
    int lastString = -1, lastFret = -1;
    int strummed = 0;
    bool strumming = false;

    CachedLayer neck;   // paintNeck

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fretboard)
};
} // namespace acoustic
