/*
 * Moves the processed signal's weight towards 0 or 1 by one step per sample and carries it across
 * blocks, so a fade may span several of them.
 */
#include "framework/lv2/Lv2BypassFade.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tq
{
void Lv2BypassFade::prepare (double sampleRate, bool enabled) noexcept
{
    // At 48000 Hz the fade takes 720 samples, so the step is 1/720; the lower bound of one sample
    // prevents a division by zero.
    step = 1.0f / (float) std::max (1.0, std::round (fadeSeconds * sampleRate));
    gain = enabled ? 1.0f : 0.0f;
}

void Lv2BypassFade::apply (bool enabled, float* const* processed, const float* const* untouched, int numChannels, int numSamples) noexcept
{
    const auto target = enabled ? 1.0f : 0.0f;

    // Exact comparison works because the clamps below end on precisely 0 or 1.
    if (gain == target)
    {
        if (! enabled)
            for (int ch = 0; ch < numChannels; ++ch)
                std::memcpy (processed[ch], untouched[ch], sizeof (float) * (size_t) numSamples);
        return;
    }

    const auto delta = enabled ? step : -step;
    auto g = gain;

    for (int i = 0; i < numSamples; ++i)
    {
        g = enabled ? std::min (1.0f, g + delta) : std::max (0.0f, g + delta);

        // At either end the output is that signal exactly, as outside a fade.
        if (g == 1.0f)
            continue;

        for (int ch = 0; ch < numChannels; ++ch)
            processed[ch][i] = g == 0.0f ? untouched[ch][i] : untouched[ch][i] + g * (processed[ch][i] - untouched[ch][i]);
    }

    gain = g;
}
}
