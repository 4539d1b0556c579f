#pragma once

#include "framework/lv2/Lv2Identity.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tq
{
/** Writes the bundle's description (manifest.ttl, dsp.ttl, ui.ttl and presets.ttl) from
    the processor itself: the ports, names, ranges and units that run() uses, and a
    "Default" preset with every control at its default. False if a file could not be written. */
bool writeLv2Description (juce::AudioProcessor& processor, const Lv2Identity& identity, const juce::File& bundle);
}
