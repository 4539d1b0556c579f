// The shipped engine against the reference engine, block by block, on one processor:
// before each block the processor's detector state and ceilings are copied, the
// reference runs on the copies and the processor runs the shipped engine, and the two
// outputs, published reductions and end-of-block states are compared.

#include "TestSignals.h"

#include "plugin/Engine.h"
#include "plugin/ReferenceEngine.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace testing_support;

namespace
{
// Absolute limit per sample, applied where both outputs are finite; a NaN or an infinity has to
// match bit for bit instead.
constexpr float outputTolerance = 1.0e-6f;
constexpr float reductionToleranceDb = 0.001f;

enum class Automation
{
    none,
    everyParameterRamps,   // frequencies, Q, threshold and ceilings move every block
    bypassOnThenOff,       // bypass at a quarter of the signal, active again at three quarters
    ceilingsJump           // ceilings step between 0 and 12 dB, bands switch on and off
};

using Material = std::function<juce::AudioBuffer<float> (double rate, int numSamples)>;

struct Case
{
    const char* name;
    double rate;
    int blockSize;
    int numChannels;
    // Called once per case for the whole signal, so the signal does not depend on the block size.
    // It returns two channels even for a mono case, which then takes the left one.
    Material material;
    Automation automation = Automation::none;
    float seconds = 0.25f;
};

juce::AudioBuffer<float> stereoOf (const Signal& left, const Signal& right = {}) { return toBuffer (left, right); }

Signal sweep (double rate, int numSamples)
{
    // Exponential sweep from 100 Hz to 0.45 of the rate.
    Signal s ((size_t) numSamples);
    const double f0 = 100.0, f1 = 0.45 * rate, duration = numSamples / rate;
    // k is the growth rate that takes f0 to f1 in exactly the given duration: at 48 kHz over 0.25
    // s, f1 is 21600 Hz and k is ln (216) / 0.25, about 21.5 per second.
    const double k = std::log (f1 / f0) / duration;
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / rate;
        // The phase is the integral of the rising frequency f0 * exp (k * t). Using frequency
        // times t instead would sweep too fast and overshoot f1.
        s[(size_t) i] = 0.7f * (float) std::sin (2.0 * M_PI * f0 * (std::exp (k * t) - 1.0) / k);
    }
    return s;
}

Signal square (double frequency, double rate, int numSamples)
{
    // The sign flips from one sample to the next, with no smoothing of the edge. 2400 Hz at 48 kHz
    // gives ten samples up and ten down; 5300 Hz does not divide that rate, so its half periods
    // vary in length.
    Signal s ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = std::fmod (i * frequency / rate, 1.0) < 0.5 ? 1.0f : -1.0f;
    return s;
}

Signal scaled (Signal s, float gain)
{
    for (auto& v : s)
        v *= gain;
    return s;
}

Signal bandTones (double rate, int numSamples)
{
    // The three default band centres, each in its own third of the signal.
    Signal s ((size_t) numSamples);
    const double centres[] { 4800.0, 7600.0, 12000.0 };
    // The integer division picks the third: with 12000 samples, 0 to 3999 give index 0, 4000 to
    // 7999 index 1 and the rest index 2. At 8 kHz the tones lie above half the rate and fold down,
    // to 3200 Hz, 400 Hz and, for the last, practically nothing.
    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = 0.5f * (float) std::sin (2.0 * M_PI * centres[(3 * i) / numSamples] * i / rate);
    return s;
}

std::vector<Case> cases()
{
    const Material speech = [] (double r, int n) { return stereoOf (sibilantSpeech (r, n, 1), sibilantSpeech (r, n, 2)); };
    const Material tones = [] (double r, int n) { return stereoOf (bandTones (r, n)); };
    const Material sweeps = [] (double r, int n) { return stereoOf (sweep (r, n), scaled (sweep (r, n), -0.3f)); };
    const Material bright = [] (double r, int n) { return stereoOf (brightNoise (3000.0, r, n, 0.3f, 1), brightNoise (6000.0, r, n, 0.5f, 2)); };
    const Material dull = [] (double r, int n) { return stereoOf (dullNoise (1200.0, r, n, 0.8f, 3)); };
    const Material quiet = [] (double, int n) { return stereoOf (silence (n)); };
    // 1.0e-39 lies below the smallest normal float, about 1.18e-38, so the left channel reaches
    // the engines as subnormal numbers. 1.0e-30 is a normal float, but its square is too small for
    // a float of any kind, so the right channel tests level detection at the point of underflow.
    const Material denormal = [] (double r, int n) { return stereoOf (scaled (brightNoise (3000.0, r, n, 1.0f, 4), 1.0e-39f),
                                                                      scaled (whiteNoise (n, 1.0f, 5), 1.0e-30f)); };
    const Material squares = [] (double r, int n) { return stereoOf (square (2400.0, r, n), square (5300.0, r, n)); };
    const Material mixed = [] (double r, int n)
    {
        // Speech on the left, bright noise with silent gaps on the right.
        auto right = brightNoise (5000.0, r, n, 0.4f, 6);
        for (int i = 0; i < n; ++i)
            if ((i / 1000) % 3 == 0)
                right[(size_t) i] = 0.0f;
        return stereoOf (sibilantSpeech (r, n, 7), right);
    };
    const Material damaged = [] (double r, int n)
    {
        // What a broken source upstream sends: a NaN on the left, an infinity on the right,
        // later a run of negative infinities on the left.
        auto left = sibilantSpeech (r, n, 8), right = sibilantSpeech (r, n, 9);
        // With 12000 samples the NaN falls at 2400, the infinity at 4000 and the run at 6000 to
        // 6039. In blocks of 512 these are three separate blocks with finite ones between them,
        // where the engines have to agree again; in blocks of 7 the run spreads over several
        // blocks.
        left[(size_t) n / 5] = std::numeric_limits<float>::quiet_NaN();
        right[(size_t) n / 3] = std::numeric_limits<float>::infinity();
        std::fill_n (left.begin() + n / 2, 40, -std::numeric_limits<float>::infinity());
        return stereoOf (left, right);
    };

    // With ceilingsJump the phase changes every 37 blocks, so a row's length decides how many
    // phases it reaches. Dull noise at 48 kHz in blocks of 512 takes a full second, 94 blocks, to
    // get into the third phase; 0.25 s would end after 24 blocks, still in the first.
    return {
        { "speech 48k 512 stereo",             48000.0,  512,  2, speech },
        { "speech 44.1k 32 stereo",            44100.0,  32,   2, speech },
        { "speech 96k 4096 mono",              96000.0,  4096, 1, speech },
        { "speech 8k 7 stereo",                8000.0,   7,    2, speech },
        { "speech 192k 1 mono",                192000.0, 1,    1, speech, Automation::none, 0.05f },
        { "speech 32k 512 ramps",              32000.0,  512,  2, speech, Automation::everyParameterRamps },
        { "speech 48k 1 ramps",                48000.0,  1,    2, speech, Automation::everyParameterRamps, 0.1f },
        { "speech 44.1k 7 ramps mono",         44100.0,  7,    1, speech, Automation::everyParameterRamps },
        { "speech 48k 32 bypass",              48000.0,  32,   2, speech, Automation::bypassOnThenOff, 0.4f },
        { "speech 96k 512 bypass mono",        96000.0,  512,  1, speech, Automation::bypassOnThenOff, 0.4f },
        { "speech 48k 7 ceilings jump",        48000.0,  7,    2, speech, Automation::ceilingsJump },
        { "band tones 48k 512",                48000.0,  512,  2, tones },
        { "band tones 32k 32 ramps",           32000.0,  32,   2, tones, Automation::everyParameterRamps },
        { "band tones 8k 512",                 8000.0,   512,  2, tones },
        { "band tones 192k 4096",              192000.0, 4096, 2, tones },
        { "sweep 44.1k 512",                   44100.0,  512,  2, sweeps },
        { "sweep 96k 32 ceilings jump",        96000.0,  32,   2, sweeps, Automation::ceilingsJump },
        { "sweep 8k 1",                        8000.0,   1,    1, sweeps },
        { "bright noise 48k 4096",             48000.0,  4096, 2, bright },
        { "bright noise 32k 7 ramps",          32000.0,  7,    2, bright, Automation::everyParameterRamps },
        { "bright noise 192k 512 bypass",      192000.0, 512,  2, bright, Automation::bypassOnThenOff, 0.4f },
        { "dull noise 44.1k 512",              44100.0,  512,  2, dull },
        { "dull noise 48k 512 jumps",          48000.0,  512,  2, dull, Automation::ceilingsJump, 1.0f },
        { "dull noise 48k 32 ramps",           48000.0,  32,   2, dull, Automation::everyParameterRamps },
        { "silence 48k 512",                   48000.0,  512,  2, quiet },
        { "silence 8k 1 mono",                 8000.0,   1,    1, quiet },
        { "silence 96k 7 ramps",               96000.0,  7,    2, quiet, Automation::everyParameterRamps },
        { "denormal range 48k 512",            48000.0,  512,  2, denormal },
        { "denormal range 44.1k 32 ramps",     44100.0,  32,   2, denormal, Automation::everyParameterRamps },
        { "full-scale squares 48k 512",        48000.0,  512,  2, squares },
        { "full-scale squares 96k 7 ramps",    96000.0,  7,    2, squares, Automation::everyParameterRamps },
        { "full-scale squares 32k 4096 mono",  32000.0,  4096, 1, squares, Automation::ceilingsJump },
        { "full-scale squares 8k 32 bypass",   8000.0,   32,   2, squares, Automation::bypassOnThenOff, 0.4f },
        { "speech and gaps 48k 512",           48000.0,  512,  2, mixed },
        { "speech and gaps 44.1k 1 jumps",     44100.0,  1,    2, mixed, Automation::ceilingsJump, 0.1f },
        { "NaN and infinities 48k 512",        48000.0,  512,  2, damaged },
        { "NaN and infinities 44.1k 7 mono",   44100.0,  7,    1, damaged },
        { "NaN and infinities 32k 32 ramps",   32000.0,  32,   2, damaged, Automation::everyParameterRamps },
    };
}

// Has to run before the block it belongs to: values are computed from the block's start and hold
// until the next call. Without automation the processor stays at its own defaults.
void automate (DeEsserProcessor& p, Automation automation, int start, int numSamples, int blockIndex)
{
    // Runs from 0 to just below 1, since start stays below numSamples, which keeps the ramps
    // inside their end values.
    const float progress = (float) start / (float) numSamples;

    switch (automation)
    {
        case Automation::none:
            break;

        case Automation::everyParameterRamps:
            // Up to 16 kHz on every rate, so the 0.45·rate clamp is crossed at the low rates.
            setParameter (p, "f1", 2000.0f + 14000.0f * progress);
            // Falls while f1 rises: both pass about 9540 Hz at a progress of 0.54, so the bands do
            // not stay in ascending order.
            setParameter (p, "f2", 16000.0f - 12000.0f * progress);
            setParameter (p, "f3", 6000.0f + 10000.0f * std::abs (std::sin (7.0f * progress)));
            setParameter (p, "q", 0.5f + 3.5f * progress);
            setParameter (p, "thr", -24.0f + 24.0f * std::abs (std::sin (5.0f * progress)));
            setParameter (p, "a1", 12.0f * progress);
            setParameter (p, "a2", 12.0f * (1.0f - progress));
            setParameter (p, "a3", 6.0f + 6.0f * std::sin (11.0f * progress));
            break;

        case Automation::bypassOnThenOff:
            setParameter (p, "bypass", progress >= 0.25f && progress < 0.75f ? 1.0f : 0.0f);
            break;

        case Automation::ceilingsJump:
        {
            // Block 40 is in phase 1: band 1 drops to a ceiling of 0, the others stay at 3 and 7.5
            // dB, and the threshold is -6 dB. The cycle repeats after 148 blocks. In blocks of 7 a
            // phase lasts 259 samples, less than a ceiling ramp at 48 kHz, so ramps get new
            // targets while still under way.
            const int phase = (blockIndex / 37) % 4;
            setParameter (p, "a1", phase == 1 ? 0.0f : 12.0f);
            setParameter (p, "a2", phase == 2 ? 0.0f : 3.0f);
            setParameter (p, "a3", phase == 3 ? 0.0f : 7.5f);
            setParameter (p, "thr", phase == 0 ? -24.0f : -6.0f);
            break;
        }
    }
}

bool bitIdentical (const float* a, const float* b, int length)
{
    // Compares the bytes, unlike ==: a NaN matches a NaN with the same bits, and 0.0 does not
    // match -0.0.
    return std::memcmp (a, b, sizeof (float) * (size_t) length) == 0;
}

// EXPECT_EQ fails on NaN even when both sides hold one, so on damaged material these checks also
// demand filters and envelopes without NaN at the end of each block.
void expectSameState (const ChannelState& shipped, const ChannelState& reference, const std::string& where)
{
    // Filters and envelopes are computed with the reference's own arithmetic.
    const auto expectSameFilter = [&] (const Biquad& a, const Biquad& b, const char* name)
    {
        EXPECT_EQ (a.s1, b.s1) << where << name;
        EXPECT_EQ (a.s2, b.s2) << where << name;
    };

    for (int n = 0; n < 3; ++n)
    {
        expectSameFilter (shipped.bands[n], reference.bands[n], " band filter");
        EXPECT_EQ (shipped.env[n], reference.env[n]) << where << " envelope " << n;
        EXPECT_NEAR (shipped.gainReductionDb[n], reference.gainReductionDb[n], reductionToleranceDb) << where << " band " << n;
    }
    EXPECT_EQ (shipped.env[3], reference.env[3]) << where << " full-band envelope";
    expectSameFilter (shipped.lowPass, reference.lowPass, " low-pass");
    expectSameFilter (shipped.highPass, reference.highPass, " high-pass");
    EXPECT_EQ (shipped.envLow, reference.envLow) << where;
    EXPECT_EQ (shipped.envHigh, reference.envHigh) << where;
}
}

namespace Engine
{
    // Names the path in test listings, where GoogleTest would otherwise print its bytes.
    static void PrintTo (Path path, std::ostream* os) { *os << (path == Path::avx512 ? "avx512" : path == Path::avx2 ? "avx2" : "baseline"); }
}

/** Runs the processor's engine on one vector path and restores the usual one after. */
class EngineEquivalence : public ::testing::TestWithParam<Engine::Path>
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so an unsupported path is not activated and the test body
        // does not run. TearDown still runs, and sets the path that is already active.
        if (! Engine::isSupported (GetParam()))
            GTEST_SKIP() << "this CPU cannot run the path";
        Engine::setActivePath (GetParam());
    }

    // The active path outlives the fixture; left changed, it would carry over into the tests that
    // run later in the same program.
    void TearDown() override { Engine::setActivePath (usualPath); }

private:
    // Read when the fixture is constructed, before SetUp switches the path; read any later, it
    // would record the path under test.
    const Engine::Path usualPath = Engine::activePath();
};

// Each block starts the reference from the shipped engine's own state, so small differences do not
// add up over the signal, and a failure belongs to the block that reports it.
TEST_P (EngineEquivalence, ShippedEngineMatchesReferenceOnAllMaterial)
{
    // Confirms that the switch took effect; otherwise the comparison could pass on another path
    // and say nothing about this one.
    ASSERT_EQ (Engine::activePath(), GetParam());

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        DeEsserProcessor p;
        p.prepareToPlay (c.rate, c.blockSize);

        const int numSamples = (int) (c.seconds * c.rate);
        const auto stereo = c.material (c.rate, numSamples);
        juce::AudioBuffer<float> input (c.numChannels, numSamples);
        for (int ch = 0; ch < c.numChannels; ++ch)
            input.copyFrom (ch, 0, stereo, ch, 0, numSamples);

        // Processed in place, block by block, so from start onwards it still holds the untouched
        // input. That is where the reference takes its copy from.
        auto output = input;
        const int rampLength = dsp::rampLengthSamples (c.rate);
        juce::MidiBuffer midi;
        const bool silentInput = input.getMagnitude (0, numSamples) == 0.0f;
        float worstOutput = 0.0f, worstReduction = 0.0f;

        for (int start = 0, blockIndex = 0; start < numSamples; start += c.blockSize, ++blockIndex)
        {
            const int length = juce::jmin (c.blockSize, numSamples - start);
            automate (p, c.automation, start, numSamples, blockIndex);

            // An empty block does the block-start work (targets, filter designs), so the
            // copies below start from exactly what the shipped engine will see.
            juce::AudioBuffer<float> empty (c.numChannels, 0);
            p.processBlock (empty, midi);

            // Taken after the empty block and before the real one: earlier copies would miss the
            // new filter designs and ceiling targets, later ones would already hold the shipped
            // engine's result.
            auto referenceChannels = p.channels;
            auto referenceSmoothers = p.reductionSmoothers;
            juce::AudioBuffer<float> referenceOut (c.numChannels, length);
            for (int ch = 0; ch < c.numChannels; ++ch)
                referenceOut.copyFrom (ch, 0, output, ch, start, length);

            float referenceMax[3];
            {
                // The reference is called directly, not through processBlock, so the test has to
                // set the flush-to-zero mode itself; on the denormal material the results depend
                // on it. The braces restore the previous mode before the shipped engine runs.
                const juce::ScopedNoDenormals noDenormals;
                ReferenceEngine::process (referenceChannels.data(), c.numChannels, referenceOut.getArrayOfWritePointers(), length,
                                          referenceSmoothers.data(), getParameter (p, "thr"), referenceMax);
            }

            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), c.numChannels, start, length);
            p.processBlock (block, midi);

            const std::string where = std::string (c.name) + " block " + std::to_string (blockIndex);
            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                for (int i = 0; i < length; ++i)
                {
                    const float shipped = block.getSample (ch, i), reference = referenceOut.getSample (ch, i);
                    // A difference that involves a NaN is itself NaN, and std::max would keep the
                    // old worst value and hide it. Such samples are therefore compared by their
                    // bits, which also fails when just one side is finite.
                    if (std::isfinite (shipped) && std::isfinite (reference))
                        worstOutput = std::max (worstOutput, std::abs (shipped - reference));
                    else
                        EXPECT_TRUE (bitIdentical (&shipped, &reference, 1)) << where << " channel " << ch << " sample " << i;
                }
                expectSameState (p.channels[(size_t) ch], referenceChannels[(size_t) ch], where);
            }

            for (int n = 0; n < 3; ++n)
            {
                worstReduction = std::max (worstReduction, std::abs (p.bandReductionDb[(size_t) n].load() - referenceMax[n]));
                // Exact, because both engines must advance the ceiling ramps by the same number of
                // samples; one step more or less would shift the ceilings of the blocks that
                // follow.
                EXPECT_EQ (p.reductionSmoothers[(size_t) n].getCurrentValue(), referenceSmoothers[(size_t) n].getCurrentValue()) << where;
                EXPECT_EQ (p.reductionSmoothers[(size_t) n].isSmoothing(), referenceSmoothers[(size_t) n].isSmoothing()) << where;
            }

            // Once bypass has ramped out, and on silence, the output is the input itself.
            const bool bypassSettled = c.automation == Automation::bypassOnThenOff
                                    && start >= numSamples / 4 + rampLength + c.blockSize
                                    && start + length <= (3 * numSamples) / 4;
            // Bypass is switched at the first block that starts at or after a quarter of the
            // signal, up to one block late, hence the extra blockSize. With 19200 samples at 48
            // kHz in blocks of 32, the check covers blocks from 4800 + 1440 + 32 = 6272 up to an
            // end of 14400.
            if (bypassSettled || silentInput)
            {
                for (int ch = 0; ch < c.numChannels; ++ch)
                    EXPECT_TRUE (bitIdentical (block.getReadPointer (ch), input.getReadPointer (ch, start), length)) << where;
            }
        }

        EXPECT_LE (worstOutput, outputTolerance);
        EXPECT_LE (worstReduction, reductionToleranceDb);
    }
}

// The channels share only the ceilings and the threshold: each channel of a stereo block
// comes out of a mono processor given that channel alone bit for bit, and the published
// reduction is the larger of the two channels', on every material and under automation.
// A detector that packs both channels into one vector must keep them apart; and a stereo
// file can be split into two mono processors without changing a sample.
TEST_P (EngineEquivalence, EachChannelOfAStereoBlockIsAMonoBlockOfItsOwn)
{
    for (const auto& c : cases())
    {
        if (c.numChannels != 2)
            continue;

        SCOPED_TRACE (c.name);
        DeEsserProcessor stereo, left, right;
        DeEsserProcessor* const sides[] { &left, &right };
        for (auto* p : { &stereo, &left, &right })
            p->prepareToPlay (c.rate, c.blockSize);

        const int numSamples = (int) (c.seconds * c.rate);
        auto both = c.material (c.rate, numSamples);
        juce::AudioBuffer<float> apart[2] { { 1, numSamples }, { 1, numSamples } };
        for (int ch = 0; ch < 2; ++ch)
            apart[ch].copyFrom (0, 0, both, ch, 0, numSamples);
        juce::MidiBuffer midi;

        for (int start = 0, blockIndex = 0; start < numSamples; start += c.blockSize, ++blockIndex)
        {
            const int length = juce::jmin (c.blockSize, numSamples - start);
            for (auto* p : { &stereo, &left, &right })
                automate (*p, c.automation, start, numSamples, blockIndex);

            juce::AudioBuffer<float> block (both.getArrayOfWritePointers(), 2, start, length);
            stereo.processBlock (block, midi);

            const std::string where = std::string (c.name) + " block " + std::to_string (blockIndex);
            for (int ch = 0; ch < 2; ++ch)
            {
                juce::AudioBuffer<float> part (apart[ch].getArrayOfWritePointers(), 1, start, length);
                sides[ch]->processBlock (part, midi);
                // ASSERT ends the test for this path at the first difference; from there on the
                // states may differ too, and later blocks would repeat the same failure.
                ASSERT_TRUE (bitIdentical (block.getReadPointer (ch), part.getReadPointer (0), length)) << where << " channel " << ch;
            }

            for (size_t n = 0; n < 3; ++n)
            {
                const float published = stereo.bandReductionDb[n].load();
                const float larger = juce::jmax (left.bandReductionDb[n].load(), right.bandReductionDb[n].load());
                // No tolerance is needed here: a maximum picks one of the two values and does no
                // arithmetic on them.
                ASSERT_TRUE (bitIdentical (&published, &larger, 1)) << where << " band " << n << ": " << published << " and " << larger;
            }
        }
    }
}

// All three paths are listed whatever the CPU; the fixture skips those it cannot run, so they show
// up as skipped and not as absent.
INSTANTIATE_TEST_SUITE_P (Paths, EngineEquivalence, ::testing::Values (Engine::Path::baseline, Engine::Path::avx2, Engine::Path::avx512),
                          [] (const auto& path)
                          {
                              // GoogleTest accepts letters, digits and underscores in these names
                              // and needs each one to be unique.
                              return std::string (path.param == Engine::Path::avx512 ? "Avx512" : path.param == Engine::Path::avx2 ? "Avx2" : "Baseline");
                          });
