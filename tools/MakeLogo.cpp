// Draws the maker's logo, a round cyan-and-cream emblem with the name across its
// lower part on a transparent background, and writes it as a 360 x 360 RGBA PNG.
//
//   make_logo resources/logo.png

#include "framework/JuceCompat.h"
#include "framework/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>

namespace
{
// The canvas is square and larger than the emblem, whose disc spans x 74 to 286 and y 66 to 278,
// so a margin stays transparent on each side.
constexpr int kSize = 360;
const juce::Point<float> kCentre { 180.0f, 172.0f };
constexpr float kRadius = 106.0f;

void drawEmblem (juce::Graphics& g)
{
    const auto disc = juce::Rectangle<float> (2.0f * kRadius, 2.0f * kRadius).withCentre (kCentre);

    g.setGradientFill (juce::ColourGradient (tq::kPanel.brighter (0.3f), kCentre.x, disc.getY(),
                                             tq::kBg, kCentre.x, disc.getBottom(), false));
    g.fillEllipse (disc);

    g.setColour (tq::kCyan);
    // JUCE centres a stroke on its outline, so shrinking the circle by half the 7 px width keeps
    // the ring inside the disc, from radius 99 to 106.
    g.drawEllipse (disc.reduced (3.5f), 7.0f);
    g.setColour (tq::kCream.withAlpha (0.7f));
    g.drawEllipse (disc.reduced (14.0f), 1.5f);

    // A sibilant waveform tamed towards its right end: the product family's sign.
    juce::Path wave;
    for (int i = 0; i <= 200; ++i)
    {
        const auto u = (float) i / 200.0f;
        const auto x = kCentre.x - 70.0f + 140.0f * u;
        // The swing shrinks linearly from 30 px at the left to 7.5 px at the right. After 2.5
        // turns the sine is back at zero, so the line starts and ends on y = 140.
        const auto y = kCentre.y - 32.0f
                     - 30.0f * (1.0f - 0.75f * u) * std::sin (juce::MathConstants<float>::twoPi * 2.5f * u);
        if (i == 0)
            wave.startNewSubPath (x, y);
        else
            wave.lineTo (x, y);
    }
    g.setColour (tq::kCyan);
    g.strokePath (wave, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawLettering (juce::Graphics& g)
{
    // Wider than the disc: it runs from x 44 to 316, so its ends stand out beyond the rim on both
    // sides.
    const auto banner = juce::Rectangle<float> (44.0f, 206.0f, 272.0f, 42.0f);
    g.setColour (tq::kBg);
    g.fillRoundedRectangle (banner, 8.0f);
    g.setColour (tq::kCyan);
    g.drawRoundedRectangle (banner.reduced (1.0f), 7.0f, 2.0f);

    g.setColour (tq::kCream);
    g.setFont (juce::Font (juce::FontOptions (30.0f, juce::Font::bold)).withExtraKerningFactor (0.12f));
    g.drawText ("TALQUIST", banner.translated (4.0f, 1.0f), juce::Justification::centred, false);
}
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make_logo OUTPUT.png\n";
        return 2;
    }

    // The final true clears the image to alpha 0; the transparent background and the count below
    // rely on it.
    juce::Image logo (juce::Image::ARGB, kSize, kSize, true);
    {
        // The inner scope ends the Graphics before the image is encoded. The lettering comes
        // second because its banner has to cover the emblem's rim.
        juce::Graphics g (logo);
        drawEmblem (g);
        drawLettering (g);
    }

    const juce::File target (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));
    // FileOutputStream appends to an existing file, so the old one must go first or the new PNG
    // would follow its bytes.
    target.deleteFile();
    juce::FileOutputStream out (target);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (logo, out))
    {
        std::cerr << "make_logo: cannot write " << argv[1] << "\n";
        return 1;
    }

    int transparent = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            transparent += logo.getPixelAt (x, y).getAlpha() == 0 ? 1 : 0;

    // Half-covered edge pixels have some alpha and are not counted; 64800 clear pixels of 129600
    // would print 50.0.
    std::cout << "wrote " << target.getFullPathName() << ", "
              << juce::String (100.0 * transparent / (kSize * kSize), 1) << " % transparent\n";
    return 0;
}
