#include "framework/lv2/Lv2Plugin.h"

#include "framework/lv2/Lv2ChangeRequest.h"
#include "framework/lv2/Lv2Identity.h"
#include "framework/lv2/Lv2Runtime.h"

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

namespace
{
    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
    {
        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return *f;
        return nullptr;
    }
}

const void* findLv2Feature (const LV2_Feature* const* features, const char* uri) noexcept
{
    const auto* feature = findFeature (features, uri);
    return feature != nullptr ? feature->data : nullptr;
}

bool hasLv2Feature (const LV2_Feature* const* features, const char* uri) noexcept
{
    return findFeature (features, uri) != nullptr;
}

Lv2Instance::Lv2Instance (double rate, const LV2_Feature* const* features)
    : sampleRate (rate)
{
    Lv2Runtime::addInstance ([this] { processor = createProcessor(); });

    controls = describeControls (*processor);
    controlPorts.assign (controls.size(), nullptr);
    appliedValues = std::make_unique<std::atomic<float>[]> (controls.size());
    unannounced = std::make_unique<std::atomic<bool>[]> (controls.size());
    takeOnConnect = std::make_unique<bool[]> (controls.size());

    // Not a number: the first block applies whatever the host has set.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        appliedValues[i] = std::numeric_limits<float>::quiet_NaN();
        unannounced[i] = false;
    }

    auto* map = static_cast<LV2_URID_Map*> (const_cast<void*> (findLv2Feature (features, LV2_URID__map)));
    if (map != nullptr)
        state.emplace (*map, juce::String::fromUTF8 (lv2Identity().uri));

    if (const auto block = blockLengthFromOptions (static_cast<const LV2_Options_Option*> (findLv2Feature (features, LV2_OPTIONS__options)), map))
        maximumBlock = *block;

    changeRequest = static_cast<const LV2_ControlInputPort_Change_Request*> (findLv2Feature (features, TQ_LV2_CONTROL_INPUT_PORT_CHANGE_REQUEST_URI));

    processor->enableAllBuses();
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processed.setSize ((int) Lv2PortLayout::numAudioChannels, maximumBlock);
    untouched.setSize ((int) Lv2PortLayout::numAudioChannels, maximumBlock);
}

Lv2Instance::~Lv2Instance()
{
    deactivate();
    Lv2Runtime::removeInstance ([this] { processor.reset(); });
}

void Lv2Instance::connectPort (uint32_t port, void* data) noexcept
{
    if (port < Lv2PortLayout::firstAudioOutput)
        audioInputs[port - Lv2PortLayout::firstAudioInput] = static_cast<const float*> (data);
    else if (port < Lv2PortLayout::firstReserved)
        audioOutputs[port - Lv2PortLayout::firstAudioOutput] = static_cast<float*> (data);
    else if (port < Lv2PortLayout::firstReserved + Lv2PortLayout::numReserved)
        reservedPorts[port - Lv2PortLayout::firstReserved] = static_cast<float*> (data);
    else if (port == Lv2PortLayout::latency)
        latencyPort = static_cast<float*> (data);
    else if (port == Lv2PortLayout::enabled)
        enabledPort = static_cast<const float*> (data);
    else if (port == Lv2PortLayout::freeWheeling)
        freeWheelingPort = static_cast<const float*> (data);
    else if (port >= Lv2PortLayout::firstControl && port - Lv2PortLayout::firstControl < controls.size())
    {
        const auto index = port - Lv2PortLayout::firstControl;
        controlPorts[index] = static_cast<const float*> (data);

        // A port connected only after a restore (jalv restores first) holds what the host
        // had before it: no change either.
        if (data != nullptr && std::exchange (takeOnConnect[index], false))
            appliedValues[index] = *controlPorts[index];
    }
}

void Lv2Instance::activate()
{
    if (active)
        return;

    // Values the host has set already are taken before preparing, so that the processor
    // starts settled on them instead of ramping from its defaults in the first block.
    applyPortValues();
    processor->setRateAndBufferSizeDetails (sampleRate, maximumBlock);
    processor->prepareToPlay (sampleRate, maximumBlock);
    bypassFade.prepare (sampleRate, enabledPort == nullptr || *enabledPort > 0.0f);
    changedSincePrepare = false;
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

void Lv2Instance::applyPortValues() noexcept
{
    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (controlPorts[i] == nullptr)
            continue;

        const auto value = *controlPorts[i];
        if (std::isnan (value) || value == appliedValues[i].load())
            continue;

        appliedValues[i] = value;

        // A port set to what the processor already has (its editor's own change, echoed by
        // the host) is no change.
        const auto normalised = controls[i].toNormalised (value);
        if (normalised != controls[i].parameter->getValue())
        {
            controls[i].parameter->setValue (normalised);
            unannounced[i] = true;
            changedSincePrepare = true;
        }
    }
}

bool Lv2Instance::deliverParameterChanges()
{
    auto delivered = false;
    for (size_t i = 0; i < controls.size(); ++i)
        if (unannounced[i].exchange (false))
        {
            controls[i].parameter->sendValueChangedMessageToListeners (controls[i].parameter->getValue());
            delivered = true;
        }
    return delivered;
}

void Lv2Instance::run (uint32_t numSamples) noexcept
{
    if (latencyPort != nullptr)
        *latencyPort = (float) processor->getLatencySamples();
    for (auto* reserved : reservedPorts)
        if (reserved != nullptr)
            *reserved = 0.0f;

    if (! active)
        return;

    applyPortValues();

    // Many hosts set their values only after activating. The processor, prepared with its
    // own, is prepared once more on them, so that it starts settled (as an offline render
    // does) rather than ramping in the first block. It was prepared at this rate and size
    // already, so nothing new is allocated (the allocation test covers this block).
    if (firstRun && changedSincePrepare.exchange (false))
        processor->prepareToPlay (sampleRate, maximumBlock);
    firstRun = false;

    if (freeWheelingPort != nullptr && (*freeWheelingPort > 0.5f) != freeWheeling)
    {
        freeWheeling = ! freeWheeling;
        processor->setNonRealtime (freeWheeling);
    }

    const auto enabled = enabledPort == nullptr || *enabledPort > 0.0f;
    constexpr auto channels = (int) Lv2PortLayout::numAudioChannels;

    for (uint32_t done = 0; done < numSamples;)
    {
        const auto length = (int) std::min<uint32_t> ((uint32_t) maximumBlock, numSamples - done);
        const auto keepUntouched = bypassFade.needsUntouched (enabled);

        // Through buffers of our own: the host may give one buffer as input and output, or
        // leave a side unconnected (a mono host connects one).
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* slice = processed.getWritePointer (ch);
            if (audioInputs[ch] != nullptr)
                std::memcpy (slice, audioInputs[ch] + done, sizeof (float) * (size_t) length);
            else
                std::fill (slice, slice + length, 0.0f);

            if (keepUntouched)
                std::memcpy (untouched.getWritePointer (ch), slice, sizeof (float) * (size_t) length);
        }

        // The processor runs while the host bypasses it, so that it comes back from its
        // current state.
        juce::AudioBuffer<float> block (processed.getArrayOfWritePointers(), channels, length);
        processor->processBlock (block, noMidi);
        bypassFade.apply (enabled, processed.getArrayOfWritePointers(), untouched.getArrayOfReadPointers(), channels, length);

        for (int ch = 0; ch < channels; ++ch)
            if (audioOutputs[ch] != nullptr)
                std::memcpy (audioOutputs[ch] + done, processed.getReadPointer (ch), sizeof (float) * (size_t) length);

        done += (uint32_t) length;
    }
}

LV2_State_Status Lv2Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (! state.has_value())
        return LV2_STATE_ERR_NO_FEATURE;

    // A host may set ports and save before running again: the saved state holds what the
    // ports say, and the processor's value tree learns of every applied value first.
    applyPortValues();
    deliverParameterChanges();
    return state->save (*processor, store, handle);
}

LV2_State_Status Lv2Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (! state.has_value())
        return LV2_STATE_ERR_NO_FEATURE;

    // The value tree must agree with the parameters before it is replaced, or a restored
    // value equal to its stale copy would not reach the parameter.
    deliverParameterChanges();

    const auto outcome = state->restore (*processor, retrieve, handle);
    if (outcome == Lv2State::Outcome::refused)
        return LV2_STATE_ERR_NO_PROPERTY;

    // After a reset the host sets the ports to what it wants (a preset's values, or its
    // own command line's after its default state): those are changes to apply.
    if (outcome == Lv2State::Outcome::nothingStored)
        resetToDefaults();

    takePortValuesAsApplied (outcome == Lv2State::Outcome::restored);
    askHostToShowValues();
    ++restoreCount;
    return LV2_STATE_SUCCESS;
}

void Lv2Instance::resetToDefaults()
{
    // An empty state is a reset: a preset of port values only, or a host's "reset", then
    // sets the ports, which may already hold those values.
    for (const auto& control : controls)
        control.parameter->setValueNotifyingHost (control.parameter->getDefaultValue());
}

void Lv2Instance::takePortValuesAsApplied (bool alsoWhenConnected) noexcept
{
    // The ports still hold what the host set before the restore; run() must not take
    // them for changes and overwrite what was restored.
    for (size_t i = 0; i < controls.size(); ++i)
    {
        appliedValues[i] = controlPorts[i] != nullptr ? *controlPorts[i] : controls[i].currentValue();
        takeOnConnect[i] = alsoWhenConnected && controlPorts[i] == nullptr;
    }
}

void Lv2Instance::askHostToShowValues()
{
    if (changeRequest == nullptr || changeRequest->request_change == nullptr)
        return;

    for (size_t i = 0; i < controls.size(); ++i)
        changeRequest->request_change (changeRequest->handle, Lv2PortLayout::firstControl + (uint32_t) i, controls[i].currentValue());
}
}
