#pragma once

#include "framework/lv2/Lv2BypassFade.h"
#include "framework/lv2/Lv2Ports.h"
#include "framework/lv2/Lv2State.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/core/lv2.h>

#include <atomic>
#include <memory>
#include <optional>

struct LV2_ControlInputPort_Change_Request;

namespace tq
{
/** The data of the host feature named `uri`, or nullptr when the host does not offer it. */
const void* findLv2Feature (const LV2_Feature* const* features, const char* uri) noexcept;
/** True when the host offers the feature named `uri` (some carry no data). */
bool hasLv2Feature (const LV2_Feature* const* features, const char* uri) noexcept;

/** One LV2 instance of a juce::AudioProcessor: stereo audio ports, one control input
    port per parameter, and the host's latency, enabled and free-wheeling ports.

    The host owns the control ports. A port's value reaches the processor only when it
    differs from the last one applied, so a value the processor got elsewhere (a restored
    state, its own editor) stands until the host really changes the port. run() applies
    values with the parameter's plain setValue(): it never allocates, locks or waits, and
    no listener runs on the audio thread. The parameters' listeners (the editor, the
    processor's value tree) hear of those changes later, on another thread:
    deliverParameterChanges() runs from a window's idle calls and before every save and
    restore. run() processes any block length in slices of at most the prepared size.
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

    /** The value of control `index`'s port that the instance last took account of. */
    float getAppliedPortValue (size_t index) const noexcept { return appliedValues[index].load(); }

    /** Tells the parameters' listeners of the values run() applied since the last call;
        true if there were any. */
    bool deliverParameterChanges();

    /** Goes up with every restore, so that a window can tell the host the values. */
    uint32_t getRestoreCount() const noexcept { return restoreCount.load(); }

    /** The block length the processor is prepared for when the host names none. */
    static constexpr int defaultMaximumBlock = 4096;

private:
    /** Hands every port value the host changed to its parameter, without listeners. */
    void applyPortValues() noexcept;
    /** Takes what the ports hold as applied; with `alsoWhenConnected`, also for ports the
        host connects later. */
    void takePortValuesAsApplied (bool alsoWhenConnected) noexcept;
    void resetToDefaults();
    void askHostToShowValues();

    std::unique_ptr<juce::AudioProcessor> processor;
    std::vector<Lv2Control> controls;
    std::optional<Lv2State> state;
    const LV2_ControlInputPort_Change_Request* changeRequest = nullptr;

    double sampleRate;
    int maximumBlock = defaultMaximumBlock;
    bool active = false;
    bool firstRun = false;

    const float* audioInputs[Lv2PortLayout::numAudioChannels] {};
    float* audioOutputs[Lv2PortLayout::numAudioChannels] {};
    std::vector<const float*> controlPorts;
    std::unique_ptr<std::atomic<float>[]> appliedValues;
    std::unique_ptr<std::atomic<bool>[]> unannounced;
    std::unique_ptr<bool[]> takeOnConnect;
    std::atomic<bool> changedSincePrepare { false };
    float* reservedPorts[Lv2PortLayout::numReserved] {};
    float* latencyPort = nullptr;
    const float* enabledPort = nullptr;
    const float* freeWheelingPort = nullptr;
    bool freeWheeling = false;

    juce::AudioBuffer<float> processed, untouched;
    Lv2BypassFade bypassFade;
    juce::MidiBuffer noMidi;
    std::atomic<uint32_t> restoreCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (Lv2Instance)
};
}
