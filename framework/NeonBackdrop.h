#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace tq
{
/** The decorative neon backdrop that an editor can paint behind its content: soft
    glows and bundles of thin flowing curves (ribbons) in cyan and violet. The bright
    variant covers the area with an opaque dark gradient; the dim variant keeps the
    background, draws at reduced strength, fades the bottom edge and darkens the area
    behind the logo.
*/
namespace neon
{
    /** A bundle of strands that all run from a to b, fanned out across ±spread/2 and
        carrying a travelling sine wave. */
    struct Ribbon
    {
        juce::Point<float> a, b;
        float amplitude = 0.0f;
        float cycles = 0.0f;
        float phase = 0.0f;
        int strands = 2;
        float spread = 0.0f;
        float alpha = 1.0f;
        juce::Colour colour;
    };

    /** Strand `strand`'s point at t (0 to 1); exactly a at t = 0 and exactly b at t = 1. */
    juce::Point<float> strandPoint (const Ribbon&, int strand, float t);

    /** The neighbouring strands whose gap is filled: (0, 1), (2, 3), ...; an odd last strand has no fill. */
    std::vector<std::pair<int, int>> filledStrandPairs (int strands);

    /** Draws the whole scene into `area`, uncached. */
    void drawScene (juce::Graphics&, juce::Rectangle<float> area, bool bright, int logoOffset);
}

/** Paints the backdrop into `area` from `cache`, an image at twice the area's
    resolution. The scene is rendered into the cache only when it is not exactly
    2w × 2h; an empty area draws nothing and leaves the cache alone. With `screenCopy`,
    the cache is drawn through a copy at the context's pixel size, remade only when the
    cache or that size changes. */
void drawNeonBackdrop (juce::Graphics&, juce::Rectangle<int> area, bool bright, int logoOffset,
                       juce::Image& cache, juce::Image* screenCopy = nullptr);
}
