#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The nine automatable parameters of the de-esser: their IDs and the layout that
    creates them. Everything outside the processor reaches a parameter by its ID.
*/
namespace ParameterIds
{
    inline constexpr const char* bypass = "bypass";
    inline constexpr const char* q = "q";
    inline constexpr const char* thr = "thr";
    inline constexpr const char* freq[] { "f1", "f2", "f3" };
    inline constexpr const char* reduction[] { "a1", "a2", "a3" };
}

inline constexpr int numBands = 3;

/** Builds the layout in its fixed order: bypass, q, thr, then f and a for each band. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** A raw "bypass" value counts as set above one half. */
inline bool isBypassed (float rawBypass) noexcept { return rawBypass > 0.5f; }

/** A parameter's plain value, read lock-free from the parameter itself. A host wrapper may
    set a value on the audio thread with setValue() alone, telling listeners later; the
    engine sees it at once. The same number the value tree state's raw value would hold. */
inline float plainValue (const juce::RangedAudioParameter& parameter) noexcept
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

/** The audio thread's reader of one parameter: plainValue() of it, with the conversions
    through the range (a power for a skewed one) done again only when the parameter's value
    changed, and not at all for a value on one of the range's steps. For ranges with a step
    and JUCE's own snapping, as all of this processor's have. One reader belongs to one
    thread. */
class ParameterReader
{
public:
    void attach (const juce::RangedAudioParameter& parameterToRead) noexcept
    {
        parameter = &parameterToRead;
        asFloat = dynamic_cast<const juce::AudioParameterFloat*> (parameter);
        asChoice = dynamic_cast<const juce::AudioParameterChoice*> (parameter);
        lastRaw = std::numeric_limits<float>::quiet_NaN();
    }

    float get() noexcept
    {
        // The plain value the parameter keeps, which getValue() turns into its normalised one.
        float raw;
        if (asFloat != nullptr)
            raw = asFloat->get();
        else if (asChoice != nullptr)
            raw = (float) asChoice->getIndex();
        else
            return plainValue (*parameter);

        if (raw != lastRaw)
        {
            lastRaw = raw;

            // A parameter normally holds one of its range's steps already, and the round trip
            // gives a step back unchanged: the small error of the skew's powers never moves a
            // value half a step. So the powers are needed only for a value between steps.
            const auto& range = parameter->getNormalisableRange();
            plain = range.interval > 0.0f && range.snapToLegalValue (raw) == raw
                        ? raw
                        : parameter->convertFrom0to1 (parameter->convertTo0to1 (raw));
        }
        return plain;
    }

private:
    const juce::RangedAudioParameter* parameter = nullptr;
    const juce::AudioParameterFloat* asFloat = nullptr;
    const juce::AudioParameterChoice* asChoice = nullptr;
    float lastRaw = 0.0f, plain = 0.0f;
};
