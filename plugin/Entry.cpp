#include "plugin/Processor.h"

// The creation function every plug-in wrapper calls for a new instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new DeEsserProcessor();
}
