#pragma once

#include "plugin/Processor.h"

#include <vector>

/** Test material generated on the spot, and helpers that drive a processor the way a host does. */
namespace testing_support
{
    using Signal = std::vector<float>;

    Signal sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f);
    Signal silence (int numSamples);
    Signal whiteNoise (int numSamples, float amplitude, int seed = 1);

    /** White noise through a fourth-order high-pass: most energy above `cutoff`. */
    Signal brightNoise (double cutoff, double sampleRate, int numSamples, float amplitude = 0.3f, int seed = 1);
    /** White noise through a fourth-order low-pass: little energy above `cutoff`. */
    Signal dullNoise (double cutoff, double sampleRate, int numSamples, float amplitude = 0.3f, int seed = 1);

    /** Voice-like material: a low harmonic tone with bursts of bright hiss, like "s" and "t". */
    Signal sibilantSpeech (double sampleRate, int numSamples, int seed = 1);

    /** Stereo buffer holding `left` and `right` (or `left` twice). */
    juce::AudioBuffer<float> toBuffer (const Signal& left, const Signal& right = {});

    /** Sets a parameter by ID to a real (denormalised) value, as a host would. */
    void setParameter (DeEsserProcessor& processor, const juce::String& id, float value);
    float getParameter (DeEsserProcessor& processor, const juce::String& id);

    /** Runs the whole buffer through the processor in blocks of `blockSize`. `afterBlock`,
        when given, is called with the start sample of each block once it is processed. */
    void processInBlocks (DeEsserProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize,
                          const std::function<void (int)>& afterBlock = {});

    /** RMS level in dB of a signal's range [start, start + length). */
    double rmsDb (const float* data, int start, int length);
}
