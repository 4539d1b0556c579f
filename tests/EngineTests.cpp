/*
 * Runs synthetic signals through a whole DeEsserProcessor and checks the audio, the published
 * reductions and the internal state against values worked out by hand. The usual course is to set
 * parameters, call prepareToPlay, process a buffer in place block by block and compare it with an
 * untouched copy of the input. Most expectations follow from the signal's design: a tone at a band
 * centre, noise without highs, silence. Where the engine must leave audio alone, the comparison is
 * bit for bit and not within a tolerance. Parameters set after preparation take effect from the
 * next block, through ramps in the case of ceilings.
 */
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

using namespace testing_support;

namespace
{
struct RunResult
{
    juce::AudioBuffer<float> input, output;
    std::vector<std::array<float, 3>> published;   // bandReductionDb after each block

    float maxReduction (int band) const
    {
        float m = 0.0f;
        for (auto& p : published)
            m = std::max (m, p[(size_t) band]);
        return m;
    }
};

// Expects a prepared processor and keeps its state, so a second run would continue where the first
// ended. The reductions are collected after each block because the next one overwrites them. The
// input is copied twice: one copy is processed, the other stays for comparison.
RunResult run (DeEsserProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    RunResult r { input, input, {} };
    processInBlocks (processor, r.output, blockSize, [&] (int)
    {
        r.published.push_back ({ processor.bandReductionDb[0].load(), processor.bandReductionDb[1].load(),
                                 processor.bandReductionDb[2].load() });
    });
    return r;
}

bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    return std::memcmp (a.getReadPointer (channel, start), b.getReadPointer (channel, start), sizeof (float) * (size_t) length) == 0;
}

void onlyBand1 (DeEsserProcessor& p)
{
    setParameter (p, "a2", 0.0f);
    setParameter (p, "a3", 0.0f);
}
}

TEST (Engine, SilenceAfterPrepareIsBitIdenticalWithNoReduction)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        DeEsserProcessor processor;
        processor.prepareToPlay (rate, 512);
        const auto r = run (processor, toBuffer (silence (48000)), 512);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (bitIdentical (r.input, r.output, ch, 0, 48000));
        for (int band = 0; band < 3; ++band)
            EXPECT_EQ (r.maxReduction (band), 0.0f);
        for (auto& channel : processor.channels)
            for (float e : channel.env)
                EXPECT_LE (e, 1.0e-6f);
    }
}

TEST (Engine, SibilantSpeechLosesItsSibilance)
{
    DeEsserProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto r = run (processor, toBuffer (sibilantSpeech (48000.0, 96000)), 512);

    for (int band = 0; band < 3; ++band)
    {
        EXPECT_GT (r.maxReduction (band), 1.0f) << band;
        EXPECT_LE (r.maxReduction (band), 4.5f) << band;
    }

    // The hiss of the last syllable loses level above 4 kHz; the voiced part hardly changes.
    const auto highOf = [] (const float* data, int start, int length)
    {
        // Built anew on each call, so input and output are both filtered from a zero state and the
        // filter's start-up affects the two levels alike.
        juce::dsp::IIR::Filter<float> hp (juce::dsp::IIR::Coefficients<float>::makeHighPass (48000.0, 4000.0f));
        std::vector<float> filtered ((size_t) length);
        for (int i = 0; i < length; ++i)
            filtered[(size_t) i] = hp.processSample (data[start + i]);
        return rmsDb (filtered.data(), 0, length);
    };
    // Syllables are 12000 samples long, and the eighth and last starts at 84000. The hiss is
    // measured from 92500 to 95500 and the voiced part from 85000 to 91000, after seven syllables
    // have brought the detector into its working state.
    const int syllable = 12000, sStart = 7 * syllable + 8500, voicedStart = 7 * syllable + 1000;
    EXPECT_LT (highOf (r.output.getReadPointer (0), sStart, 3000), highOf (r.input.getReadPointer (0), sStart, 3000) - 1.5);
    EXPECT_NEAR (rmsDb (r.output.getReadPointer (0), voicedStart, 6000), rmsDb (r.input.getReadPointer (0), voicedStart, 6000), 0.2);
}

TEST (Engine, BrightToneReachesItsCeiling)
{
    // A 4.8 kHz tone sits at the centre of band 1 (unity gain), so its share is 0 dB
    // and its excess is 1.2 * (0 - threshold); above 3.5 kHz it is fully "bright".
    struct Case { float a1, thr, expected; };
    // Each expected value is the smaller of a1 and the excess. At -14 dB the excess is 1.2 * 14 =
    // 16.8 dB, so the ceiling decides; at -6 dB it is 7.2 dB, below the ceiling of 12; at 0 dB
    // nothing is left to cut.
    const Case cases[] {
        { 4.5f, -14.0f, 4.5f },
        { 2.0f, -14.0f, 2.0f },
        { 12.0f, -14.0f, 12.0f },
        { 12.0f, -6.0f, 7.2f },
        { 12.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        DeEsserProcessor processor;
        onlyBand1 (processor);
        setParameter (processor, "a1", c.a1);
        setParameter (processor, "thr", c.thr);
        processor.prepareToPlay (48000.0, 256);
        const auto r = run (processor, toBuffer (sine (4800.0, 48000.0, 48000, 0.5f)), 256);

        // The last block is used because envelopes and ceiling have settled by then. The ceiling
        // check that follows covers every block and allows no tolerance.
        EXPECT_NEAR (r.published.back()[0], c.expected, 0.35f) << "a1 " << c.a1 << " thr " << c.thr;
        EXPECT_LE (r.maxReduction (0), c.a1);
        EXPECT_EQ (r.maxReduction (1), 0.0f);
        EXPECT_EQ (r.maxReduction (2), 0.0f);
    }
}

TEST (Engine, CutNeverExceedsTheBandCeilingWhateverTheSignal)
{
    const std::vector<Signal> signals {
        whiteNoise (24000, 1.0f), brightNoise (6000.0, 48000.0, 24000, 0.9f), sine (7600.0, 48000.0, 24000, 1.0f),
        sine (12000.0, 48000.0, 24000, 0.01f), sibilantSpeech (48000.0, 24000, 3),
    };
    const float ceilings[3] { 1.3f, 7.7f, 12.0f };

    for (size_t i = 0; i < signals.size(); ++i)
    {
        DeEsserProcessor processor;
        setParameter (processor, "thr", -24.0f);
        for (int band = 0; band < 3; ++band)
            setParameter (processor, ParameterIds::reduction[band], ceilings[band]);
        processor.prepareToPlay (48000.0, 128);
        const auto r = run (processor, toBuffer (signals[i]), 128);

        for (int band = 0; band < 3; ++band)
            EXPECT_LE (r.maxReduction (band), ceilings[band] + 1.0e-4f) << "signal " << i << " band " << band;
    }
}

TEST (Engine, DullSignalGetsNoReductionAtAnyThreshold)
{
    // Low-passed at 1.2 kHz, its 3.5 kHz high-pass view lies far more than 8 dB below its
    // 2.5 kHz low-pass view. It fades in, so no onset click brings highs of its own.
    auto dull = dullNoise (1200.0, 48000.0, 48000, 0.8f);
    // Raised cosine over the first 0.1 s: the gain is 0 at sample 0, 0.5 at 2400 and almost 1 at
    // 4799, so it joins the full level without a corner.
    for (int i = 0; i < 4800; ++i)
        dull[(size_t) i] *= 0.5f - 0.5f * (float) std::cos (M_PI * i / 4800.0);

    for (float thr : { -24.0f, -12.0f, 0.0f })
    {
        DeEsserProcessor processor;
        setParameter (processor, "thr", thr);
        for (int band = 0; band < 3; ++band)
            setParameter (processor, ParameterIds::reduction[band], 12.0f);
        processor.prepareToPlay (48000.0, 512);
        const auto r = run (processor, toBuffer (dull), 512);

        for (int band = 0; band < 3; ++band)
            EXPECT_EQ (r.maxReduction (band), 0.0f) << "thr " << thr << " band " << band;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (bitIdentical (r.input, r.output, ch, 0, 48000));
    }
}

TEST (Engine, BypassRampsLinearlyThenPassesAudioBitIdentical)
{
    struct Case { double rate; int blockSize; int rampLength; };
    // The ramp lasts 30 ms: 0.03 * 44100 = 1323 and 0.03 * 48000 = 1440 samples. None of 512 and 7
    // divides these lengths, so there the ramp ends inside a block, while blocks of 32 end exactly
    // with it.
    const Case cases[] { { 44100.0, 512, 1323 }, { 48000.0, 512, 1440 }, { 48000.0, 32, 1440 }, { 48000.0, 7, 1440 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.blockSize));
        DeEsserProcessor processor;
        setParameter (processor, "a1", 6.0f);
        processor.prepareToPlay (c.rate, c.blockSize);

        auto warmUp = toBuffer (sibilantSpeech (c.rate, (int) c.rate / 2));
        processInBlocks (processor, warmUp, c.blockSize);

        setParameter (processor, "bypass", 1.0f);
        const int length = 3 * c.rampLength;
        auto input = toBuffer (sibilantSpeech (c.rate, length, 2));
        auto output = input;
        int processed = 0;
        processInBlocks (processor, output, c.blockSize, [&] (int start)
        {
            processed = juce::jmin (length, start + c.blockSize);
            // At 48 kHz in blocks of 512 the ceiling reads about 3.87 dB after the first block,
            // 1.73 dB after the second and 0 after the third, in which the ramp ends.
            const float expected = processed >= c.rampLength ? 0.0f : 6.0f * (1.0f - (float) processed / (float) c.rampLength);
            EXPECT_NEAR (processor.reductionSmoothers[0].getCurrentValue(), expected, 1.0e-3f) << "after " << processed;

            // A block that contains the end of the ramp may still publish a reduction from its
            // first samples, so zero is required from blocks that start after it.
            if (start >= c.rampLength)
            {
                for (int band = 0; band < 3; ++band)
                    EXPECT_EQ (processor.bandReductionDb[(size_t) band].load(), 0.0f);
            }
        });

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (bitIdentical (input, output, ch, c.rampLength, length - c.rampLength));

        // Back to active: the ceiling climbs from 0 again without a jump.
        setParameter (processor, "bypass", 0.0f);
        auto more = toBuffer (sibilantSpeech (c.rate, c.blockSize * 4, 3));
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> first (more.getArrayOfWritePointers(), 2, 0, c.blockSize);
        processor.processBlock (first, midi);
        // One block of the climb, for instance 6 * 512 / 1440, about 2.13 dB. It holds because
        // each block size here is shorter than the ramp.
        EXPECT_NEAR (processor.reductionSmoothers[0].getCurrentValue(), 6.0f * (float) c.blockSize / (float) c.rampLength, 1.0e-3f);
    }
}

TEST (Engine, ZeroReductionTakesABandOutEntirely)
{
    // With a2 at 0, band 2 neither cuts nor counts as dominant, so where it listens
    // cannot change the output at all, while bands 1 and 3 keep cutting.
    const auto input = toBuffer (sibilantSpeech (48000.0, 48000, 5));
    std::vector<RunResult> runs;

    for (float f2 : { 2000.0f, 7600.0f, 16000.0f })
    {
        DeEsserProcessor processor;
        setParameter (processor, "a2", 0.0f);
        setParameter (processor, "f2", f2);
        setParameter (processor, "thr", -20.0f);
        processor.prepareToPlay (48000.0, 512);
        runs.push_back (run (processor, input, 512));
    }

    for (auto& r : runs)
    {
        EXPECT_EQ (r.maxReduction (1), 0.0f);
        // Bands 1 and 3 must really cut; if nothing were cut, the outputs would be identical
        // whatever f2 does, and the comparison below would prove nothing.
        EXPECT_GT (r.maxReduction (0), 0.5f);
        EXPECT_GT (r.maxReduction (2), 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (bitIdentical (r.output, runs[0].output, ch, 0, 48000));
    }
}

TEST (Engine, BandAboveTheClampIsDesignedAtFortyFivePercentOfTheRate)
{
    DeEsserProcessor processor;
    setParameter (processor, "f3", 16000.0f);
    processor.prepareToPlay (32000.0, 64);
    // Preparing does not design the band filters; that happens at the start of a block, so one
    // block of silence has to run before the coefficients can be read.
    auto buffer = toBuffer (silence (64));
    processInBlocks (processor, buffer, 64);

    // Cookbook band-pass at 14.4 kHz, computed here independently.
    const double w0 = 2.0 * M_PI * 14400.0 / 32000.0, alpha = std::sin (w0) / (2.0 * 1.2), a0 = 1.0 + alpha;
    const auto& band3 = processor.channels[0].bands[2];
    EXPECT_FLOAT_EQ (band3.b0, (float) (alpha / a0));
    EXPECT_FLOAT_EQ (band3.a1, (float) (-2.0 * std::cos (w0) / a0));
    EXPECT_FLOAT_EQ (band3.a2, (float) ((1.0 - alpha) / a0));
    // The cache holds the frequency that was asked for, not the clamped 14400 Hz.
    EXPECT_EQ (processor.channels[0].cachedFreq[2], 16000.0f);

    // Same level normalisation as at 48 kHz: a tone at the designed centre is judged by 16 kHz.
    const auto highPass = dsp::makeHighPass (32000.0);
    EXPECT_FLOAT_EQ (processor.channels[0].highPass.b0, highPass.b0);
}

TEST (Engine, FixedFiltersAndEnvelopeCoefficientsAt48k)
{
    DeEsserProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    // Both are exp (-1 / n), with n the time constant in samples: 48 samples, or 1 ms, give
    // 0.979382 for the attack, and 2880 samples, or 60 ms, give 0.999653 for the release.
    EXPECT_NEAR (processor.channels[1].attackCoeff, 0.979382f, 1.0e-6f);
    EXPECT_NEAR (processor.channels[1].releaseCoeff, 0.999653f, 1.0e-6f);
    // No parameter can ask for a negative frequency, so this marks the band filter as not yet
    // designed.
    EXPECT_EQ (processor.channels[1].cachedFreq[0], -1.0f);

    // 2500 Hz low-pass and 3500 Hz high-pass with Q = 1 / 1.41422: -3 dB at their corners.
    const auto gainAt = [] (Biquad f, double frequency)
    {
        const auto s = sine (frequency, 48000.0, 48000, 1.0f);
        std::vector<float> out (s.size());
        for (size_t i = 0; i < s.size(); ++i)
            out[i] = f.process (s[i]);
        // The filter is passed by value, so the processor's own state stays as it was. The first
        // half second is left out of both levels, which keeps the filter's settling out of the
        // measured gain.
        return rmsDb (out.data(), 24000, 24000) - rmsDb (s.data(), 24000, 24000);
    };
    EXPECT_NEAR (gainAt (processor.channels[0].lowPass, 2500.0), -3.01, 0.02);
    EXPECT_NEAR (gainAt (processor.channels[0].highPass, 3500.0), -3.01, 0.02);
    EXPECT_LT (gainAt (processor.channels[0].lowPass, 10000.0), -20.0);
}

// A host that changes its sample rate prepares the same processor again: from then on it
// de-esses exactly as one prepared at the new rate from the start, with no filter, envelope
// or coefficient kept from the old rate.
TEST (Engine, PreparedAgainAtAnotherRateIsANewProcessorAtThatRate)
{
    DeEsserProcessor reused, fresh;
    setParameter (reused, "f2", 7000.0f);
    setParameter (fresh, "f2", 7000.0f);

    reused.prepareToPlay (44100.0, 256);
    auto before = toBuffer (sibilantSpeech (44100.0, 44100));
    processInBlocks (reused, before, 256);

    reused.prepareToPlay (96000.0, 256);
    fresh.prepareToPlay (96000.0, 256);
    const auto input = toBuffer (sibilantSpeech (96000.0, 96000, 2));
    auto fromReused = input, fromFresh = input;
    processInBlocks (reused, fromReused, 256);
    processInBlocks (fresh, fromFresh, 256);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (bitIdentical (fromReused, fromFresh, ch, 0, input.getNumSamples())) << "channel " << ch;
    // Two processors that cut nothing would also give identical outputs, so this makes sure that
    // bands 2 or 3 are still at work in the last block.
    EXPECT_GT (fresh.bandReductionDb[1].load() + fresh.bandReductionDb[2].load(), 0.0f);
}

TEST (Engine, MonoEmptyAndWideBuffers)
{
    DeEsserProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // Mono: channel 0 is processed, channel 1's state never runs but its filters follow the parameters.
    auto hiss = brightNoise (5000.0, 48000.0, 4096, 0.5f);
    juce::AudioBuffer<float> mono (1, 4096);
    mono.copyFrom (0, 0, hiss.data(), 4096);
    setParameter (processor, "f1", 5000.0f);
    processor.processBlock (mono, midi);
    EXPECT_GT (processor.bandReductionDb[0].load(), 0.0f);
    EXPECT_EQ (processor.channels[1].cachedFreq[0], 5000.0f);
    EXPECT_EQ (processor.channels[1].bands[0].s1, 0.0f);
    EXPECT_EQ (processor.channels[1].envHigh, 1.0e-6f);

    juce::AudioBuffer<float> empty (2, 0);
    processor.processBlock (empty, midi);
    for (auto& r : processor.bandReductionDb)
        EXPECT_EQ (r.load(), 0.0f);

    // Another block with audio comes first, so that the zeros checked next are not simply those
    // left by the empty block.
    processor.processBlock (mono, midi);
    juce::AudioBuffer<float> noChannels (0, 256);
    processor.processBlock (noChannels, midi);
    for (auto& r : processor.bandReductionDb)
        EXPECT_EQ (r.load(), 0.0f);

    juce::AudioBuffer<float> wide (4, 4096);
    for (int ch = 0; ch < 4; ++ch)
        wide.copyFrom (ch, 0, hiss.data(), 4096);
    const auto before = wide;
    processor.processBlock (wide, midi);
    // All four channels carry the same hiss, so the difference between them comes from the
    // processor: it works on the first channel and passes the third and fourth through untouched.
    EXPECT_FALSE (bitIdentical (before, wide, 0, 0, 4096));
    EXPECT_TRUE (bitIdentical (before, wide, 2, 0, 4096));
    EXPECT_TRUE (bitIdentical (before, wide, 3, 0, 4096));
}
