#pragma once

#include "render/Arguments.h"

#include <array>
#include <vector>

namespace render
{
inline constexpr int reportedBands = 3;

/** A band counts as cutting in a block when its reduction there exceeds this. */
inline constexpr float cuttingThresholdDb = 0.1f;

/** What one band did over a whole file. Reductions are positive dB here and are
    shown negated, the way the plug-in shows them. */
struct BandSummary
{
    float frequencyHz = 0.0f;
    float maxReductionDb = 0.0f;
    float meanReductionDb = 0.0f;   // over the whole file
    float cuttingShare = 0.0f;      // 0..1 of the file's duration
};

/** The processor's published reduction of each band after one block. */
struct BlockReduction
{
    juce::int64 startSample = 0;
    std::array<float, reportedBands> reductionDb {};
};

/** Peak envelope of the input and output, a few thousand points whatever the length. */
struct Waveform
{
    int samplesPerPoint = 1;
    std::vector<float> inputMin, inputMax, outputMin, outputMax;
};

/** Everything known about one rendered file: for the printed report and for the plot. */
struct Report
{
    juce::File input, output, delta, plot;
    juce::String inputName, outputName;   // as shown: the path, or the standard stream
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 numSamples = 0;
    juce::int64 nonFiniteInputSamples = 0;    // infinities and NaN in the input, counted over every channel
    juce::int64 nonFiniteWrittenAsZero = 0;   // of those in the output, written as 0 (a type without floats)
    juce::String sampleFormat;   // e.g. "24-bit", "32-bit float"
    int blockSize = 0;
    std::vector<ParameterValue> settings;   // every parameter's effective value
    std::array<BandSummary, reportedBands> bands;
    std::vector<BlockReduction> blocks;
    Waveform waveform;
    double renderSeconds = 0.0;

    double durationSeconds() const { return sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0; }
    /** Seconds of audio rendered per second of wall-clock time. */
    double realTimeFactor() const { return renderSeconds > 0.0 ? durationSeconds() / renderSeconds : 0.0; }
};

/** The human-readable report printed for each file. */
juce::String formatText (const Report&);

/** The same as one JSON object on a single line. */
juce::String formatJson (const Report&);
}
