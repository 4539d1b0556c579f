#include "plugin/Processor.h"
#include "plugin/StateBlob.h"

#include <cmath>

namespace
{
    const juce::Identifier stateType { "ZIRoVoved" };

    /** Gives every parameter without a "PARAM" child its current value, so that a
        restored state that leaves a parameter out does not move it. */
    void keepMissingParameters (juce::ValueTree& restored, juce::AudioProcessorValueTreeState& apvts)
    {
        for (auto* parameter : apvts.processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || restored.getChildWithProperty ("id", ranged->paramID).isValid())
                continue;

            juce::ValueTree child ("PARAM");
            child.setProperty ("id", ranged->paramID, nullptr);
            child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
            restored.appendChild (child, nullptr);
        }
    }

    /** A value that reads as not-a-number would reach the engine as NaN (the parameter
        range cannot clamp it), so the parameter takes its default, as for a missing value. */
    void dropValuesThatAreNotNumbers (juce::ValueTree& restored)
    {
        for (auto child : restored)
            if (std::isnan ((float) child.getProperty ("value")))
                child.removeProperty ("value", nullptr);
    }
}

void DeEsserProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (! state.isValid())
        return;

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void DeEsserProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isStateBlobSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    dropValuesThatAreNotNumbers (restored);
    keepMissingParameters (restored, apvts);
    apvts.replaceState (restored);
}
