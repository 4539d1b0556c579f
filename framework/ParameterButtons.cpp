/*
 * Connects text buttons to audio parameters in both directions. A parameter change reaches its
 * button through an attachment callback that sets the text and lit state, and a click goes back
 * through the same attachment as one complete gesture. The click handlers hold bare references or
 * pointers to the parameter and the attachment, so the returned attachment has to be kept for as
 * long as the button can be clicked. The reset button needs no attachment and writes the defaults
 * straight to the parameters.
 */
#include "framework/ParameterButtons.h"

#include "framework/Palette.h"

namespace tq
{
namespace
{
const juce::Colour miniOffColour { 0xff3a4050 };

bool isAboveHalf (const juce::RangedAudioParameter& param) { return param.getValue() > 0.5f; }

// Pushes the current value through the callback once, so the button is right before the first
// change arrives. The callback gets the plain value, which for a choice is its index as a float;
// no undo manager is involved.
std::unique_ptr<juce::ParameterAttachment> attach (juce::RangedAudioParameter& param, std::function<void (float)> callback)
{
    auto attachment = std::make_unique<juce::ParameterAttachment> (param, std::move (callback), nullptr);
    attachment->sendInitialUpdate();
    return attachment;
}

/** Clicking flips the parameter between 0 and 1 (index 0 and 1 of a choice). */
void flipOnClick (juce::TextButton& button, juce::RangedAudioParameter& param, juce::ParameterAttachment& attachment)
{
    button.onClick = [&param, &attachment] { attachment.setValueAsCompleteGesture (isAboveHalf (param) ? 0.0f : 1.0f); };
}

// Keeps the index inside the three entries of the step tables, so 2.0 and 3.0 both give 2.
int clampedIndex (float index) { return juce::jlimit (0, 2, juce::roundToInt (index)); }

std::unique_ptr<juce::ParameterAttachment> setUpTwoStateButton (juce::TextButton& button, juce::AudioParameterChoice& param,
                                                                bool inverted)
{
    auto attachment = attach (param, [&button, &param, inverted] (float index)
    {
        const auto second = index > 0.5f;
        button.setButtonText (param.choices[second ? 1 : 0]);
        // Index 1 lights a normal button and index 0 an inverted one, since the two flags must
        // differ.
        button.setToggleState (second != inverted, juce::dontSendNotification);
    });

    flipOnClick (button, param, *attachment);
    return attachment;
}

std::unique_ptr<juce::ParameterAttachment> setUpThreeStateButton (juce::TextButton& button, juce::AudioParameterChoice& param)
{
    // With an "Off" choice the button leaves "Off" for the third state first.
    static constexpr int nextOff[] { 2, 0, 1 };
    // Each entry is the index that follows its position: this table runs 0, 1, 2, 0 and the one
    // above 0, 2, 1, 0.
    static constexpr int nextSeq[] { 1, 2, 0 };

    const auto hasOff = param.choices.contains ("Off");

    auto attachment = attach (param, [&button, &param, hasOff] (float value)
    {
        const auto index = clampedIndex (value);
        button.setColour (juce::TextButton::buttonOnColourId, index == 2 && hasOff ? kAmber : kCyan);
        const auto text = index < param.choices.size() ? param.choices[index] : juce::String();
        button.setButtonText (text);
        button.setToggleState (text != "Off", juce::dontSendNotification);
        button.repaint();
    });

    button.onClick = [&param, hasOff, a = attachment.get()]
    {
        // The choice class keeps getValue private, so the call goes through the base class. The
        // result is on the 0 to 1 scale: with three choices, 0.5 converts back to index 1.
        const auto index = clampedIndex (param.convertFrom0to1 (static_cast<const juce::AudioProcessorParameter&> (param).getValue()));
        a->setValueAsCompleteGesture ((float) (hasOff ? nextOff[index] : nextSeq[index]));
    };

    return attachment;
}
}

std::unique_ptr<juce::ParameterAttachment> setUpPowerButton (juce::TextButton& button, juce::RangedAudioParameter& param)
{
    button.setButtonText ("BYPASS");
    button.getProperties().set ("tqFlat", true);
    button.getProperties().set ("tqPower", true);
    button.setColour (juce::TextButton::buttonOnColourId, kBlue);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    auto attachment = attach (param, [&button] (float value)
    {
        button.setToggleState (value > 0.5f, juce::dontSendNotification);
    });

    flipOnClick (button, param, *attachment);
    return attachment;
}

std::unique_ptr<juce::ParameterAttachment> setUpChoiceButton (juce::TextButton& button, juce::AudioParameterChoice& param,
                                                              bool inverted)
{
    if (param.choices.size() == 2)
        return setUpTwoStateButton (button, param, inverted);

    return setUpThreeStateButton (button, param);
}

void setUpMiniToggle (Editor::Control& control, juce::RangedAudioParameter& miniParam)
{
    jassert (control.slider != nullptr);

    control.button = std::make_unique<juce::TextButton>();
    auto& button = *control.button;
    button.setColour (juce::TextButton::buttonOnColourId, kBlue);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    control.hasMini = true;
    control.miniParam = &miniParam;

    juce::String offText ("BYPASS");

    // The second choice names the on state, in capitals; a parameter without one keeps BYPASS.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&miniParam); choice != nullptr && choice->choices.size() >= 2)
        offText = choice->choices[1].toUpperCase();

    if (offText == "OFF")
    {
        button.setColour (juce::TextButton::buttonOnColourId, miniOffColour);
        button.setColour (juce::TextButton::textColourOnId, kCream.withAlpha ((juce::uint8) 0xcc));
    }

    // Holds the control by reference, so the control must stay at its address while either
    // callback can still run.
    auto refresh = [&control, &miniParam, offText]
    {
        auto& slider = *control.slider;
        const auto on = isAboveHalf (miniParam);
        slider.setInterceptsMouseClicks (! on, ! on);
        control.button->setButtonText (on ? offText : slider.getTextFromValue (slider.getValue()));
        control.button->setToggleState (on, juce::dontSendNotification);
        slider.setAlpha (on ? 0.35f : 1.0f);
    };

    control.buttonAttachment = std::make_unique<juce::ParameterAttachment> (miniParam, [refresh] (float) { refresh(); }, nullptr);
    // The button displays the knob's value, so knob moves have to refresh it as well as toggle
    // changes.
    control.slider->onValueChange = refresh;
    refresh();

    flipOnClick (button, miniParam, *control.buttonAttachment);
}

void setUpResetButton (juce::TextButton& button, juce::AudioProcessorValueTreeState& state, const juce::StringArray& paramIds)
{
    button.onClick = [&state, paramIds]
    {
        for (const auto& id : paramIds)
        {
            if (auto* param = state.getParameter (id.trim()))
            {
                param->beginChangeGesture();
                // Both calls use the 0 to 1 scale, so the default needs no conversion.
                param->setValueNotifyingHost (param->getDefaultValue());
                param->endChangeGesture();
            }
        }
    };
}
}
