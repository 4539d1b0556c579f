/*
 * Generates the Turtle text of an LV2 bundle from the processor's own controls and a fixed
 * identity. The controls are described once, then the manifest, plug-in, UI and preset texts are
 * built as strings and written in that order, stopping at the first failure. The texts refer to
 * one another by URI, file name and port symbol, so small helpers build the shared URIs and keep
 * the references equal. Port numbers come from Lv2PortLayout, and the position of a control in the
 * list decides its port.
 */
#include "framework/lv2/Lv2Description.h"

#include "framework/lv2/Lv2ChangeRequest.h"
#include "framework/lv2/Lv2Ports.h"

#include <charconv>

namespace tq
{
namespace
{
    // Heads each of the four generated texts, because a Turtle prefix is valid only in the
    // document that declares it.
    const char* const prefixes =
        "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
        "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
        "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
        "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
        "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
        "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
        "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
        "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

    /** A decimal literal that reads back as the same float. */
    juce::String number (float value)
    {
        // Fixed notation without a precision gives the shortest digits that restore the float,
        // whatever the locale. The longest such float stays under 64 characters, so the error code
        // is not examined.
        char text[64];
        const auto end = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed).ptr;
        // to_chars adds no terminating zero, so the length has to be passed along.
        juce::String result (text, (size_t) (end - text));
        // A whole number such as 20 becomes 20.0, which Turtle reads as a decimal and not as an
        // integer.
        return result.containsChar ('.') ? result : result + ".0";
    }

    juce::String quoted (const juce::String& text)
    {
        // Backslashes are doubled first; in the other order, the ones added in front of quotes
        // would be doubled too and the quote would end the string early.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    /** A relative IRI for a file in the bundle (its name may hold spaces). */
    juce::String fileIri (const juce::String& name)
    {
        return "<" + juce::URL::addEscapeChars (name, false) + ">";
    }

    // The manifest, the plug-in text and the UI text all name the UI by this URI, so they must get
    // it from here.
    juce::String uiUri (const Lv2Identity& identity)      { return juce::String (identity.uri) + "#ui"; }
    juce::String presetUri (const Lv2Identity& identity)  { return juce::String (identity.uri) + "#preset-default"; }

    // Holds just enough for a host to discover the plug-in, its UI and its preset. Each entry
    // points to the text with the details, and those names must equal the ones writeLv2Description
    // writes.
    juce::String manifest (const Lv2Identity& identity)
    {
        // The same binary serves the plug-in and its UI.
        const auto binary = fileIri (identity.binaryName);
        return juce::String (prefixes)
             + "<" + identity.uri + ">\n"
               "    a lv2:Plugin ;\n"
               "    lv2:binary " + binary + " ;\n"
               "    rdfs:seeAlso <dsp.ttl> .\n\n"
               "<" + uiUri (identity) + ">\n"
               "    a ui:X11UI ;\n"
               "    ui:binary " + binary + " ;\n"
               "    rdfs:seeAlso <ui.ttl> .\n\n"
               "<" + presetUri (identity) + ">\n"
               "    a pset:Preset ;\n"
               "    lv2:appliesTo <" + identity.uri + "> ;\n"
               "    rdfs:label \"Default\" ;\n"
               "    rdfs:seeAlso <presets.ttl> .\n";
    }

    /** The stereo input or output: a port group, so hosts see left and right, not two channels. */
    juce::String groupUri (const Lv2Identity& identity, const char* direction)
    {
        return juce::String (identity.uri) + "#" + juce::String (direction).toLowerCase();
    }

    // The direction must be written "Input" or "Output": it becomes part of the class name
    // pg:InputGroup or pg:OutputGroup, while the symbol and the URI use it in lower case.
    juce::String audioGroup (const Lv2Identity& identity, const char* direction)
    {
        return "<" + groupUri (identity, direction) + ">\n"
               "    a pg:" + direction + "Group , pg:StereoGroup ;\n"
               "    lv2:symbol \"" + juce::String (direction).toLowerCase() + "\" ;\n"
               "    rdfs:label \"" + direction + "\" .\n";
    }

    // Channel 0 is left and any other is right. Input channel 1, for example, gets the index
    // firstAudioInput + 1, the symbol in_right and the name "Input Right".
    juce::String audioPort (const Lv2Identity& identity, bool input, uint32_t channel)
    {
        const juce::String direction (input ? "Input" : "Output");
        const juce::String side (channel == 0 ? "left" : "right");
        const auto index = (input ? Lv2PortLayout::firstAudioInput : Lv2PortLayout::firstAudioOutput) + channel;
        return "[\n        a lv2:" + direction + "Port , lv2:AudioPort ;\n"
               "        lv2:index " + juce::String (index) + " ;\n"
               "        lv2:symbol \"" + (input ? "in_" : "out_") + side + "\" ;\n"
               "        lv2:name \"" + direction + (channel == 0 ? " Left" : " Right") + "\" ;\n"
               "        pg:group <" + groupUri (identity, direction.toRawUTF8()) + "> ;\n"
               "        lv2:designation pg:" + side + " ;\n    ]";
    }

    juce::String controlPort (const Lv2Control& control, uint32_t index)
    {
        // Collected first because Turtle wants commas between the values and no property line at
        // all when there are none.
        juce::StringArray properties;
        if (control.toggled)     properties.add ("lv2:toggled");
        if (control.integer)     properties.add ("lv2:integer");
        if (control.logarithmic) properties.add ("pprop:logarithmic");

        auto port = "[\n        a lv2:InputPort , lv2:ControlPort ;\n"
                    "        lv2:index " + juce::String (index) + " ;\n"
                    "        lv2:symbol " + quoted (control.symbol) + " ;\n"
                    "        lv2:name " + quoted (control.name) + " ;\n"
                    "        lv2:default " + number (control.defaultValue) + " ;\n"
                    "        lv2:minimum " + number (control.minimum) + " ;\n"
                    "        lv2:maximum " + number (control.maximum) + " ;\n";
        if (control.unit.isNotEmpty())
            port << "        units:unit units:" << control.unit << " ;\n";
        if (! properties.isEmpty())
            port << "        lv2:portProperty " << properties.joinIntoString (" , ") << " ;\n";

        juce::StringArray scalePoints;
        // A choice's value is its position in the list, so the third one is written as 2.0.
        for (int i = 0; i < control.choices.size(); ++i)
            scalePoints.add ("[\n            rdfs:label " + quoted (control.choices[i]) + " ;\n"
                             "            rdf:value " + number ((float) i) + " ;\n        ]");
        if (! scalePoints.isEmpty())
            port << "        lv2:scalePoint " << scalePoints.joinIntoString (" , ") << " ;\n";

        return port + "    ]";
    }

    /** A place the 1.0.0 release gave an atom port: a control output that always reads
        0, which every host can connect and need not show. */
    juce::String reservedPort (uint32_t index)
    {
        // This local hides the number function, so the port's values below are written out as
        // literals.
        const auto number = juce::String (index);
        return "[\n        a lv2:OutputPort , lv2:ControlPort ;\n"
               "        lv2:index " + number + " ;\n"
               "        lv2:symbol \"reserved_" + number + "\" ;\n"
               "        lv2:name \"Reserved " + number + "\" ;\n"
               "        lv2:default 0.0 ;\n"
               "        lv2:minimum 0.0 ;\n"
               "        lv2:maximum 1.0 ;\n"
               "        lv2:portProperty lv2:connectionOptional , pprop:notOnGUI ;\n    ]";
    }

    /** A port the host drives for itself, kept under the symbols sessions already hold. */
    juce::String hostPort (const char* direction, uint32_t index, const char* symbol, const char* name,
                           const char* designation, float defaultValue, const char* properties)
    {
        // Starts from a juce::String because two plain character pointers cannot be added. The
        // range is fixed at 0 to 1, and the properties arrive as ready Turtle text, which is not
        // quoted.
        return juce::String ("[\n        a lv2:") + direction + "Port , lv2:ControlPort ;\n"
               "        lv2:index " + juce::String (index) + " ;\n"
               "        lv2:symbol \"" + symbol + "\" ;\n"
               "        lv2:name \"" + name + "\" ;\n"
               "        lv2:designation " + designation + " ;\n"
               "        lv2:default " + number (defaultValue) + " ;\n"
               "        lv2:minimum 0.0 ;\n"
               "        lv2:maximum 1.0 ;\n"
               "        lv2:portProperty " + properties + " ;\n    ]";
    }

    juce::String plugin (juce::AudioProcessor& processor, const Lv2Identity& identity, const std::vector<Lv2Control>& controls)
    {
        Lv2PortLayout layout;
        layout.numControls = (uint32_t) controls.size();

        // Every port carries its own index, so the order in this list only affects how the text
        // reads; the layout constants decide the numbering.
        juce::StringArray ports;
        for (const auto input : { true, false })
            for (uint32_t ch = 0; ch < Lv2PortLayout::numAudioChannels; ++ch)
                ports.add (audioPort (identity, input, ch));
        for (uint32_t i = 0; i < Lv2PortLayout::numReserved; ++i)
            ports.add (reservedPort (Lv2PortLayout::firstReserved + i));
        ports.add (hostPort ("Output", Lv2PortLayout::latency, "latency", "Latency", "lv2:latency", 0.0f,
                             "lv2:reportsLatency , lv2:integer , pprop:notOnGUI"));
        ports.add (hostPort ("Input", Lv2PortLayout::freeWheeling, "freeWheeling", "Free-wheeling", "lv2:freeWheeling", 0.0f,
                             "lv2:toggled , lv2:integer , pprop:notOnGUI"));
        // The default of 1 means that a host which leaves this port at its default gets the
        // processed signal.
        ports.add (hostPort ("Input", Lv2PortLayout::enabled, "enabled", "Enabled", "lv2:enabled", 1.0f,
                             "lv2:toggled , lv2:integer , pprop:notOnGUI"));

        // The i-th control becomes port firstControl + i. Hosts connect ports by index, so
        // inserting or reordering controls shifts the ports after that point.
        for (uint32_t i = 0; i < layout.numControls; ++i)
            ports.add (controlPort (controls[i], Lv2PortLayout::firstControl + i));

        // The features are listed as optional, so a host that lacks them can still load the
        // plug-in. The change-request URI is a string literal that the preprocessor joins into the
        // text, and it is declared as a feature after the plug-in. The two port groups follow,
        // under the same URIs that the audio ports and the main input and output refer to.
        return juce::String (prefixes)
             + "<" + identity.uri + ">\n"
               "    a lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n"
               "    doap:name " + quoted (processor.getName()) + " ;\n"
               "    doap:maintainer [\n"
               "        foaf:name " + quoted (identity.makerName) + " ;\n"
               "        foaf:homepage <" + identity.makerHomepage + "> ;\n"
               "        foaf:mbox <mailto:" + identity.makerEmail + "> ;\n"
               "    ] ;\n"
               "    lv2:minorVersion " + juce::String (identity.minorVersion) + " ;\n"
               "    lv2:microVersion " + juce::String (identity.microVersion) + " ;\n"
               "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ,\n"
               "        <" TQ_LV2_CONTROL_INPUT_PORT_CHANGE_REQUEST_URI "> ;\n"
               "    opts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
               "    lv2:extensionData state:interface ;\n"
               "    ui:ui <" + uiUri (identity) + "> ;\n"
               "    pg:mainInput <" + groupUri (identity, "Input") + "> ;\n"
               "    pg:mainOutput <" + groupUri (identity, "Output") + "> ;\n"
               "    lv2:port " + ports.joinIntoString (" , ") + " .\n\n"
               "<" TQ_LV2_CONTROL_INPUT_PORT_CHANGE_REQUEST_URI "> a lv2:Feature .\n\n"
             + audioGroup (identity, "Input") + "\n" + audioGroup (identity, "Output");
    }

    // Instance access hands the UI a pointer to the running plug-in, which only works in the same
    // process. It is required, as are the idle interface and a parent window, so a host without
    // them cannot show this UI; resizing and touch notification may be absent.
    juce::String ui (const Lv2Identity& identity)
    {
        return juce::String (prefixes)
             + "<" + uiUri (identity) + ">\n"
               "    a ui:X11UI ;\n"
               "    lv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access> , ui:idleInterface , ui:parent ;\n"
               "    lv2:optionalFeature ui:resize , ui:touch ;\n"
               "    lv2:extensionData ui:idleInterface .\n";
    }

    // Ties each value to a port symbol, not an index, and uses the control's default, so choosing
    // the preset puts the controls back to the defaults declared in the plug-in text.
    juce::String presets (const Lv2Identity& identity, const std::vector<Lv2Control>& controls)
    {
        juce::StringArray values;
        for (const auto& control : controls)
            values.add ("[\n        lv2:symbol " + quoted (control.symbol) + " ;\n        pset:value " + number (control.defaultValue) + " ;\n    ]");

        return juce::String (prefixes)
             + "<" + presetUri (identity) + ">\n"
               "    a pset:Preset ;\n"
               "    lv2:appliesTo <" + identity.uri + "> ;\n"
               "    rdfs:label \"Default\" ;\n"
               "    lv2:port " + values.joinIntoString (" , ") + " .\n";
    }
}

bool writeLv2Description (juce::AudioProcessor& processor, const Lv2Identity& identity, const juce::File& bundle)
{
    // One list feeds both the plug-in text and the preset, so their symbols and defaults agree.
    const auto controls = describeControls (processor);
    const auto write = [&] (const char* name, const juce::String& text) {
        // Writes UTF-8 without a byte-order mark and with plain line feeds on every platform,
        // replacing an earlier file of that name.
        return bundle.getChildFile (name).replaceWithText (text, false, false, "\n");
    };

    // An existing folder counts as success. A failed step skips the rest and returns false, but
    // files already written stay, so a false result can leave a partly updated bundle.
    return bundle.createDirectory()
        && write ("manifest.ttl", manifest (identity))
        && write ("dsp.ttl", plugin (processor, identity, controls))
        && write ("ui.ttl", ui (identity))
        && write ("presets.ttl", presets (identity, controls));
}
}
