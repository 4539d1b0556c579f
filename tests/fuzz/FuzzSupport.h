#pragma once

// Shared by the fuzz targets: JUCE start-up, and the checks that turn a wrong result
// into a crash that libFuzzer reports with the input that caused it.

#include "plugin/Processor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace fuzz_support
{
    /** The message manager that JUCE's timers and value trees expect to exist. */
    struct Runtime
    {
        juce::ScopedJuceInitialiser_GUI juce;
    };

    inline void require (bool condition, const juce::String& what)
    {
        if (condition)
            return;

        std::fprintf (stderr, "fuzz property violated: %s\n", what.toRawUTF8());
        std::abort();
    }

    inline std::vector<float> parameterValues (DeEsserProcessor& processor)
    {
        std::vector<float> values;

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values.push_back (processor.apvts.getRawParameterValue (ranged->paramID)->load());

        return values;
    }

    /** Bitwise equality, so that a NaN never compares as "unchanged". */
    inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
    }

    inline void requireInsideRanges (DeEsserProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            require (ranged != nullptr, "a parameter without a range");

            const auto range = ranged->getNormalisableRange();
            const float value = processor.apvts.getRawParameterValue (ranged->paramID)->load();
            require (value >= range.start && value <= range.end,
                     "\"" + ranged->paramID + "\" is " + juce::String (value) + ", outside its range");
        }
    }

    /** Moves every parameter to a value that is neither its default nor an end of its range. */
    inline void setAwayFromDefaults (DeEsserProcessor& processor)
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.7f : 0.3f);
    }
}
