#include "plugin/Processor.h"
#include "plugin/StateBlob.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <system_error>
#include <limits>
#include <vector>

namespace
{
    const juce::Identifier stateType { "ZIRoVoved" };

    /** The value a restored state gives a parameter: that of its last "PARAM" child (the one
        that ends up applied), the default when that child has no number, or the current
        value when there is no child at all. */
    float restoredValue (const juce::XmlElement& xml, juce::RangedAudioParameter& parameter)
    {
        const juce::XmlElement* last = nullptr;

        for (auto* child : xml.getChildIterator())
            if (child->getTagName() == "PARAM" && child->getStringAttribute ("id") == parameter.paramID)
                last = child;

        if (last == nullptr)
            return parameter.convertFrom0to1 (parameter.getValue());

        // Read with from_chars: JUCE's own number reader overflows a signed int on a long
        // exponent ("0e777777777777", undefined behaviour), and strtod would follow a host's
        // locale. A value that is missing, not a number or out of range gives the default.
        const auto text = last->getStringAttribute ("value").trim().trimCharactersAtStart ("+").toStdString();
        double value = std::numeric_limits<double>::quiet_NaN();
        if (std::from_chars (text.data(), text.data() + text.size(), value).ec != std::errc())
            value = std::numeric_limits<double>::quiet_NaN();

        return std::isnan (value) ? parameter.convertFrom0to1 (parameter.getDefaultValue()) : (float) value;
    }

    /** One clean "PARAM" child per parameter, ordered by ID as the value-tree state orders its
        own tree, so a restored state saves again to the very bytes it was restored from.
        Rebuilding the tree, rather than taking the document as it stands, keeps duplicates,
        foreign children and values that are not numbers out of the state, so whatever is
        restored saves and restores again to the same values, and a parameter the document
        leaves out keeps its value. */
    juce::ValueTree restoredTree (const juce::XmlElement& xml, juce::AudioProcessor& processor)
    {
        std::vector<juce::RangedAudioParameter*> parameters;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                parameters.push_back (ranged);

        std::sort (parameters.begin(), parameters.end(), [] (auto* a, auto* b) { return a->paramID < b->paramID; });

        juce::ValueTree tree (xml.getTagName());
        for (auto* parameter : parameters)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", parameter->paramID, nullptr);
            child.setProperty ("value", restoredValue (xml, *parameter), nullptr);
            tree.appendChild (child, nullptr);
        }

        return tree;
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
    const auto xml = readStateBlob (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    apvts.replaceState (restoredTree (*xml, *this));
    lv2Values.publishAll();
}
