#include "plugin/Engine.h"
#include "plugin/EngineMaths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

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

//==============================================================================
/** Four biquads side by side, with the reference's operation order per lane. */
struct BiquadLanes
{
    V4 b0, b1, b2, a1, a2, s1, s2;

    static BiquadLanes load (const Biquad* const (&f)[4]) noexcept
    {
        const auto gather = [&f] (float Biquad::* field) { return V4::of (f[0]->*field, f[1]->*field, f[2]->*field, f[3]->*field); };
        return { gather (&Biquad::b0), gather (&Biquad::b1), gather (&Biquad::b2), gather (&Biquad::a1),
                 gather (&Biquad::a2), gather (&Biquad::s1), gather (&Biquad::s2) };
    }

    void storeState (Biquad* const (&f)[4], int numLanes) const noexcept
    {
        float first[4], second[4];
        s1.store (first);
        s2.store (second);
        for (int i = 0; i < numLanes; ++i)
        {
            f[i]->s1 = first[i];
            f[i]->s2 = second[i];
        }
    }

    V4 process (V4 x) noexcept
    {
        const auto y = b0 * x + s1;
        s1 = (b1 * x - a1 * y) + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

/** Attack and release coefficients per lane, with their complements. */
struct EnvelopeLanes
{
    V4 attack, release, attackRest, releaseRest;

    static EnvelopeLanes make (V4 attack, V4 release) noexcept
    {
        const auto one = V4::splat (1.0f);
        return { attack, release, one - attack, one - release };
    }

    V4 follow (V4 e, V4 v) const noexcept
    {
        const auto rising = e < v;
        return select (rising, attack, release) * e + select (rising, attackRest, releaseRest) * v;
    }
};

//==============================================================================
/** One channel's band filters and envelopes, held in registers for the block. */
struct ChannelLanes
{
    BiquadLanes bands;   // bands 1 to 3, then a pass-through lane for the full-band envelope
    EnvelopeLanes envelope;
    V4 env;              // e1, e2, e3, eF
    Biquad passThrough;

    void load (const ChannelState& c) noexcept
    {
        const Biquad* filters[4] { &c.bands[0], &c.bands[1], &c.bands[2], &passThrough };
        bands = BiquadLanes::load (filters);
        envelope = EnvelopeLanes::make (V4::splat (c.attackCoeff), V4::splat (c.releaseCoeff));
        env = V4::of (c.env[0], c.env[1], c.env[2], c.env[3]);
    }

    void save (ChannelState& c) const noexcept
    {
        Biquad* filters[4] { &c.bands[0], &c.bands[1], &c.bands[2], nullptr };
        bands.storeState (filters, 3);
        env.store (c.env);
    }

    /** Runs the band filters and envelopes on x and returns the band outputs. */
    V4 detect (float x) noexcept
    {
        const auto y = bands.process (V4::splat (x));
        env = envelope.follow (env, vabs (y));
        return y;
    }
};

/** The sibilance filters of both channels: lanes low 0, low 1, high 0, high 1. */
struct SibilanceLanes
{
    BiquadLanes filters;
    EnvelopeLanes envelope;
    V4 env;

    void load (const ChannelState& c0, const ChannelState& c1) noexcept
    {
        const Biquad* f[4] { &c0.lowPass, &c1.lowPass, &c0.highPass, &c1.highPass };
        filters = BiquadLanes::load (f);
        envelope = EnvelopeLanes::make (V4::of (c0.attackCoeff, c1.attackCoeff, c0.attackCoeff, c1.attackCoeff),
                                        V4::of (c0.releaseCoeff, c1.releaseCoeff, c0.releaseCoeff, c1.releaseCoeff));
        env = V4::of (c0.envLow, c1.envLow, c0.envHigh, c1.envHigh);
    }

    void save (ChannelState& c0, ChannelState& c1, int numChannels) const noexcept
    {
        float first[4], second[4], e[4];
        filters.s1.store (first);
        filters.s2.store (second);
        env.store (e);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = ch == 0 ? c0 : c1;
            c.lowPass.s1 = first[ch];
            c.lowPass.s2 = second[ch];
            c.highPass.s1 = first[ch + 2];
            c.highPass.s2 = second[ch + 2];
            c.envLow = e[ch];
            c.envHigh = e[ch + 2];
        }
    }

    void detect (float x0, float x1) noexcept
    {
        const auto y = filters.process (interleaveLow (V4::splat (x0), V4::splat (x1)));
        env = envelope.follow (env, vabs (y));
    }
};

/** 0 in each lane where all three vectors are finite and NaN in the others, since x − x
    is 0 exactly for a finite x. */
inline V4 finiteCheck (V4 a, V4 b, V4 c) noexcept
{
    return (a - a) + (b - b) + (c - c);
}

/** The ramped band ceilings; they are read per sample only while one of them moves. */
struct Ceilings
{
    juce::LinearSmoothedValue<float>* smoothers;
    bool ramping;
    V4 value;

    explicit Ceilings (juce::LinearSmoothedValue<float>* s) noexcept
        : smoothers (s),
          ramping (s[0].isSmoothing() || s[1].isSmoothing() || s[2].isSmoothing()),
          value (V4::of (s[0].getTargetValue(), s[1].getTargetValue(), s[2].getTargetValue(), 0.0f))
    {
    }

    void advance() noexcept
    {
        if (ramping)
            value = V4::of (smoothers[0].getNextValue(), smoothers[1].getNextValue(), smoothers[2].getNextValue(), 0.0f);
    }
};

//==============================================================================
/*  The block runs in chunks. The detectors are recursive and go sample by sample,
    keeping per-sample envelopes and band outputs; the cut arithmetic has no memory,
    so it then runs on a group of four or eight samples at a time, each lane one
    sample, without long dependency chains.
*/
constexpr int chunkSize = 64;
constexpr int widestGroup = 8;

struct Chunk
{
    alignas (32) float env[2][chunkSize][4];       // per channel: e1, e2, e3, eF
    alignas (32) float bandOut[2][chunkSize][4];   // per channel: y1, y2, y3, (unused)
    alignas (32) float sibilance[chunkSize][4];    // eL0, eL1, eH0, eH1
    alignas (32) float ceiling[chunkSize][4];      // R1, R2, R3, 0
    alignas (32) float x[2][chunkSize];
};

/** What the cut arithmetic of a block keeps besides the chunk. */
struct CutState
{
    int used;                  // channels processed
    float threshold;
    float offsets[2][3];       // 10·log10 of each band's frequency, per channel
    float blockMax[3];
    float lastCut[2][3];       // each channel's cut at the latest sample
};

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

/** One channel's cut for the samples of one group, applied to x; false when every cut is 0. */
template <typename V>
inline bool cutGroup (const V (&e)[4], const V (&ceiling)[4], const V& weight, const float* offsets, float threshold,
                      float* x, const V (&bandOut)[4], V (&cut)[3]) noexcept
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
        dominant = vmax (dominant, select (ceiling[n] > zero, level[n], floor));
    }

    bool any = false;
    auto samples = V::load (x);
    // A sample that is not finite is never cut and goes out as it came in (the comparison
    // is false for NaN as well as for the infinities).
    const auto finite = vabs (samples) < V::splat (std::numeric_limits<float>::infinity());
    const auto fullLog = log10Approx (e[3] + tiny);
    for (int n = 0; n < 3; ++n)
    {
        cut[n] = zero;
        const auto active = (ceiling[n] > zero) & (e[n] > idle) & finite;
        if (! active.any())
            continue;

        // The relative level is 20·log10 (en) − 20·log10 (eF + 1e-9). The band's own
        // logarithm is of en + 1e-9, which is larger by 20·1e-9 / (en·ln 10) dB to first
        // order: up to 9e-6 dB where a band can cut, so it is taken off.
        const auto relative = twenty * (bandLog[n] - fullLog) - V::splat (8.6858896e-9f) * approxReciprocal (vmax (e[n], idle));
        const auto excess = V::splat (1.2f) * (relative - V::splat (threshold)) - V::splat (1.5f) * (dominant - level[n]);
        cut[n] = select (active, weight * select (excess < zero, zero, vmin (ceiling[n], excess)), zero);

        // A cut of 0 is a gain of exactly 1, which leaves the samples as they are.
        const auto cutting = cut[n] > zero;
        if (cutting.any())
        {
            const auto gain = exp10Approx (cut[n] * V::splat (-0.05f));
            samples = select (cutting, samples - (V::splat (1.0f) - gain) * bandOut[n], samples);
            any = true;
        }
    }
    samples.store (x);
    return any;
}

/** The cut arithmetic of one chunk whose detector results are in place, padded with
    silence to a whole number of groups. */
template <typename V>
inline void cutChunk (Chunk& chunk, int length, CutState& state, float* const* audio, int chunkStart) noexcept
{
    const auto zero = V::splat (0.0f);
    const auto idle = V::splat (0.001f);
    V blockMax[3] { zero, zero, zero };

    for (int g = 0; g < length; g += V::size)
    {
        V ceiling[4], sibilance[4];
        V::columns (chunk.ceiling + g, ceiling);
        V::columns (chunk.sibilance + g, sibilance);
        const auto canCut = (ceiling[0] > zero) | (ceiling[1] > zero) | (ceiling[2] > zero);
        const int count = std::min (V::size, length - g);

        for (int ch = 0; ch < state.used; ++ch)
        {
            V e[4];
            V::columns (chunk.env[ch] + g, e);

            // With no band able to cut, or no brightness (weight 0), every cut is 0
            // and the samples stay exactly as they are.
            V cut[3];
            bool cuts = false;
            if ((canCut & ((e[0] > idle) | (e[1] > idle) | (e[2] > idle))).any())
            {
                const auto weight = weights (sibilance[ch], sibilance[ch + 2]);
                if ((weight > zero).any())
                {
                    V bandOut[4];
                    V::columns (chunk.bandOut[ch] + g, bandOut);
                    cuts = cutGroup (e, ceiling, weight, state.offsets[ch], state.threshold, chunk.x[ch] + g, bandOut, cut);
                }
            }

            if (cuts)
            {
                std::copy (chunk.x[ch] + g, chunk.x[ch] + g + count, audio[ch] + chunkStart + g);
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

using ChunkCutter = void (*) (Chunk&, int, CutState&, float* const*, int) noexcept;

ZIROVOVED_FLATTEN void cutChunkBaseline (Chunk& chunk, int length, CutState& state, float* const* audio, int chunkStart) noexcept
{
    cutChunk<V4> (chunk, length, state, audio, chunkStart);
}

#if ZIROVOVED_ENGINE_AVX2
ZIROVOVED_AVX2_FUNCTION ZIROVOVED_FLATTEN void cutChunkAvx2 (Chunk& chunk, int length, CutState& state, float* const* audio, int chunkStart) noexcept
{
    cutChunk<V8> (chunk, length, state, audio, chunkStart);
}
#endif

ChunkCutter cutterFor (Path path) noexcept
{
   #if ZIROVOVED_ENGINE_AVX2
    if (path == Path::avx2)
        return cutChunkAvx2;
   #endif
    juce::ignoreUnused (path);
    return cutChunkBaseline;
}

Path widestSupportedPath() noexcept
{
    return isSupported (Path::avx2) ? Path::avx2 : Path::baseline;
}

// Chosen once when the library loads, so the audio thread only ever reads it.
std::atomic<Path> selectedPath { widestSupportedPath() };
}

//==============================================================================
bool isSupported (Path path) noexcept
{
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
              juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima) noexcept
{
    Ceilings ceilings (smoothers);
    std::fill (maxima, maxima + 3, 0.0f);

    if (numChannels <= 0 || numSamples <= 0)
    {
        for (int j = 0; j < numSamples; ++j)
            ceilings.advance();
        return;
    }

    // A mono block runs the second lanes on silence with channel 0's settings and
    // never stores them, so channel 1's record is neither read nor written.
    const int used = std::min (numChannels, 2);
    auto& second = used == 2 ? channels[1] : channels[0];
    ChannelLanes lanes[2];
    SibilanceLanes sibilance;
    lanes[0].load (channels[0]);
    lanes[1].load (second);
    sibilance.load (channels[0], second);

    CutState state {};
    state.used = used;
    state.threshold = threshold;
    // Both channels normally have the same band frequencies, so each logarithm is taken once.
    for (int n = 0; n < 3; ++n)
    {
        state.offsets[0][n] = 10.0f * std::log10 (std::max (channels[0].cachedFreq[n], 100.0f));
        state.offsets[1][n] = second.cachedFreq[n] == channels[0].cachedFreq[n]
                                  ? state.offsets[0][n]
                                  : 10.0f * std::log10 (std::max (second.cachedFreq[n], 100.0f));
    }

    const auto cutter = cutterFor (activePath());
    Chunk chunk;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - chunkStart);

        for (int j = 0; j < length; ++j)
        {
            ceilings.advance();
            ceilings.value.store (chunk.ceiling[j]);
            chunk.x[0][j] = audio[0][chunkStart + j];
            chunk.x[1][j] = used == 2 ? audio[1][chunkStart + j] : 0.0f;
            sibilance.detect (chunk.x[0][j], chunk.x[1][j]);
            for (int ch = 0; ch < 2; ++ch)
            {
                lanes[ch].detect (chunk.x[ch][j]).store (chunk.bandOut[ch][j]);
                lanes[ch].env.store (chunk.env[ch][j]);
            }
            sibilance.env.store (chunk.sibilance[j]);
        }

        // Padding samples have no envelope and no ceiling, so they never cut.
        const int padded = (length + widestGroup - 1) & ~(widestGroup - 1);
        for (int j = length; j < padded; ++j)
        {
            std::fill_n (chunk.ceiling[j], 4, 0.0f);
            std::fill_n (chunk.sibilance[j], 4, 0.0f);
            for (int ch = 0; ch < 2; ++ch)
            {
                std::fill_n (chunk.env[ch][j], 4, 0.0f);
                std::fill_n (chunk.bandOut[ch][j], 4, 0.0f);
                chunk.x[ch][j] = 0.0f;
            }
        }

        cutter (chunk, length, state, audio, chunkStart);
    }

    lanes[0].save (channels[0]);
    std::copy (state.lastCut[0], state.lastCut[0] + 3, channels[0].gainReductionDb);
    if (used == 2)
    {
        lanes[1].save (second);
        std::copy (state.lastCut[1], state.lastCut[1] + 3, second.gainReductionDb);
    }
    sibilance.save (channels[0], second, used);

    // Every state is finite unless a NaN or an infinity came in: one test on all the lanes
    // at once, and the reference's rule, channel by channel, only when that test fails.
    float check[4];
    (finiteCheck (lanes[0].bands.s1, lanes[0].bands.s2, lanes[0].env)
        + finiteCheck (lanes[1].bands.s1, lanes[1].bands.s2, lanes[1].env)
        + finiteCheck (sibilance.filters.s1, sibilance.filters.s2, sibilance.env)).store (check);
    if (! (check[0] + check[1] + check[2] + check[3] == 0.0f))
        for (int ch = 0; ch < used; ++ch)
            dsp::clearStateIfNotFinite (channels[ch]);

    std::copy (state.blockMax, state.blockMax + 3, maxima);
}
}
