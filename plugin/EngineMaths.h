#pragma once

// The engine's logarithm and power of ten: polynomial approximations on whole vectors of
// lanes, with a table-based logarithm on the AVX2 path. They stand in for std::log10 and
// std::pow in the cut arithmetic only; the filters and envelopes are computed exactly.

#include "plugin/EngineLanes.h"

namespace Engine::simd
{
#if ZIROVOVED_ENGINE_AVX2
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
}
