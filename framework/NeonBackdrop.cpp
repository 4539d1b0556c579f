/*
 * Paints a decorative scene of soft glows and ribbons of curved strands, and keeps it as an image
 * so that later paints only copy pixels. setNeonBackdrop() installs a callback that runs
 * drawNeonBackdrop(), which renders the scene at double size when its cache does not fit the area
 * and then derives a copy at screen resolution. The cache is matched by size alone, so a new style
 * shows only after the cache is emptied. Within the scene the order counts, since each layer
 * blends over the ones before it.
 */
#include "framework/NeonBackdrop.h"

#include "framework/Editor.h"
#include "framework/Palette.h"

#include <cmath>

namespace tq
{
namespace neon
{
namespace
{
    const juce::Colour kViolet { 0xffb45cff };
    const juce::Colour kPurple { 0xff7a3cff };

    constexpr int kFillSteps = 120;
    constexpr int kStrokeSteps = 160;

    void glow (juce::Graphics& g, juce::Rectangle<float> area, float cx, float cy, float radius,
               juce::Colour colour, float alpha)
    {
        // Radial, from the given alpha at the centre to nothing at the radius. The middle stop
        // holds 30 percent instead of the 50 of a straight fade, so the light drops quickly and
        // trails off: 0.32 becomes 0.096 halfway out.
        juce::ColourGradient gradient (colour.withAlpha (alpha), cx, cy, colour.withAlpha (0.0f), cx + radius, cy, true);
        gradient.addColour (0.5, colour.withAlpha (0.3f * alpha));
        g.setGradientFill (gradient);
        g.fillRect (area);
    }

    juce::ColourGradient strandGradient (const Ribbon& ribbon, bool strong)
    {
        const auto al = ribbon.alpha;
        juce::ColourGradient gradient (kCyan.withAlpha ((strong ? 0.9f : 0.45f) * al), ribbon.a,
                                       ribbon.colour.withAlpha ((strong ? 1.0f : 0.6f) * al), ribbon.b, false);
        gradient.addColour (0.45, ribbon.colour.interpolatedWith (kCyan, 0.35f).withAlpha ((strong ? 1.0f : 0.5f) * al));
        return gradient;
    }

    // Works on its own copy, so the caller can still use the gradient at full strength afterwards.
    juce::ColourGradient withMultipliedAlpha (juce::ColourGradient gradient, float factor)
    {
        for (int i = 0; i < gradient.getNumColours(); ++i)
            gradient.setColour (i, gradient.getColour (i).withMultipliedAlpha (factor));
        return gradient;
    }

    void drawRibbon (juce::Graphics& g, const Ribbon& ribbon)
    {
        for (const auto& [first, second] : filledStrandPairs (ribbon.strands))
        {
            juce::Path band;
            band.startNewSubPath (strandPoint (ribbon, first, 0.0f));
            for (int k = 1; k <= kFillSteps; ++k)
                band.lineTo (strandPoint (ribbon, first, (float) k / (float) kFillSteps));
            // The second strand is walked backwards, so the outline runs out along one strand and
            // home along the other. Going forwards would make it jump from b to a and cross
            // itself.
            for (int k = kFillSteps; k >= 0; --k)
                band.lineTo (strandPoint (ribbon, second, (float) k / (float) kFillSteps));
            band.closeSubPath();

            g.setGradientFill (juce::ColourGradient (kCyan.withAlpha (0.10f * ribbon.alpha), ribbon.a,
                                                     ribbon.colour.withAlpha (0.16f * ribbon.alpha), ribbon.b, false));
            g.fillPath (band);
        }

        for (int s = 0; s < ribbon.strands; ++s)
        {
            juce::Path strand;
            strand.startNewSubPath (strandPoint (ribbon, s, 0.0f));
            for (int k = 1; k <= kStrokeSteps; ++k)
                strand.lineTo (strandPoint (ribbon, s, (float) k / (float) kStrokeSteps));

            // Strong strands get a wide stroke at 16 percent of their alpha first, and the thin
            // line over it, which makes them seem to glow.
            const bool strong = s == 0 || s == 3;
            const auto gradient = strandGradient (ribbon, strong);
            if (strong)
            {
                g.setGradientFill (withMultipliedAlpha (gradient, 0.16f));
                g.strokePath (strand, juce::PathStrokeType (5.0f));
            }
            g.setGradientFill (gradient);
            g.strokePath (strand, juce::PathStrokeType (strong ? 1.3f : 0.7f));
        }
    }
}

juce::Point<float> strandPoint (const Ribbon& ribbon, int strand, float t)
{
    const auto delta = ribbon.b - ribbon.a;
    // The minimum of 1 avoids a division by zero when a and b coincide.
    const auto length = juce::jmax (delta.getDistanceFromOrigin(), 1.0f);
    const juce::Point<float> normal (-delta.y / length, delta.x / length);

    // Runs from 0 for the first strand to 1 for the last. With 7 strands and a spread of 56,
    // strand 0 gets a fan of -28, strand 3 gets 0 and strand 6 gets 28. The inner minimum lets a
    // single strand divide by 1.
    const auto b = (float) strand / (float) juce::jmax (1, ribbon.strands - 1);
    const auto fan = (b - 0.5f) * ribbon.spread;
    // The envelope vanishes at both ends, so every strand meets the others at a and b.
    const auto envelope = t <= 0.0f || t >= 1.0f ? 0.0f
                                                 : std::pow (juce::jmax (std::sin (juce::MathConstants<float>::pi * t), 0.0f), 1.3f);
    // The sideways offset adds the strand's place in the fan, slightly modulated, to a travelling
    // wave. Both terms carry the envelope; without it on either one, the strands would not meet at
    // the ends.
    const auto d = fan * envelope * (1.0f + 0.35f * std::sin (5.0f * t + 2.0f * b))
                 + ribbon.amplitude * envelope
                       * std::sin (0.9f * b + juce::MathConstants<float>::twoPi * ribbon.cycles * t + ribbon.phase);

    // Interpolating this way hits a and b exactly at the ends.
    return ribbon.a * (1.0f - t) + ribbon.b * t + normal * d;
}

std::vector<std::pair<int, int>> filledStrandPairs (int strands)
{
    std::vector<std::pair<int, int>> pairs;
    // Each strand is used at most once: 6 strands give three pairs, 7 give the same three and
    // leave strand 6 unfilled, and fewer than 2 give none.
    for (int j = 0; j + 1 < strands; j += 2)
        pairs.emplace_back (j, j + 1);
    return pairs;
}

void drawScene (juce::Graphics& g, juce::Rectangle<float> r, bool bright, int logoOffset)
{
    const auto k = bright ? 1.0f : 0.55f;
    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto right = r.getRight(), bottom = r.getBottom();

    // Only the bright form paints a ground of its own; the other leaves the image partly
    // transparent, so what lies behind it shows through.
    if (bright)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff09111a), x, y, juce::Colour (0xff15122a), right, bottom, false));
        g.fillRect (r);
    }

    glow (g, r, x - 40.0f, bottom - 125.0f, 200.0f, kCyan, 0.18f * k);
    glow (g, r, x + 30.0f, bottom - 35.0f, 230.0f, kViolet, 0.32f * k);
    glow (g, r, right - 90.0f, y - 40.0f, 250.0f, kViolet, 0.24f * k);
    glow (g, r, right - 300.0f, y - 60.0f, 200.0f, kCyan, 0.08f * k);
    if (bright)
    {
        glow (g, r, x + 260.0f, bottom + 120.0f, 520.0f, kPurple, 0.22f);
        glow (g, r, right + 60.0f, y + h / 2.0f, 420.0f, kViolet, 0.12f);
        glow (g, r, x - 120.0f, y + h / 2.0f - 80.0f, 420.0f, kCyan, 0.10f);
    }
    else
    {
        // Fade the bottom edge back into the background; ribbon 1 is drawn over it.
        g.setGradientFill (juce::ColourGradient (kBg.withAlpha (0.0f), x, bottom - 44.0f, kBg, x, bottom - 2.0f, false));
        g.fillRect (x, bottom - 44.0f, w, 44.0f);
    }

    // This ribbon starts 50 pixels left of the area and the next one ends 40 pixels right of it,
    // so those points where the strands converge fall outside the picture.
    drawRibbon (g, bright ? Ribbon { { x - 50.0f, bottom - 125.0f }, { x + 290.0f, bottom + 40.0f },
                                     16.0f, 0.62f, 2.5f, 7, 56.0f, 0.85f, kViolet }
                          : Ribbon { { x - 50.0f, bottom - 90.0f }, { x + 186.0f, bottom - 14.0f },
                                     10.0f, 0.62f, 2.5f, 6, 34.0f, 0.85f * k, kViolet });
    drawRibbon (g, Ribbon { { right - (bright ? 520.0f : 330.0f), y + 34.0f }, { right + 40.0f, y + 2.0f },
                            bright ? 16.0f : 11.0f, 1.0f, 0.3f, 6, bright ? 26.0f : 16.0f, 0.8f * k, kViolet });

    if (! bright)
    {
        // Darken the middle of the 190-pixel logo column so the logo stays legible.
        const auto cx = x + 95.0f;
        const auto cy = y + h / 2.0f + (float) logoOffset;
        // The shade stays at least 80 percent opaque out to 62 percent of its 135 pixel radius,
        // about 84 pixels, and then fades to nothing.
        juce::ColourGradient shade (kBg.withAlpha ((juce::uint8) 0xeb), cx, cy, kBg.withAlpha ((juce::uint8) 0), cx + 135.0f, cy, true);
        shade.addColour (0.62, kBg.withAlpha ((juce::uint8) 0xcc));
        g.setGradientFill (shade);
        g.fillRect (r);
    }
}
}

void drawNeonBackdrop (juce::Graphics& g, juce::Rectangle<int> area, bool bright, int logoOffset,
                       juce::Image& cache, juce::Image* screenCopy)
{
    // An empty area leaves both images as they are and avoids creating one of zero size.
    if (area.isEmpty())
        return;

    const auto w = area.getWidth(), h = area.getHeight();
    const bool stale = ! cache.isValid() || cache.getWidth() != 2 * w || cache.getHeight() != 2 * h;

    if (stale)
    {
        // The picture depends only on the size: render it once, at twice the resolution.
        cache = juce::Image (juce::Image::ARGB, 2 * w, 2 * h, true);
        juce::Graphics imageGraphics (cache);
        // Lets drawScene() work in the area's own units while filling twice as many pixels each
        // way. The area is moved to the origin because the image starts there wherever the
        // backdrop lies.
        imageGraphics.addTransform (juce::AffineTransform::scale (2.0f));
        neon::drawScene (imageGraphics, area.withZeroOrigin().toFloat(), bright, logoOffset);
    }

    if (screenCopy == nullptr)
    {
        g.drawImage (cache, area.toFloat());
        return;
    }

    // Resampling the double-size picture on every paint is what a paint would cost most;
    // a copy at the screen's own pixel size, made once per size, is drawn one to one.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // A width of 300 at a scale of 1.5 needs 450 pixels. The minimum of 1 also means that an empty
    // copy, whose width is 0, never passes for a current one below.
    const auto sw = juce::jmax (1, juce::roundToInt ((float) w * scale));
    const auto sh = juce::jmax (1, juce::roundToInt ((float) h * scale));

    // Size alone is not enough: 300 units at scale 2 and 600 at scale 1 both need 600 pixels, so a
    // freshly rendered cache always forces a new copy.
    if (stale || screenCopy->getWidth() != sw || screenCopy->getHeight() != sh)
        *screenCopy = cache.rescaled (sw, sh, juce::Graphics::highResamplingQuality);

    g.drawImage (*screenCopy, area.toFloat());
}

void Editor::setNeonBackdrop (bool bright)
{
    // Without this, a cache of matching size would go on showing the previous style.
    backdropImage = {};
    // The copy is held by a shared pointer, so copies of the callback use the same image, and each
    // call here starts with an empty one. The callback reads logoOffset and the cache through the
    // editor when it runs, so it must not outlive the editor.
    backdrop = [this, bright, screenCopy = std::make_shared<juce::Image>()] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        drawNeonBackdrop (g, area, bright, logoOffset, backdropImage, screenCopy.get());
    };
    repaint();
}
}
