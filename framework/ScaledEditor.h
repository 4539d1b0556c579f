#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tq
{
/** The per-user file that remembers the editor scale: "window-size.txt" in
    "Application Support/Talquist" under the user's application-data folder. It holds
    the scale as a whole percentage (100, 85 or 75). Only builds the path. */
juce::File uiScaleFile();

/** The number at the start of the scale file's text, read as std::atoi reads it after
    trimming white space: an optional sign and the leading digits; 0 when there are none.
    Values beyond the int range saturate. */
int storedScalePercent (const juce::String& fileText);

/** The editor that a host receives: it owns the real editor and shows it at 100 %, 85 %
    or 75 % below a 26-pixel strip whose one button steps through the three scales.
    The choice is stored in uiScaleFile() and read back whenever a shell is created, so
    it applies to every later window of every plug-in that uses this shell.

    The inner editor keeps its own unscaled size and coordinates; the shell scales it
    with a component transform and follows any change of its size.
*/
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    /** Takes ownership of `innerEditor`, which must not be null. */
    ScaledEditor (juce::AudioProcessor& owner, juce::AudioProcessorEditor* innerEditor);
    ~ScaledEditor() override;

    /** Lays the shell out for the current scale and resizes it to match. */
    void apply();

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    std::unique_ptr<juce::AudioProcessorEditor> inner;
    juce::TextButton scaleButton;
    float scale = 1.0f;
    bool applying = false;

private:
    void stepScale();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};
}
