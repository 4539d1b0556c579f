// Input no recording should contain but a host may still deliver: signals fading into
// the denormal range, full-scale square waves, NaN and infinity, every sample rate from
// 8 kHz to 384 kHz and block sizes from 1 to 8192 that change from block to block.

#include "TestSignals.h"

#include <gtest/gtest.h>

using testing_support::setParameter;
using testing_support::Signal;

namespace
{
constexpr float ceilings[] { 12.0f, 6.0f, 3.0f };

/** An instance cutting as hard as it can, with a different ceiling per band. */
std::unique_ptr<DeEsserProcessor> hardCutter (double sampleRate)
{
    auto p = std::make_unique<DeEsserProcessor>();
    setParameter (*p, "thr", -24.0f);
    for (int n = 0; n < numBands; ++n)
        setParameter (*p, ParameterIds::reduction[n], ceilings[n]);
    p->prepareToPlay (sampleRate, 512);
    return p;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

/** Processes in blocks of random size from 1 to `maxBlock`, checking the published
    reductions after every block; returns the largest of them per band. */
std::array<float, numBands> processInRandomBlocks (DeEsserProcessor& p, juce::AudioBuffer<float>& buffer, int maxBlock, int seed)
{
    juce::Random random (seed);
    juce::MidiBuffer midi;
    std::array<float, numBands> largest {};

    for (int start = 0; start < buffer.getNumSamples();)
    {
        const int length = juce::jmin (1 + random.nextInt (maxBlock), buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        p.processBlock (block, midi);

        for (int n = 0; n < numBands; ++n)
        {
            const float r = p.bandReductionDb[(size_t) n].load();
            EXPECT_TRUE (r >= 0.0f && r <= ceilings[n]) << "band " << n + 1 << ": " << r << " dB";
            largest[(size_t) n] = juce::jmax (largest[(size_t) n], r);
        }
        start += length;
    }
    return largest;
}

bool hasSubnormalState (const ChannelState& c)
{
    auto sub = [] (float v) { return std::fpclassify (v) == FP_SUBNORMAL; };
    for (auto* f : { &c.bands[0], &c.bands[1], &c.bands[2], &c.lowPass, &c.highPass })
        if (sub (f->s1) || sub (f->s2))
            return true;
    for (float e : c.env)
        if (sub (e))
            return true;
    return sub (c.envLow) || sub (c.envHigh);
}
}

TEST (ExtremeInput, EveryRateAndChangingBlockSizes)
{
    for (double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const int length = (int) (rate * 0.25);
        const auto speech = testing_support::sibilantSpeech (rate, length);
        const auto noise = testing_support::brightNoise (rate * 0.3, rate, length, 0.5f, 3);

        // The same input in one fixed block size and in random sizes up to 8192 must give
        // the same samples: nothing in the engine may depend on where a block ends.
        auto fixed = testing_support::toBuffer (speech, noise);
        auto varied = testing_support::toBuffer (speech, noise);
        auto fixedProcessor = hardCutter (rate);
        auto variedProcessor = hardCutter (rate);

        const auto fixedLargest = processInRandomBlocks (*fixedProcessor, fixed, 1, 0);
        const auto variedLargest = processInRandomBlocks (*variedProcessor, varied, 8192, (int) rate);

        EXPECT_TRUE (allFinite (varied));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (fixed.getSample (ch, i), varied.getSample (ch, i)) << "channel " << ch << " sample " << i;
        EXPECT_EQ (fixedLargest, variedLargest);
        EXPECT_GT (variedLargest[0] + variedLargest[1] + variedLargest[2], 0.0f) << "the material should be cut somewhere";
    }
}

TEST (ExtremeInput, FullScaleSquareWaves)
{
    for (double rate : { 8000.0, 44100.0, 384000.0 })
        for (double frequency : { 50.0, 1000.0, 5000.0, rate / 4.0, rate / 2.0 })
        {
            SCOPED_TRACE (juce::String (frequency) + " Hz at " + juce::String (rate));
            const int length = (int) (rate * 0.2);
            Signal square ((size_t) length);
            const double period = rate / frequency;
            for (int i = 0; i < length; ++i)
                square[(size_t) i] = std::fmod ((double) i, period) < period / 2.0 ? 1.0f : -1.0f;

            auto buffer = testing_support::toBuffer (square);
            auto p = hardCutter (rate);
            processInRandomBlocks (*p, buffer, 4096, 11);

            // A bell cut of at most 12 dB per band cannot more than double a full-scale
            // sample, whatever the filters' ringing.
            EXPECT_TRUE (allFinite (buffer));
            EXPECT_LE (buffer.getMagnitude (0, length), 4.0f);
        }
}

TEST (ExtremeInput, FadeIntoTheDenormalRangeLeavesNoDenormalsAndPassesUnchanged)
{
    constexpr double rate = 48000.0;
    constexpr int length = 48000;
    auto p = hardCutter (rate);

    // A bright tone from -100 dBFS decaying by 1.5 dB per millisecond: through the whole
    // denormal range down to exact zero within the second.
    Signal fading ((size_t) length);
    for (int i = 0; i < length; ++i)
        fading[(size_t) i] = (float) (1.0e-5 * std::sin (0.9 * i) * std::pow (10.0, -1.5 * i / 48.0 / 20.0));
    ASSERT_EQ (fading.back(), 0.0f);

    auto buffer = testing_support::toBuffer (fading);
    processInRandomBlocks (*p, buffer, 1024, 5);

    // Far below the bands' -60 dBFS floor nothing is cut, so every sample passes bit-exact.
    for (int i = 0; i < length; ++i)
        ASSERT_EQ (buffer.getSample (0, i), fading[(size_t) i]) << i;
    for (auto& c : p->channels)
        EXPECT_FALSE (hasSubnormalState (c));
}

// A NaN or an infinity entering a channel goes out unchanged in that sample, and it stays
// in that channel's filter and envelope states: the engine's rules have no path that
// clears them except prepareToPlay. A NaN envelope never counts as above the bands'
// floor, so from then on every band of that channel is idle and the channel passes its
// input through unchanged (finite again as soon as the input is) without de-essing,
// until the host prepares again. The other channel is not touched, the published
// reductions stay inside 0..ceiling, and a prepare gives exactly a fresh instance's output.
TEST (ExtremeInput, NonFiniteSampleStopsDeEssingItsChannelUntilPrepared)
{
    constexpr double rate = 48000.0;
    constexpr int length = 9600;
    constexpr int badIndex = 1000;
    const auto speech = testing_support::sibilantSpeech (rate, length);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        auto p = hardCutter (rate);
        auto reference = hardCutter (rate);

        auto hit = testing_support::toBuffer (speech);
        auto referenceHit = testing_support::toBuffer (speech);
        hit.setSample (0, badIndex, bad);
        processInRandomBlocks (*p, hit, 512, 1);
        processInRandomBlocks (*reference, referenceHit, 512, 1);
        EXPECT_FALSE (std::isfinite (hit.getSample (0, badIndex)));

        auto clean = testing_support::toBuffer (speech);
        auto referenceClean = testing_support::toBuffer (speech);
        const auto largest = processInRandomBlocks (*p, clean, 512, 2);
        processInRandomBlocks (*reference, referenceClean, 512, 2);
        for (int i = 0; i < length; ++i)
        {
            ASSERT_EQ (clean.getSample (0, i), speech[(size_t) i]) << "the hit channel passes its input at " << i;
            ASSERT_EQ (clean.getSample (1, i), referenceClean.getSample (1, i)) << "the other channel at " << i;
        }
        EXPECT_GT (largest[0] + largest[1] + largest[2], 0.0f) << "the other channel still cuts";

        p->prepareToPlay (rate, 512);
        auto fresh = hardCutter (rate);
        auto afterPrepare = testing_support::toBuffer (speech);
        auto freshOutput = testing_support::toBuffer (speech);
        processInRandomBlocks (*p, afterPrepare, 512, 3);
        processInRandomBlocks (*fresh, freshOutput, 512, 3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (afterPrepare.getSample (ch, i), freshOutput.getSample (ch, i)) << "channel " << ch << " at " << i;
    }
}
