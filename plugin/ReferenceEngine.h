#pragma once

#include "plugin/Dsp.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The de-esser's per-sample arithmetic written out plainly, one sample and one
    formula at a time. It is the definition of what the engine computes.

    Processes up to two channels in place. `smoothers` are the three ramped band
    ceilings; `maxima` receives each band's largest reduction over the block.
*/
namespace ReferenceEngine
{
    void process (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                  juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima) noexcept;
}
