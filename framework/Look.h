#pragma once

#include "framework/JuceCompat.h"
#include "framework/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tq
{
/** The maker's drawing style: dark blue-grey bodies, cyan accents, cream text.

    Draws rotary knobs, text buttons (raised, or flat when the component has the
    "tqFlat" property; with a power icon when it has "tqPower") and combo boxes, and
    fills JUCE's colour table from the palette. Everything else is LookAndFeel_V4's.
*/
class Look : public juce::LookAndFeel_V4
{
public:
    Look();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};
}
