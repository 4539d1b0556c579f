#pragma once

#include "plugin/Dsp.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The de-esser's per-sample arithmetic written out plainly, one sample and one
    formula at a time. It is the definition of what the engine computes.

    Processes up to two channels in place. `smoothers` are the three ramped band
    ceilings; `maxima` receives each band's largest reduction over the block. A sample
    that is not finite passes unchanged, and a channel whose states it made non-finite
    starts again from cleared states at the end of the block (dsp::clearStateIfNotFinite).
*/
namespace ReferenceEngine
{
    void process (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                  juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima) noexcept;
}
