#include "render/NonFinite.h"

#include <cmath>

namespace render
{
int64_t countNonFinite (const float* samples, size_t count)
{
    int64_t found = 0;
    for (size_t i = 0; i < count; ++i)
        found += std::isfinite (samples[i]) ? 0 : 1;
    return found;
}

int64_t zeroNonFinite (float* samples, size_t count)
{
    int64_t found = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (! std::isfinite (samples[i]))
        {
            samples[i] = 0.0f;
            ++found;
        }
    }
    return found;
}
}
