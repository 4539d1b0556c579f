#pragma once

#include "render/Report.h"

#include <juce_graphics/juce_graphics.h>

namespace render
{
/** Draws the input and output waveform with each band's gain reduction over time
    underneath, in the editor's palette. Needs no display. */
juce::Image drawPlot (const Report&, int width = 1200, int height = 760);

/** Draws the plot and writes it as a PNG, atomically. */
bool writePlot (const Report&, const juce::File& target);
}
