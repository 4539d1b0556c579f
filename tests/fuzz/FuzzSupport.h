#pragma once

// Shared by the fuzz targets: JUCE start-up, and the checks that turn a wrong result
// into a crash that libFuzzer reports with the input that caused it.

#include "plugin/Processor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// libFuzzer's entry points, which each target defines.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);

namespace fuzz_support
{
    /** The message manager that JUCE's timers and value trees expect to exist. It is
        started once and never shut down: at exit, JUCE's own function-local statics that
        were created after it (e.g. the glyph cache's shutdown list) are destroyed first,
        and shutting JUCE down after them frees that list twice. */
    struct Runtime
    {
        Runtime() { static const auto* const juce = new juce::ScopedJuceInitialiser_GUI(); (void) juce; }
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

    /** Splits the input at line breaks into at most `maxPieces` pieces (none for no
        input). Each piece ends at its first zero byte, as a C string (a command-line
        argument or a string literal) would. */
    inline std::vector<std::string> splitLines (const uint8_t* data, size_t size, size_t maxPieces)
    {
        std::vector<std::string> pieces;
        std::string piece;

        if (size == 0)
            return pieces;

        for (size_t i = 0; i <= size && pieces.size() < maxPieces; ++i)
        {
            if (i == size || data[i] == '\n')
            {
                pieces.push_back (piece.substr (0, piece.find ('\0')));
                piece.clear();
            }
            else
            {
                piece.push_back ((char) data[i]);
            }
        }

        return pieces;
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
