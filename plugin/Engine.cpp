#include "plugin/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define ZIROVOVED_ENGINE_SSE2 1
 #include <emmintrin.h>
#else
 #define ZIROVOVED_ENGINE_SSE2 0
#endif

namespace Engine
{
namespace
{
//==============================================================================
/*  Four floats processed together. The SSE2 build maps every operation to one or two
    instructions; the portable build loops over an array, so both give the same
    results on a CPU without fused multiply-add.
*/
#if ZIROVOVED_ENGINE_SSE2
struct V4
{
    __m128 v;

    static V4 splat (float x) noexcept                            { return { _mm_set1_ps (x) }; }
    static V4 of (float a, float b, float c, float d) noexcept    { return { _mm_setr_ps (a, b, c, d) }; }

    void store (float* dest) const noexcept                       { _mm_storeu_ps (dest, v); }
    float first() const noexcept                                  { return _mm_cvtss_f32 (v); }

    friend V4 operator+ (V4 a, V4 b) noexcept   { return { _mm_add_ps (a.v, b.v) }; }
    friend V4 operator- (V4 a, V4 b) noexcept   { return { _mm_sub_ps (a.v, b.v) }; }
    friend V4 operator* (V4 a, V4 b) noexcept   { return { _mm_mul_ps (a.v, b.v) }; }
    friend V4 operator/ (V4 a, V4 b) noexcept   { return { _mm_div_ps (a.v, b.v) }; }
    friend V4 vmin (V4 a, V4 b) noexcept        { return { _mm_min_ps (a.v, b.v) }; }
    friend V4 vmax (V4 a, V4 b) noexcept        { return { _mm_max_ps (a.v, b.v) }; }
    friend V4 vabs (V4 a) noexcept              { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

    /** {a0, b0, a1, b1} */
    friend V4 interleaveLow (V4 a, V4 b) noexcept { return { _mm_unpacklo_ps (a.v, b.v) }; }
    /** {a2, a3, a2, a3} */
    friend V4 highHalf (V4 a) noexcept            { return { _mm_movehl_ps (a.v, a.v) }; }
    friend V4 lane1 (V4 a) noexcept               { return { _mm_shuffle_ps (a.v, a.v, 0x55) }; }
    friend V4 lane3 (V4 a) noexcept               { return { _mm_shuffle_ps (a.v, a.v, 0xff) }; }
    /** The largest of the four lanes, in every lane. */
    friend V4 laneMax (V4 a) noexcept
    {
        const auto m = _mm_max_ps (a.v, _mm_shuffle_ps (a.v, a.v, 0x4e));
        return { _mm_max_ps (m, _mm_shuffle_ps (m, m, 0xb1)) };
    }

    /** x = m * 2^e with m in [0.5, 1), for positive normal x (what frexp does). */
    friend V4 splitExponent (V4 x, V4& exponent) noexcept
    {
        const auto bits = _mm_castps_si128 (x.v);
        exponent.v = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (126)));
        const auto mantissa = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f000000));
        return { _mm_castsi128_ps (mantissa) };
    }

    /** Rows become columns: four per-sample vectors turn into four per-lane series. */
    friend void transpose (V4& a, V4& b, V4& c, V4& d) noexcept { _MM_TRANSPOSE4_PS (a.v, b.v, c.v, d.v); }

    /** Nearest integer, ties to even. */
    friend V4 roundToInteger (V4 x) noexcept    { return { _mm_cvtepi32_ps (_mm_cvtps_epi32 (x.v)) }; }

    /** x * 2^n for a whole number n that keeps the result normal. */
    friend V4 scaleByPowerOfTwo (V4 x, V4 n) noexcept
    {
        const auto shift = _mm_slli_epi32 (_mm_cvtps_epi32 (n.v), 23);
        return { _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (x.v), shift)) };
    }
};

struct M4
{
    __m128 m;

    friend M4 operator& (M4 a, M4 b) noexcept   { return { _mm_and_ps (a.m, b.m) }; }
    friend M4 operator| (M4 a, M4 b) noexcept   { return { _mm_or_ps (a.m, b.m) }; }

    /** Bit n is set when lane n is. */
    int bits() const noexcept                   { return _mm_movemask_ps (m); }
};

inline M4 operator< (V4 a, V4 b) noexcept   { return { _mm_cmplt_ps (a.v, b.v) }; }
inline M4 operator> (V4 a, V4 b) noexcept   { return { _mm_cmpgt_ps (a.v, b.v) }; }

inline V4 select (M4 mask, V4 a, V4 b) noexcept
{
    return { _mm_or_ps (_mm_and_ps (mask.m, a.v), _mm_andnot_ps (mask.m, b.v)) };
}
#else
struct V4
{
    float v[4];

    template <typename Fn>
    static V4 map (Fn&& fn) noexcept { return { { fn (0), fn (1), fn (2), fn (3) } }; }

    static V4 splat (float x) noexcept                            { return { { x, x, x, x } }; }
    static V4 of (float a, float b, float c, float d) noexcept    { return { { a, b, c, d } }; }

    void store (float* dest) const noexcept                       { std::memcpy (dest, v, sizeof (v)); }
    float first() const noexcept                                  { return v[0]; }

    friend V4 operator+ (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] + b.v[i]; }); }
    friend V4 operator- (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] - b.v[i]; }); }
    friend V4 operator* (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] * b.v[i]; }); }
    friend V4 operator/ (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] / b.v[i]; }); }
    friend V4 vmin (V4 a, V4 b) noexcept        { return map ([&] (int i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; }); }
    friend V4 vmax (V4 a, V4 b) noexcept        { return map ([&] (int i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; }); }
    friend V4 vabs (V4 a) noexcept              { return map ([&] (int i) { return std::abs (a.v[i]); }); }

    friend V4 interleaveLow (V4 a, V4 b) noexcept { return of (a.v[0], b.v[0], a.v[1], b.v[1]); }
    friend V4 highHalf (V4 a) noexcept            { return of (a.v[2], a.v[3], a.v[2], a.v[3]); }
    friend V4 lane1 (V4 a) noexcept               { return splat (a.v[1]); }
    friend V4 lane3 (V4 a) noexcept               { return splat (a.v[3]); }
    friend V4 laneMax (V4 a) noexcept             { return splat (std::max ({ a.v[0], a.v[1], a.v[2], a.v[3] })); }

    friend V4 splitExponent (V4 x, V4& exponent) noexcept
    {
        return map ([&] (int i)
        {
            int e = 0;
            const float m = std::frexp (x.v[i], &e);
            exponent.v[i] = (float) e;
            return m;
        });
    }

    friend void transpose (V4& a, V4& b, V4& c, V4& d) noexcept
    {
        V4* rows[4] { &a, &b, &c, &d };
        for (int i = 0; i < 4; ++i)
            for (int k = i + 1; k < 4; ++k)
                std::swap (rows[i]->v[k], rows[k]->v[i]);
    }

    friend V4 roundToInteger (V4 x) noexcept    { return map ([&] (int i) { return std::nearbyint (x.v[i]); }); }
    friend V4 scaleByPowerOfTwo (V4 x, V4 n) noexcept
    {
        return map ([&] (int i) { return std::ldexp (x.v[i], (int) n.v[i]); });
    }
};

struct M4
{
    bool m[4];

    template <typename Fn>
    static M4 map (Fn&& fn) noexcept { return { { fn (0), fn (1), fn (2), fn (3) } }; }

    friend M4 operator& (M4 a, M4 b) noexcept   { return map ([&] (int i) { return a.m[i] && b.m[i]; }); }
    friend M4 operator| (M4 a, M4 b) noexcept   { return map ([&] (int i) { return a.m[i] || b.m[i]; }); }

    int bits() const noexcept                   { return (m[0] ? 1 : 0) | (m[1] ? 2 : 0) | (m[2] ? 4 : 0) | (m[3] ? 8 : 0); }
};

inline M4 operator< (V4 a, V4 b) noexcept   { return M4::map ([&] (int i) { return a.v[i] < b.v[i]; }); }
inline M4 operator> (V4 a, V4 b) noexcept   { return M4::map ([&] (int i) { return a.v[i] > b.v[i]; }); }

inline V4 select (M4 mask, V4 a, V4 b) noexcept
{
    return V4::map ([&] (int i) { return mask.m[i] ? a.v[i] : b.v[i]; });
}
#endif

//==============================================================================
/*  log10 and 10^x for positive normal floats, after Moshier's single-precision
    routines: about one unit in the last place, which keeps the cut within a few
    millionths of a dB of the standard library's.
*/
forcedinline V4 log10Approx (V4 input) noexcept
{
    V4 exponent;
    const auto m = splitExponent (input, exponent);

    // Fold the mantissa into [sqrt(0.5), sqrt(2)) so the polynomial sees |x| < 0.42.
    const auto low = m < V4::splat (0.70710678118654752440f);
    const auto one = V4::splat (1.0f);
    exponent = exponent - select (low, one, V4::splat (0.0f));
    const auto x = (m + select (low, m, V4::splat (0.0f))) - one;

    const auto z = x * x;
    auto p = V4::splat (7.0376836292e-2f);
    for (float c : { -1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                     -1.6668057665e-1f, 2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f })
        p = p * x + V4::splat (c);

    const auto y = x * (z * p) - V4::splat (0.5f) * z;

    // Multiply by log10(e) and log10(2) in two parts each, smallest terms first.
    auto r = (x + y) * V4::splat (7.00731903251827651129e-4f);
    r = r + y * V4::splat (4.3359375e-1f);
    r = r + x * V4::splat (4.3359375e-1f);
    r = r + exponent * V4::splat (2.48745663981195213739e-4f);
    return r + exponent * V4::splat (3.0078125e-1f);
}

forcedinline V4 exp10Approx (V4 input) noexcept
{
    const auto n = roundToInteger (input * V4::splat (3.32192809488736234787f));
    auto x = input - n * V4::splat (3.00781250000000000000e-1f);
    x = x - n * V4::splat (2.48745663981195213739e-4f);

    auto p = V4::splat (2.063216740311022e-1f);
    for (float c : { 5.420251702225484e-1f, 1.171292686296281e0f, 2.034649854009453e0f,
                     2.650948748208892e0f, 2.302585167056758e0f })
        p = p * x + V4::splat (c);

    return scaleByPowerOfTwo (V4::splat (1.0f) + x * p, n);
}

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
    so it then runs on four samples at a time, each lane one sample, without long
    dependency chains.
*/
constexpr int chunkSize = 64;

struct Chunk
{
    V4 env[2][chunkSize];        // per channel: e1, e2, e3, eF
    V4 bandOut[2][chunkSize];    // per channel: y1, y2, y3, (unused)
    V4 sibilance[chunkSize];     // eL0, eL1, eH0, eH1
    V4 ceiling[chunkSize];       // R1, R2, R3, 0
    float x[2][chunkSize];
};

/** One channel's cut for the samples of one four-sample group. */
struct GroupCut
{
    V4 cut[3];    // per band, one sample per lane
    bool any;
};

/** Series of one quantity over four samples, lane k being sample k of the group. */
struct Series4
{
    V4 a, b, c, d;

    static Series4 of (const V4* rows) noexcept
    {
        Series4 s { rows[0], rows[1], rows[2], rows[3] };
        transpose (s.a, s.b, s.c, s.d);
        return s;
    }
};

forcedinline GroupCut cutGroup (const Series4& e, const Series4& r, V4 weight, const float* offsets, float threshold, float* x,
                   const Series4& y) noexcept
{
    const auto zero = V4::splat (0.0f);
    const auto twenty = V4::splat (20.0f);
    const auto floor = V4::splat (-200.0f);
    const auto tiny = V4::splat (1.0e-9f);
    const auto idle = V4::splat (0.001f);

    const V4 env[3] { e.a, e.b, e.c };
    const V4 ceiling[3] { r.a, r.b, r.c };
    const V4 out[3] { y.a, y.b, y.c };
    const auto full = e.d + tiny;

    V4 level[3], relative[3];
    auto dominant = floor;
    for (int n = 0; n < 3; ++n)
    {
        level[n] = twenty * log10Approx (env[n] + tiny) - V4::splat (offsets[n]);
        relative[n] = twenty * log10Approx (env[n] / full);
        dominant = vmax (dominant, select (ceiling[n] > zero, level[n], floor));
    }

    GroupCut result {};
    auto samples = V4::of (x[0], x[1], x[2], x[3]);
    for (int n = 0; n < 3; ++n)
    {
        const auto active = (ceiling[n] > zero) & (env[n] > idle);
        const auto excess = V4::splat (1.2f) * (relative[n] - V4::splat (threshold)) - V4::splat (1.5f) * (dominant - level[n]);
        const auto cut = select (active, weight * select (excess < zero, zero, vmin (ceiling[n], excess)), zero);
        const auto gain = exp10Approx (cut * V4::splat (-0.05f));
        samples = select (active, samples - (V4::splat (1.0f) - gain) * out[n], samples);
        result.cut[n] = cut;
    }
    samples.store (x);
    result.any = true;
    return result;
}

/** The sibilance weights of four samples of one channel, clamped to 0..1. */
V4 weights (V4 low, V4 high) noexcept
{
    const auto tiny = V4::splat (1.0e-9f);
    const auto db = V4::splat (20.0f) * log10Approx ((high + tiny) / (low + tiny));
    return vmin (V4::splat (1.0f), vmax (V4::splat (0.0f), (db + V4::splat (8.0f)) * V4::splat (0.125f)));
}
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

    float offsets[2][3];
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < 3; ++n)
            offsets[ch][n] = 10.0f * std::log10 (std::max ((ch == 0 ? channels[0] : second).cachedFreq[n], 100.0f));

    const auto zero = V4::splat (0.0f);
    V4 blockMax[3] { zero, zero, zero };
    float lastCut[2][3] {};
    Chunk chunk;

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += chunkSize)
    {
        const int length = std::min (chunkSize, numSamples - chunkStart);
        const int padded = (length + 3) & ~3;

        for (int j = 0; j < length; ++j)
        {
            ceilings.advance();
            chunk.ceiling[j] = ceilings.value;
            chunk.x[0][j] = audio[0][chunkStart + j];
            chunk.x[1][j] = used == 2 ? audio[1][chunkStart + j] : 0.0f;
            sibilance.detect (chunk.x[0][j], chunk.x[1][j]);
            for (int ch = 0; ch < 2; ++ch)
            {
                chunk.bandOut[ch][j] = lanes[ch].detect (chunk.x[ch][j]);
                chunk.env[ch][j] = lanes[ch].env;
            }
            chunk.sibilance[j] = sibilance.env;
        }

        // Padding samples have no envelope and no ceiling, so they never cut.
        for (int j = length; j < padded; ++j)
        {
            chunk.ceiling[j] = chunk.sibilance[j] = zero;
            chunk.x[0][j] = chunk.x[1][j] = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                chunk.env[ch][j] = chunk.bandOut[ch][j] = zero;
        }

        for (int g = 0; g < padded; g += 4)
        {
            const auto r = Series4::of (chunk.ceiling + g);
            const auto canCut = (r.a > zero) | (r.b > zero) | (r.c > zero);
            const auto sib = Series4::of (chunk.sibilance + g);
            const V4 low[2] { sib.a, sib.b }, high[2] { sib.c, sib.d };
            const int last = std::min (4, length - g) - 1;

            for (int ch = 0; ch < used; ++ch)
            {
                const auto e = Series4::of (chunk.env[ch] + g);
                const auto idle = V4::splat (0.001f);
                const auto active = canCut & ((e.a > idle) | (e.b > idle) | (e.c > idle));

                // With no band able to cut, or no brightness (weight 0), every cut is 0
                // and the samples stay exactly as they are.
                GroupCut result {};
                if (active.bits() != 0)
                {
                    const auto weight = weights (low[ch], high[ch]);
                    if ((weight > zero).bits() != 0)
                        result = cutGroup (e, r, weight, offsets[ch], threshold, chunk.x[ch] + g, Series4::of (chunk.bandOut[ch] + g));
                }

                if (result.any)
                {
                    std::copy (chunk.x[ch] + g, chunk.x[ch] + g + last + 1, audio[ch] + chunkStart + g);
                    for (int n = 0; n < 3; ++n)
                    {
                        blockMax[n] = vmax (blockMax[n], result.cut[n]);
                        float c[4];
                        result.cut[n].store (c);
                        lastCut[ch][n] = c[last];
                    }
                }
                else
                {
                    std::fill (lastCut[ch], lastCut[ch] + 3, 0.0f);
                }
            }
        }
    }

    lanes[0].save (channels[0]);
    std::copy (lastCut[0], lastCut[0] + 3, channels[0].gainReductionDb);
    if (used == 2)
    {
        lanes[1].save (second);
        std::copy (lastCut[1], lastCut[1] + 3, second.gainReductionDb);
    }
    sibilance.save (channels[0], second, used);

    for (int n = 0; n < 3; ++n)
        maxima[n] = laneMax (blockMax[n]).first();
}
}
