/*
 * Wraps an editor in a scaled shell. The constructor turns the stored percentage into a factor and
 * lays the window out; a click on the strip's button picks the next factor, stores it and lays out
 * again. Size changes of the inner editor come back through childBoundsChanged and lead to the
 * same layout step, with a flag that stops the layout from answering its own changes.
 */
#include "framework/ScaledEditor.h"

#include "framework/Palette.h"

#include <climits>
#include <cstdlib>

namespace tq
{
namespace
{
    constexpr int kStripHeight = 26;

    // Any other number, including the 0 read from empty text, falls back to full size.
    float scaleForPercent (int percent)
    {
        if (percent == 85) return 0.85f;
        if (percent == 75) return 0.75f;
        return 1.0f;
    }

    int percentOf (float scale)
    {
        return juce::roundToInt (scale * 100.0f);
    }

    /** Writes beside the file first and renames into place, so a crash mid-write
        leaves the old value. Failures are ignored: the scale is then just not remembered. */
    void storeScalePercent (int percent)
    {
        const auto file = uiScaleFile();
        file.getParentDirectory().createDirectory();

        const juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
        if (temp.getFile().appendText (juce::String (percent), false, false, nullptr))
            temp.overwriteTargetFileWithTemporary();
    }
}

juce::File uiScaleFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Talquist")
        .getChildFile ("window-size.txt");
}

int storedScalePercent (const juce::String& fileText)
{
    // strtol rather than atoi: same digits, but defined behaviour on overflow.
    const auto value = std::strtol (fileText.trim().toRawUTF8(), nullptr, 10);
    // Where long is wider than int, the clamp keeps the cast from changing an oversized value.
    return (int) juce::jlimit ((long) INT_MIN, (long) INT_MAX, value);
}

ScaledEditor::ScaledEditor (juce::AudioProcessor& owner, juce::AudioProcessorEditor* innerEditor)
    : juce::AudioProcessorEditor (owner), inner (innerEditor)
{
    addAndMakeVisible (*inner);

    scaleButton.setColour (juce::TextButton::buttonColourId, kPanel);
    scaleButton.setColour (juce::TextButton::textColourOffId, kCream.withAlpha ((juce::uint8) 0xb2));
    scaleButton.setTooltip ("Window size");
    scaleButton.onClick = [this] { stepScale(); };
    addAndMakeVisible (scaleButton);

    // A missing or unreadable file loads as empty text, which reads as 0 and so as 100 %.
    scale = scaleForPercent (storedScalePercent (uiScaleFile().loadFileAsString()));
    apply();
}

ScaledEditor::~ScaledEditor() = default;

void ScaledEditor::apply()
{
    // Moving or transforming the inner editor calls childBoundsChanged, which would start this
    // layout again without the flag.
    applying = true;

    const auto w = inner->getWidth();
    const auto h = inner->getHeight();
    inner->setBounds (0, 0, w, h);
    inner->setTransform (juce::AffineTransform::scale (scale).translated (0.0f, (float) kStripHeight));
    scaleButton.setButtonText (juce::String (percentOf (scale)) + "%");
    // Only the inner size is scaled, not the strip: 800 x 600 at 0.75 gives 600 x 476.
    setSize (juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale) + kStripHeight);
    scaleButton.toFront (false);

    applying = false;
}

void ScaledEditor::stepScale()
{
    // The limits lie between the three factors, so no exact float comparison is needed.
    scale = scale > 0.9f ? 0.85f : (scale > 0.8f ? 0.75f : 1.0f);
    storeScalePercent (percentOf (scale));
    apply();
}

void ScaledEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    g.setColour (kCream.withAlpha ((juce::uint8) 0x0f));
    g.fillRect (0, kStripHeight - 1, getWidth(), 1);
}

void ScaledEditor::resized()
{
    scaleButton.setBounds (getWidth() - 50, 4, 44, 18);
}

void ScaledEditor::childBoundsChanged (juce::Component* child)
{
    if (child == inner.get() && ! applying)
        apply();
}
}
