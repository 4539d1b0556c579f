#include "render/NonFinite.h"

#include <algorithm>
#include <cstring>

namespace render
{
namespace
{
    /** 1 for an infinity or NaN: all exponent bits set. Tested on the bits, without a
        branch, so the loops below run in vector registers. */
    inline uint32_t isNonFinite (float sample)
    {
        uint32_t bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        return (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }

    /** Runs short enough that a 32-bit count cannot overflow. */
    constexpr size_t runLength = size_t { 1 } << 30;
}

int64_t countNonFinite (const float* samples, size_t count)
{
    int64_t found = 0;
    for (size_t start = 0; start < count; start += runLength)
    {
        uint32_t inRun = 0;
        for (size_t i = start, stop = std::min (count, start + runLength); i < stop; ++i)
            inRun += isNonFinite (samples[i]);
        found += inRun;
    }
    return found;
}

int64_t zeroNonFinite (float* samples, size_t count)
{
    int64_t found = 0;
    for (size_t start = 0; start < count; start += runLength)
    {
        uint32_t inRun = 0;
        for (size_t i = start, stop = std::min (count, start + runLength); i < stop; ++i)
        {
            const uint32_t nonFinite = isNonFinite (samples[i]);
            samples[i] = nonFinite != 0 ? 0.0f : samples[i];
            inRun += nonFinite;
        }
        found += inRun;
    }
    return found;
}
}
