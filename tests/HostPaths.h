#pragma once

// What the host tests load and run: the build's own plug-ins and renderer, unless the
// environment names others under the same names (the package check points them at the
// unpacked package, so that what ships is what is tested).

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace hostPaths
{
inline juce::String fromEnvironment (const char* name, const char* builtPath)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value != '\0' ? juce::String::fromUTF8 (value) : juce::String::fromUTF8 (builtPath);
}

inline juce::String vst3()     { return fromEnvironment ("ZIROVOVED_VST3_PATH", ZIROVOVED_VST3_PATH); }
inline juce::String lv2()      { return fromEnvironment ("ZIROVOVED_LV2_PATH", ZIROVOVED_LV2_PATH); }
inline juce::String renderer() { return fromEnvironment ("ZIROVOVED_RENDERER_PATH", ZIROVOVED_RENDERER_PATH); }
}
