#pragma once

#include "framework/Lv2JuceRuntime.h"
#include "framework/Lv2Ports.h"
#include "framework/Lv2State.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/core/lv2.h>

#include <atomic>
#include <optional>

struct LV2_ControlInputPort_Change_Request;

namespace tq
{
/** The data of the host feature named `uri`, or nullptr when the host does not offer it. */
const void* findLv2Feature (const LV2_Feature* const* features, const char* uri) noexcept;

/** One LV2 instance of a juce::AudioProcessor: stereo audio ports, one control input
    port per parameter, and the host's latency, enabled and free-wheeling ports.

    The host owns the control ports. run() reads each once per block and hands a value to
    the processor only when it differs from the last one applied, so a value the
    processor got elsewhere (a restored state, its own editor) stands until the host
    really changes the port. run() never allocates; it processes any block length in
    slices of at most the prepared size.
*/
class Lv2Instance
{
public:
    Lv2Instance (double sampleRate, const LV2_Feature* const* features);
    ~Lv2Instance();

    void connectPort (uint32_t port, void* data) noexcept;
    void activate();
    void deactivate();
    void run (uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function, LV2_State_Handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function, LV2_State_Handle);

    juce::AudioProcessor& getProcessor() noexcept              { return *processor; }
    const std::vector<Lv2Control>& getControls() const noexcept { return controls; }
    const Lv2PortLayout& getLayout() const noexcept             { return layout; }

    /** Goes up with every restore, so that an open window can tell the host the values. */
    uint32_t getRestoreCount() const noexcept { return restoreCount.load(); }

    /** The block length the processor is prepared for when the host names none. */
    static constexpr int defaultMaximumBlock = 4096;

private:
    /** True when a port brought a new value. */
    bool applyControls() noexcept;
    void takePortValuesAsApplied() noexcept;
    void askHostToShowValues();

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<Lv2Control> controls;
    Lv2PortLayout layout;
    std::optional<Lv2State> state;
    const LV2_ControlInputPort_Change_Request* changeRequest = nullptr;

    double sampleRate;
    int maximumBlock = defaultMaximumBlock;
    bool active = false;
    bool firstRun = false;

    const float* audioInputs[Lv2PortLayout::numAudioChannels] {};
    float* audioOutputs[Lv2PortLayout::numAudioChannels] {};
    std::vector<const float*> controlPorts;
    std::vector<float> appliedValues;
    float* latencyPort = nullptr;
    const float* enabledPort = nullptr;
    const float* freeWheelingPort = nullptr;
    bool freeWheeling = false;

    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
    std::atomic<uint32_t> restoreCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (Lv2Instance)
};
}
