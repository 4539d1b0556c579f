#include "framework/Editor.h"

#include <algorithm>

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

/** The visible knob of `control` when it is bound to `paramId`, else nullptr. */
juce::Slider* knobFor (const Editor::Control& control, const juce::String& paramId)
{
    return control.paramId == paramId && control.slider != nullptr && control.slider->isVisible() ? control.slider.get()
                                                                                                    : nullptr;
}

// How each kind of overlay advances its level on a paint, and how much of it a paint draws.
// Levels rise at once and fall smoothly, so a level stops changing once it meets its value.

/** A level on the knob's own track: v is the record's value. */
float advancedLevel (const Editor::KnobLevel&, float level, float value, juce::Slider&)
{
    const auto v = juce::jlimit (0.0f, 1.0f, value);
    return level < v ? v : 0.85f * level + 0.15f * v;
}

/** A value on the knob's scale: rises at once, falls by 2 % of the scale per paint. */
float advancedLevel (const Editor::KnobThreshold&, float level, float value, juce::Slider& slider)
{
    const auto x = juce::jlimit (slider.getMinimum(), slider.getMaximum(), (double) value);
    const auto p = (float) slider.valueToProportionOfLength (x);
    return level < p ? p : juce::jmax (level - 0.02f, p);
}

float advancedLevel (const Editor::KnobMeter& record, float level, float value, juce::Slider&)
{
    const auto v = juce::jlimit (0.0f, 1.0f, value / record.maxValue);
    return level < v ? v : 0.8f * level + 0.2f * v;
}

float drawnAmount (const Editor::KnobLevel&, float level) { return level > 0.004f ? level : 0.0f; }
float drawnAmount (const Editor::KnobThreshold&, float level) { return level < 0.004f ? 0.0f : level; }
float drawnAmount (const Editor::KnobMeter&, float level) { return level > 0.004f ? level : 0.0f; }

/** A level on the knob's own track, growing back from its far end: cream beyond the
    knob's setting, amber where it overlaps the value arc. */
void draw (juce::Graphics& g, const Editor::KnobLevel&, float level, juce::Slider& slider)
{
    if (level <= 0.004f)
        return;

    const KnobGeometry knob (slider);
    const auto levelStart = 1.0f - level;
    const auto q = juce::jmax (knob.position, levelStart);

    if (q < 0.999f)
        knob.strokeArc (g, knob.trackRadius, q, 1.0f, 5.0f, kCream.withAlpha ((juce::uint8) 0x8c));
    if (knob.position > levelStart + 0.004f)
        knob.strokeArc (g, knob.trackRadius, levelStart, knob.position, 5.0f, kAmber);
}

/** A value on the knob's scale outside the knob: cream up to the setting, amber above it. */
void draw (juce::Graphics& g, const Editor::KnobThreshold&, float level, juce::Slider& slider)
{
    if (level < 0.004f)
        return;

    const KnobGeometry knob (slider);
    knob.strokeArc (g, knob.outerRadius, 0.0f, juce::jmin (knob.position, level), 3.0f,
                    kCream.withAlpha ((juce::uint8) 0x99));
    if (level > knob.position + 0.004f)
        knob.strokeArc (g, knob.outerRadius, knob.position, level, 3.0f, kAmber);
}

/** A meter ring outside the knob, filling from the end of its travel backwards. */
void draw (juce::Graphics& g, const Editor::KnobMeter&, float level, juce::Slider& slider)
{
    const KnobGeometry knob (slider);
    knob.strokeArc (g, knob.outerRadius, 0.0f, 1.0f, 2.5f, kPanel.brighter (0.12f));
    if (level > 0.004f)
        knob.strokeArc (g, knob.outerRadius, 1.0f - level, 1.0f, 2.5f, kAmber);
}

/** Adds an overlay's drawn amount to the look of the knob it sits on. */
void addToLook (Editor::KnobLook& look, juce::Slider& slider, float amount)
{
    if (look.amounts.empty())
    {
        const auto rotary = slider.getRotaryParameters();
        look.bounds = slider.getBounds();
        look.position = (float) slider.valueToProportionOfLength (slider.getValue());
        look.startAngle = rotary.startAngleRadians;
        look.endAngle = rotary.endAngleRadians;
    }
    look.amounts.push_back (amount);
}

/** Walks every overlay over every matching visible knob in paint order: the knob-level
    records, then the threshold records, then the meter rings; within a list, records in
    order and, for each, the matching controls in order. `visit` gets the record, its
    index in its list, the control's index and the knob. */
template <typename Visit>
void forEachOverlay (Editor& editor, Visit&& visit)
{
    auto walk = [&] (auto& records)
    {
        for (size_t r = 0; r < records.size(); ++r)
            for (int c = 0; c < editor.controls.size(); ++c)
                if (auto* knob = knobFor (*editor.controls[c], records[r].paramId))
                    visit (records[r], r, c, *knob);
    };

    walk (editor.knobLevels);
    walk (editor.knobThresholds);
    walk (editor.knobMeters);
}

juce::Rectangle<int> boundsOf (const std::optional<Editor::KnobLook>& look)
{
    return look ? look->bounds : juce::Rectangle<int>();
}
}

bool Editor::KnobLook::operator== (const KnobLook& o) const
{
    return bounds == o.bounds && position == o.position && startAngle == o.startAngle && endAngle == o.endAngle
        && amounts == o.amounts;
}

void Editor::paintOverChildren (juce::Graphics& g)
{
    std::vector<KnobLook> drawn ((size_t) controls.size());

    // Each paint advances the levels of the overlays it draws, reading their values afresh.
    if (! customPanel)
        forEachOverlay (*this, [&] (auto& record, size_t, int control, juce::Slider& knob)
        {
            record.level = advancedLevel (record, record.level, record.value(), knob);
            draw (g, record, record.level, knob);
            addToLook (drawn[(size_t) control], knob, drawnAmount (record, record.level));
        });

    // A paint that covers a knob whole now shows its look; one that changed only part of it
    // leaves the look unknown, so that the next tick repaints the knob.
    const auto clip = g.getClipBounds();
    shown.knobs.resize ((size_t) controls.size(), KnobLook {});

    for (size_t c = 0; c < drawn.size(); ++c)
    {
        auto& was = shown.knobs[c];
        if (was && *was == drawn[c])
            continue;

        const auto area = boundsOf (was).getUnion (drawn[c].bounds);
        if (clip.contains (area))
            was = std::move (drawn[c]);
        else if (clip.intersects (area))
            was.reset();
    }
}

std::vector<Editor::KnobLook> Editor::nextKnobLooks()
{
    std::vector<KnobLook> next ((size_t) controls.size());
    if (customPanel)
        return next;

    // The levels as the next paint will advance them, each record's value read once.
    struct Simulated { const void* record; float level, value; };
    std::vector<Simulated> simulated;

    forEachOverlay (*this, [&] (auto& record, size_t, int control, juce::Slider& knob)
    {
        auto it = std::find_if (simulated.begin(), simulated.end(), [&] (const Simulated& s) { return s.record == &record; });
        if (it == simulated.end())
            it = simulated.insert (simulated.end(), { &record, record.level, record.value() });

        it->level = advancedLevel (record, it->level, it->value, knob);
        addToLook (next[(size_t) control], knob, drawnAmount (record, it->level));
    });
    return next;
}

bool Editor::refreshKnobOverlays()
{
    const auto next = nextKnobLooks();
    shown.knobs.resize (next.size(), KnobLook {});
    auto changed = false;

    for (size_t c = 0; c < next.size(); ++c)
    {
        const auto& was = shown.knobs[c];
        if (was && *was == next[c])
            continue;

        // An unknown look is repainted wherever the knob is.
        const auto* slider = controls[(int) c]->slider.get();
        const auto previous = was ? was->bounds : (slider != nullptr ? slider->getBounds() : juce::Rectangle<int>());
        repaint (previous.getUnion (next[c].bounds));
        changed = true;
    }

    return changed;
}
}
