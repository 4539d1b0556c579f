#pragma once

#include "plugin/Dsp.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The shipped de-esser engine: computes what ReferenceEngine defines, block-wise.

    Both channels and all five filters of a channel run side by side in four-lane
    vectors (SSE2 on x86-64, plain arrays elsewhere); the filters and envelopes are
    bit-identical to the reference, only the logarithms and powers of ten are
    polynomial approximations. Bands that cannot cut skip the level arithmetic.
    The records in `channels` and `smoothers` are exact again when the call returns.
*/
namespace Engine
{
    void process (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                  juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima) noexcept;
}
