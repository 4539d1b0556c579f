#pragma once

#include <cstddef>
#include <cstdint>

namespace render
{
/** How many of the samples are infinite or NaN. */
int64_t countNonFinite (const float* samples, size_t count);

/** Sets every infinite or NaN sample to 0 and says how many there were: an integer or lossy
    encoder would turn them into full-scale clicks or noise. */
int64_t zeroNonFinite (float* samples, size_t count);
}
