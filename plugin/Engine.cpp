#include "plugin/Engine.h"
#include "plugin/EngineMaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#if defined (__GNUC__) || defined (__clang__)
 #define ZIROVOVED_FLATTEN __attribute__ ((flatten))
#else
 #define ZIROVOVED_FLATTEN
#endif

namespace Engine
{
namespace
{
using namespace simd;

/** The comparison result of a vector type. */
template <typename V>
using MaskOf = decltype (std::declval<V>() < std::declval<V>());

//==============================================================================
/** Biquads side by side, one per lane, with the reference's operation order per lane. */
template <typename V>
struct BiquadLanes
{
    V b0, b1, b2, a1, a2, s1, s2;

    /** Coefficients from the lane arrays (see CoefficientLanes), states from the filters
        of the lanes, which all exist. */
    static BiquadLanes load (const float (&coefficients)[CoefficientLanes::fields][CoefficientLanes::lanes], int firstLane,
                             const Biquad* const* f) noexcept
    {
        const auto state = [f] (float Biquad::* field)
        {
            float lanes[V::size];
            for (int i = 0; i < V::size; ++i)
                lanes[i] = f[i]->*field;
            return V::load (lanes);
        };
        const auto coefficient = [&] (int field) { return V::load (coefficients[field] + firstLane); };
        return { coefficient (0), coefficient (1), coefficient (2), coefficient (3), coefficient (4),
                 state (&Biquad::s1), state (&Biquad::s2) };
    }

    /** Gives each filter its lane's state; lanes without a filter (nullptr) are dropped. */
    void storeState (Biquad* const* f) const noexcept
    {
        float first[V::size], second[V::size];
        s1.store (first);
        s2.store (second);
        for (int i = 0; i < V::size; ++i)
        {
            if (f[i] != nullptr)
            {
                f[i]->s1 = first[i];
                f[i]->s2 = second[i];
            }
        }
    }

    V process (const V& x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = (b1 * x - a1 * y) + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** Attack and release coefficients per lane, with their complements. */
template <typename V>
struct EnvelopeLanes
{
    V attack, release, attackRest, releaseRest;

    static EnvelopeLanes make (const V& attack, const V& release) noexcept
    {
        const auto one = V::splat (1.0f);
        return { attack, release, one - attack, one - release };
    }

    V follow (const V& e, const V& v) const noexcept
    {
        const auto rising = e < v;
        return select (rising, attack, release) * e + select (rising, attackRest, releaseRest) * v;
    }
};

//==============================================================================
/*  The block runs in chunks. The detectors are recursive and go sample by sample,
    keeping per-sample envelopes and band outputs; the cut arithmetic has no memory,
    so it then runs on a group of 4, 8 or 16 samples at a time, each lane one
    sample, without long dependency chains.
*/
constexpr int chunkSize = 64;
constexpr int widestGroup = 16;

/** The detector's lanes per sample (detectorChannel tells which is which) and the first
    of the sibilance lanes. */
constexpr int detectorLanes = 16;
constexpr int sibilanceLane = 8;

struct Chunk
{
    // Per sample, the sixteen detector lanes: envelopes e1, e2, e3, eF of channel 0, the
    // same of channel 1, then eL0, eL1, eH0, eH1; and the filter outputs in the same lanes.
    alignas (64) float env[chunkSize][detectorLanes];
    alignas (64) float bandOut[chunkSize][detectorLanes];
    alignas (64) float ceiling[chunkSize][4];   // R1, R2, R3, 0: only while they ramp
    alignas (64) float x[2][chunkSize];
};

//==============================================================================
/** Every filter and envelope of both channels, held in registers for the block: the
    detector lanes in groups of the vector width, spare lanes left out. */
template <typename V>
struct Detector
{
    static constexpr size_t groups = (size_t) (12 + V::size - 1) / (size_t) V::size;

    BiquadLanes<V> filters[groups];
    EnvelopeLanes<V> envelope[groups];
    V env[groups];
    Biquad passThrough;

    /** The filter of each lane, and where its envelope is kept; spare lanes pass the
        input through and keep their envelope in `spare`. */
    template <typename Channel, typename Filter, typename Value>
    static void lanes (Channel& c0, Channel& c1, Filter* (&filters)[detectorLanes], Value* (&envelopes)[detectorLanes],
                       Filter* passThrough, Value* spare) noexcept
    {
        Channel* channel[2] { &c0, &c1 };
        for (int lane = 0; lane < detectorLanes; ++lane)
        {
            auto& c = *channel[detectorChannel (lane)];
            if (lane < sibilanceLane)
            {
                filters[lane] = lane % 4 < 3 ? &c.bands[lane % 4] : passThrough;
                envelopes[lane] = &c.env[lane % 4];
            }
            else if (lane < sibilanceLane + 4)
            {
                const bool low = lane < sibilanceLane + 2;
                filters[lane] = low ? &c.lowPass : &c.highPass;
                envelopes[lane] = low ? &c.envLow : &c.envHigh;
            }
            else
            {
                filters[lane] = passThrough;
                envelopes[lane] = spare;
            }
        }
    }

    /** Every lane's coefficients, field by field: b0, b1, b2, a1, a2, attack, release. */
    static void gatherCoefficients (const ChannelState& c0, const ChannelState& c1,
                                    float (&out)[CoefficientLanes::fields][CoefficientLanes::lanes]) noexcept
    {
        const Biquad* f[detectorLanes];
        const float* e[detectorLanes];
        const Biquad unity;
        const float spare = 0.0f;
        lanes (c0, c1, f, e, &unity, &spare);

        for (int lane = 0; lane < detectorLanes; ++lane)
        {
            const auto& c = detectorChannel (lane) == 0 ? c0 : c1;
            out[0][lane] = f[lane]->b0;
            out[1][lane] = f[lane]->b1;
            out[2][lane] = f[lane]->b2;
            out[3][lane] = f[lane]->a1;
            out[4][lane] = f[lane]->a2;
            out[5][lane] = c.attackCoeff;
            out[6][lane] = c.releaseCoeff;
        }
    }

    void load (const float (&coefficients)[CoefficientLanes::fields][CoefficientLanes::lanes],
               const ChannelState& c0, const ChannelState& c1) noexcept
    {
        const Biquad* f[detectorLanes];
        const float* e[detectorLanes];
        const float spare = 0.0f;
        lanes (c0, c1, f, e, static_cast<const Biquad*> (&passThrough), &spare);

        float start[detectorLanes];
        for (int lane = 0; lane < detectorLanes; ++lane)
            start[lane] = *e[lane];

        for (size_t k = 0; k < groups; ++k)
        {
            const int first = (int) k * V::size;
            filters[k] = BiquadLanes<V>::load (coefficients, first, f + first);
            envelope[k] = EnvelopeLanes<V>::make (V::load (coefficients[5] + first), V::load (coefficients[6] + first));
            env[k] = V::load (start + first);
        }
    }

    /** Stores the states of the channels processed; a mono block's second lanes ran on
        silence and are dropped. */
    void save (ChannelState& c0, ChannelState& c1, int numChannels) noexcept
    {
        Biquad* f[detectorLanes];
        float* e[detectorLanes];
        float spare = 0.0f;
        Biquad unused;
        lanes (c0, c1, f, e, &unused, &spare);

        float s1[detectorLanes], s2[detectorLanes], end[detectorLanes];
        for (size_t k = 0; k < groups; ++k)
        {
            filters[k].s1.store (s1 + k * V::size);
            filters[k].s2.store (s2 + k * V::size);
            env[k].store (end + k * V::size);
        }

        for (int lane = 0; lane < (int) groups * V::size; ++lane)
        {
            if (detectorChannel (lane) >= numChannels)
                continue;
            f[lane]->s1 = s1[lane];
            f[lane]->s2 = s2[lane];
            *e[lane] = end[lane];
        }
    }

    /** Runs every filter and envelope on one sample of each channel and keeps their outputs. */
    void detect (float x0, float x1, float* out, float* envOut) noexcept
    {
        for (size_t k = 0; k < groups; ++k)
        {
            const auto y = filters[k].process (V::detectorInput (x0, x1, (int) k));
            env[k] = envelope[k].follow (env[k], vabs (y));
            y.store (out + k * V::size);
            env[k].store (envOut + k * V::size);
        }
    }

    /** True when every lane's states are finite: x − x is 0 exactly for a finite x and NaN
        otherwise. */
    bool allFinite() const noexcept
    {
        auto sum = V::splat (0.0f);
        for (size_t k = 0; k < groups; ++k)
            sum = sum + (filters[k].s1 - filters[k].s1) + (filters[k].s2 - filters[k].s2) + (env[k] - env[k]);

        float lanes[V::size];
        sum.store (lanes);
        float total = 0.0f;
        for (float lane : lanes)
            total += lane;
        return total == 0.0f;
    }
};

/** The ramped band ceilings: constant for the block unless one of them moves, and then
    read per sample. */
struct Ceilings
{
    juce::LinearSmoothedValue<float>* smoothers;
    bool ramping;
    float value[4];

    explicit Ceilings (juce::LinearSmoothedValue<float>* s) noexcept
        : smoothers (s),
          ramping (s[0].isSmoothing() || s[1].isSmoothing() || s[2].isSmoothing()),
          value { s[0].getTargetValue(), s[1].getTargetValue(), s[2].getTargetValue(), 0.0f }
    {
    }

    /** True when some band may cut in this block. */
    bool anyOpen() const noexcept { return ramping || value[0] > 0.0f || value[1] > 0.0f || value[2] > 0.0f; }

    void advance() noexcept
    {
        if (ramping)
            for (int n = 0; n < 3; ++n)
                value[n] = smoothers[n].getNextValue();
    }
};

/** What the cut arithmetic of a block keeps besides the chunk. */
struct CutState
{
    int used;                  // channels processed
    float threshold;
    const float* offsets[2];   // each channel's levelOffsetDb
    float blockMax[3];
    float lastCut[2][3];       // each channel's cut at the latest sample
};

//==============================================================================
/** The sibilance weights of a group of one channel, clamped to 0..1. */
template <typename V>
inline V weights (const V& low, const V& high) noexcept
{
    const auto tiny = V::splat (1.0e-9f);
    const auto one = V::splat (1.0f);
    const auto lowSide = low + tiny, highSide = high + tiny;

    // A quotient of at least 1 has a logarithm of at least 0, which clamps to a weight of 1.
    if (! (highSide < lowSide).any())
        return one;

    const auto db = V::splat (20.0f) * log10Approx (highSide / lowSide);
    return vmin (one, vmax (V::splat (0.0f), (db + V::splat (8.0f)) * V::splat (0.125f)));
}

/** One channel's cuts for the samples of one group, applied to `samples`; false when
    every cut is 0. The three bands go side by side, without a branch between them, so
    their logarithms and powers overlap in the pipeline. */
template <typename V>
inline bool cutGroup (const V (&e)[4], const V (&ceiling)[3], const MaskOf<V> (&open)[3], const V& weight, const float* offsets,
                      float threshold, V& samples, const V (&bandOut)[4], V (&cut)[3]) noexcept
{
    const auto zero = V::splat (0.0f);
    const auto twenty = V::splat (20.0f);
    const auto floor = V::splat (-200.0f);
    const auto tiny = V::splat (1.0e-9f);
    const auto idle = V::splat (0.001f);

    V bandLog[3], level[3];
    auto dominant = floor;
    for (int n = 0; n < 3; ++n)
    {
        bandLog[n] = log10Approx (e[n] + tiny);
        level[n] = twenty * bandLog[n] - V::splat (offsets[n]);
        dominant = vmax (dominant, select (open[n], level[n], floor));
    }

    // A sample that is not finite is never cut and goes out as it came in (the comparison
    // is false for NaN as well as for the infinities).
    const auto finite = vabs (samples) < V::splat (std::numeric_limits<float>::infinity());
    const auto fullLog = log10Approx (e[3] + tiny);
    auto cutting = zero < zero;
    for (int n = 0; n < 3; ++n)
    {
        // The relative level is 20·log10 (en) − 20·log10 (eF + 1e-9); the band's own
        // logarithm here is of en + 1e-9, which moves it by at most 9e-6 dB where a band
        // can cut (en > 0.001), far below what reaches the output.
        const auto active = open[n] & (e[n] > idle) & finite;
        const auto relative = twenty * (bandLog[n] - fullLog);
        const auto excess = V::splat (1.2f) * (relative - V::splat (threshold)) - V::splat (1.5f) * (dominant - level[n]);
        cut[n] = select (active, weight * select (excess < zero, zero, vmin (ceiling[n], excess)), zero);
        cutting = cutting | (cut[n] > zero);
    }

    if (! cutting.any())
        return false;

    // A cut of 0 is a gain of exactly 1, which leaves the samples as they are; the select
    // keeps a band output that is not finite out of a sample that is not cut.
    const auto one = V::splat (1.0f);
    for (int n = 0; n < 3; ++n)
    {
        const auto gain = exp10Approx (cut[n] * V::splat (-0.05f));
        samples = select (cut[n] > zero, samples - (one - gain) * bandOut[n], samples);
    }
    return true;
}

/** The cut arithmetic of one chunk whose detector results are in place, padded with
    silence to a whole number of groups. */
template <typename V>
inline void cutChunk (Chunk& chunk, int length, const Ceilings& ceilings, CutState& state, float* const* audio, int chunkStart) noexcept
{
    const auto zero = V::splat (0.0f);
    const auto idle = V::splat (0.001f);
    V blockMax[3] { zero, zero, zero };

    V ceiling[3];
    MaskOf<V> open[3];
    const auto setOpen = [&]
    {
        for (int n = 0; n < 3; ++n)
            open[n] = ceiling[n] > zero;
    };
    if (! ceilings.ramping)
    {
        for (int n = 0; n < 3; ++n)
            ceiling[n] = V::splat (ceilings.value[n]);
        setOpen();
    }

    for (int g = 0; g < length; g += V::size)
    {
        if (ceilings.ramping)
        {
            V columns[4];
            V::columns (chunk.ceiling[g], 4, columns);
            std::copy (columns, columns + 3, ceiling);
            setOpen();
        }

        V sibilance[4];
        V::columns (chunk.env[g] + sibilanceLane, detectorLanes, sibilance);
        const int count = std::min (V::size, length - g);

        for (int ch = 0; ch < state.used; ++ch)
        {
            V e[4];
            V::columns (chunk.env[g] + 4 * ch, detectorLanes, e);

            // With no band able to cut, or no brightness (weight 0), every cut is 0
            // and the samples stay exactly as they are.
            V cut[3];
            bool cuts = false;
            if (((open[0] & (e[0] > idle)) | (open[1] & (e[1] > idle)) | (open[2] & (e[2] > idle))).any())
            {
                const auto weight = weights (sibilance[ch], sibilance[ch + 2]);
                if ((weight > zero).any())
                {
                    V bandOut[4];
                    V::columns (chunk.bandOut[g] + 4 * ch, detectorLanes, bandOut);
                    auto samples = V::load (chunk.x[ch] + g);
                    cuts = cutGroup (e, ceiling, open, weight, state.offsets[ch], state.threshold, samples, bandOut, cut);
                    if (cuts)
                    {
                        samples.store (chunk.x[ch] + g);
                        std::copy (chunk.x[ch] + g, chunk.x[ch] + g + count, audio[ch] + chunkStart + g);
                    }
                }
            }

            if (cuts)
            {
                for (int n = 0; n < 3; ++n)
                {
                    blockMax[n] = vmax (blockMax[n], cut[n]);
                    float lanes[V::size];
                    cut[n].store (lanes);
                    state.lastCut[ch][n] = lanes[count - 1];
                }
            }
            else
            {
                std::fill (state.lastCut[ch], state.lastCut[ch] + 3, 0.0f);
            }
        }
    }

    for (int n = 0; n < 3; ++n)
    {
        float lanes[V::size];
        blockMax[n].store (lanes);
        state.blockMax[n] = std::max (state.blockMax[n], *std::max_element (lanes, lanes + V::size));
    }
}

//==============================================================================
/** The whole block on one vector width: the detectors sample by sample into a chunk,
    then the cut arithmetic on the chunk's groups. */
template <typename V>
inline void processBlock (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                          juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima,
                          CoefficientLanes* kept) noexcept
{
    Ceilings ceilings (smoothers);

    // A mono block runs the second lanes on silence with channel 0's settings and
    // never stores them, so channel 1's record is neither read nor written.
    const int used = std::min (numChannels, 2);
    auto& second = used == 2 ? channels[1] : channels[0];

    CoefficientLanes forThisBlock;
    auto& coefficients = kept != nullptr ? *kept : forThisBlock;
    if (coefficients.gatheredFor != used)
    {
        Detector<V>::gatherCoefficients (channels[0], second, coefficients.values);
        coefficients.gatheredFor = used;
    }

    Detector<V> detector;
    detector.load (coefficients.values, channels[0], second);

    CutState state {};
    state.used = used;
    state.threshold = threshold;
    state.offsets[0] = channels[0].levelOffsetDb;
    state.offsets[1] = second.levelOffsetDb;

    // With every ceiling at 0 for the whole block (bypassed), no band can cut.
    const bool mayCut = ceilings.anyOpen();
    static constexpr float silentChannel[chunkSize] {};
    Chunk chunk;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - chunkStart);
        const float* left = audio[0] + chunkStart;
        const float* right = used == 2 ? audio[1] + chunkStart : silentChannel;

        for (int j = 0; j < length; ++j)
        {
            if (ceilings.ramping)
            {
                ceilings.advance();
                std::copy (ceilings.value, ceilings.value + 4, chunk.ceiling[j]);
            }
            detector.detect (left[j], right[j], chunk.bandOut[j], chunk.env[j]);
        }

        if (! mayCut)
            continue;

        std::copy (left, left + length, chunk.x[0]);
        std::copy (right, right + length, chunk.x[1]);

        // Padding samples have no envelope and no ceiling, so they never cut.
        const int padded = (length + widestGroup - 1) & ~(widestGroup - 1);
        for (int j = length; j < padded; ++j)
        {
            std::fill_n (chunk.ceiling[j], 4, 0.0f);
            std::fill_n (chunk.env[j], detectorLanes, 0.0f);
            std::fill_n (chunk.bandOut[j], detectorLanes, 0.0f);
            chunk.x[0][j] = chunk.x[1][j] = 0.0f;
        }

        cutChunk<V> (chunk, length, ceilings, state, audio, chunkStart);
    }

    detector.save (channels[0], second, used);
    for (int ch = 0; ch < used; ++ch)
        std::copy (state.lastCut[ch], state.lastCut[ch] + 3, channels[ch].gainReductionDb);

    // Every state is finite unless a NaN or an infinity came in: one test on all the lanes
    // at once, and the reference's rule, channel by channel, only when that test fails.
    if (! detector.allFinite())
        for (int ch = 0; ch < used; ++ch)
            dsp::clearStateIfNotFinite (channels[ch]);

    std::copy (state.blockMax, state.blockMax + 3, maxima);
}

using BlockProcessor = void (*) (ChannelState*, int, float* const*, int, juce::LinearSmoothedValue<float>*, float, float*, CoefficientLanes*) noexcept;

ZIROVOVED_FLATTEN void processBaseline (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                                        juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima, CoefficientLanes* kept) noexcept
{
    processBlock<V4> (channels, numChannels, audio, numSamples, smoothers, threshold, maxima, kept);
}

#if ZIROVOVED_ENGINE_AVX2
ZIROVOVED_AVX2_FUNCTION ZIROVOVED_FLATTEN void processAvx2 (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                                                            juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima, CoefficientLanes* kept) noexcept
{
    processBlock<V8> (channels, numChannels, audio, numSamples, smoothers, threshold, maxima, kept);
}
#endif

#if ZIROVOVED_ENGINE_AVX512
ZIROVOVED_AVX512_FUNCTION ZIROVOVED_FLATTEN void processAvx512 (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
                                                                juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima, CoefficientLanes* kept) noexcept
{
    processBlock<V16> (channels, numChannels, audio, numSamples, smoothers, threshold, maxima, kept);
}
#endif

BlockProcessor processorFor (Path path) noexcept
{
   #if ZIROVOVED_ENGINE_AVX512
    if (path == Path::avx512)
        return processAvx512;
   #endif
   #if ZIROVOVED_ENGINE_AVX2
    if (path == Path::avx2)
        return processAvx2;
   #endif
    juce::ignoreUnused (path);
    return processBaseline;
}

Path widestSupportedPath() noexcept
{
    for (auto path : { Path::avx512, Path::avx2 })
        if (isSupported (path))
            return path;
    return Path::baseline;
}

// Chosen once when the library loads, so the audio thread only ever reads it.
std::atomic<Path> selectedPath { widestSupportedPath() };
}

//==============================================================================
bool isSupported (Path path) noexcept
{
   #if ZIROVOVED_ENGINE_AVX512
    if (path == Path::avx512)
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f");
    }
   #endif
   #if ZIROVOVED_ENGINE_AVX2
    if (path == Path::avx2)
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2");
    }
   #endif
    return path == Path::baseline;
}

Path activePath() noexcept
{
    return selectedPath.load (std::memory_order_relaxed);
}

void setActivePath (Path path) noexcept
{
    if (isSupported (path))
        selectedPath.store (path, std::memory_order_relaxed);
}

void process (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
              juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima, CoefficientLanes* kept) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
    {
        std::fill (maxima, maxima + 3, 0.0f);
        // The ceilings still move on, one step per sample as the reference takes them.
        for (int j = 0; j < numSamples; ++j)
            for (int n = 0; n < 3; ++n)
                smoothers[n].getNextValue();
        return;
    }

    processorFor (activePath()) (channels, numChannels, audio, numSamples, smoothers, threshold, maxima, kept);
}
}
