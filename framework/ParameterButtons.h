#pragma once

#include "framework/Editor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tq
{
/** Turns a fresh text button into the power button of `param`: labelled "BYPASS", lit
    while the parameter is above half-way, and toggling it with one complete gesture per
    click. The returned attachment drives the button and must die before it. */
std::unique_ptr<juce::ParameterAttachment> setUpPowerButton (juce::TextButton&, juce::RangedAudioParameter& param);

/** Binds a button to a choice parameter. With two choices it shows the chosen one's name,
    is lit at index 1 (at index 0 when `inverted`) and flips the index on a click. With
    three choices and `inverted` set it steps through them, 0-2-1 when one choice is "Off"
    (lit amber on the third), otherwise 0-1-2. */
std::unique_ptr<juce::ParameterAttachment> setUpChoiceButton (juce::TextButton&, juce::AudioParameterChoice& param,
                                                              bool inverted);

/** Gives a knob's control a mini toggle for `miniParam`: the button shows the knob's value
    while the toggle is off, and its off text while on, when the knob is dimmed and lets
    clicks through. Fills the control's `button`, `buttonAttachment`, `miniParam` and
    `hasMini`; the caller adds the button to the editor. */
void setUpMiniToggle (Editor::Control&, juce::RangedAudioParameter& miniParam);

/** Makes a button restore the named parameters to their defaults, one gesture each; IDs
    that name no parameter of `state` are passed over. */
void setUpResetButton (juce::TextButton&, juce::AudioProcessorValueTreeState& state, const juce::StringArray& paramIds);
}
