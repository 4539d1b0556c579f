#include "framework/Editor.h"

namespace tq
{
namespace
{
/** The knob as the Look draws it, in editor coordinates. */
struct KnobGeometry
{
    float cx, cy;
    float trackRadius;  // the Look's value track
    float outerRadius;  // just outside the knob
    float start, span;  // rotary angles
    float position;     // the knob's value, 0..1

    explicit KnobGeometry (juce::Slider& slider)
    {
        const auto knob = slider.getLookAndFeel().getSliderLayout (slider).sliderBounds.toFloat()
                              .translated ((float) slider.getX(), (float) slider.getY())
                              .reduced (6.0f);
        const auto m = juce::jmin (knob.getWidth(), knob.getHeight());
        const auto rotary = slider.getRotaryParameters();

        cx = knob.getCentreX();
        cy = knob.getCentreY();
        trackRadius = m * 0.5f - 3.0f;
        outerRadius = m * 0.5f + 3.5f;
        start = rotary.startAngleRadians;
        span = rotary.endAngleRadians - rotary.startAngleRadians;
        position = (float) slider.valueToProportionOfLength (slider.getValue());
    }

    /** Strokes the arc between two proportions of the knob's travel. */
    void strokeArc (juce::Graphics& g, float radius, float from, float to, float width, juce::Colour colour) const
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, start + from * span, start + to * span, true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};

/** Calls `draw` with each visible knob bound to `paramId`, in the order of the controls. */
template <typename Draw>
void forEachKnob (const juce::OwnedArray<Editor::Control>& controls, const juce::String& paramId, Draw&& draw)
{
    for (auto* control : controls)
        if (control->paramId == paramId && control->slider != nullptr && control->slider->isVisible())
            draw (*control->slider);
}

/** A level on the knob's own track, growing back from its far end: cream beyond the
    knob's setting, amber where it overlaps the value arc. */
void drawLevel (juce::Graphics& g, Editor::KnobLevel& record, juce::Slider& slider)
{
    const auto v = juce::jlimit (0.0f, 1.0f, record.value());
    record.level = record.level < v ? v : 0.85f * record.level + 0.15f * v;

    if (record.level <= 0.004f)
        return;

    const KnobGeometry knob (slider);
    const auto levelStart = 1.0f - record.level;
    const auto q = juce::jmax (knob.position, levelStart);

    if (q < 0.999f)
        knob.strokeArc (g, knob.trackRadius, q, 1.0f, 5.0f, kCream.withAlpha ((juce::uint8) 0x8c));
    if (knob.position > levelStart + 0.004f)
        knob.strokeArc (g, knob.trackRadius, levelStart, knob.position, 5.0f, kAmber);
}

/** A value on the knob's scale outside the knob: cream up to the setting, amber above it.
    Rises at once, falls by 2 % of the scale per paint. */
void drawThreshold (juce::Graphics& g, Editor::KnobThreshold& record, juce::Slider& slider)
{
    const auto x = juce::jlimit (slider.getMinimum(), slider.getMaximum(), (double) record.value());
    const auto p = (float) slider.valueToProportionOfLength (x);
    record.level = record.level < p ? p : juce::jmax (record.level - 0.02f, p);

    if (record.level < 0.004f)
        return;

    const KnobGeometry knob (slider);
    knob.strokeArc (g, knob.outerRadius, 0.0f, juce::jmin (knob.position, record.level), 3.0f,
                    kCream.withAlpha ((juce::uint8) 0x99));
    if (record.level > knob.position + 0.004f)
        knob.strokeArc (g, knob.outerRadius, knob.position, record.level, 3.0f, kAmber);
}

/** A meter ring outside the knob, filling from the end of its travel backwards. */
void drawMeterRing (juce::Graphics& g, Editor::KnobMeter& record, juce::Slider& slider)
{
    const auto v = juce::jlimit (0.0f, 1.0f, record.value() / record.maxValue);
    record.level = record.level < v ? v : 0.8f * record.level + 0.2f * v;

    const KnobGeometry knob (slider);
    knob.strokeArc (g, knob.outerRadius, 0.0f, 1.0f, 2.5f, kPanel.brighter (0.12f));
    if (record.level > 0.004f)
        knob.strokeArc (g, knob.outerRadius, 1.0f - record.level, 1.0f, 2.5f, kAmber);
}
}

void Editor::paintOverChildren (juce::Graphics& g)
{
    if (customPanel)
        return;

    for (auto& record : knobLevels)
        forEachKnob (controls, record.paramId, [&] (juce::Slider& s) { drawLevel (g, record, s); });
    for (auto& record : knobThresholds)
        forEachKnob (controls, record.paramId, [&] (juce::Slider& s) { drawThreshold (g, record, s); });
    for (auto& record : knobMeters)
        forEachKnob (controls, record.paramId, [&] (juce::Slider& s) { drawMeterRing (g, record, s); });
}
}
