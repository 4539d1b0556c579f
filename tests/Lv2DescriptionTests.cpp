// The LV2 bundle's description tells hosts what the plug-in itself says: one control port
// per parameter in the plug-in's order, with its ID as symbol, its name, range, default
// and unit (the VST3, loaded through JUCE's hosting, speaks for the plug-in), a maker
// e-mail a reader can use, its one program as a named preset, and nothing that LV2's own
// schemas or lilv reject.

#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
const juce::File bundle (hostPaths::lv2());

/** One control input port as the description declares it. */
struct DescribedPort
{
    int index = -1;
    juce::String symbol, name, unit;
    float minimum = 0, maximum = 0, defaultValue = 0;
    juce::StringArray properties;
};

juce::String field (const juce::String& block, const juce::String& key)
{
    return block.fromFirstOccurrenceOf (key + " ", false, false).upToFirstOccurrenceOf (" ;", false, false).trim();
}

/** The control input ports in dsp.ttl, in index order. */
std::vector<DescribedPort> controlInputs()
{
    const auto description = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    std::map<int, DescribedPort> ports;
    for (int start = description.indexOf ("a lv2:InputPort , lv2:ControlPort ;"); start >= 0;
         start = description.indexOf (start + 1, "a lv2:InputPort , lv2:ControlPort ;"))
    {
        const auto block = description.substring (start, description.indexOf (start, "]"));
        if (block.contains ("lv2:designation"))
            continue; // the host's own ports (enabled, free-wheeling)

        DescribedPort port;
        port.index = field (block, "lv2:index").getIntValue();
        port.symbol = field (block, "lv2:symbol").unquoted();
        port.name = field (block, "lv2:name").unquoted();
        port.minimum = field (block, "lv2:minimum").getFloatValue();
        port.maximum = field (block, "lv2:maximum").getFloatValue();
        port.defaultValue = field (block, "lv2:default").getFloatValue();
        port.unit = field (block, "units:unit").fromFirstOccurrenceOf ("units:", false, false);
        port.properties = juce::StringArray::fromTokens (field (block, "lv2:portProperty").removeCharacters (","), " ", "");
        port.properties.removeEmptyStrings();
        ports[port.index] = port;
    }

    std::vector<DescribedPort> ordered;
    for (auto& [index, port] : ports)
        ordered.push_back (port);
    return ordered;
}

/** Runs a program, returning its exit code and output (or -1 when it cannot start). */
std::pair<int, juce::String> runProgram (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return { -1, {} };
    const auto output = process.readAllProcessOutput();
    const auto finished = process.waitForProcessToFinish (60000);
    return { finished ? (int) process.getExitCode() : -1, output };
}

/** What lv2info prints for the bundle, or an empty string when lv2info cannot read it. */
juce::String lv2info()
{
    const auto [code, output] = runProgram ({ "env", "LV2_PATH=" + bundle.getParentDirectory().getFullPathName(), "lv2info", ZIROVOVED_LV2_URI });
    return code == 0 ? output : juce::String();
}
}

TEST (Lv2Description, ControlPortsAreTheParametersInOrder)
{
    juce::String error;
    auto plugin = hosted::load ("VST3", 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto ports = controlInputs();
    ASSERT_EQ (ports.size(), 9u);

    const std::map<juce::String, juce::String> unitForLabel { { "", "" }, { "dB", "db" }, { "Hz", "hz" } };
    const char* const ids[] { "bypass", "q", "thr", "f1", "a1", "f2", "a2", "f3", "a3" };
    const juce::StringArray skewed { "q", "f1", "f2", "f3" };

    for (size_t i = 0; i < ports.size(); ++i)
    {
        const auto& port = ports[i];
        auto* parameter = plugin->getParameters()[(int) i];
        SCOPED_TRACE (port.symbol.toStdString());

        EXPECT_EQ (port.index, 9 + (int) i);
        EXPECT_EQ (port.symbol, ids[i]);
        EXPECT_EQ (port.name, parameter->getName (64));

        // The plug-in's text for the ends and the default of its range is the real value.
        const auto real = [&] (float normalised) { return parameter->getText (normalised, 64).getFloatValue(); };
        if (parameter->getNumSteps() == 2)
        {
            EXPECT_EQ (port.minimum, 0.0f);
            EXPECT_EQ (port.maximum, 1.0f);
            EXPECT_EQ (port.defaultValue, parameter->getDefaultValue());
            EXPECT_TRUE (port.properties.contains ("lv2:toggled") && port.properties.contains ("lv2:integer")) << port.properties.joinIntoString (" ");
        }
        else
        {
            EXPECT_FLOAT_EQ (port.minimum, real (0.0f));
            EXPECT_FLOAT_EQ (port.maximum, real (1.0f));
            EXPECT_NEAR (port.defaultValue, real (parameter->getDefaultValue()), 1.0e-3f);
            EXPECT_FALSE (port.properties.contains ("lv2:toggled"));
        }

        ASSERT_EQ (unitForLabel.count (parameter->getLabel()), 1u) << "a label without a known unit: " << parameter->getLabel();
        EXPECT_EQ (port.unit, unitForLabel.at (parameter->getLabel()));
        EXPECT_EQ (port.properties.contains ("pprop:logarithmic"), skewed.contains (ids[i]));
    }
}

TEST (Lv2Description, HostPortsKeepTheirSymbolsAndLatencyIsReported)
{
    const auto info = lv2info();
    ASSERT_TRUE (info.isNotEmpty()) << "lv2info could not read the bundle";

    // Sessions and states saved with 1.0.0 hold these symbols.
    for (const auto* symbol : { "enabled", "freeWheeling", "latency" })
        EXPECT_TRUE (info.contains (juce::String ("Symbol:      ") + symbol)) << symbol;

    EXPECT_TRUE (info.contains ("Has latency:       yes, reported by port 6")) << info;
    // Nothing a host must offer beyond what every host has: no required feature at all.
    EXPECT_FALSE (info.contains ("Required Features")) << info;
}

TEST (Lv2Description, PortsSitWhere1_0_0HadThemAndTheVersionSaysSo)
{
    // Hosts key automation by port index (Ardour's "parameter-8" is 1.0.0's enabled port).
    const auto description = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    const auto indexOf = [&] (const char* symbol) {
        const auto at = description.indexOf ("lv2:symbol \"" + juce::String (symbol) + "\" ;");
        const auto block = description.substring (description.substring (0, at).lastIndexOf ("["), at);
        return field (block, "lv2:index").getIntValue();
    };
    const std::pair<const char*, int> places[] { { "reserved_4", 4 }, { "reserved_5", 5 }, { "latency", 6 }, { "freeWheeling", 7 },
                                                 { "enabled", 8 }, { "bypass", 9 } };
    for (const auto& [symbol, index] : places)
        EXPECT_EQ (indexOf (symbol), index) << symbol;

    // 1.0.0's atom ports are kept as places only, as control outputs: some hosts (lv2proc)
    // refuse any atom port.
    EXPECT_FALSE (description.contains ("atom:AtomPort"));

    // A moved port needs a higher minor version; an odd one, or 0, marks a development build.
    const auto minor = field (description, "lv2:minorVersion").getIntValue();
    EXPECT_GE (minor, 2);
    EXPECT_EQ (minor % 2, 0);

    // The bypass control names its two states as the parameter does.
    const auto bypass = description.substring (description.indexOf ("lv2:symbol \"bypass\""));
    const auto scalePoints = bypass.substring (0, bypass.indexOf ("\n    ]"));
    EXPECT_TRUE (scalePoints.contains ("rdfs:label \"Active\" ;\n            rdf:value 0.0")) << scalePoints;
    EXPECT_TRUE (scalePoints.contains ("rdfs:label \"Bypass\" ;\n            rdf:value 1.0")) << scalePoints;
}

TEST (Lv2Description, HostsReadAMakerEmailAndANamedPreset)
{
    const auto info = lv2info();
    ASSERT_TRUE (info.isNotEmpty()) << "lv2info could not read the bundle";

    const auto email = info.fromFirstOccurrenceOf ("Author Email:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    EXPECT_EQ (email, "mailto:support@talquist.com");

    // The plug-in's one program, under its name, with every control at its default.
    const auto presets = info.fromFirstOccurrenceOf ("Presets:", false, false).upToFirstOccurrenceOf ("\n\n", false, false).trim();
    EXPECT_EQ (presets, "Default");

    const auto preset = bundle.getChildFile ("presets.ttl").loadFileAsString();
    for (const auto& port : controlInputs())
    {
        const auto entry = "lv2:symbol \"" + port.symbol + "\" ;";
        ASSERT_TRUE (preset.contains (entry)) << port.symbol;
        EXPECT_EQ (field (preset.fromFirstOccurrenceOf (entry, false, false), "pset:value").getFloatValue(), port.defaultValue) << port.symbol;
    }
}

TEST (Lv2Description, ValidAgainstTheLv2SchemasWithUnixLineEnds)
{
    // Only the LV2 vocabularies the description uses, never other vendors' bundles that
    // share the folder (their errors are not ours).
    juce::StringArray command { "sord_validate" };
    for (const auto* vocabulary : { "atom", "buf-size", "core", "instance-access", "options", "port-groups", "port-props",
                                    "presets", "schemas", "state", "ui", "units", "urid" })
    {
        const auto folder = juce::File ("/usr/lib/lv2").getChildFile (juce::String (vocabulary) + ".lv2");
        ASSERT_TRUE (folder.isDirectory()) << "missing LV2 vocabulary " << folder.getFullPathName();
        for (const auto& schema : folder.findChildFiles (juce::File::findFiles, false, "*.ttl"))
            command.add (schema.getFullPathName());
    }

    for (const auto& file : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
    {
        command.add (file.getFullPathName());
        EXPECT_FALSE (file.loadFileAsString().containsChar ('\r')) << file.getFileName();
    }

    const auto [code, output] = runProgram (command);
    EXPECT_EQ (code, 0) << output;
    EXPECT_TRUE (output.contains ("Found 0 errors")) << output;
}
