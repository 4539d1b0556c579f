#pragma once

#include "render/Report.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

class DeEsserProcessor;

namespace render
{
/** Every parameter's value as the processor will use it. */
std::vector<ParameterValue> effectiveSettings (DeEsserProcessor&);

/** Adds each block's input and output to the peak envelope, whose length stays
    bounded: when it reaches twice its size, neighbouring points merge in pairs. */
class WaveformCollector
{
public:
    static constexpr juce::int64 points = 3000;

    WaveformCollector (Waveform&, std::optional<juce::int64> totalSamples);

    void add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int start, int numSamples);

private:
    void mergePairs();

    Waveform& waveform;
    int filled = 0;
};

/** Each block's reduction for the plot, bounded as the envelope is: neighbouring
    blocks merge in pairs, keeping the larger cut. */
void addBlock (std::vector<BlockReduction>& blocks, const BlockReduction& block);
}
