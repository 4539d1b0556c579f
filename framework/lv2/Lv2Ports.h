#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace tq
{
/** One parameter of a processor as an LV2 control input port, in real units. */
struct Lv2Control
{
    juce::String symbol;
    juce::String name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    juce::String unit;        // a term of the LV2 units vocabulary ("db", "hz"), or empty
    bool toggled = false;     // two states: 0 and 1
    bool integer = false;
    bool logarithmic = false; // the processor's knob is skewed
    juce::StringArray choices; // the labels of a choice parameter's values 0, 1, ...
    juce::RangedAudioParameter* parameter = nullptr;

    /** The value clamped into the port's range, as the parameter's normalised value. */
    float toNormalised (float value) const noexcept;
    /** The parameter's current value in the port's units. */
    float currentValue() const noexcept;
};

/** The controls of a processor, in its parameter order: what the description declares
    and what run() reads, from the one source. Parameters that are not ranged are left out. */
std::vector<Lv2Control> describeControls (juce::AudioProcessor& processor);

/** Where each port sits. The first nine are where the 1.0.0 release had them (hosts key
    automation by port index): stereo audio in and out, two reserved places (1.0.0's atom
    ports, now control outputs that always read 0, since not every host takes an atom
    port even when it is optional), then the host's latency, free-wheeling and enabled
    ports; the controls follow. */
struct Lv2PortLayout
{
    static constexpr uint32_t numAudioChannels = 2;
    static constexpr uint32_t firstAudioInput = 0;
    static constexpr uint32_t firstAudioOutput = numAudioChannels;
    static constexpr uint32_t firstReserved = 4;
    static constexpr uint32_t numReserved = 2;
    static constexpr uint32_t latency = 6;
    static constexpr uint32_t freeWheeling = 7;
    static constexpr uint32_t enabled = 8;
    static constexpr uint32_t firstControl = 9;

    uint32_t numControls = 0;

    uint32_t numPorts() const noexcept { return firstControl + numControls; }
    bool isControl (uint32_t port) const noexcept { return port >= firstControl && port < numPorts(); }
};
}
