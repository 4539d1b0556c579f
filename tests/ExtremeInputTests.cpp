// Input no recording should contain but a host may still deliver: signals fading into
// the denormal range, full-scale square waves, NaN and infinity, every sample rate from
// 8 kHz to 384 kHz and block sizes from 1 to 8192 that change from block to block.

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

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

/** Each band's published reduction of the last block: a number from 0 to the band's ceiling. */
void expectPublishedReductionsInRange (DeEsserProcessor& p)
{
    for (int n = 0; n < numBands; ++n)
    {
        const float r = p.bandReductionDb[(size_t) n].load();
        EXPECT_TRUE (r >= 0.0f && r <= ceilings[n]) << "band " << n + 1 << ": " << r << " dB";
    }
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

        expectPublishedReductionsInRange (p);
        for (int n = 0; n < numBands; ++n)
            largest[(size_t) n] = juce::jmax (largest[(size_t) n], p.bandReductionDb[(size_t) n].load());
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

// A NaN or an infinity from upstream goes out as it came in, and the rest of its block
// passes that channel unchanged. At the end of the block the channel's detector states
// start again from cleared values, so from the next block on it gives exactly what a
// freshly prepared instance gives for the same input. The other channel never notices,
// and the published reductions stay inside 0..ceiling in every block.
TEST (ExtremeInput, NonFiniteSamplesStopDeEssingOnlyUntilTheNextBlock)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int hitBlock = 5;
    constexpr int resume = (hitBlock + 1) * blockSize;
    constexpr int length = 24 * blockSize;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        float value;
        int first, count;      // the samples of the hit block that are replaced
        bool bypassAfterHit;   // bypass is switched on for the block after the hit
    };

    const Case cases[] {
        { "NaN inside a block",                           nan,  200,           1,         false },
        { "+inf inside a block",                          inf,  200,           1,         false },
        { "-inf inside a block",                          -inf, 200,           1,         false },
        { "a whole block of NaN",                         nan,  0,             blockSize, false },
        { "NaN in the last block before a bypass ramp",   nan,  300,           1,         true },
        { "+inf as the last sample before a bypass ramp", inf,  blockSize - 1, 1,         true },
    };

    const auto left = testing_support::sibilantSpeech (rate, length, 1);
    const auto right = testing_support::sibilantSpeech (rate, length, 2);
    const auto sameBits = [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int hitStart = hitBlock * blockSize + c.first;
        auto input = testing_support::toBuffer (left, right);
        for (int i = hitStart; i < hitStart + c.count; ++i)
            input.setSample (0, i, c.value);

        const auto run = [&] (DeEsserProcessor& p, juce::AudioBuffer<float>& buffer, int bypassFrom)
        {
            testing_support::processInBlocks (p, buffer, blockSize, [&] (int start)
            {
                expectPublishedReductionsInRange (p);
                if (start + blockSize == bypassFrom)
                    setParameter (p, "bypass", 1.0f);
            });
        };

        auto hit = hardCutter (rate), clean = hardCutter (rate), fresh = hardCutter (rate);
        auto hitOut = input;
        auto cleanOut = testing_support::toBuffer (left, right);
        juce::AudioBuffer<float> freshOut (2, length - resume);
        for (int ch = 0; ch < 2; ++ch)
            freshOut.copyFrom (ch, 0, cleanOut, ch, resume, length - resume);

        const int bypassFrom = c.bypassAfterHit ? resume : -1;
        run (*hit, hitOut, bypassFrom);
        run (*clean, cleanOut, bypassFrom);
        if (c.bypassAfterHit)
            setParameter (*fresh, "bypass", 1.0f);
        run (*fresh, freshOut, -1);

        bool cutAfterHit = false;
        for (int i = 0; i < length; ++i)
        {
            const float in = input.getSample (0, i), out = hitOut.getSample (0, i);
            ASSERT_TRUE (sameBits (hitOut.getSample (1, i), cleanOut.getSample (1, i))) << "the other channel at " << i;

            if (i < hitStart)
                ASSERT_TRUE (sameBits (out, cleanOut.getSample (0, i))) << "before the hit, at " << i;
            else if (i < resume)
                ASSERT_TRUE (sameBits (out, in)) << "the rest of the hit block passes as it came in, at " << i;
            else
                ASSERT_TRUE (sameBits (out, freshOut.getSample (0, i - resume))) << "as a fresh instance from the next block, at " << i;

            cutAfterHit = cutAfterHit || (i >= resume && out != in);
        }

        if (! c.bypassAfterHit)
        {
            EXPECT_TRUE (cutAfterHit) << "the hit channel de-esses again";
        }
    }
}
