/*
 * Generates repeatable test signals and drives a processor with them. A generator returns a plain
 * vector, toBuffer makes it the stereo buffer that processInBlocks overwrites with the processed
 * result, and rmsDb measures a stretch of one channel. Parameters set through setParameter go
 * through the processor's own parameter tree, so set them before the run they should affect.
 */
#include "TestSignals.h"

#include <cmath>
#include <random>

#include <juce_dsp/juce_dsp.h>

namespace testing_support
{
Signal sine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    Signal s ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sampleRate);
    return s;
}

Signal silence (int numSamples) { return Signal ((size_t) numSamples, 0.0f); }

Signal whiteNoise (int numSamples, float amplitude, int seed)
{
    // A fixed seed gives the same noise on every run of the same build, so a test's levels stay
    // reproducible.
    std::mt19937 rng ((unsigned) seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    Signal s ((size_t) numSamples);
    for (auto& v : s)
        v = amplitude * dist (rng);
    return s;
}

namespace
{
    Signal filtered (Signal s, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients, int stages)
    {
        for (int stage = 0; stage < stages; ++stage)
        {
            // Each stage needs its own filter, since the delay state must start at zero; only the
            // coefficients are shared. Two second-order stages make the fourth-order slope.
            juce::dsp::IIR::Filter<float> filter (coefficients);
            for (auto& v : s)
                v = filter.processSample (v);
        }
        return s;
    }
}

// `amplitude` scales the noise before filtering, so it does not bound the result's peak.
Signal brightNoise (double cutoff, double sampleRate, int numSamples, float amplitude, int seed)
{
    return filtered (whiteNoise (numSamples, amplitude, seed),
                     juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, (float) cutoff), 2);
}

Signal dullNoise (double cutoff, double sampleRate, int numSamples, float amplitude, int seed)
{
    return filtered (whiteNoise (numSamples, amplitude, seed),
                     juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, (float) cutoff), 2);
}

Signal sibilantSpeech (double sampleRate, int numSamples, int seed)
{
    Signal s ((size_t) numSamples);
    const auto hiss = brightNoise (4000.0, sampleRate, numSamples, 0.6f, seed);
    // A quarter of a second: at 48000 Hz that is 12000 samples, with hiss at phases 8001 to 11999.
    const int syllable = (int) (0.25 * sampleRate);

    for (int i = 0; i < numSamples; ++i)
    {
        const int phase = i % syllable;
        const double t = i / sampleRate;
        const double pitch = 140.0 + 20.0 * std::sin (2.0 * M_PI * 1.3 * t);
        float voice = 0.0f;
        for (int h = 1; h <= 8; ++h)
            voice += (float) (0.25 / h * std::sin (2.0 * M_PI * pitch * h * t));

        // First two thirds of a syllable are voiced, the last third is an "s".
        const bool sibilant = phase > (2 * syllable) / 3;
        s[(size_t) i] = sibilant ? hiss[(size_t) i] + 0.1f * voice : voice;
    }
    return s;
}

juce::AudioBuffer<float> toBuffer (const Signal& left, const Signal& right)
{
    // The buffer takes its length from `left`, so a non-empty `right` must be equally long.
    const auto& r = right.empty() ? left : right;
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    buffer.copyFrom (1, 0, r.data(), (int) r.size());
    return buffer;
}

void setParameter (DeEsserProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The host-facing call takes 0 to 1, hence the conversion. `id` must name an existing
    // parameter.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

float getParameter (DeEsserProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void processInBlocks (DeEsserProcessor& processor, juce::AudioBuffer<float>& buffer, int blockSize,
                      const std::function<void (int)>& afterBlock)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, buffer.getNumSamples() - start);
        // This block points into `buffer`'s own memory, so results land there without copying.
        // With 1000 samples and a `blockSize` of 512, the last block holds 488. `blockSize` must
        // be positive for the loop to advance.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processor.processBlock (block, midi);
        if (afterBlock)
            afterBlock (start);
    }
}

double rmsDb (const float* data, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) data[i] * data[i];
    // Ten times the log of the mean square equals twenty times that of the RMS. The tiny offset
    // makes silence read -300 dB instead of minus infinity, and jmax avoids dividing by zero on an
    // empty range.
    return 10.0 * std::log10 (sum / juce::jmax (1, length) + 1.0e-30);
}
}
