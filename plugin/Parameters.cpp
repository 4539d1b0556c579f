/*
 * Builds the parameter layout that the processor hands to its value tree state: bypass, filter
 * width and threshold, then a frequency and a reduction for each band. The numeric ranges all
 * carry a step, which lets ParameterReader skip the conversions for a value already on one.
 */
#include "plugin/Parameters.h"

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto dB = juce::AudioParameterFloatAttributes().withLabel ("dB");
    const auto hz = juce::AudioParameterFloatAttributes().withLabel ("Hz");

    // The plain value is the index of the choice, 0 or 1, so isBypassed() is true for the second
    // entry. A new instance starts active.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::bypass, 1 },
                                                              "Bypass",
                                                              juce::StringArray { "Active", "Bypass" },
                                                              0));

    // A skew below 1 gives low values more travel: the middle of the control is 0.5 + 3.5 ·
    // 0.5^(1/0.6), about 1.6 rather than 2.25.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::q, 1 },
                                                             "Width (Q)",
                                                             juce::NormalisableRange<float> (0.5f, 4.0f, 0.01f, 0.6f),
                                                             1.2f));

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::thr, 1 },
                                                             "Threshold",
                                                             juce::NormalisableRange<float> (-24.0f, 0.0f, 0.1f, 1.0f),
                                                             -14.0f,
                                                             dB));

    const float defaultFrequencies[numBands] { 4800.0f, 7600.0f, 12000.0f };

    // Counts from 1 for the displayed names, so array lookups take n - 1: "Freq 1" has the ID "f1"
    // and starts at 4800 Hz.
    for (int n = 1; n <= numBands; ++n)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::freq[n - 1], 1 },
                                                                 "Freq " + juce::String (n),
                                                                 juce::NormalisableRange<float> (2000.0f, 16000.0f, 10.0f, 0.5f),
                                                                 defaultFrequencies[n - 1],
                                                                 hz));

        // The most a band may be cut, in dB; at 0 the band is left alone.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::reduction[n - 1], 1 },
                                                                 "Reduction " + juce::String (n),
                                                                 juce::NormalisableRange<float> (0.0f, 12.0f, 0.1f, 1.0f),
                                                                 4.5f,
                                                                 dB));
    }

    return layout;
}
