#pragma once

// The built plug-ins loaded through JUCE's own hosting, as a DAW loads them, for the host
// tests: one way to find and create them, and a scratch home where LV2 hosts find the
// bundle without reading or touching anything of the user's.

#include "HostPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace hosted
{
/** A new folder to serve as HOME, whose ~/.lv2 (where LV2 hosts look) holds a copy of the bundle under test. */
inline juce::File makeHomeWithBundle()
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zirovoved-host-home", {}, false);
    const juce::File bundle (hostPaths::lv2());
    home.getChildFile (".lv2").createDirectory();
    bundle.copyDirectoryTo (home.getChildFile (".lv2").getChildFile (bundle.getFileName()));
    return home;
}

/** A new instance in the format named "VST3" or "LV2", or nullptr with the reason in `error`. */
inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& format, double rate, int block, juce::String& error)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    const auto identifier = format == "VST3" ? hostPaths::vst3() : juce::String (ZIROVOVED_LV2_URI);

    for (auto* candidate : manager.getFormats())
    {
        if (candidate->getName() != format)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        candidate->findAllTypesForFile (found, identifier);
        if (found.isEmpty())
        {
            error = "no plug-in at " + identifier;
            return nullptr;
        }
        return manager.createPluginInstance (*found[0], rate, block, error);
    }

    error = "no hosting for " + format;
    return nullptr;
}

/** The plug-in's parameter of that name: the first one, since JUCE's VST3 wrapper appends
    a host bypass parameter under the same name as the plug-in's own "Bypass". */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}
}
