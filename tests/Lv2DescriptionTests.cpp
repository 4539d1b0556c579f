// The LV2 bundle's description tells hosts what the plug-in itself says: a unit for
// every parameter whose label has one (the VST3, loaded through JUCE's hosting, speaks
// for the plug-in), a maker e-mail a reader can use, and its one program as a named
// preset.

#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
const juce::File bundle (hostPaths::lv2());

/** The unit named in each parameter's block of the description, by parameter name. */
std::map<juce::String, juce::String> unitsByParameterName (const juce::String& description)
{
    std::map<juce::String, juce::String> units;
    // Every parameter is one statement, from its subject to the next " .\n".
    for (int start = description.indexOf ("a lv2:Parameter ;"); start >= 0; start = description.indexOf (start + 1, "a lv2:Parameter ;"))
    {
        const auto block = description.substring (start, description.indexOf (start, " .\n"));
        const auto name = block.fromFirstOccurrenceOf ("rdfs:label \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        units[name] = block.contains ("units:unit units:")
                          ? block.fromFirstOccurrenceOf ("units:unit units:", false, false).upToFirstOccurrenceOf (" ", false, false)
                          : juce::String();
    }
    return units;
}

/** What lv2info prints for the bundle, or an empty string when lv2info cannot run. */
juce::String lv2info()
{
    const auto lv2Path = "LV2_PATH=" + bundle.getParentDirectory().getFullPathName();
    juce::ChildProcess process;
    if (! process.start (juce::StringArray { "env", lv2Path, "lv2info", ZIROVOVED_LV2_URI }))
        return {};
    const auto output = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? output : juce::String();
}
}

TEST (Lv2Description, UnitsFollowTheParameterLabels)
{
    juce::String error;
    auto plugin = hosted::load ("VST3", 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto units = unitsByParameterName (bundle.getChildFile ("dsp.ttl").loadFileAsString());

    const std::map<juce::String, juce::String> unitForLabel { { "", "" }, { "dB", "db" }, { "Hz", "hz" } };
    // JUCE's VST3 wrapper adds a host bypass parameter after the plug-in's own, under
    // the same name as ours; the first of each name is the plug-in's.
    std::set<juce::String> checked;
    for (auto* parameter : plugin->getParameters())
    {
        const auto name = parameter->getName (64);
        if (units.count (name) == 0 || ! checked.insert (name).second)
            continue;
        const auto label = parameter->getLabel();
        ASSERT_EQ (unitForLabel.count (label), 1u) << name << " has a label without a known unit: " << label;
        EXPECT_EQ (units.at (name), unitForLabel.at (label)) << name;
    }
    EXPECT_EQ (checked.size(), units.size());
    EXPECT_EQ (checked.size(), 9u);
}

TEST (Lv2Description, HostsReadAMakerEmailAndANamedPreset)
{
    const auto info = lv2info();
    ASSERT_TRUE (info.isNotEmpty()) << "lv2info could not read the bundle";

    const auto email = info.fromFirstOccurrenceOf ("Author Email:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    EXPECT_TRUE (email.startsWith ("mailto:") && email.contains ("@")) << email;

    // The plug-in's one program, under its name.
    const auto presets = info.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("\n\n", false, false).trim();
    EXPECT_EQ (presets, "Default");
}
