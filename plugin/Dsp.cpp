/*
 * Designs the detector's filters and envelope coefficients and manages the per-channel state they
 * run on. resetChannel comes first: it sets the rate every later band design depends on and marks
 * the bands as undesigned. updateBandFilter then fills in each band before audio runs, and
 * clearStateIfNotFinite follows a block. Coefficients and running state are kept apart throughout,
 * so a filter can be redesigned without losing its history and cleared without losing its design.
 */
#include "plugin/Dsp.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace dsp
{
namespace
{
    // Butterworth-like Q of the fixed sibilance filters, written as the constant 2Q.
    constexpr double fixedTwoQ = 1.41422;

    struct Trig
    {
        double cw, alpha, a0;
    };

    // Takes 2Q rather than Q, so a caller holding Q must double it. The stored results are divided
    // by a0, which is why Biquad has no a0 of its own.
    Trig trigFor (double w0, double twoQ)
    {
        const double cw = std::cos (w0);
        const double alpha = std::sin (w0) / twoQ;
        return { cw, alpha, 1.0 + alpha };
    }

    void store (Biquad& f, double b0, double b1, double b2, double a1, double a2)
    {
        f.b0 = (float) b0; f.b1 = (float) b1; f.b2 = (float) b2;
        f.a1 = (float) a1; f.a2 = (float) a2;
    }

    /** Filter states, envelopes and reductions as a reset leaves them; coefficients stay. */
    void clearState (ChannelState& channel) noexcept
    {
        // Envelopes restart at a small positive level instead of 0, unlike the first three in a
        // newly constructed ChannelState.
        std::fill (std::begin (channel.gainReductionDb), std::end (channel.gainReductionDb), 0.0f);
        std::fill (std::begin (channel.env), std::end (channel.env), 1.0e-6f);

        for (auto& band : channel.bands)
            band.clearState();

        channel.lowPass.clearState();
        channel.highPass.clearState();
        channel.envLow = 1.0e-6f;
        channel.envHigh = 1.0e-6f;
    }

    bool hasFiniteState (const ChannelState& channel) noexcept
    {
        const auto finite = [] (const Biquad& f) { return std::isfinite (f.s1) && std::isfinite (f.s2); };

        return finite (channel.bands[0]) && finite (channel.bands[1]) && finite (channel.bands[2])
            && finite (channel.lowPass) && finite (channel.highPass)
            && std::all_of (std::begin (channel.env), std::end (channel.env), [] (float e) { return std::isfinite (e); })
            && std::isfinite (channel.envLow) && std::isfinite (channel.envHigh);
    }
}

Biquad makeLowPass (double sampleRate)
{
    // The constant is 2π · 2500, a 2500 Hz corner. Unlike the high-pass corner it is not limited
    // by the rate.
    const auto t = trigFor (15707.963267948966 / sampleRate, fixedTwoQ);
    Biquad f;
    store (f, (1.0 - t.cw) / 2.0 / t.a0, (1.0 - t.cw) / t.a0, (1.0 - t.cw) / 2.0 / t.a0,
           -2.0 * t.cw / t.a0, (1.0 - t.alpha) / t.a0);
    return f;
}

Biquad makeHighPass (double sampleRate)
{
    // The limit takes over only below about 7.8 kHz: at 48 kHz it is 21600 Hz, so the corner stays
    // at 3500 Hz.
    const double frequency = std::min (0.45 * sampleRate, 3500.0);
    const auto t = trigFor (2.0 * M_PI * frequency / sampleRate, fixedTwoQ);
    Biquad f;
    store (f, (1.0 + t.cw) / 2.0 / t.a0, -(1.0 + t.cw) / t.a0, (1.0 + t.cw) / 2.0 / t.a0,
           -2.0 * t.cw / t.a0, (1.0 - t.alpha) / t.a0);
    return f;
}

double clampedBandFrequency (double frequency, double sampleRate)
{
    return std::min (frequency, 0.45 * sampleRate);
}

void designBandPass (Biquad& filter, double frequency, double q, double sampleRate)
{
    const double f = clampedBandFrequency (frequency, sampleRate);
    const auto t = trigFor (2.0 * M_PI * f / sampleRate, 2.0 * q);
    store (filter, t.alpha / t.a0, 0.0, -t.alpha / t.a0, -2.0 * t.cw / t.a0, (1.0 - t.alpha) / t.a0);
}

float envelopeCoefficient (double seconds, double sampleRate)
{
    // For example, 1 ms at 48 kHz is 48 samples, giving exp (-1/48), about 0.979.
    const auto samples = (float) (seconds * sampleRate);
    return std::exp (-1.0f / samples);
}

void resetChannel (ChannelState& channel, double sampleRate, const Biquad& lowPass, const Biquad& highPass)
{
    channel.sampleRate = sampleRate;
    channel.attackCoeff = envelopeCoefficient (0.001, sampleRate);
    channel.releaseCoeff = envelopeCoefficient (0.06, sampleRate);
    // No real band frequency equals -1, so the next updateBandFilter designs every band for the
    // new rate. Until then the bands keep their old coefficients.
    std::fill (std::begin (channel.cachedFreq), std::end (channel.cachedFreq), -1.0f);
    std::fill (std::begin (channel.levelOffsetDb), std::end (channel.levelOffsetDb), levelOffsetDb (-1.0f));
    channel.lowPass = lowPass;
    channel.highPass = highPass;
    // Has to follow the two assignments above, which copy the given filters' states along with
    // their coefficients.
    clearState (channel);
}

void clearStateIfNotFinite (ChannelState& channel) noexcept
{
    if (! hasFiniteState (channel))
        clearState (channel);
}

bool updateBandFilter (ChannelState& channel, int band, float frequency, float q, const ChannelState* designed)
{
    if (frequency == channel.cachedFreq[band] && q == channel.cachedQ[band])
        return false;

    // Coefficients depend on the rate too, so a design made at another rate cannot be reused.
    if (designed != nullptr && designed->sampleRate == channel.sampleRate
        && designed->cachedFreq[band] == frequency && designed->cachedQ[band] == q)
    {
        channel.bands[band].copyCoefficientsFrom (designed->bands[band]);
        channel.levelOffsetDb[band] = designed->levelOffsetDb[band];
    }
    else
    {
        designBandPass (channel.bands[band], frequency, q, channel.sampleRate);
        channel.levelOffsetDb[band] = levelOffsetDb (frequency);
    }

    // Recorded as requested, before any clamping, so an unchanged request above the limit still
    // matches next time.
    channel.cachedFreq[band] = frequency;
    channel.cachedQ[band] = q;
    return true;
}

bool isSameTarget (float a, float b) noexcept
{
    // The relative test scales with the values: near 12 it allows about 1.4e-6. The absolute one
    // covers targets at or next to 0.
    const float diff = std::abs (a - b);
    return diff <= std::numeric_limits<float>::min()
        || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
}
