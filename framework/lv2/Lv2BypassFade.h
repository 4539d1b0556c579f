#pragma once

#include <cstdint>

namespace tq
{
/** The host's own bypass (the lv2:enabled port) as a short linear crossfade between the
    processed and the untouched signal, so that switching it never clicks.

    The processor runs on while bypassed, so the fade back in starts from its current
    filter state. Outside a fade the output is exactly one of the two signals.
*/
class Lv2BypassFade
{
public:
    static constexpr double fadeSeconds = 0.015;

    /** Sets the fade length for the rate and jumps to `enabled` without a fade. */
    void prepare (double sampleRate, bool enabled) noexcept;

    /** Turns `processed` into the output for this block: the processed signal, the
        untouched one, or a crossfade towards `enabled`. `untouched` is read only while
        needsUntouched() is true for this target. */
    void apply (bool enabled, float* const* processed, const float* const* untouched, int numChannels, int numSamples) noexcept;

    /** True when the next block with this target reads the untouched signal. */
    bool needsUntouched (bool enabled) const noexcept { return ! (enabled && gain == 1.0f); }

    /** The largest change of the processed signal's weight between two samples. */
    float getStep() const noexcept { return step; }

private:
    float gain = 1.0f; // weight of the processed signal
    float step = 1.0f;
};
}
