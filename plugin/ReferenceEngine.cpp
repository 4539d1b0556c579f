/*
 * Computes the de-esser one sample at a time with the standard library's log10 and pow. Each
 * sample feeds the filters and envelopes first; the envelopes then decide how much of each band's
 * signal is subtracted from the input. State carries over between calls in the channels and
 * smoothers.
 */
#include "plugin/ReferenceEngine.h"

#include <algorithm>
#include <cmath>

namespace ReferenceEngine
{
void process (ChannelState* channels, int numChannels, float* const* audio, int numSamples,
              juce::LinearSmoothedValue<float>* smoothers, float threshold, float* maxima) noexcept
{
    for (int n = 0; n < 3; ++n)
        maxima[n] = 0.0f;

    for (int j = 0; j < numSamples; ++j)
    {
        float ceiling[3];
        // Advanced once per sample, outside the channel loop, so both channels share one ramp.
        for (int n = 0; n < 3; ++n)
            ceiling[n] = smoothers[n].getNextValue();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& c = channels[ch];
            const float x = audio[ch][j];

            const float yl = c.lowPass.process (x);
            const float yh = c.highPass.process (x);
            c.envLow = dsp::followEnvelope (c.envLow, std::abs (yl), c.attackCoeff, c.releaseCoeff);
            c.envHigh = dsp::followEnvelope (c.envHigh, std::abs (yh), c.attackCoeff, c.releaseCoeff);

            float y[3];
            for (int n = 0; n < 3; ++n)
                y[n] = c.bands[n].process (x);

            for (int n = 0; n < 3; ++n)
                c.env[n] = dsp::followEnvelope (c.env[n], std::abs (y[n]), c.attackCoeff, c.releaseCoeff);
            c.env[3] = dsp::followEnvelope (c.env[3], std::abs (x), c.attackCoeff, c.releaseCoeff);

            float level[3];
            // Higher bands need more level to count as equal: doubling the frequency takes off
            // about 3 dB. The small offset keeps the logarithm finite in silence.
            for (int n = 0; n < 3; ++n)
                level[n] = 20.0f * std::log10 (c.env[n] + 1.0e-9f) - 10.0f * std::log10 (std::max (c.cachedFreq[n], 100.0f));

            // Bands with a ceiling of 0 cannot dominate, so a band turned off does not hold back
            // the others.
            float dominant = (level[0] > -200.0f && ceiling[0] > 0.0f) ? level[0] : -200.0f;
            for (int n = 1; n < 3; ++n)
                if (level[n] > dominant && ceiling[n] > 0.0f)
                    dominant = level[n];

            // Rises from 0 when the high envelope is 8 dB below the low one to 1 when they are
            // equal; at -4 dB it is 0.5.
            const float weight = juce::jlimit (0.0f, 1.0f,
                                               (20.0f * std::log10 ((c.envHigh + 1.0e-9f) / (c.envLow + 1.0e-9f)) + 8.0f) * 0.125f);

            // A sample that is not a finite number is never cut: it goes out as it came in.
            const bool finiteInput = std::isfinite (x);
            float out = x;
            for (int n = 0; n < 3; ++n)
            {
                float cut = 0.0f;

                if (finiteInput && ceiling[n] > 0.0f && c.env[n] > 0.001f)
                {
                    const float relative = 20.0f * std::log10 (c.env[n] / (c.env[3] + 1.0e-9f));
                    // With relative -8, threshold -14 and a band 2 dB below the dominant one: 1.2
                    // · 6 - 1.5 · 2 = 4.2 dB, within a ceiling of 4.5.
                    const float excess = 1.2f * (relative - threshold) - 1.5f * (dominant - level[n]);
                    cut = weight * (excess < 0.0f ? 0.0f : std::min (ceiling[n], excess));
                    const float gain = std::pow (10.0f, -cut / 20.0f);
                    // Every y[n] was filtered from the input x, so the bands act in parallel and
                    // their order does not matter.
                    out = out - (1.0f - gain) * y[n];
                }

                c.gainReductionDb[n] = cut;
            }

            audio[ch][j] = out;

            for (int n = 0; n < 3; ++n)
                maxima[n] = std::max (maxima[n], c.gainReductionDb[n]);
        }
    }

    // Recursive state would carry a non-finite value into the next block.
    for (int ch = 0; ch < numChannels; ++ch)
        dsp::clearStateIfNotFinite (channels[ch]);
}
}
