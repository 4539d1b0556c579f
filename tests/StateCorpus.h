#pragma once

// The frozen state corpus in tests/states: one folder per released version, each holding
// the state blobs that version saved, beside the values they must restore to. Shared by
// the processor's tests and the host test, which links none of the product's code.
//
// Layout: states/VERSION/KIND/CASE.state and CASE.values, KIND being "processor" (saved by
// the processor itself), "vst3" or "lv2" (saved by the built plug-in through JUCE's own
// hosting). A values file has one line per parameter: the key (the parameter ID, or for a
// hosted plug-in its name), a tab and the value, and for a hosted plug-in a tab and the
// parameter's text.

#include <juce_core/juce_core.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

namespace state_corpus
{
    /** Setting this variable to any value writes the running version's corpus instead of
        checking it: done once, when that version is frozen. Existing files are never replaced. */
    inline constexpr const char* freezeVariable = "ZIROVOVED_FREEZE_STATES";

    inline bool isFreezing() { return std::getenv (freezeVariable) != nullptr; }

    inline juce::File root() { return juce::File (ZIROVOVED_STATES_DIR); }
    inline juce::File currentVersionFolder() { return root().getChildFile (ZIROVOVED_VERSION); }

    /** Every version folder of the corpus. */
    inline juce::Array<juce::File> versionFolders() { return root().findChildFiles (juce::File::findDirectories, false); }

    /** One frozen setting: the normalised value (0..1) a host sets on each parameter, in the
        layout's order; a missing value leaves the parameter at its default. */
    struct Case
    {
        const char* name;
        std::optional<float> normalised[9];
    };

    inline constexpr const char* parameterIds[9] { "bypass", "q", "thr", "f1", "a1", "f2", "a2", "f3", "a3" };
    inline constexpr const char* parameterNames[9] { "Bypass", "Width (Q)", "Threshold", "Freq 1", "Reduction 1",
                                                     "Freq 2", "Reduction 2", "Freq 3", "Reduction 3" };

    inline const std::vector<Case>& cases()
    {
        static const std::vector<Case> all {
            { "defaults", {} },
            { "minimum", { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
            { "maximum", { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f } },
            // Between the steps of every parameter's interval, as a host's automation lands.
            { "off-grid", { 0.7f, 0.4321f, 0.6789f, 0.1234f, 0.9876f, 0.5555f, 0.0101f, 0.8765f, 0.3333f } },
            // Normalised 0.5: where the skewed ranges ("q", the frequencies) are furthest from linear.
            { "skew-midpoints", { std::nullopt, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
            { "bypass-on", { 1.0f } },
        };
        return all;
    }

    /** A float written so that reading it back gives the same float. */
    inline juce::String exactText (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", (double) value);
        return text;
    }

    inline std::optional<float> parseExact (const juce::String& text)
    {
        const auto s = text.toStdString();
        float value = 0.0f;
        const auto [end, error] = std::from_chars (s.data(), s.data() + s.size(), value);
        if (error != std::errc() || end != s.data() + s.size())
            return std::nullopt;
        return value;
    }

    /** One line of a values file: the value and, for hosted plug-ins, the parameter's text. */
    struct Entry
    {
        float value;
        juce::String text;
    };

    using Values = std::map<juce::String, Entry>;

    inline Values readValues (const juce::File& file)
    {
        Values values;
        juce::StringArray lines;
        file.readLines (lines);
        for (const auto& line : lines)
        {
            const auto fields = juce::StringArray::fromTokens (line, "\t", {});
            if (fields.size() >= 2)
                if (const auto value = parseExact (fields[1]))
                    values[fields[0]] = { *value, fields[2] };
        }
        return values;
    }

    inline juce::String valuesText (const Values& values)
    {
        juce::String text;
        for (const auto& [key, entry] : values)
            text << key << "\t" << exactText (entry.value) << (entry.text.isEmpty() ? "" : "\t" + entry.text) << "\n";
        return text;
    }

    /** Writes a case's blob and values into a folder of the running version; false when
        either file is already there. */
    inline bool freeze (const juce::File& folder, const juce::String& caseName, const juce::MemoryBlock& blob, const Values& values)
    {
        const auto blobFile = folder.getChildFile (caseName + ".state");
        const auto valuesFile = folder.getChildFile (caseName + ".values");
        if (blobFile.exists() || valuesFile.exists())
            return false;

        folder.createDirectory();
        return blobFile.replaceWithData (blob.getData(), blob.getSize()) && valuesFile.replaceWithText (valuesText (values));
    }

    inline juce::MemoryBlock load (const juce::File& file)
    {
        juce::MemoryBlock blob;
        file.loadFileAsData (blob);
        return blob;
    }
}
