/*
 * Checks where resized() puts the widgets and which target the editor's mouse handlers give a
 * press to. Geometry tests compare exact rectangles, which are grid cells offset by the control
 * area's corner at (190, 48). Mouse tests call the editor's handlers directly with constructed
 * events, so JUCE's own hit testing plays no part and a slider's click-taking state is checked
 * separately. A press can go to a custom panel, a dormant or dimmed knob, or a draggable meter;
 * customMouseActive and dragMeter carry that choice from press to release.
 */
#include "EditorTestSupport.h"
#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

using editortest::GestureCounter;
using editortest::mouseAt;
using editortest::SmallEditor;
using R = juce::Rectangle<int>;

namespace
{
/** A draggable meter appended to an editor; records its drags and gestures. */
struct DraggableMeter
{
    // The callbacks stored in the editor capture this, so the object must stay alive and in place
    // for as long as mouse events are sent.
    explicit DraggableMeter (tq::Editor& e, float min = 0.0f, float max = 12.0f) : editor (e)
    {
        tq::Editor::Meter m;
        m.min = min;
        m.max = max;
        m.onMarkerDrag = [this] (float v) { values.push_back (v); };
        m.onMarkerGesture = [this] (bool starting) { gestures.push_back (starting); };
        editor.meters.push_back (std::move (m));
        // A meter added after construction gets its bar only when the layout runs again.
        editor.resized();
    }

    // Looks up the last meter, so it is this one only until another is appended. The result is a
    // copy and does not follow later resizes.
    R bar() const { return editor.meters.back().bar; }

    tq::Editor& editor;
    std::vector<float> values;
    std::vector<bool> gestures;
};
}

TEST (EditorLayout, ProductGeometryAt620By680)
{
    DeEsserProcessor processor;
    const auto editor = createDeEsserEditor (processor);
    ASSERT_EQ (editor->getBounds(), R (0, 0, 620, 680));

    // 208 is two columns of 104, and 624 is 680 less 48 above and 8 below.
    EXPECT_EQ (editor->controlArea, R (190, 48, 208, 624));
    EXPECT_EQ (editor->powerButton->getBounds(), R (292, 11, 98, 24));
    // Bars start at 66 and end 26 above the bottom edge: 680 - 66 - 26 = 588. The two added meters
    // stand 76 apart.
    EXPECT_EQ (editor->meterBar, R (422, 66, 22, 588));
    EXPECT_EQ (editor->meters[0].bar, R (495, 66, 22, 588));
    EXPECT_EQ (editor->meters[1].bar, R (571, 66, 22, 588));

    struct Knob { const char* id; R label, slider; };
    // a3 has grid cell (104, 498), so its label is at (190 + 104, 48 + 498) = (294, 546). The
    // label's 18 and the slider's 104 fill the knob's height of 122.
    const Knob knobs[] {
        { "q",   { 190, 48, 104, 18 },  { 190, 66, 104, 104 } },
        { "thr", { 294, 48, 104, 18 },  { 294, 66, 104, 104 } },
        { "f1",  { 190, 214, 104, 18 }, { 190, 232, 104, 104 } },
        { "a3",  { 294, 546, 104, 18 }, { 294, 564, 104, 104 } },
    };

    for (const auto& k : knobs)
    {
        auto* c = editortest::controlFor (*editor, k.id);
        ASSERT_NE (c, nullptr) << k.id;
        EXPECT_EQ (c->label.getBounds(), k.label) << k.id;
        EXPECT_EQ (c->slider->getBounds(), k.slider) << k.id;
    }
}

TEST (EditorLayout, BuiltInBarAtTheConstructorsOwnSize)
{
    DeEsserProcessor processor;
    tq::Editor editor (processor, processor.apvts, { "!bypass", "q", "thr", "#Band 1", "f1", "a1", "#Band 2", "f2", "a2", "#Band 3", "f3", "a3" },
                       "DeEsser", "Band 1", processor.bandLevelGetter (0), 12.0f, nullptr, 0, 0);
    // The same place as in the 620-wide product editor: further meters go to the right and do not
    // move this bar.
    EXPECT_EQ (editor.meterBar, R (422, 66, 22, 588));

    // The flag takes effect in the layout, so resized() has to follow.
    editor.meterHidden = true;
    editor.resized();
    EXPECT_EQ (editor.meterBar, R());
}

TEST (EditorLayout, ButtonsMinisAndComboBoxesInTheirCells)
{
    SmallEditor e ({ "mode", "gain>gate", "[mode]", "shape", "*Reset:gain" });
    e.editor.headerComponent = std::make_unique<juce::Component>();
    e.editor.resized();

    // Cells: mode (0,0), gain (104,0), [mode] (0,126), shape (104,126), reset (0,252); r = cell top + 66.
    auto& choice = *e.editor.controls[0];
    // Here r is 66. The 28-high button is centred in the 104 below it, at 66 + 38 = 104, and the
    // label sits at r + 16 = 82.
    EXPECT_EQ (choice.label.getBounds(), R (190, 82, 104, 18));
    EXPECT_EQ (choice.button->getBounds(), R (196, 104, 92, 28));

    auto& mini = *e.editor.controls[1];
    EXPECT_EQ (mini.label.getBounds(), R (294, 48, 104, 18));
    // The mini button takes the bottom 20 of the slider's usual 104, leaving 84.
    EXPECT_EQ (mini.slider->getBounds(), R (294, 66, 104, 84));
    EXPECT_EQ (mini.button->getBounds(), R (308, 150, 76, 20));

    auto& grouped = *e.editor.controls[2];
    // Inside a group the side inset grows from 6 to 10, so the button is 84 wide instead of 92.
    EXPECT_EQ (grouped.button->getBounds(), R (200, 230, 84, 28));
    EXPECT_EQ (grouped.label.getBounds(), R (190, 208, 104, 18));

    auto& combo = *e.editor.controls[3];
    EXPECT_EQ (combo.combo->getBounds(), R (300, 231, 92, 26));
    EXPECT_EQ (combo.label.getBounds(), R (294, 208, 104, 18));

    auto& reset = *e.editor.controls[4];
    EXPECT_EQ (reset.button->getBounds(), R (196, 356, 92, 28));

    EXPECT_EQ (e.editor.headerComponent->getBounds(), R (206, 11, 88, 24));

    // Extra width for a combo box grows it to the left, once per matching pair.
    e.editor.comboWidths = { { "shape", 20 }, { "mode", 50 }, { "shape", 10 } };
    e.editor.resized();
    EXPECT_EQ (combo.combo->getBounds(), R (270, 231, 122, 26));
    EXPECT_EQ (combo.label.getBounds(), R (279, 208, 104, 18));

    // 92 - 200 is negative, so the width stops at 0, but the left edge still moves by the full 200
    // to 500.
    e.editor.comboWidths = { { "shape", -200 } };
    e.editor.resized();
    EXPECT_EQ (combo.combo->getBounds(), R (500, 231, 0, 26));
}

TEST (EditorLayout, MeterBarsCollapseInShortEditors)
{
    DeEsserProcessor processor;
    const auto editor = createDeEsserEditor (processor);

    struct Case { int height, barHeight; };
    // Bar height is the editor height less 92, never below 0: 93 leaves 1 and 100 leaves 8.
    for (const auto c : { Case { 92, 0 }, Case { 60, 0 }, Case { 20, 0 }, Case { 93, 1 }, Case { 100, 8 } })
    {
        editor->setSize (620, c.height);
        EXPECT_EQ (editor->meterBar.getHeight(), c.barHeight) << c.height;
        EXPECT_EQ (editor->meters[0].bar.getHeight(), c.barHeight) << c.height;
    }

    // A narrow editor gives the meter columns what width is left, from the right.
    editor->setSize (300, 680);
    // The last meter keeps its full width and its distance from the right edge; the two bars to
    // its left shrink to zero width.
    EXPECT_EQ (editor->meters[1].bar, R (251, 66, 22, 588));
    EXPECT_EQ (editor->meters[0].bar, R (217, 66, 0, 588));
    EXPECT_EQ (editor->meterBar, R (214, 66, 0, 588));
}

TEST (EditorMouse, CursorChangesOnlyOverDraggableMeters)
{
    SmallEditor e ({ "gain" });
    tq::Editor::Meter plain;
    // No layout runs here. The DraggableMeter constructor below lays out both meters, so plainBar
    // may only be read after it.
    e.editor.meters.push_back (plain);
    DraggableMeter meter (e.editor);
    const auto bar = meter.bar();
    const auto plainBar = e.editor.meters[0].bar;

    struct Case { int x, y; bool resize; };
    // The sensitive area reaches 16 beyond the bar at the sides and 8 above and below. Rectangle
    // right and bottom edges are exclusive, so 15 past the right edge is still inside and 16 is
    // not.
    const Case cases[] {
        { bar.getCentreX(), bar.getCentreY(), true },
        { bar.getX() - 16, bar.getY() - 8, true },
        { bar.getRight() + 15, bar.getBottom() + 7, true },
        { bar.getX() - 17, bar.getCentreY(), false },
        { bar.getRight() + 16, bar.getCentreY(), false },
        { bar.getCentreX(), bar.getBottom() + 8, false },
        { plainBar.getCentreX(), plainBar.getCentreY(), false },
        { 10, 10, false },
    };

    for (const auto& c : cases)
    {
        e.editor.mouseMove (mouseAt (e.editor, c.x, c.y));
        EXPECT_EQ (e.editor.getMouseCursor() == juce::MouseCursor::UpDownResizeCursor, c.resize) << c.x << "," << c.y;
    }
}

TEST (EditorMouse, BackgroundPressesDoNothingWithoutDraggableMeters)
{
    SmallEditor e ({ "gain" });
    // The built-in bar has no drag callback, so hovering over it leaves the normal cursor and
    // pressing it leaves dragMeter at -1.
    e.editor.mouseMove (mouseAt (e.editor, e.editor.meterBar.getCentreX(), e.editor.meterBar.getCentreY()));
    EXPECT_TRUE (e.editor.getMouseCursor() == juce::MouseCursor::NormalCursor);

    e.editor.mouseDown (mouseAt (e.editor, e.editor.meterBar.getCentreX(), e.editor.meterBar.getCentreY()));
    EXPECT_EQ (e.editor.dragMeter, -1);
    e.editor.mouseUp (mouseAt (e.editor, 5, 5));
}

TEST (EditorMouse, DraggingAMeterMarker)
{
    SmallEditor e ({ "gain" });
    DraggableMeter meter (e.editor, -6.0f, 12.0f);
    const auto bar = meter.bar();

    // A click alone moves the marker, inside one gesture.
    e.editor.mouseDown (mouseAt (e.editor, bar.getCentreX(), bar.getBottom() - bar.getHeight() / 4));
    EXPECT_EQ (e.editor.dragMeter, 0);
    ASSERT_EQ (meter.values.size(), 1u);
    EXPECT_NEAR (meter.values[0], -6.0f + 18.0f * 0.25f, 0.05f);

    e.editor.mouseDrag (mouseAt (e.editor, bar.getCentreX(), bar.getY() - 5));
    // The pointer is now 40 to the side and 50 below the bar. A drag already started keeps
    // following it, and the value is clamped to the minimum.
    e.editor.mouseDrag (mouseAt (e.editor, bar.getCentreX() + 40, bar.getBottom() + 50));
    e.editor.mouseUp (mouseAt (e.editor, bar.getCentreX(), bar.getBottom() + 50));

    // Three values for one press and two drags: the release only ends the gesture and sends no
    // value.
    EXPECT_EQ (meter.values, (std::vector<float> { meter.values[0], 12.0f, -6.0f }));
    EXPECT_EQ (meter.gestures, (std::vector<bool> { true, false }));
    EXPECT_EQ (e.editor.dragMeter, -1);

    // Drags after the release go nowhere.
    e.editor.mouseDrag (mouseAt (e.editor, bar.getCentreX(), bar.getY()));
    EXPECT_EQ (meter.values.size(), 3u);
}

TEST (EditorMouse, AZeroHighBarDividesByOne)
{
    SmallEditor e ({ "gain" });
    // At 80 high the bar would be 80 - 92, so it collapses to 0.
    e.editor.setSize (364, 80);
    DraggableMeter meter (e.editor);
    const auto bar = meter.bar();
    ASSERT_EQ (bar.getHeight(), 0);

    // The press counts because of the 8-pixel margin around the bar. One pixel above the bottom
    // over a divisor of 1 is the full range, 12; one pixel below is -1, clamped to 0.
    e.editor.mouseDown (mouseAt (e.editor, bar.getX(), bar.getY() - 1));
    e.editor.mouseDrag (mouseAt (e.editor, bar.getX(), bar.getY() + 1));
    e.editor.mouseUp (mouseAt (e.editor, bar.getX(), bar.getY()));
    EXPECT_EQ (meter.values, (std::vector<float> { 12.0f, 0.0f }));
}

TEST (EditorMouse, ADormantKnobWakesOnItsFirstPress)
{
    SmallEditor e ({ "?gain", "mix" });
    DraggableMeter meter (e.editor);
    auto& knob = *e.control ("gain");
    const auto centre = knob.slider->getBounds().getCentre();

    // Sent to the editor, as in use, because a dormant slider does not take the click itself.
    e.editor.mouseDown (mouseAt (e.editor, centre.x, centre.y));
    EXPECT_FALSE (knob.dormant);
    EXPECT_NEAR (knob.slider->getAlpha(), 1.0f, 0.005f);
    EXPECT_NEAR (knob.label.getAlpha(), 1.0f, 0.005f);
    EXPECT_EQ (editortest::clickTaking (*knob.slider), editortest::takesClicks);
    EXPECT_EQ (e.editor.dragMeter, -1);

    // Pressing a label or an awake knob's area changes nothing.
    e.editor.mouseDown (mouseAt (e.editor, centre.x, centre.y));
    EXPECT_FALSE (knob.dormant);
    EXPECT_TRUE (meter.values.empty());
}

TEST (EditorMouse, PressOnAKnobDimmedByItsMiniSwitchesTheMiniOff)
{
    SmallEditor e ({ "gain>gate" });
    auto& knob = *e.control ("gain");
    auto& gate = e.param ("gate");
    const auto centre = knob.slider->getBounds().getCentre();

    // The knob dims as soon as the parameter changes; no timer callback is needed first.
    gate.setValueNotifyingHost (1.0f);
    ASSERT_NEAR (knob.slider->getAlpha(), 0.35f, 0.005f);

    // Created after gate is switched on, so it counts only what the press causes.
    GestureCounter gestures (gate);
    e.editor.mouseDown (mouseAt (e.editor, centre.x, centre.y));
    EXPECT_EQ (gate.getValue(), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_NEAR (knob.slider->getAlpha(), 1.0f, 0.005f);
    EXPECT_EQ (editortest::clickTaking (*knob.slider), editortest::takesClicks);

    // The knob is live again: a second press is its own and leaves the mini alone.
    e.editor.mouseDown (mouseAt (e.editor, centre.x, centre.y));
    EXPECT_EQ (gate.getValue(), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
}

TEST (EditorMouse, CustomPanelTakesPressesInThreePhases)
{
    SmallEditor e ({ "gain" });
    DraggableMeter meter (e.editor);
    const auto bar = meter.bar();
    std::vector<int> phases;
    bool accept = true;
    // Phase 0 is a press, 1 a drag and 2 the release. The return value matters for the press,
    // where it decides whether the panel keeps the mouse.
    e.editor.customMouse = [&] (const juce::MouseEvent&, int phase) { phases.push_back (phase); return accept; };

    // Not consulted while the panel is off.
    e.editor.mouseDown (mouseAt (e.editor, 200, 100));
    EXPECT_TRUE (phases.empty());

    e.editor.customPanel = true;
    e.editor.mouseDown (mouseAt (e.editor, bar.getCentreX(), bar.getCentreY()));
    EXPECT_TRUE (e.editor.customMouseActive);
    e.editor.mouseDrag (mouseAt (e.editor, 210, 110));
    e.editor.mouseDrag (mouseAt (e.editor, 220, 120));
    e.editor.mouseUp (mouseAt (e.editor, 220, 120));
    EXPECT_FALSE (e.editor.customMouseActive);
    EXPECT_EQ (phases, (std::vector<int> { 0, 1, 1, 2 }));
    EXPECT_TRUE (meter.values.empty());   // the accepted press never reached the meter

    // A declined press falls through to the meters.
    accept = false;
    phases.clear();
    e.editor.mouseDown (mouseAt (e.editor, bar.getCentreX(), bar.getCentreY()));
    e.editor.mouseUp (mouseAt (e.editor, bar.getCentreX(), bar.getCentreY()));
    EXPECT_EQ (phases, (std::vector<int> { 0 }));
    EXPECT_FALSE (e.editor.customMouseActive);
    EXPECT_EQ (meter.values.size(), 1u);
}
