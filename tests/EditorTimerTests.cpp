#include "EditorTestSupport.h"
#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using editortest::RepaintRecorder;
using editortest::SmallEditor;
using R = juce::Rectangle<int>;

namespace
{
bool contains (const std::vector<R>& areas, R area)
{
    return std::find (areas.begin(), areas.end(), area) != areas.end();
}

/** What a new level alone repaints of a meter: its bar and the read-out reaching `spread` past each side. */
std::vector<R> levelChange (R bar, int spread)
{
    return { bar, R (bar.getX() - spread, bar.getY() - 18, bar.getWidth() + 2 * spread, 16) };
}

int blinkPhase() { return (int) ((juce::Time::getMillisecondCounter() / 400) % 2); }
}

TEST (EditorTimer, BuiltInMeterBallistics)
{
    SmallEditor e ({ "gain" });
    auto& ed = e.editor;

    e.meterSource = 12.0f;
    ed.timerCallback();
    EXPECT_FLOAT_EQ (ed.meterLevel, 12.0f);

    e.meterSource = 0.0f;
    for (const auto expected : { 9.6f, 7.68f, 6.144f })
    {
        ed.timerCallback();
        EXPECT_NEAR (ed.meterLevel, expected, 1e-4f);
    }

    // A rise is shown at once, from wherever the release had got to.
    e.meterSource = 8.0f;
    ed.timerCallback();
    EXPECT_FLOAT_EQ (ed.meterLevel, 8.0f);

    e.meterSource = -3.0f;
    for (int i = 0; i < 200; ++i)
        ed.timerCallback();
    EXPECT_GE (ed.meterLevel, 0.0f);
    EXPECT_LT (ed.meterLevel, 1e-6f);

    // A centre-zero meter shows its signed value unsmoothed.
    ed.meterSpan = [] { return 6.0f; };
    ed.timerCallback();
    EXPECT_FLOAT_EQ (ed.meterLevel, -3.0f);
    e.meterSource = 5.0f;
    ed.timerCallback();
    e.meterSource = 1.0f;
    ed.timerCallback();
    EXPECT_FLOAT_EQ (ed.meterLevel, 1.0f);
}

TEST (EditorTimer, HeaderRepaintsOnceWhenItsTextChanges)
{
    SmallEditor e ({ "gain" });
    auto& recorder = RepaintRecorder::on (e.editor);
    const R header (0, 0, e.editor.getWidth(), 48);

    e.editor.timerCallback();
    recorder.areas.clear();
    e.editor.timerCallback();
    EXPECT_FALSE (contains (recorder.areas, header));

    // A new latency: the header strip once, then nothing while it stays.
    e.processor.setLatencySamples (64);
    e.editor.timerCallback();
    EXPECT_TRUE (contains (recorder.areas, header));
    EXPECT_EQ (e.editor.shownLatency, 64);
    recorder.areas.clear();
    e.editor.timerCallback();
    e.editor.timerCallback();
    EXPECT_FALSE (contains (recorder.areas, header));

    // The same latency at another sample rate reads differently, and so does a new title.
    e.processor.setRateAndBufferSizeDetails (48000.0, 512);
    e.editor.timerCallback();
    EXPECT_TRUE (contains (recorder.areas, header));
    recorder.areas.clear();
    e.editor.title = "Other";
    e.editor.timerCallback();
    EXPECT_EQ (recorder.areas, (std::vector<R> { header }));
}

TEST (EditorTimer, RepaintsOnlyWhatShowsAChangedValue)
{
    DeEsserProcessor processor;
    auto editor = createDeEsserEditor (processor);
    auto& knob = *editortest::controlFor (*editor, "thr")->slider;
    float overlaySource = 0.5f;
    editor->knobLevels.push_back ({ "thr", [&] { return overlaySource; } });

    editortest::RepaintedScreen screen (*editor);
    auto& areas = screen.recorder.areas;
    // One tick, then the window paints what it asked for; returns what it asked for.
    auto tickAndShow = [&]
    {
        editor->timerCallback();
        const auto asked = areas;
        screen.flush();
        return asked;
    };
    tickAndShow();

    // Every getter constant: a second of ticks paints nothing.
    int painted = 0;
    for (int tick = 0; tick < 30; ++tick)
    {
        editor->timerCallback();
        painted += screen.flush();
    }
    EXPECT_EQ (painted, 0);

    // One band meter moves: only its bar and its read-out are repainted.
    processor.bandReductionDb[1] = 4.0f;
    EXPECT_EQ (tickAndShow(), levelChange (editor->meters[0].bar, 26));
    EXPECT_TRUE (tickAndShow().empty());

    // The built-in meter rises at once and is repainted while it falls back, then rests.
    processor.bandReductionDb[0] = 6.0f;
    EXPECT_EQ (tickAndShow(), levelChange (editor->meterBar, 24));
    processor.bandReductionDb[0] = 0.0f;
    int ticks = 0;
    while (! tickAndShow().empty())
        ASSERT_LT (++ticks, 1000);
    EXPECT_GT (ticks, 10);

    // A knob overlay whose value moves repaints its knob alone, once painted.
    overlaySource = 0.9f;
    EXPECT_EQ (tickAndShow(), (std::vector<R> { knob.getBounds() }));
    EXPECT_TRUE (tickAndShow().empty());
}

TEST (EditorTimer, IdleTicksReplaceTheTimerAndReportWhatTheyRepaint)
{
    // A host that takes the ticks (an LV2 window) paints and wakes only when a tick says
    // that something changed: a still window must say nothing, a change after a still
    // stretch must be repainted and reported at the very next tick.
    DeEsserProcessor processor;
    auto editor = createDeEsserEditor (processor);
    tq::IdleTicked& ticked = *editor;
    ticked.takeTicksFromIdle();
    EXPECT_FALSE (editor->isTimerRunning());

    editortest::RepaintedScreen screen (*editor);
    auto settle = [&]
    {
        int ticks = 0;
        while (ticked.tick())
        {
            screen.flush();
            ASSERT_LT (++ticks, 1000) << "the editor never came to rest";
        }
        screen.flush();
    };
    settle();

    struct Case { const char* what; std::function<void (bool)> set; };
    const Case cases[] {
        { "the built-in band meter", [&] (bool on) { processor.bandReductionDb[0] = on ? 6.0f : 0.0f; } },
        { "a band meter of its own", [&] (bool on) { processor.bandReductionDb[2] = on ? 4.0f : 0.0f; } },
        { "the latency in the header", [&] (bool on) { processor.setLatencySamples (on ? 64 : 0); } },
    };

    for (const auto& c : cases)
    {
        for (int tick = 0; tick < 60; ++tick)
        {
            ASSERT_FALSE (ticked.tick()) << c.what << ": a still editor reported a change";
            ASSERT_EQ (screen.flush(), 0) << c.what << ": a still editor asked for a paint";
        }

        c.set (true);
        EXPECT_TRUE (ticked.tick()) << c.what;
        EXPECT_GT (screen.flush(), 0) << c.what << ": not repainted at the first tick";

        c.set (false);
        settle();
    }

    EXPECT_FALSE (editor->isTimerRunning());
}

TEST (EditorTimer, RepaintingOnlyChangesShowsWhatWholeRepaintsShow)
{
    // Two editors on one processor: one repainted where it asks, one painted whole on every
    // tick. Reductions, latency, a knob and its overlays move; every frame must be the same.
    for (const auto neon : { false, true })
    {
        DeEsserProcessor processor;
        float level = 0.0f, threshold = 0.0f;
        auto makeEditor = [&]
        {
            auto editor = createDeEsserEditor (processor);
            editor->backdrop = nullptr;
            if (neon)
                editor->setNeonBackdrop (false);
            editor->knobLevels.push_back ({ "thr", [&] { return level; } });
            editor->knobThresholds.push_back ({ "a1", [&] { return threshold; } });
            editor->knobMeters.push_back ({ "a2", [&] { return level * 10.0f; }, 10.0f });
            return editor;
        };
        auto asked = makeEditor();
        auto whole = makeEditor();
        editortest::RepaintedScreen screen (*asked);
        juce::Image reference (juce::Image::ARGB, whole->getWidth(), whole->getHeight(), true);
        auto& thr = *processor.apvts.getParameter ("thr");

        for (int tick = 0; tick < 150; ++tick)
        {
            // Bursts of reduction with quiet stretches, so meters both move and rest.
            const auto phase = tick % 50;
            for (size_t band = 0; band < 3; ++band)
                processor.bandReductionDb[band] = phase < 20 ? (float) ((phase * (int) (band + 2)) % 13) : 0.0f;
            level = phase < 30 ? (float) (phase % 7) / 6.0f : 0.0f;
            threshold = (float) (tick % 40);
            if (tick % 25 == 10)
                thr.setValueNotifyingHost ((float) (tick % 4) / 4.0f);
            if (tick == 70)
                processor.setLatencySamples (480);

            asked->timerCallback();
            whole->timerCallback();
            screen.flush();
            {
                juce::Graphics g (reference);
                whole->paintEntireComponent (g, false);
            }

            for (int y = 0; y < reference.getHeight(); ++y)
                for (int x = 0; x < reference.getWidth(); ++x)
                    ASSERT_EQ (screen.image.getPixelAt (x, y), reference.getPixelAt (x, y))
                        << (neon ? "neon" : "plain") << ", tick " << tick << " at " << x << ", " << y;
        }
    }
}

TEST (EditorTimer, EnableConditionsApplyOncePerChange)
{
    SmallEditor e ({ "gain>gate", "mode" });
    auto& knob = *e.control ("gain");
    auto& choice = *e.control ("mode");
    bool enabled = false;
    int evaluations = 0;
    e.editor.enableWhens.push_back ({ "gain", [&] { ++evaluations; return enabled; } });
    e.editor.enableWhens.push_back ({ "mode", [&] { ++evaluations; return enabled; } });

    e.editor.timerCallback();
    EXPECT_FALSE (knob.slider->isEnabled());
    EXPECT_NEAR (knob.slider->getAlpha(), 0.3f, 0.005f);
    EXPECT_NEAR (knob.label.getAlpha(), 0.45f, 0.005f);
    EXPECT_FALSE (knob.button->isEnabled());
    EXPECT_NEAR (knob.button->getAlpha(), 0.3f, 0.005f);

    // A control without a knob is left alone, though its condition is still evaluated.
    EXPECT_TRUE (choice.button->isEnabled());
    EXPECT_NEAR (choice.label.getAlpha(), 1.0f, 0.005f);
    EXPECT_EQ (evaluations, 2);
    EXPECT_EQ (e.editor.enableWhens[1].lastState, 0);

    // Same value: nothing is touched, so a change made meanwhile stays.
    knob.slider->setAlpha (0.9f);
    e.editor.timerCallback();
    EXPECT_NEAR (knob.slider->getAlpha(), 0.9f, 0.005f);
    EXPECT_EQ (evaluations, 4);

    enabled = true;
    e.editor.timerCallback();
    EXPECT_TRUE (knob.slider->isEnabled());
    EXPECT_NEAR (knob.slider->getAlpha(), 1.0f, 0.005f);
    EXPECT_NEAR (knob.label.getAlpha(), 1.0f, 0.005f);
    EXPECT_TRUE (knob.button->isEnabled());
    EXPECT_NEAR (knob.button->getAlpha(), 1.0f, 0.005f);
}

TEST (EditorTimer, ValueTextsReplaceLabelsOfMatchingControls)
{
    SmallEditor e ({ "gain", "mix", "gain" });
    int calls = 0, strayCalls = 0;
    e.editor.valueTexts.push_back ({ "gain", [&] { ++calls; return juce::String ("+3 dB"); } });
    e.editor.valueTexts.push_back ({ "nothing", [&] { ++strayCalls; return juce::String ("x"); } });

    e.editor.timerCallback();
    EXPECT_EQ (e.editor.controls[0]->label.getText(), "+3 dB");
    EXPECT_EQ (e.editor.controls[1]->label.getText(), "Mix");
    EXPECT_EQ (e.editor.controls[2]->label.getText(), "+3 dB");
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (strayCalls, 0);
}

TEST (EditorTimer, ButtonStatusBlinksAndRestoresTheButtonsColours)
{
    SmallEditor e ({ "mode" });
    auto& button = *e.control ("mode")->button;
    const juce::Colour own (0xff223344), ownText (0xffaabbcc), onText (0xff010203);
    button.setColour (juce::TextButton::buttonColourId, own);
    button.setColour (juce::TextButton::textColourOffId, ownText);
    button.setColour (juce::TextButton::textColourOnId, onText);

    juce::String status ("!");
    tq::Editor::ButtonStatus record;
    record.paramId = "mode";
    record.status = [&] { return status; };
    e.editor.buttonStatuses.push_back (record);

    // The mark alone blinks without changing the text.
    e.editor.timerCallback();
    EXPECT_EQ (button.getButtonText(), "Soft");
    EXPECT_TRUE (e.editor.buttonStatuses[0].shownActive);

    status = "!ALERT";
    const auto dim = tq::kAmber.withBrightness (0.45f);
    bool seen[2] {};

    for (int tick = 0; tick < 100 && ! (seen[0] && seen[1]); ++tick)
    {
        const auto before = blinkPhase();
        e.editor.timerCallback();

        if (before == blinkPhase())
        {
            seen[before] = true;
            const auto shade = before == 0 ? juce::Colour (0xffff9f43) : dim;
            EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), shade) << tick;
            EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), shade) << tick;
            EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), onText) << tick;
        }

        juce::Thread::sleep (40);
    }

    EXPECT_TRUE (seen[0] && seen[1]);
    EXPECT_EQ (button.getButtonText(), "ALERT");
    EXPECT_NEAR (dim.getHue(), tq::kAmber.getHue(), 0.01f);
    EXPECT_NEAR (dim.getSaturation(), tq::kAmber.getSaturation(), 0.01f);
    EXPECT_NEAR (dim.getBrightness(), 0.45f, 0.01f);

    // Leaving the highlight restores the button's own colours once.
    status = "Calm";
    e.editor.timerCallback();
    EXPECT_EQ (button.getButtonText(), "Calm");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), own);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), ownText);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), tq::kCyan);

    const juce::Colour later (0xff445566);
    button.setColour (juce::TextButton::buttonColourId, later);
    status = "";
    e.editor.timerCallback();
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), later);
    EXPECT_EQ (button.getButtonText(), "Calm");
}

TEST (EditorTimer, MiniButtonsSitBesideTheLabelText)
{
    SmallEditor e ({ "gain", "mix" });
    auto& control = *e.control ("gain");
    auto& label = control.label;
    ASSERT_EQ (label.getBounds(), R (190, 48, 104, 18));

    auto addMini = [&] (const char* text)
    {
        tq::Editor::MiniRef ref;
        ref.button = std::make_unique<juce::TextButton> (text);
        ref.button->setButtonText (text);
        ref.control = &control;
        e.editor.addChildComponent (*ref.button);
        e.editor.minis.push_back (std::move (ref));
        return e.editor.minis.back().button.get();
    };

    auto* right = addMini ("A");
    auto* left = addMini ("ABCDE");
    auto* third = addMini ("ABC");

    // Without label text the edges of the label bound the minis.
    label.setText ({}, juce::dontSendNotification);
    e.editor.timerCallback();
    EXPECT_EQ (right->getBounds(), R (190 + 104 - 18 + 4, 50, 18, 14));
    EXPECT_EQ (left->getBounds(), R (186, 50, 40, 14));
    EXPECT_EQ (third->getBounds(), R (186, 50, 32, 14));
    EXPECT_TRUE (right->isVisible() && left->isVisible() && third->isVisible());

    // A long label text: the minis keep 4 pixels from the text itself.
    label.setText ("A considerably longer label text", juce::dontSendNotification);
    e.editor.timerCallback();
    const auto tw = juce::roundToInt (tq::stringWidth (label.getFont(), label.getText()));
    ASSERT_GT (tw / 2, 52 - 18);
    EXPECT_EQ (right->getX(), 242 + tw / 2 + 4);
    EXPECT_EQ (left->getX(), 242 - tw / 2 - 40 - 4);

    e.editor.customPanel = true;
    e.editor.timerCallback();
    EXPECT_FALSE (right->isVisible() || left->isVisible());

    e.editor.customPanel = false;
    label.setVisible (false);
    e.editor.timerCallback();
    EXPECT_FALSE (right->isVisible());
}

TEST (EditorTimer, RingsFollowTheirKnobsAndLevels)
{
    SmallEditor e ({ "gain" });
    auto& control = *e.control ("gain");
    float value = 0.0f;

    tq::Editor::RingRef ref;
    ref.ring = std::make_unique<tq::Editor::Ring>();
    ref.ring->value = [&] { return value; };
    ref.ring->maxValue = 10.0f;
    ref.control = &control;
    e.editor.addChildComponent (*ref.ring);
    e.editor.rings.push_back (std::move (ref));
    auto& ring = *e.editor.rings.back().ring;

    control.slider->setBounds (100, 50, 80, 80);
    value = 5.0f;
    e.editor.timerCallback();
    EXPECT_EQ (ring.getBounds(), R (96, 46, 88, 88));
    EXPECT_TRUE (ring.isVisible());
    EXPECT_FLOAT_EQ (ring.level, 0.5f);

    value = 0.0f;
    e.editor.timerCallback();
    EXPECT_FLOAT_EQ (ring.level, 0.4f);

    value = -20.0f;
    e.editor.timerCallback();
    EXPECT_FLOAT_EQ (ring.level, 0.32f);

    value = 25.0f;
    control.slider->setVisible (false);
    e.editor.timerCallback();
    EXPECT_FLOAT_EQ (ring.level, 1.0f);
    EXPECT_FALSE (ring.isVisible());

    // The ring draws into an image without trouble at any level.
    juce::Image image (juce::Image::ARGB, 88, 88, true);
    juce::Graphics g (image);
    ring.paint (g);
}
