/*
 * Drives the editor's parameter buttons by calling their onClick handlers, then compares the
 * parameter's value with the button's text, lit state and colours. Most tests build a SmallEditor
 * from entry strings whose prefixes and separators choose the kind of control; the first uses the
 * full editor of a real processor. Changes are also made on the parameter's side, to show that the
 * button follows it. No message loop runs between a change and its checks, so updates have to
 * arrive synchronously. Gesture counters are created after any set-up change, so that they count
 * just the clicks.
 */
#include "EditorTestSupport.h"
#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

using editortest::GestureCounter;
using editortest::SmallEditor;

namespace
{
float choiceIndex (juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getValue()); }

// Notifies listeners as a host change would, which plain setValue does not do, and opens no
// gesture.
void setIndex (juce::RangedAudioParameter& p, float index) { p.setValueNotifyingHost (p.convertTo0to1 (index)); }
}

TEST (ParameterButtons, PowerButtonIsLitWhileBypassedAndTogglesBypass)
{
    DeEsserProcessor processor;
    // Declared after the processor, so it is destroyed first, while the processor it was made from
    // still exists.
    const auto editor = createDeEsserEditor (processor);
    auto& power = *editor->powerButton;
    auto& bypass = *processor.apvts.getParameter ("bypass");

    EXPECT_TRUE ((bool) power.getProperties()["tqFlat"]);
    EXPECT_TRUE ((bool) power.getProperties()["tqPower"]);
    EXPECT_EQ (power.findColour (juce::TextButton::buttonOnColourId), tq::kBlue);
    EXPECT_EQ (power.findColour (juce::TextButton::textColourOnId), juce::Colours::white);
    EXPECT_FALSE (power.getToggleState());

    // Bypass is changed from outside first: the button must light without a click.
    setIndex (bypass, 1.0f);
    EXPECT_TRUE (power.getToggleState());

    GestureCounter gestures (bypass);
    // Calling the handler directly skips JUCE's own click handling, so the new toggle state has to
    // come from the parameter. The two clicks take the index from 1 to 0 and back to 1.
    power.onClick();
    EXPECT_EQ (choiceIndex (bypass), 0.0f);
    EXPECT_FALSE (power.getToggleState());
    power.onClick();
    EXPECT_EQ (choiceIndex (bypass), 1.0f);
    EXPECT_EQ (gestures.begins, 2);
    EXPECT_EQ (gestures.ends, 2);
}

TEST (ParameterButtons, TwoStateButtonShowsTheChoiceAndFlipsIt)
{
    // The "~" prefix swaps which choice is lit, not the texts: "mode" is unlit at index 0
    // ("Soft"), "~mode" is lit there, and one click reverses both.
    for (const bool inverted : { false, true })
    {
        SmallEditor e ({ inverted ? "~mode" : "mode" });
        auto& button = *e.control ("mode")->button;
        auto& mode = e.param ("mode");

        EXPECT_EQ (button.getButtonText(), "Soft");
        EXPECT_EQ (button.getToggleState(), inverted);

        GestureCounter gestures (mode);
        button.onClick();
        EXPECT_EQ (choiceIndex (mode), 1.0f);
        EXPECT_EQ (button.getButtonText(), "Hard");
        EXPECT_EQ (button.getToggleState(), ! inverted);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);

        // From the last choice a click returns to index 0 instead of running past the end.
        button.onClick();
        EXPECT_EQ (choiceIndex (mode), 0.0f);
    }
}

TEST (ParameterButtons, ThreeStateButtonSteps)
{
    // What must hold after a click; the first step of a case describes the freshly built button.
    struct Step { float index; const char* text; bool lit; juce::Colour onColour; };
    struct Case { const char* entry; std::vector<Step> steps; };

    // The two entries step in opposite directions: "duck" goes 0, 2, 1, 0 and "shape" goes 0, 1,
    // 2, 0. "duck" is unlit at index 0 and changes colour at index 2, while "shape" stays lit in
    // one colour throughout.
    const Case cases[] {
        { "~duck", { { 0, "Off", false, tq::kCyan }, { 2, "Deep", true, tq::kAmber },
                     { 1, "Light", true, tq::kCyan }, { 0, "Off", false, tq::kCyan } } },
        { "~shape", { { 0, "Sine", true, tq::kCyan }, { 1, "Tri", true, tq::kCyan },
                      { 2, "Saw", true, tq::kCyan }, { 0, "Sine", true, tq::kCyan } } },
    };

    for (const auto& c : cases)
    {
        SmallEditor e ({ c.entry });
        auto& control = *e.editor.controls[0];
        auto& button = *control.button;
        auto& param = e.param (control.paramId);

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            SCOPED_TRACE (juce::String (c.entry) + " step " + juce::String ((int) i));

            // Step 0 is checked before any click, so four steps need three clicks.
            if (i > 0)
                button.onClick();

            EXPECT_EQ (choiceIndex (param), step.index);
            EXPECT_EQ (button.getButtonText(), step.text);
            EXPECT_EQ (button.getToggleState(), step.lit);
            EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), step.onColour);
        }
    }
}

TEST (ParameterButtons, MiniTextAndColoursFollowItsParameter)
{
    // An entry names the knob's parameter before ">" and the button's after it. offText is what
    // the button shows while its own parameter is on and the knob is dimmed.
    struct Case { const char* entry; const char* offText; juce::Colour onColour, textOnColour; };
    const Case cases[] {
        { "gain>gate", "OFF", juce::Colour (0xff3a4050), tq::kCream.withAlpha ((juce::uint8) 0xcc) },
        { "gain>depth", "BYPASS", tq::kBlue, juce::Colours::white },
        { "gain>solo", "SOLO", tq::kBlue, juce::Colours::white },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        SmallEditor e ({ c.entry });
        auto& control = *e.control ("gain");
        auto& slider = *control.slider;
        auto& mini = *control.button;

        ASSERT_TRUE (control.hasMini);
        EXPECT_EQ (control.miniParam, e.editor.state.getParameter (juce::String (c.entry).fromFirstOccurrenceOf (">", false, false)));
        // The slider has no text box because the mini button displays its value.
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        // A component's alpha also fades its children, so the button belongs to the editor rather
        // than to the slider and stays readable when the knob is dimmed.
        EXPECT_EQ (mini.getParentComponent(), &e.editor);
        EXPECT_EQ (mini.findColour (juce::TextButton::buttonOnColourId), c.onColour);
        EXPECT_EQ (mini.findColour (juce::TextButton::textColourOnId), c.textOnColour);

        // Off: the button shows the knob's value and the knob takes clicks.
        EXPECT_EQ (mini.getButtonText(), slider.getTextFromValue (slider.getValue()));
        EXPECT_FALSE (mini.getToggleState());
        // JUCE keeps alpha in 8 bits, so 0.35 reads back as 89/255, about 0.349; the tolerance
        // covers that rounding.
        EXPECT_NEAR (slider.getAlpha(), 1.0f, 0.005f);
        EXPECT_EQ (editortest::clickTaking (slider), editortest::takesClicks);

        GestureCounter gestures (*control.miniParam);
        mini.onClick();
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (mini.getButtonText(), c.offText);
        EXPECT_TRUE (mini.getToggleState());
        EXPECT_NEAR (slider.getAlpha(), 0.35f, 0.005f);
        EXPECT_EQ (editortest::clickTaking (slider), editortest::letsClicksThrough);

        mini.onClick();
        // Off is tested as the lower half of the normalised range, not as exactly 0.
        EXPECT_LE (control.miniParam->getValue(), 0.5f);
        EXPECT_EQ (mini.getButtonText(), slider.getTextFromValue (slider.getValue()));
        EXPECT_NEAR (slider.getAlpha(), 1.0f, 0.005f);
    }
}

TEST (ParameterButtons, TurningAMiniKnobUpdatesItsText)
{
    SmallEditor e ({ "gain>gate" });
    auto& control = *e.control ("gain");
    const auto before = control.button->getButtonText();

    // Synchronous notification runs the slider's listeners before setValue returns, so the
    // button's text can be checked at once.
    control.slider->setValue (7.5, juce::sendNotificationSync);
    EXPECT_NE (control.button->getButtonText(), before);
    EXPECT_EQ (control.button->getButtonText(), control.slider->getTextFromValue (7.5));

    // A host change reaches the button through the knob's attachment.
    e.param ("gain").setValueNotifyingHost (e.param ("gain").convertTo0to1 (-3.0f));
    EXPECT_EQ (control.button->getButtonText(), control.slider->getTextFromValue (-3.0));
}

TEST (ParameterButtons, MiniBuiltAfterDormancyWakesTheKnob)
{
    // The "?" prefix marks the control dormant. The flag stays set even though the knob ends up
    // opaque and clickable, so it does not tell by itself how the knob looks.
    SmallEditor e ({ "?gain>gate" });
    auto& control = *e.control ("gain");
    EXPECT_TRUE (control.dormant);
    EXPECT_NEAR (control.slider->getAlpha(), 1.0f, 0.005f);
    EXPECT_EQ (editortest::clickTaking (*control.slider), editortest::takesClicks);
}

TEST (ParameterButtons, ResetButtonRestoresDefaultsWithOneGestureEach)
{
    // The text before the colon is the caption and the rest is a comma-separated id list, with
    // blanks around ids ignored. "depth" comes after "nope" to show that the list is worked
    // through past that entry.
    SmallEditor e ({ "*Defaults:gain, mix,nope, depth" });
    auto& control = *e.editor.controls[0];
    ASSERT_NE (control.button, nullptr);
    EXPECT_EQ (control.button->getButtonText(), "Defaults");
    EXPECT_EQ (control.label.getParentComponent(), nullptr);
    EXPECT_EQ (control.slider, nullptr);

    auto& gain = e.param ("gain");
    auto& mix = e.param ("mix");
    auto& depth = e.param ("depth");
    // Not in the list, so its value must survive the reset.
    auto& untouched = e.param ("solo");
    gain.setValueNotifyingHost (0.9f);
    mix.setValueNotifyingHost (0.1f);
    untouched.setValueNotifyingHost (1.0f);

    // "depth" was not moved above, yet it too must get one gesture and one change.
    GestureCounter gainGestures (gain), mixGestures (mix), depthGestures (depth);
    control.button->onClick();

    for (auto* counter : { &gainGestures, &mixGestures, &depthGestures })
    {
        EXPECT_EQ (counter->begins, 1);
        EXPECT_EQ (counter->ends, 1);
        EXPECT_EQ (counter->changes, 1);
        EXPECT_FLOAT_EQ (counter->param.getValue(), counter->param.getDefaultValue());
    }

    EXPECT_EQ (untouched.getValue(), 1.0f);
}

TEST (ParameterButtons, ResetButtonWithoutIdsDoesNothing)
{
    // Without a colon there are no ids, but onClick must still be set: calling an empty
    // std::function throws.
    SmallEditor e ({ "*Reset" });
    auto& gain = e.param ("gain");
    gain.setValueNotifyingHost (0.9f);

    GestureCounter gestures (gain);
    e.editor.controls[0]->button->onClick();
    // Neither count can be negative, so a zero sum means that both are zero.
    EXPECT_EQ (gestures.begins + gestures.changes, 0);
    EXPECT_FLOAT_EQ (gain.getValue(), 0.9f);
}
