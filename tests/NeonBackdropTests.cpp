// The neon backdrop: its cache, its ribbon geometry and what the dim variant shows.

#include "framework/NeonBackdrop.h"
#include "framework/Palette.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::Image paintBackdrop (int w, int h, bool bright, int logoOffset, juce::Colour underneath = tq::kBg)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Image cache;
    juce::Graphics g (image);
    g.fillAll (underneath);
    tq::drawNeonBackdrop (g, { 0, 0, w, h }, bright, logoOffset, cache);
    return image;
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** The largest colour distance from kBg within a small square around (x, y). */
int strongestAround (const juce::Image& image, int x, int y, int radius = 1)
{
    int strongest = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            strongest = juce::jmax (strongest, distance (image.getPixelAt (x + dx, y + dy), tq::kBg));
    return strongest;
}

TEST (NeonBackdrop, SceneIsRenderedOncePerSizeAtTwiceTheResolution)
{
    juce::Image target (juce::Image::ARGB, 700, 300, true);
    juce::Graphics g (target);
    juce::Image cache;

    tq::drawNeonBackdrop (g, { 0, 0, 600, 300 }, false, 0, cache);
    ASSERT_TRUE (cache.isValid());
    EXPECT_EQ (cache.getWidth(), 1200);
    EXPECT_EQ (cache.getHeight(), 600);
    const auto firstRender = cache;

    tq::drawNeonBackdrop (g, { 0, 0, 600, 300 }, false, 0, cache);
    EXPECT_TRUE (cache == firstRender) << "a second paint of the same size rendered again";

    tq::drawNeonBackdrop (g, { 0, 0, 700, 300 }, false, 0, cache);
    EXPECT_FALSE (cache == firstRender);
    EXPECT_EQ (cache.getWidth(), 1400);
    EXPECT_EQ (cache.getHeight(), 600);
}

TEST (NeonBackdrop, ScreenCopyIsMadeOncePerSizeAndShowsTheSamePicture)
{
    const auto direct = paintBackdrop (300, 200, false, 0);

    juce::Image target (juce::Image::ARGB, 300, 200, true), cache, screen;
    {
        juce::Graphics g (target);
        g.fillAll (tq::kBg);
        tq::drawNeonBackdrop (g, { 0, 0, 300, 200 }, false, 0, cache, &screen);
    }
    ASSERT_EQ (screen.getWidth(), 300);
    ASSERT_EQ (screen.getHeight(), 200);
    const auto firstCopy = screen;

    {
        juce::Image again (juce::Image::ARGB, 300, 200, true);
        juce::Graphics g (again);
        tq::drawNeonBackdrop (g, { 0, 0, 300, 200 }, false, 0, cache, &screen);
    }
    EXPECT_TRUE (screen == firstCopy) << "a second paint of the same size made the copy again";

    // The copy shows what resampling on every paint showed.
    int worst = 0;
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 300; x += 3)
            worst = juce::jmax (worst, distance (target.getPixelAt (x, y), direct.getPixelAt (x, y)));
    EXPECT_LE (worst, 6);

    juce::Image larger (juce::Image::ARGB, 400, 200, true);
    juce::Graphics g (larger);
    tq::drawNeonBackdrop (g, { 0, 0, 400, 200 }, false, 0, cache, &screen);
    EXPECT_EQ (screen.getWidth(), 400);
}

TEST (NeonBackdrop, EmptyAreaDrawsNothing)
{
    juce::Image target (juce::Image::ARGB, 10, 10, true);
    juce::Graphics g (target);
    juce::Image cache;
    tq::drawNeonBackdrop (g, { 0, 0, 0, 0 }, true, 0, cache);
    EXPECT_FALSE (cache.isValid());
    EXPECT_EQ (target.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (NeonBackdrop, EveryStrandStartsAtAAndEndsAtBExactly)
{
    // Awkward coordinates, where A + (B - A) would not round back to B.
    const tq::neon::Ribbon ribbons[] = {
        { { -50.0f, 175.0f }, { 290.0f, 340.0f }, 16.0f, 0.62f, 2.5f, 7, 56.0f, 0.85f, juce::Colours::violet },
        { { 0.1f, 33.3f }, { 1e5f + 0.7f, -0.3f }, 11.0f, 1.0f, 0.3f, 6, 16.0f, 0.44f, juce::Colours::violet },
    };
    for (const auto& ribbon : ribbons)
        for (int s = 0; s < ribbon.strands; ++s)
        {
            EXPECT_EQ (tq::neon::strandPoint (ribbon, s, 0.0f), ribbon.a) << "strand " << s;
            EXPECT_EQ (tq::neon::strandPoint (ribbon, s, 1.0f), ribbon.b) << "strand " << s;
        }

    // In between, the outer strands fan out to opposite sides of the line.
    const auto& r = ribbons[0];
    const auto spreadAtMiddle = tq::neon::strandPoint (r, 0, 0.5f).getDistanceFrom (tq::neon::strandPoint (r, r.strands - 1, 0.5f));
    EXPECT_GT (spreadAtMiddle, 0.5f * r.spread);
}

TEST (NeonBackdrop, NeighbouringStrandsArePairedForFills)
{
    using Pairs = std::vector<std::pair<int, int>>;
    EXPECT_EQ (tq::neon::filledStrandPairs (6), (Pairs { { 0, 1 }, { 2, 3 }, { 4, 5 } }));
    EXPECT_EQ (tq::neon::filledStrandPairs (7), (Pairs { { 0, 1 }, { 2, 3 }, { 4, 5 } }));
    EXPECT_EQ (tq::neon::filledStrandPairs (2), (Pairs { { 0, 1 } }));
    EXPECT_EQ (tq::neon::filledStrandPairs (1), Pairs {});
}

TEST (NeonBackdrop, BrightCoversTheAreaAndDimLeavesTheBackgroundVisible)
{
    // (350, 250) is out of reach of every dim glow and ribbon.
    EXPECT_EQ (paintBackdrop (600, 300, true, 0, juce::Colours::transparentBlack).getPixelAt (350, 250).getAlpha(), 0xff);
    EXPECT_EQ (paintBackdrop (600, 300, false, 0, juce::Colours::transparentBlack).getPixelAt (350, 250).getAlpha(), 0);
}

TEST (NeonBackdrop, DimVariantFadesTheBottomEdgeButNotTheRibbonOverIt)
{
    const auto dim = paintBackdrop (600, 300, false, 0);

    // The violet glow at the lower left shows above the fade and is gone in the bottom row.
    EXPECT_GT (strongestAround (dim, 30, 240), 20);
    EXPECT_LE (strongestAround (dim, 30, 298), 3);

    // The strong strand of ribbon 1 runs through the fade zone near its end.
    const tq::neon::Ribbon ribbon { { -50.0f, 210.0f }, { 186.0f, 286.0f }, 10.0f, 0.62f, 2.5f, 6, 34.0f, 0.85f * 0.55f, {} };
    const auto p = tq::neon::strandPoint (ribbon, 3, 0.9f);
    ASSERT_GT (p.y, 300.0f - 44.0f);
    EXPECT_GT (strongestAround (dim, (int) p.x, (int) p.y), 20);
}

TEST (NeonBackdrop, DimVariantShadesBehindTheLogo)
{
    // The shade sits at x = 95, half-way down plus the logo offset; moved off the
    // picture, the glow and ribbons beneath show through.
    const auto shaded = paintBackdrop (600, 300, false, 110);
    const auto unshaded = paintBackdrop (600, 300, false, -1000);
    const auto centre = juce::Point<int> (95, 150 + 110);
    EXPECT_GT (strongestAround (unshaded, centre.x, centre.y, 3), 30);
    EXPECT_LT (strongestAround (shaded, centre.x, centre.y, 3) * 4, strongestAround (unshaded, centre.x, centre.y, 3));
}
}
