/*
 * Builds the control list from a processor's ranged parameters and converts between port units and
 * the normalised values parameters hold. A control's place in the list is its port's offset from
 * firstControl. Controls point into the processor, which must outlive them.
 */
#include "framework/lv2/Lv2Ports.h"

namespace tq
{
namespace
{
    juce::String unitFor (const juce::String& label)
    {
        if (label == "dB") return "db";
        if (label == "Hz") return "hz";
        if (label == "ms") return "ms";
        if (label == "s")  return "s";
        if (label == "%")  return "pc";
        return {};
    }

    // An LV2 symbol takes letters, digits and underscores, with no digit first: the ID "2nd-gain"
    // at index 3 becomes "parameter_3".
    juce::String symbolFor (const juce::AudioProcessorParameter& parameter, int index)
    {
        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
            if (withId->paramID.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_")
                && ! juce::CharacterFunctions::isDigit (withId->paramID[0]) && withId->paramID.isNotEmpty())
                return withId->paramID;

        return "parameter_" + juce::String (index);
    }
}

float Lv2Control::toNormalised (float value) const noexcept
{
    // NaN from a careless host keeps the current value rather than reaching the DSP.
    if (value != value)
        return parameter->getValue();

    // In a range of -60 to 12, a port value of 20 counts as 12.
    return parameter->convertTo0to1 (juce::jlimit (minimum, maximum, value));
}

float Lv2Control::currentValue() const noexcept
{
    return parameter->convertFrom0to1 (parameter->getValue());
}

std::vector<Lv2Control> describeControls (juce::AudioProcessor& processor)
{
    std::vector<Lv2Control> controls;
    const auto& parameters = processor.getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        // Skipping leaves no gap in the list, so later controls sit below their parameter index.
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        Lv2Control control;
        control.parameter = ranged;
        control.symbol = symbolFor (*ranged, i);
        control.name = ranged->getName (256);
        control.minimum = range.start;
        control.maximum = range.end;
        control.defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        control.unit = unitFor (ranged->getLabel());
        // Two steps from 1 to 2 are no toggle, whose values must be 0 and 1.
        control.toggled = ranged->isBoolean() || (ranged->isDiscrete() && ranged->getNumSteps() == 2 && range.start == 0.0f && range.end == 1.0f);
        control.integer = control.toggled || range.interval == 1.0f;
        // A logarithmic scale needs a minimum above zero: skewed 20 to 20000 qualifies, skewed 0
        // to 10 does not.
        control.logarithmic = range.skew != 1.0f && range.start > 0.0f;
        if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (ranged))
            control.choices = choice->choices;
        controls.push_back (control);
    }

    return controls;
}
}
