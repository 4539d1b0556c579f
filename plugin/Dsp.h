#pragma once

#include <algorithm>
#include <cmath>

/** One second-order section in transposed direct form II. Coefficients are designed
    in double precision and stored as float, normalised by a0.
*/
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clearState() noexcept { s1 = s2 = 0.0f; }

    /** Copies the coefficients of another section and leaves this one's state alone. */
    void copyCoefficientsFrom (const Biquad& other) noexcept
    {
        b0 = other.b0; b1 = other.b1; b2 = other.b2;
        a1 = other.a1; a2 = other.a2;
    }
};

/** Detector and filter state of one audio channel. */
struct ChannelState
{
    float gainReductionDb[3] {};
    double sampleRate = 48000.0;
    Biquad bands[3];
    Biquad lowPass;
    Biquad highPass;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float env[4] { 0.0f, 0.0f, 0.0f, 1.0e-6f };
    float cachedFreq[3] {};
    float cachedQ[3] {};
    float levelOffsetDb[3] {};   // dsp::levelOffsetDb of each cachedFreq
    float envLow = 1.0e-6f;
    float envHigh = 1.0e-6f;
};

namespace dsp
{
    /** Audio EQ Cookbook designs; the frequency is clamped to 0.45 of the rate where stated. */
    Biquad makeLowPass (double sampleRate);
    Biquad makeHighPass (double sampleRate);
    void designBandPass (Biquad& filter, double frequency, double q, double sampleRate);

    /** The band frequency the filter is designed at: min (f, 0.45 * rate). */
    double clampedBandFrequency (double frequency, double sampleRate);

    /** Envelope coefficients exp (-1 / t) with t = seconds * rate formed in double. */
    float envelopeCoefficient (double seconds, double sampleRate);

    /** Resets a channel for a new sample rate, given the fixed filters already designed for it. */
    void resetChannel (ChannelState& channel, double sampleRate, const Biquad& lowPass, const Biquad& highPass);

    /** The rule both engines apply to each channel they processed, at the end of every block.
        A NaN or an infinity that reaches a filter or envelope state would stay there for good
        and keep every band of the channel idle, so such a channel has its states cleared to
        what resetChannel gives (its filter designs stay) and de-esses again from the next
        block. A channel whose states are all finite is left exactly as it is. */
    void clearStateIfNotFinite (ChannelState& channel) noexcept;

    /** What the detector takes off a band's level: 10·log10 of its frequency, at least 100 Hz. */
    inline float levelOffsetDb (float frequency) noexcept { return 10.0f * std::log10 (std::max (frequency, 100.0f)); }

    /** Redesigns band n of the channel when its frequency or Q changed since its last design,
        and says whether it did. Where `designed` already holds that band for the same
        frequency, Q and rate (the other channel, usually), its design is copied instead of
        made again. */
    bool updateBandFilter (ChannelState& channel, int band, float frequency, float q, const ChannelState* designed = nullptr);

    inline float followEnvelope (float e, float v, float attack, float release) noexcept
    {
        const float k = e < v ? attack : release;
        return k * e + (1.0f - k) * v;
    }

    /** Number of samples of the 30 ms reduction ramps. */
    inline int rampLengthSamples (double sampleRate) { return (int) std::floor (0.03 * sampleRate); }

    /** Absolute and relative closeness under which a new ramp target is ignored. */
    bool isSameTarget (float a, float b) noexcept;
}
