/*
 * Advances the live parts of the editor by one step per tick, driven by its own timer or, after
 * takeTicksFromIdle, by an outside caller. A tick places rings and minis beside their controls,
 * applies enable conditions, label texts and button statuses, and moves the ring and meter levels.
 * It then takes fresh readings of header, meters and knob overlays, compares them with those in
 * `shown`, and repaints just the places that differ. The result tells the caller whether there is
 * anything to paint.
 */
#include "framework/Editor.h"
#include "framework/MeterDrawing.h"

namespace tq
{
namespace
{
juce::Rectangle<int> grown (juce::Rectangle<int> r, int dx, int dy)
{
    // The margin is added on both sides: a 60 x 60 knob at (10, 10) grown by 4 becomes 68 x 68 at
    // (6, 6). A negative margin shrinks the rectangle, but its size stops at zero.
    return { r.getX() - dx, r.getY() - dy, juce::jmax (0, r.getWidth() + 2 * dx), juce::jmax (0, r.getHeight() + 2 * dy) };
}

int miniWidth (const juce::String& text)
{
    const auto n = text.length();
    return n < 2 ? 18 : (n <= 4 ? 32 : 40);
}

/** Every control bound to `paramId`, in list order. */
template <typename Fn>
void forEachControl (juce::OwnedArray<Editor::Control>& controls, const juce::String& paramId, Fn&& fn)
{
    for (auto* control : controls)
        if (control->paramId == paramId)
            fn (*control);
}

void applyEnabled (Editor::Control& control, bool enabled)
{
    // The control must have a slider, which the caller checks; the button is optional.
    control.slider->setEnabled (enabled);
    control.slider->setAlpha (enabled ? 1.0f : 0.3f);
    control.label.setAlpha (enabled ? 1.0f : 0.45f);

    if (control.button != nullptr)
    {
        control.button->setEnabled (enabled);
        control.button->setAlpha (enabled ? 1.0f : 0.3f);
    }
}

/** Shows the record's status on its button; true if that changed the button. */
bool applyStatus (Editor::ButtonStatus& record, juce::TextButton& button)
{
    // A leading '!' marks the status as active and is not displayed: "!HOT" shows HOT and blinks.
    // An empty text, or '!' alone, leaves the caption as it is.
    auto text = record.status();
    const auto active = text.startsWithChar ('!');
    auto changed = false;

    if (active)
        text = text.substring (1);

    if (text.isNotEmpty() && text != button.getButtonText())
    {
        button.setButtonText (text);
        button.repaint();
        changed = true;
    }

    // Each blink phase lasts 400 ms.
    const auto phase = (juce::Time::getMillisecondCounter() / 400) % 2 == 1;

    // The phase matters only while active. An inactive button that was never highlighted leaves
    // here, so its colours are not touched at all.
    if (active ? (record.shownActive && phase == record.shownPhase) : ! record.shownActive)
        return changed;

    // The colours are saved once, before the first highlight overwrites them. Reading them again
    // later could save amber as the colour to restore.
    if (! record.coloursSaved)
    {
        record.savedButtonColour = button.findColour (juce::TextButton::buttonColourId);
        record.savedTextColour = button.findColour (juce::TextButton::textColourOffId);
        record.coloursSaved = true;
    }

    record.shownActive = active;
    record.shownPhase = phase;

    if (active)
    {
        const auto highlight = phase ? kAmber.withBrightness (0.45f) : kAmber;
        button.setColour (juce::TextButton::buttonOnColourId, highlight);
        button.setColour (juce::TextButton::buttonColourId, highlight);
        // The off state borrows the on state's text colour, so the highlighted button looks the
        // same whether or not it is toggled.
        button.setColour (juce::TextButton::textColourOffId, button.findColour (juce::TextButton::textColourOnId));
    }
    else
    {
        button.setColour (juce::TextButton::buttonOnColourId, kCyan);
        button.setColour (juce::TextButton::buttonColourId, record.savedButtonColour);
        button.setColour (juce::TextButton::textColourOffId, record.savedTextColour);
    }

    button.repaint();
    return true;
}
}

void Editor::timerCallback()
{
    tick();
}

void Editor::takeTicksFromIdle()
{
    // From here on the levels and blinking advance only when the caller runs tick().
    stopTimer();
}

bool Editor::tick()
{
    auto changed = false;

    for (auto& ref : rings)
    {
        // Every ring's control must have a slider. Bounds are followed on each tick, so a moved or
        // hidden knob takes its ring along.
        const auto& slider = *ref.control->slider;
        ref.ring->setBounds (grown (slider.getBounds(), 4, 4));
        ref.ring->setVisible (slider.isVisible() && ! customPanel);
    }

    // A control's first mini goes right of its label text, any later one to the left.
    for (size_t i = 0; i < minis.size(); ++i)
    {
        auto& mini = minis[i];
        const auto& label = mini.control->label;
        const auto w = miniWidth (mini.button->getButtonText());
        const auto bounds = label.getBounds();
        const auto tw = juce::roundToInt (stringWidth (label.getFont(), label.getText()));
        const auto cx = bounds.getX() + bounds.getWidth() / 2;
        const auto onLeft = std::any_of (minis.begin(), minis.begin() + (std::ptrdiff_t) i,
                                         [&mini] (const MiniRef& earlier) { return earlier.control == mini.control; });

        // For a label at x 100 and 90 wide, with text 40 wide and a mini of 18, the right place is
        // max(169, 176) = 176 and the left one min(103, 96) = 96. Text 80 wide pushes them out to
        // 189 and 83, so the mini stays clear of the text.
        const auto x = onLeft ? juce::jmin (cx - tw / 2 - w - 4, bounds.getX() - 4)
                              : juce::jmax (cx + tw / 2 + 4, bounds.getRight() - w + 4);

        mini.button->setBounds (x, bounds.getY() + 2, w, 14);
        mini.button->setVisible (label.isVisible() && ! customPanel);
    }

    for (auto& when : enableWhens)
    {
        const int now = when.condition() ? 1 : 0;

        // Controls are touched only when the condition flips, so an enabled state set elsewhere
        // lasts until then.
        if (now == when.lastState)
            continue;

        when.lastState = now;
        changed = true;
        forEachControl (controls, when.paramId, [now] (Control& control)
        {
            if (control.slider != nullptr)
                applyEnabled (control, now == 1);
        });
    }

    // A named reference rather than a structured binding: clang 14 cannot capture one in a lambda.
    for (auto& valueText : valueTexts)
    {
        const auto& text = valueText.second;
        forEachControl (controls, valueText.first, [&text, &changed] (Control& control)
        {
            // The text function runs once for each matching control. Setting the label sends no
            // notification, so its listeners do not take this for an edit.
            const auto labelText = text();

            if (labelText != control.label.getText())
            {
                control.label.setText (labelText, juce::dontSendNotification);
                changed = true;
            }
        });
    }

    for (auto& ref : rings)
    {
        auto& ring = *ref.ring;
        const auto v = juce::jlimit (0.0f, 1.0f, ring.value() / ring.maxValue);
        const auto previous = ring.level;
        // A rise is taken over at once, while a fall covers a fifth of the remaining distance per
        // tick: from 1 towards 0 the level goes 0.8, 0.64, 0.512.
        ring.level = ring.level < v ? v : 0.8f * ring.level + 0.2f * v;

        if (ring.level != previous)
        {
            ring.repaint();
            changed = true;
        }
    }

    for (auto& record : buttonStatuses)
    {
        forEachControl (controls, record.paramId, [&record, &changed] (Control& control)
        {
            if (control.button != nullptr && applyStatus (record, *control.button))
                changed = true;
        });
    }

    // The built-in meter rises at once and falls with a ~148 ms time constant; a centre-zero
    // meter shows its value as it is.
    const auto value = meterValue();

    if (meterSpan != nullptr)
    {
        meterLevel = value;
    }
    else
    {
        // The time constant assumes ticks about 33 ms apart, as -33 / ln 0.8 is roughly 148.
        // Ticking at another rate changes the speed of the fall.
        const auto v = juce::jmax (0.0f, value);
        meterLevel = meterLevel < v ? v : 0.8f * meterLevel + 0.2f * v;
    }

    // This follows the level update, so the readings are taken from this tick's state. The call
    // stands in its own condition because joining it to `changed` with || could skip it and leave
    // `shown` out of date.
    if (refreshHeaderAndMeters())
        changed = true;

    if (refreshKnobOverlays())
        changed = true;

    // A custom panel paints from the product's own state, which the editor cannot compare.
    if (customPanel && customPaint != nullptr)
    {
        repaint (controlArea);
        changed = true;
    }

    return changed;
}

void Editor::repaintAreas (const juce::RectangleList<int>& areas)
{
    for (auto area : areas)
        repaint (area);
}

bool Editor::refreshHeaderAndMeters()
{
    auto changed = false;

    if (const auto header = readHeader(); ! shown.header || *shown.header != header)
    {
        repaint (juce::Rectangle<int> (0, 0, getWidth(), 48).getIntersection (getLocalBounds()));
        shown.header = header;
        shownLatency = header.latencySamples;
        changed = true;
    }

    if (const auto meter = MeterDrawing::readBuiltIn (*this); ! shown.meter || *shown.meter != meter)
    {
        // Without an earlier reading there is nothing to compare, so the meter's whole area is
        // repainted.
        repaintAreas (shown.meter ? MeterDrawing::changedArea (*shown.meter, meter)
                                  : juce::RectangleList<int> (MeterDrawing::areaOf (meter)));
        shown.meter = meter;
        changed = true;
    }

    for (size_t i = 0; i < meters.size(); ++i)
        if (refreshMeter (i))
            changed = true;

    // Records a product has removed leave their places to be repainted.
    for (size_t i = meters.size(); i < shown.meters.size(); ++i)
    {
        repaint (MeterDrawing::areaOf (shown.meters[i]));
        changed = true;
    }
    // Only shrinks the list: refreshMeter has already appended readings for new meters, so both
    // lists now have the same length.
    shown.meters.resize (juce::jmin (shown.meters.size(), meters.size()));
    return changed;
}

bool Editor::refreshMeter (size_t index)
{
    auto reading = MeterDrawing::readRecord (meters[index]);

    // Appending puts the reading at `index` only if that is the next free place, so the caller has
    // to go through the meters in ascending order.
    if (index >= shown.meters.size())
    {
        repaint (MeterDrawing::areaOf (reading));
        shown.meters.push_back (std::move (reading));
        return true;
    }

    auto& was = shown.meters[index];
    if (was == reading)
        return false;

    // The changed area needs both readings, so it is worked out before the old one is overwritten.
    repaintAreas (MeterDrawing::changedArea (was, reading));
    was = std::move (reading);
    return true;
}

void Editor::Ring::paint (juce::Graphics& g)
{
    // With a 60 pixel knob the ring component is 68 wide, leaving 64 here and a radius of 32, two
    // pixels outside the knob's edge.
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;

    if (radius <= 0.0f || level <= 0.0f)
        return;

    // Angles run clockwise from the top, so the arc starts at -135 degrees and a full level covers
    // 270. A level of 0.5 ends straight up.
    constexpr auto start = juce::MathConstants<float>::pi * -0.75f;
    constexpr auto sweep = juce::MathConstants<float>::pi * 1.5f;

    juce::Path arc;
    arc.addCentredArc (area.getCentreX(), area.getCentreY(), radius, radius, 0.0f, start, start + sweep * level, true);
    g.setColour (kCyan.withAlpha (0.8f));
    g.strokePath (arc, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
}
