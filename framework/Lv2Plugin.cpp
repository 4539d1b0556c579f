#include "framework/Lv2Plugin.h"

#include "framework/Lv2ChangeRequest.h"
#include "framework/Lv2Identity.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>

namespace tq
{
namespace
{
    /** An integer option of any width a host uses: atom:Int of 4 or 8 bytes, atom:Long. */
    std::optional<int64_t> integerOption (const LV2_Options_Option& option, LV2_URID_Map& map)
    {
        if (option.value == nullptr)
            return std::nullopt;

        const auto isInt = option.type == map.map (map.handle, LV2_ATOM__Int);
        const auto isLong = option.type == map.map (map.handle, LV2_ATOM__Long);
        if (! isInt && ! isLong)
            return std::nullopt;

        if (option.size == sizeof (int32_t))
        {
            int32_t value;
            std::memcpy (&value, option.value, sizeof (value));
            return value;
        }

        if (option.size == sizeof (int64_t))
        {
            int64_t value;
            std::memcpy (&value, option.value, sizeof (value));
            return value;
        }

        return std::nullopt;
    }

    /** The largest block the host says it will pass, else its nominal block, else none. */
    std::optional<int> blockLengthFromOptions (const LV2_Options_Option* options, LV2_URID_Map* map)
    {
        if (options == nullptr || map == nullptr)
            return std::nullopt;

        const auto maxKey = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
        const auto nominalKey = map->map (map->handle, LV2_BUF_SIZE__nominalBlockLength);
        std::optional<int64_t> maximum, nominal;

        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->key == maxKey)
                maximum = integerOption (*option, *map);
            else if (option->key == nominalKey)
                nominal = integerOption (*option, *map);
        }

        const auto chosen = maximum.has_value() && *maximum > 0 ? maximum : nominal;
        if (! chosen.has_value() || *chosen <= 0)
            return std::nullopt;

        // Beyond this, slicing costs nothing worth the memory.
        return (int) std::min<int64_t> (*chosen, 1 << 16);
    }

    std::unique_ptr<juce::AudioProcessor> createProcessor()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return created;
    }
}

const void* findLv2Feature (const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, uri) == 0)
            return (*f)->data;
    return nullptr;
}

Lv2Instance::Lv2Instance (double rate, const LV2_Feature* const* features)
    : processor (createProcessor()),
      controls (describeControls (*processor)),
      sampleRate (rate)
{
    layout.numControls = (uint32_t) controls.size();
    controlPorts.assign (controls.size(), nullptr);
    // Not a number: the first block applies whatever the host has set.
    appliedValues.assign (controls.size(), std::numeric_limits<float>::quiet_NaN());

    auto* map = static_cast<LV2_URID_Map*> (const_cast<void*> (findLv2Feature (features, LV2_URID__map)));
    if (map != nullptr)
        state.emplace (*map, juce::String::fromUTF8 (lv2Identity().uri));

    if (const auto block = blockLengthFromOptions (static_cast<const LV2_Options_Option*> (findLv2Feature (features, LV2_OPTIONS__options)), map))
        maximumBlock = *block;

    changeRequest = static_cast<const LV2_ControlInputPort_Change_Request*> (findLv2Feature (features, TQ_LV2_CONTROL_INPUT_PORT_CHANGE_REQUEST_URI));

    processor->enableAllBuses();
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    scratch.setSize ((int) Lv2PortLayout::numAudioChannels, maximumBlock);
}

Lv2Instance::~Lv2Instance()
{
    deactivate();
    processor.reset();
}

void Lv2Instance::connectPort (uint32_t port, void* data) noexcept
{
    if (port < Lv2PortLayout::firstAudioOutput)
        audioInputs[port - Lv2PortLayout::firstAudioInput] = static_cast<const float*> (data);
    else if (port < Lv2PortLayout::firstControl)
        audioOutputs[port - Lv2PortLayout::firstAudioOutput] = static_cast<float*> (data);
    else if (layout.isControl (port))
        controlPorts[port - Lv2PortLayout::firstControl] = static_cast<const float*> (data);
    else if (port == layout.latency())
        latencyPort = static_cast<float*> (data);
    else if (port == layout.enabled())
        enabledPort = static_cast<const float*> (data);
    else if (port == layout.freeWheeling())
        freeWheelingPort = static_cast<const float*> (data);
}

void Lv2Instance::activate()
{
    if (active)
        return;

    // Values the host has set already are taken before preparing, so that the processor
    // starts settled on them instead of ramping from its defaults in the first block.
    applyControls();
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor->prepareToPlay (sampleRate, maximumBlock);
    active = true;
    firstRun = true;
}

void Lv2Instance::deactivate()
{
    if (! active)
        return;

    processor->releaseResources();
    active = false;
}

bool Lv2Instance::applyControls() noexcept
{
    auto changed = false;

    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (controlPorts[i] == nullptr)
            continue;

        const auto value = *controlPorts[i];
        if (std::isnan (value) || value == appliedValues[i])
            continue;

        appliedValues[i] = value;

        // A port set to what the processor already has (its editor's own change, echoed by
        // the host) stirs no listener.
        const auto normalised = controls[i].toNormalised (value);
        if (normalised != controls[i].parameter->getValue())
        {
            controls[i].parameter->setValueNotifyingHost (normalised);
            changed = true;
        }
    }

    if (freeWheelingPort != nullptr && (*freeWheelingPort > 0.5f) != freeWheeling)
    {
        freeWheeling = ! freeWheeling;
        processor->setNonRealtime (freeWheeling);
    }

    return changed;
}

void Lv2Instance::run (uint32_t numSamples) noexcept
{
    if (latencyPort != nullptr)
        *latencyPort = (float) processor->getLatencySamples();

    if (! active)
        return;

    // Many hosts set their values only after activating. The processor, prepared with its
    // own, is prepared once more on them, so that it starts settled (as an offline render
    // does) rather than ramping in the first block. It was prepared at this rate and size
    // already, so nothing new is allocated (the allocation test covers this block).
    if (applyControls() && firstRun)
        processor->prepareToPlay (sampleRate, maximumBlock);
    firstRun = false;

    // The host's own bypass: lv2:enabled at 0 passes the input through untouched.
    const auto hostBypassed = enabledPort != nullptr && *enabledPort <= 0.0f;
    constexpr auto channels = (int) Lv2PortLayout::numAudioChannels;
    float* slice[channels] {};

    for (uint32_t done = 0; done < numSamples;)
    {
        const auto length = (int) std::min<uint32_t> ((uint32_t) maximumBlock, numSamples - done);

        // Through a scratch buffer: the host may give one buffer as input and output, or
        // leave a side unconnected (a mono host connects one).
        for (int ch = 0; ch < channels; ++ch)
        {
            slice[ch] = scratch.getWritePointer (ch);
            if (audioInputs[ch] != nullptr)
                std::memcpy (slice[ch], audioInputs[ch] + done, sizeof (float) * (size_t) length);
            else
                std::fill (slice[ch], slice[ch] + length, 0.0f);
        }

        if (! hostBypassed)
        {
            juce::AudioBuffer<float> block (slice, channels, length);
            processor->processBlock (block, noMidi);
        }

        for (int ch = 0; ch < channels; ++ch)
            if (audioOutputs[ch] != nullptr)
                std::memcpy (audioOutputs[ch] + done, slice[ch], sizeof (float) * (size_t) length);

        done += (uint32_t) length;
    }
}

LV2_State_Status Lv2Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (! state.has_value())
        return LV2_STATE_ERR_NO_FEATURE;

    return state->save (*processor, store, handle);
}

LV2_State_Status Lv2Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (! state.has_value())
        return LV2_STATE_ERR_NO_FEATURE;

    if (! state->restore (*processor, retrieve, handle))
        return LV2_STATE_ERR_NO_PROPERTY;

    takePortValuesAsApplied();
    askHostToShowValues();
    ++restoreCount;
    return LV2_STATE_SUCCESS;
}

void Lv2Instance::takePortValuesAsApplied() noexcept
{
    // The ports still hold what the host set before the restore; run() must not take
    // them for changes and overwrite what was restored.
    for (size_t i = 0; i < controls.size(); ++i)
        appliedValues[i] = controlPorts[i] != nullptr ? *controlPorts[i] : controls[i].currentValue();
}

void Lv2Instance::askHostToShowValues()
{
    if (changeRequest == nullptr || changeRequest->request_change == nullptr)
        return;

    for (size_t i = 0; i < controls.size(); ++i)
        changeRequest->request_change (changeRequest->handle, Lv2PortLayout::firstControl + (uint32_t) i, controls[i].currentValue());
}
}
