#pragma once

// The vector types the engine computes with: four float lanes (V4, with its mask M4) on
// every build, eight lanes (V8, M8) where AVX2 code can be compiled and sixteen (V16,
// M16) where AVX-512 code can. The engine's fast maths (EngineMaths.h) and its block
// loop (Engine.cpp) are written on these.

#include <cmath>
#include <cstring>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #define ZIROVOVED_ENGINE_SSE2 1
 #include <emmintrin.h>
#else
 #define ZIROVOVED_ENGINE_SSE2 0
#endif

// The AVX2 and AVX-512 code is compiled per function, so the binary still starts on any
// x86-64 CPU.
#if ZIROVOVED_ENGINE_SSE2 && (defined (__GNUC__) || defined (__clang__))
 #define ZIROVOVED_ENGINE_AVX2 1
 #define ZIROVOVED_AVX2_FUNCTION __attribute__ ((target ("avx2")))
 #include <immintrin.h>
#else
 #define ZIROVOVED_ENGINE_AVX2 0
#endif

// MinGW's GCC may spill wide vectors to stack slots it has not aligned (GCC bug 54412);
// the AVX2 code is tested on Windows, the AVX-512 code is left out there.
#if ZIROVOVED_ENGINE_AVX2 && ! defined (_WIN32)
 #define ZIROVOVED_ENGINE_AVX512 1
 #define ZIROVOVED_AVX512_FUNCTION __attribute__ ((target ("avx512f")))
#else
 #define ZIROVOVED_ENGINE_AVX512 0
#endif

namespace Engine::simd
{
/** The engine's detector runs sixteen lanes per sample, in groups of the vector width:
    lanes 0 to 3 are channel 0's three band filters and its full-band envelope, lanes 4
    to 7 the same for channel 1, lanes 8 to 11 the sibilance low-pass of channels 0 and
    1, then their high-pass, and lanes 12 to 15 are spare. The channel whose sample a
    lane takes: */
constexpr int detectorChannel (int lane) noexcept { return lane < 8 ? lane / 4 : lane % 2; }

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

    /** x = m * 2^e with m in [0.5, 1), for positive normal x (what frexp does). */
    friend V4 splitExponent (V4 x, V4& exponent) noexcept
    {
        const auto bits = _mm_castps_si128 (x.v);
        exponent.v = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (126)));
        const auto mantissa = _mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f000000));
        return { _mm_castsi128_ps (mantissa) };
    }

    /** Rows of four floats, `stride` floats apart, become columns: column k, lane i is
        the k-th float of row i. */
    static void columns (const float* rows, int stride, V4 (&out)[4]) noexcept
    {
        auto a = _mm_loadu_ps (rows), b = _mm_loadu_ps (rows + stride), c = _mm_loadu_ps (rows + 2 * stride), d = _mm_loadu_ps (rows + 3 * stride);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        out[0].v = a; out[1].v = b; out[2].v = c; out[3].v = d;
    }

    /** The detector's input for its lane group `group` (see detectorChannel). */
    static V4 detectorInput (float x0, float x1, int group) noexcept
    {
        return group < 2 ? splat (group == 0 ? x0 : x1) : V4 { _mm_unpacklo_ps (_mm_set1_ps (x0), _mm_set1_ps (x1)) };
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

    static void columns (const float* rows, int stride, V4 (&out)[4]) noexcept
    {
        for (int k = 0; k < 4; ++k)
            out[k] = of (rows[k], rows[stride + k], rows[2 * stride + k], rows[3 * stride + k]);
    }

    static V4 detectorInput (float x0, float x1, int group) noexcept
    {
        return group < 2 ? splat (group == 0 ? x0 : x1) : of (x0, x1, x0, x1);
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
    ZIROVOVED_AVX2_FUNCTION friend V8 vabs (V8 a) noexcept              { return { _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a.v) }; }

    /** Four floats in each half. */
    ZIROVOVED_AVX2_FUNCTION static __m256 halves (__m128 low, __m128 high) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    /** Row i in the low half, row i + 4 in the high half. */
    ZIROVOVED_AVX2_FUNCTION static __m256 rowPair (const float* rows, int stride, int i) noexcept
    {
        return halves (_mm_loadu_ps (rows + i * stride), _mm_loadu_ps (rows + (i + 4) * stride));
    }

    /** Rows of four floats, `stride` floats apart, become columns: column k, lane i is the
        k-th float of row i. Rows i and i + 4 share a register and are transposed in its
        two halves at once. */
    ZIROVOVED_AVX2_FUNCTION static void columns (const float* rows, int stride, V8 (&out)[4]) noexcept
    {
        const auto r0 = rowPair (rows, stride, 0), r1 = rowPair (rows, stride, 1), r2 = rowPair (rows, stride, 2), r3 = rowPair (rows, stride, 3);
        const auto t0 = _mm256_unpacklo_ps (r0, r1), t1 = _mm256_unpacklo_ps (r2, r3);
        const auto t2 = _mm256_unpackhi_ps (r0, r1), t3 = _mm256_unpackhi_ps (r2, r3);
        out[0].v = _mm256_shuffle_ps (t0, t1, 0x44);
        out[1].v = _mm256_shuffle_ps (t0, t1, 0xee);
        out[2].v = _mm256_shuffle_ps (t2, t3, 0x44);
        out[3].v = _mm256_shuffle_ps (t2, t3, 0xee);
    }

    ZIROVOVED_AVX2_FUNCTION static V8 detectorInput (float x0, float x1, int group) noexcept
    {
        const auto left = _mm_set1_ps (x0), right = _mm_set1_ps (x1);
        if (group == 0)
            return { halves (left, right) };
        const auto alternating = _mm_unpacklo_ps (left, right);
        return { halves (alternating, alternating) };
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
#endif

#if ZIROVOVED_ENGINE_AVX512
//==============================================================================
/*  Sixteen floats with AVX-512F: the same operations lane for lane as V4 and V8,
    without fused multiply-add. Every member is compiled for AVX-512F and runs only
    inside AVX-512 functions.
*/
struct M16
{
    __mmask16 m;

    ZIROVOVED_AVX512_FUNCTION friend M16 operator& (M16 a, M16 b) noexcept   { return { (__mmask16) (a.m & b.m) }; }
    ZIROVOVED_AVX512_FUNCTION friend M16 operator| (M16 a, M16 b) noexcept   { return { (__mmask16) (a.m | b.m) }; }

    ZIROVOVED_AVX512_FUNCTION bool any() const noexcept                      { return m != 0; }
};

struct V16
{
    __m512 v;

    static constexpr int size = 16;

    ZIROVOVED_AVX512_FUNCTION static V16 splat (float x) noexcept              { return { _mm512_set1_ps (x) }; }
    ZIROVOVED_AVX512_FUNCTION static V16 load (const float* source) noexcept   { return { _mm512_loadu_ps (source) }; }
    ZIROVOVED_AVX512_FUNCTION void store (float* dest) const noexcept          { _mm512_storeu_ps (dest, v); }

    ZIROVOVED_AVX512_FUNCTION friend V16 operator+ (V16 a, V16 b) noexcept   { return { _mm512_add_ps (a.v, b.v) }; }
    ZIROVOVED_AVX512_FUNCTION friend V16 operator- (V16 a, V16 b) noexcept   { return { _mm512_sub_ps (a.v, b.v) }; }
    ZIROVOVED_AVX512_FUNCTION friend V16 operator* (V16 a, V16 b) noexcept   { return { _mm512_mul_ps (a.v, b.v) }; }
    ZIROVOVED_AVX512_FUNCTION friend V16 operator/ (V16 a, V16 b) noexcept   { return { _mm512_div_ps (a.v, b.v) }; }
    ZIROVOVED_AVX512_FUNCTION friend V16 vmin (V16 a, V16 b) noexcept        { return { _mm512_min_ps (a.v, b.v) }; }
    ZIROVOVED_AVX512_FUNCTION friend V16 vmax (V16 a, V16 b) noexcept        { return { _mm512_max_ps (a.v, b.v) }; }
    ZIROVOVED_AVX512_FUNCTION friend V16 vabs (V16 a) noexcept               { return { _mm512_abs_ps (a.v) }; }

    ZIROVOVED_AVX512_FUNCTION friend V16 splitExponent (V16 x, V16& exponent) noexcept
    {
        const auto bits = _mm512_castps_si512 (x.v);
        exponent.v = _mm512_cvtepi32_ps (_mm512_sub_epi32 (_mm512_srli_epi32 (bits, 23), _mm512_set1_epi32 (126)));
        const auto mantissa = _mm512_or_si512 (_mm512_and_si512 (bits, _mm512_set1_epi32 (0x007fffff)), _mm512_set1_epi32 (0x3f000000));
        return { _mm512_castsi512_ps (mantissa) };
    }

    /** Rows of four floats, `stride` floats apart, become columns: column k, lane i is the
        k-th float of row i. Rows i, i + 4, i + 8 and i + 12 share a register and are
        transposed in its four quarters at once. */
    ZIROVOVED_AVX512_FUNCTION static void columns (const float* rows, int stride, V16 (&out)[4]) noexcept
    {
        __m512 r[4];
        for (int i = 0; i < 4; ++i)
        {
            auto q = _mm512_castps128_ps512 (_mm_loadu_ps (rows + i * stride));
            q = _mm512_insertf32x4 (q, _mm_loadu_ps (rows + (i + 4) * stride), 1);
            q = _mm512_insertf32x4 (q, _mm_loadu_ps (rows + (i + 8) * stride), 2);
            r[i] = _mm512_insertf32x4 (q, _mm_loadu_ps (rows + (i + 12) * stride), 3);
        }
        const auto t0 = _mm512_unpacklo_ps (r[0], r[1]), t1 = _mm512_unpacklo_ps (r[2], r[3]);
        const auto t2 = _mm512_unpackhi_ps (r[0], r[1]), t3 = _mm512_unpackhi_ps (r[2], r[3]);
        out[0].v = _mm512_shuffle_ps (t0, t1, 0x44);
        out[1].v = _mm512_shuffle_ps (t0, t1, 0xee);
        out[2].v = _mm512_shuffle_ps (t2, t3, 0x44);
        out[3].v = _mm512_shuffle_ps (t2, t3, 0xee);
    }

    /** All sixteen detector lanes are one group. */
    ZIROVOVED_AVX512_FUNCTION static V16 detectorInput (float x0, float x1, int) noexcept
    {
        // Lanes 4 to 7, 9 and 11 take channel 1 (detectorChannel).
        return { _mm512_mask_blend_ps ((__mmask16) 0x0af0, _mm512_set1_ps (x0), _mm512_set1_ps (x1)) };
    }

    ZIROVOVED_AVX512_FUNCTION friend V16 roundToInteger (V16 x) noexcept { return { _mm512_cvtepi32_ps (_mm512_cvtps_epi32 (x.v)) }; }

    ZIROVOVED_AVX512_FUNCTION friend V16 scaleByPowerOfTwo (V16 x, V16 n) noexcept
    {
        const auto shift = _mm512_slli_epi32 (_mm512_cvtps_epi32 (n.v), 23);
        return { _mm512_castsi512_ps (_mm512_add_epi32 (_mm512_castps_si512 (x.v), shift)) };
    }
};

ZIROVOVED_AVX512_FUNCTION inline M16 operator< (V16 a, V16 b) noexcept   { return { _mm512_cmp_ps_mask (a.v, b.v, _CMP_LT_OQ) }; }
ZIROVOVED_AVX512_FUNCTION inline M16 operator> (V16 a, V16 b) noexcept   { return { _mm512_cmp_ps_mask (a.v, b.v, _CMP_GT_OQ) }; }

ZIROVOVED_AVX512_FUNCTION inline V16 select (M16 mask, V16 a, V16 b) noexcept { return { _mm512_mask_blend_ps (mask.m, b.v, a.v) }; }
#endif
}
