#include "plugin/Engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define ZIROVOVED_ENGINE_SSE2 1
 #include <emmintrin.h>
#else
 #define ZIROVOVED_ENGINE_SSE2 0
#endif

// The AVX2 code is compiled per function, so the binary still starts on any x86-64 CPU.
#if ZIROVOVED_ENGINE_SSE2 && (defined (__GNUC__) || defined (__clang__))
 #define ZIROVOVED_ENGINE_AVX2 1
 #define ZIROVOVED_AVX2_FUNCTION __attribute__ ((target ("avx2")))
 #include <immintrin.h>
#else
 #define ZIROVOVED_ENGINE_AVX2 0
#endif

#if defined (__GNUC__) || defined (__clang__)
 #define ZIROVOVED_FLATTEN __attribute__ ((flatten))
#else
 #define ZIROVOVED_FLATTEN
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

    static constexpr int size = 4;

    static V4 splat (float x) noexcept                            { return { _mm_set1_ps (x) }; }
    static V4 of (float a, float b, float c, float d) noexcept    { return { _mm_setr_ps (a, b, c, d) }; }
    static V4 load (const float* source) noexcept                 { return { _mm_loadu_ps (source) }; }

    void store (float* dest) const noexcept                       { _mm_storeu_ps (dest, v); }

    friend V4 operator+ (V4 a, V4 b) noexcept   { return { _mm_add_ps (a.v, b.v) }; }
    friend V4 operator- (V4 a, V4 b) noexcept   { return { _mm_sub_ps (a.v, b.v) }; }
    friend V4 operator* (V4 a, V4 b) noexcept   { return { _mm_mul_ps (a.v, b.v) }; }
    friend V4 operator/ (V4 a, V4 b) noexcept   { return { _mm_div_ps (a.v, b.v) }; }
    friend V4 vmin (V4 a, V4 b) noexcept        { return { _mm_min_ps (a.v, b.v) }; }
    friend V4 vmax (V4 a, V4 b) noexcept        { return { _mm_max_ps (a.v, b.v) }; }
    friend V4 vabs (V4 a) noexcept              { return { _mm_andnot_ps (_mm_set1_ps (-0.0f), a.v) }; }

    /** About 12 bits; used only for corrections far below the tolerances. */
    friend V4 approxReciprocal (V4 a) noexcept  { return { _mm_rcp_ps (a.v) }; }

    /** {a0, b0, a1, b1} */
    friend V4 interleaveLow (V4 a, V4 b) noexcept { return { _mm_unpacklo_ps (a.v, b.v) }; }

    /** x = m * 2^e with m in [0.5, 1), for positive normal x (what frexp does). */
    friend V4 splitExponent (V4 x, V4& exponent) noexcept
    {
        const auto bits = _mm_castps_si128 (x.v);
        exponent.v = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (126)));
        const auto mantissa = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f000000));
        return { _mm_castsi128_ps (mantissa) };
    }

    /** Rows of four become columns: column k, lane i is rows[i][k]. */
    static void columns (const float (*rows)[4], V4 (&out)[4]) noexcept
    {
        auto a = _mm_loadu_ps (rows[0]), b = _mm_loadu_ps (rows[1]), c = _mm_loadu_ps (rows[2]), d = _mm_loadu_ps (rows[3]);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        out[0].v = a; out[1].v = b; out[2].v = c; out[3].v = d;
    }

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

    bool any() const noexcept                   { return _mm_movemask_ps (m) != 0; }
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

    static constexpr int size = 4;

    template <typename Fn>
    static V4 map (Fn&& fn) noexcept { return { { fn (0), fn (1), fn (2), fn (3) } }; }

    static V4 splat (float x) noexcept                            { return { { x, x, x, x } }; }
    static V4 of (float a, float b, float c, float d) noexcept    { return { { a, b, c, d } }; }
    static V4 load (const float* source) noexcept                 { return of (source[0], source[1], source[2], source[3]); }

    void store (float* dest) const noexcept                       { std::memcpy (dest, v, sizeof (v)); }

    friend V4 operator+ (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] + b.v[i]; }); }
    friend V4 operator- (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] - b.v[i]; }); }
    friend V4 operator* (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] * b.v[i]; }); }
    friend V4 operator/ (V4 a, V4 b) noexcept   { return map ([&] (int i) { return a.v[i] / b.v[i]; }); }
    friend V4 vmin (V4 a, V4 b) noexcept        { return map ([&] (int i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; }); }
    friend V4 vmax (V4 a, V4 b) noexcept        { return map ([&] (int i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; }); }
    friend V4 vabs (V4 a) noexcept              { return map ([&] (int i) { return std::abs (a.v[i]); }); }
    friend V4 approxReciprocal (V4 a) noexcept  { return map ([&] (int i) { return 1.0f / a.v[i]; }); }

    friend V4 interleaveLow (V4 a, V4 b) noexcept { return of (a.v[0], b.v[0], a.v[1], b.v[1]); }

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

    static void columns (const float (*rows)[4], V4 (&out)[4]) noexcept
    {
        for (int k = 0; k < 4; ++k)
            out[k] = of (rows[0][k], rows[1][k], rows[2][k], rows[3][k]);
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

    bool any() const noexcept                   { return m[0] || m[1] || m[2] || m[3]; }
};

inline M4 operator< (V4 a, V4 b) noexcept   { return M4::map ([&] (int i) { return a.v[i] < b.v[i]; }); }
inline M4 operator> (V4 a, V4 b) noexcept   { return M4::map ([&] (int i) { return a.v[i] > b.v[i]; }); }

inline V4 select (M4 mask, V4 a, V4 b) noexcept
{
    return V4::map ([&] (int i) { return mask.m[i] ? a.v[i] : b.v[i]; });
}
#endif

#if ZIROVOVED_ENGINE_AVX2
//==============================================================================
/*  Eight floats with AVX2: the same operations lane for lane as V4, without fused
    multiply-add, so both give the same cut up to the reciprocal estimate. Every
    member is compiled for AVX2 and runs only inside AVX2 functions.
*/
struct V8
{
    __m256 v;

    static constexpr int size = 8;

    ZIROVOVED_AVX2_FUNCTION static V8 splat (float x) noexcept              { return { _mm256_set1_ps (x) }; }
    ZIROVOVED_AVX2_FUNCTION static V8 load (const float* source) noexcept   { return { _mm256_loadu_ps (source) }; }
    ZIROVOVED_AVX2_FUNCTION void store (float* dest) const noexcept         { _mm256_storeu_ps (dest, v); }

    ZIROVOVED_AVX2_FUNCTION friend V8 operator+ (V8 a, V8 b) noexcept   { return { _mm256_add_ps (a.v, b.v) }; }
    ZIROVOVED_AVX2_FUNCTION friend V8 operator- (V8 a, V8 b) noexcept   { return { _mm256_sub_ps (a.v, b.v) }; }
    ZIROVOVED_AVX2_FUNCTION friend V8 operator* (V8 a, V8 b) noexcept   { return { _mm256_mul_ps (a.v, b.v) }; }
    ZIROVOVED_AVX2_FUNCTION friend V8 operator/ (V8 a, V8 b) noexcept   { return { _mm256_div_ps (a.v, b.v) }; }
    ZIROVOVED_AVX2_FUNCTION friend V8 vmin (V8 a, V8 b) noexcept        { return { _mm256_min_ps (a.v, b.v) }; }
    ZIROVOVED_AVX2_FUNCTION friend V8 vmax (V8 a, V8 b) noexcept        { return { _mm256_max_ps (a.v, b.v) }; }
    ZIROVOVED_AVX2_FUNCTION friend V8 approxReciprocal (V8 a) noexcept  { return { _mm256_rcp_ps (a.v) }; }

    ZIROVOVED_AVX2_FUNCTION friend V8 splitExponent (V8 x, V8& exponent) noexcept
    {
        const auto bits = _mm256_castps_si256 (x.v);
        exponent.v = _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (126)));
        const auto mantissa = _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f000000));
        return { _mm256_castsi256_ps (mantissa) };
    }

    /** Row i in the low half, row i + 4 in the high half. */
    ZIROVOVED_AVX2_FUNCTION static __m256 rowPair (const float (*rows)[4], int i) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (rows[i])), _mm_loadu_ps (rows[i + 4]), 1);
    }

    /** Rows of four become columns: column k, lane i is rows[i][k]. Rows i and i + 4
        share a register and are transposed in its two halves at once. */
    ZIROVOVED_AVX2_FUNCTION static void columns (const float (*rows)[4], V8 (&out)[4]) noexcept
    {
        const auto r0 = rowPair (rows, 0), r1 = rowPair (rows, 1), r2 = rowPair (rows, 2), r3 = rowPair (rows, 3);
        const auto t0 = _mm256_unpacklo_ps (r0, r1), t1 = _mm256_unpacklo_ps (r2, r3);
        const auto t2 = _mm256_unpackhi_ps (r0, r1), t3 = _mm256_unpackhi_ps (r2, r3);
        out[0].v = _mm256_shuffle_ps (t0, t1, 0x44);
        out[1].v = _mm256_shuffle_ps (t0, t1, 0xee);
        out[2].v = _mm256_shuffle_ps (t2, t3, 0x44);
        out[3].v = _mm256_shuffle_ps (t2, t3, 0xee);
    }

    ZIROVOVED_AVX2_FUNCTION friend V8 roundToInteger (V8 x) noexcept { return { _mm256_cvtepi32_ps (_mm256_cvtps_epi32 (x.v)) }; }

    ZIROVOVED_AVX2_FUNCTION friend V8 scaleByPowerOfTwo (V8 x, V8 n) noexcept
    {
        const auto shift = _mm256_slli_epi32 (_mm256_cvtps_epi32 (n.v), 23);
        return { _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (x.v), shift)) };
    }
};

struct M8
{
    __m256 m;

    ZIROVOVED_AVX2_FUNCTION friend M8 operator& (M8 a, M8 b) noexcept   { return { _mm256_and_ps (a.m, b.m) }; }
    ZIROVOVED_AVX2_FUNCTION friend M8 operator| (M8 a, M8 b) noexcept   { return { _mm256_or_ps (a.m, b.m) }; }

    ZIROVOVED_AVX2_FUNCTION bool any() const noexcept                   { return _mm256_movemask_ps (m) != 0; }
};

ZIROVOVED_AVX2_FUNCTION inline M8 operator< (V8 a, V8 b) noexcept   { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
ZIROVOVED_AVX2_FUNCTION inline M8 operator> (V8 a, V8 b) noexcept   { return { _mm256_cmp_ps (a.v, b.v, _CMP_GT_OQ) }; }

ZIROVOVED_AVX2_FUNCTION inline V8 select (M8 mask, V8 a, V8 b) noexcept { return { _mm256_blendv_ps (b.v, a.v, mask.m) }; }

/*  log10 on eight lanes by table: the top three mantissa bits pick a centre c, and
    log (m) = log (c) + log (1 + (m − c) / c) with |(m − c) / c| < 1/17, where six terms
    of the series reach single precision. Mantissas from 1.5 up count as half of
    themselves with the exponent one higher, so that values just below 1 keep their
    precision as they do in the generic routine, which takes more operations.
*/
ZIROVOVED_AVX2_FUNCTION inline V8 log10Approx (const V8& input) noexcept
{
    const auto bits = _mm256_castps_si256 (input.v);
    const auto mantissaBits = _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f800000));
    const auto centreBits = _mm256_or_si256 (_mm256_and_si256 (mantissaBits, _mm256_set1_epi32 ((int) 0xfff00000)), _mm256_set1_epi32 (0x00080000));
    const auto table = _mm256_srli_epi32 (bits, 20);   // the permutes read its low three bits

    // The top mantissa bit carries into the exponent exactly when the mantissa is 1.5 or more.
    const V8 exponent { _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_srli_epi32 (_mm256_add_epi32 (bits, _mm256_set1_epi32 (0x00400000)), 23),
                                                              _mm256_set1_epi32 (127))) };

    // For c = 1 + (2i + 1) / 16: 1 / c, and log (c), less log (2) from c = 1.5625 on.
    // The difference m − c is exact.
    const auto inverse = _mm256_permutevar8x32_ps (_mm256_setr_ps (9.411764706e-01f, 8.421052632e-01f, 7.619047619e-01f, 6.956521739e-01f,
                                                                     6.400000000e-01f, 5.925925926e-01f, 5.517241379e-01f, 5.161290323e-01f), table);
    const V8 logCentre { _mm256_permutevar8x32_ps (_mm256_setr_ps (6.062462182e-02f, 1.718502569e-01f, 2.719337155e-01f, 3.629054937e-01f,
                                                                     -2.468600779e-01f, -1.698990368e-01f, -9.844007281e-02f, -3.174869831e-02f), table) };
    const V8 r { _mm256_mul_ps (_mm256_sub_ps (_mm256_castsi256_ps (mantissaBits), _mm256_castsi256_ps (centreBits)), inverse) };

    auto p = V8::splat (-1.0f / 6.0f);
    for (float c : { 1.0f / 5.0f, -1.0f / 4.0f, 1.0f / 3.0f, -1.0f / 2.0f })
        p = p * r + V8::splat (c);
    const auto logMantissa = logCentre + (r + r * (r * p));

    // Small terms first; the product with the high part of log10 (2) is exact.
    return (logMantissa * V8::splat (0.43429448190325182765f) + exponent * V8::splat (2.48745663981195213739e-4f))
           + exponent * V8::splat (3.0078125e-1f);
}
#endif

//==============================================================================
/*  log10 and 10^x for positive normal floats, after Moshier's single-precision
    routines: about one unit in the last place, which keeps the cut within a few
    millionths of a dB of the standard library's. Written once for every vector
    width; arguments go by reference so that no wide vector crosses a call of
    code that is not compiled for it.
*/
template <typename V>
inline V log10Approx (const V& input) noexcept
{
    V exponent;
    const auto m = splitExponent (input, exponent);

    // Fold the mantissa into [sqrt(0.5), sqrt(2)) so the polynomial sees |x| < 0.42.
    const auto low = m < V::splat (0.70710678118654752440f);
    const auto one = V::splat (1.0f);
    exponent = exponent - select (low, one, V::splat (0.0f));
    const auto x = (m + select (low, m, V::splat (0.0f))) - one;

    const auto z = x * x;
    auto p = V::splat (7.0376836292e-2f);
    for (float c : { -1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                     -1.6668057665e-1f, 2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f })
        p = p * x + V::splat (c);

    const auto y = x * (z * p) - V::splat (0.5f) * z;

    // Multiply by log10(e) and log10(2) in two parts each, smallest terms first.
    auto r = (x + y) * V::splat (7.00731903251827651129e-4f);
    r = r + y * V::splat (4.3359375e-1f);
    r = r + x * V::splat (4.3359375e-1f);
    r = r + exponent * V::splat (2.48745663981195213739e-4f);
    return r + exponent * V::splat (3.0078125e-1f);
}

template <typename V>
inline V exp10Approx (const V& input) noexcept
{
    const auto n = roundToInteger (input * V::splat (3.32192809488736234787f));
    auto x = input - n * V::splat (3.00781250000000000000e-1f);
    x = x - n * V::splat (2.48745663981195213739e-4f);

    auto p = V::splat (2.063216740311022e-1f);
    for (float c : { 5.420251702225484e-1f, 1.171292686296281e0f, 2.034649854009453e0f,
                     2.650948748208892e0f, 2.302585167056758e0f })
        p = p * x + V::splat (c);

    return scaleByPowerOfTwo (V::splat (1.0f) + x * p, n);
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
    const auto fullLog = log10Approx (e[3] + tiny);
    for (int n = 0; n < 3; ++n)
    {
        cut[n] = zero;
        const auto active = (ceiling[n] > zero) & (e[n] > idle);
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

    std::copy (state.blockMax, state.blockMax + 3, maxima);
}
}
