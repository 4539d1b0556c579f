/*
 * Takes snapshots of two kinds of meter, works out which screen areas a change between two
 * snapshots touches, and paints a snapshot. Only the read functions call the editor's getters;
 * comparing, measuring and drawing use the stored values, so equal snapshots give equal pictures.
 * The areas are the bar grown by fixed margins, which must cover everything the drawing helpers
 * put outside it. A new offset in a helper therefore has to be checked against areaOf() and
 * changedParts().
 */
#include "framework/MeterDrawing.h"

#include <tuple>

namespace tq
{
namespace
{
const juce::FontOptions readoutFont { 12.0f };
const juce::FontOptions tickFont { 9.5f };
const juce::FontOptions captionFont { 10.5f, juce::Font::bold };

/** Where a value lies between two ends, 0..1; an empty range counts as 0. */
float proportion (float value, float low, float high)
{
    // A reversed range works too: value 2.5 from low 10 to high 0 gives -7.5 / -10 = 0.75. Values
    // outside the range are held at its ends.
    const auto range = high - low;
    return range != 0.0f ? juce::jlimit (0.0f, 1.0f, (value - low) / range) : 0.0f;
}

void drawBackground (juce::Graphics& g, juce::Rectangle<float> bar)
{
    g.setColour (kPanel);
    g.fillRoundedRectangle (bar, 4.0f);
}

/** Centre-zero fill for f in -1..1: cyan above the centre line, amber below it. */
void drawCentredFill (juce::Graphics& g, juce::Rectangle<float> bar, float f)
{
    // For a bar 100 high and f = -0.5, half is 50 and length 25, so the fill covers the 25 pixels
    // below the centre. The callers limit f to -1..1; a larger value would run out of the bar.
    const auto half = bar.getHeight() * 0.5f;
    const auto length = std::abs (f) * half;
    const auto centreY = bar.getY() + half;

    g.setColour (f >= 0.0f ? kCyan : kAmber);
    g.fillRect (bar.getX(), f >= 0.0f ? centreY - length : centreY, bar.getWidth(), length);

    // Drawn after the fill so that the zero line stays visible over it.
    g.setColour (kCream);
    g.fillRect (bar.getX() - 5.0f, centreY - 1.0f, bar.getWidth() + 10.0f, 2.0f);
}

/** The y of a proportion p of the bar, measured from the top or from the bottom. */
float levelY (juce::Rectangle<float> bar, float p, bool fromTop)
{
    return fromTop ? bar.getY() + p * bar.getHeight() : bar.getBottom() - p * bar.getHeight();
}

/** Scale marks every `step` up to (not including) `span`, labelled `labelBase` + the offset.
    Leaves the tick font set; the caller restores its own. */
void drawTicks (juce::Graphics& g, juce::Rectangle<float> bar, float span, float step, bool fromTop, float labelBase)
{
    g.setFont (tickFont);
    const auto shade = juce::Colours::black.withAlpha ((juce::uint8) 0x73);
    const auto mark = kCream.withAlpha ((juce::uint8) 0x8c);

    // A span of 20 with a step of 5 marks 5, 10 and 15; the 0.01 keeps rounding from adding a mark
    // at the very end. The step must be above zero or the loop would not advance, which is why
    // both callers test tickStep first.
    for (int k = 1; (float) k * step < span - 0.01f; ++k)
    {
        const auto t = (float) k * step;
        const auto y = levelY (bar, juce::jlimit (0.0f, 1.0f, t / span), fromTop);

        g.setColour (shade);
        g.fillRect (bar.getX(), y - 0.5f, bar.getWidth(), 1.0f);
        g.setColour (mark);
        g.fillRect (bar.getX() - 4.0f, y - 0.5f, 3.0f, 1.0f);
        // Labels are whole numbers, so a fractional step shows the nearest one. With a base of -60
        // and an offset of 12 the label is -48.
        g.drawText (juce::String (juce::roundToInt (labelBase + t)),
                    juce::Rectangle<float> (bar.getX() - 25.0f, y - 6.0f, 19.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}

/** Read-out above the bar and label below it; `spread` is how far the texts reach past each side. */
void drawTexts (juce::Graphics& g, juce::Rectangle<float> bar, float spread,
                const juce::String& readout, const juce::String& label)
{
    g.setColour (kCream);
    g.setFont (readoutFont);
    const auto width = juce::jmax (0.0f, bar.getWidth() + 2.0f * spread);
    g.drawText (label, juce::Rectangle<float> (bar.getX() - spread, bar.getBottom() + 2.0f, width, 16.0f),
                juce::Justification::centred, true);
    g.drawText (readout, juce::Rectangle<float> (bar.getX() - spread, bar.getY() - 18.0f, width, 16.0f),
                juce::Justification::centred, true);
}

/** A getter's "read-out\nlabel" text: the read-out always, the label only when the text has one. */
void splitText (const juce::String& text, juce::String& readout, juce::String& label)
{
    // A text without a line break leaves the label as it was, so the caller must fill in its
    // default beforehand. A text ending in the break gives an empty label.
    readout = text.upToFirstOccurrenceOf ("\n", false, false);
    if (text.containsChar ('\n'))
        label = text.fromFirstOccurrenceOf ("\n", false, false);
}

// Reads the zone without testing it, so the caller must know that it is set.
void drawZone (juce::Graphics& g, juce::Rectangle<float> bar, const Editor::MeterReading& meter)
{
    const auto [low, high] = *meter.zone;
    // Edges outside min..max are held at the bar's ends. For a range of -60..0, a zone of -20..-10
    // and a bar 120 high, the edges lie 80 and 100 pixels above the bottom, which gives a band 20
    // high.
    const auto lowY = levelY (bar, proportion (low, meter.min, meter.max), false);
    const auto highY = levelY (bar, proportion (high, meter.min, meter.max), false);
    const auto x = bar.getX();
    const auto w = bar.getWidth();

    g.setColour (kCream.withAlpha ((juce::uint8) 0x1a));
    g.fillRect (x, highY, w, lowY - highY);

    const auto bracket = kCream.withAlpha ((juce::uint8) 0x73);
    g.setColour (bracket);
    g.fillRect (x - 4.0f, highY, 3.0f, lowY - highY);
    g.fillRect (x + w + 1.0f, highY, 3.0f, lowY - highY);

    if (meter.caption.isEmpty())
        return;

    // Still in the bracket colour. This line along the zone's lower edge appears only together
    // with a caption.
    g.fillRect (x - 8.0f, lowY - 1.0f, w + 16.0f, 2.0f);

    const auto savedFont = g.getCurrentFont();
    g.setColour (kCream.withAlpha ((juce::uint8) 0xcc));
    g.setFont (captionFont);
    g.drawText (meter.caption, juce::Rectangle<float> (x - 44.0f, lowY - 7.0f, 33.0f, 14.0f),
                juce::Justification::centredRight, true);
    g.setFont (savedFont);
}

// Reads the marker without testing it, so the caller must do so.
void drawRecordMarker (juce::Graphics& g, juce::Rectangle<float> bar, const Editor::MeterReading& meter)
{
    const auto y = levelY (bar, proportion (*meter.marker, meter.min, meter.max), false);
    const auto thickness = meter.draggable ? 4.0f : 2.0f;
    const auto overhang = meter.draggable ? 9.0f : 5.0f;

    // The colour depends on whether the meter has ticks, which is why readRecord() stores the tick
    // step for centred meters as well.
    g.setColour (meter.tickStep > 0.0f ? kAmber : kCream);
    g.fillRoundedRectangle (bar.getX() - overhang, y - thickness * 0.5f,
                            bar.getWidth() + 2.0f * overhang, thickness, 1.5f);
}

/** A bar grown by how far its drawing reaches past each side, clipped to nothing negative. */
juce::Rectangle<int> grown (juce::Rectangle<int> r, int dx, int dy)
{
    return { r.getX() - dx, r.getY() - dy, juce::jmax (0, r.getWidth() + 2 * dx), juce::jmax (0, r.getHeight() + 2 * dy) };
}
}

// Every field that affects the pixels has to stand in both lists, in the same order; a field left
// out could change without the meter being repainted. Floats are compared exactly.
bool Editor::BuiltInMeterReading::operator== (const BuiltInMeterReading& o) const
{
    return std::tie (bar, hidden, centred, span, level, max, tickStep, rises, marker, readout, label)
        == std::tie (o.bar, o.hidden, o.centred, o.span, o.level, o.max, o.tickStep, o.rises, o.marker, o.readout, o.label);
}

bool Editor::MeterReading::operator== (const MeterReading& o) const
{
    return std::tie (bar, drawn, value, min, max, tickStep, centred, hangs, alert, draggable, zone, caption, marker, readout, label)
        == std::tie (o.bar, o.drawn, o.value, o.min, o.max, o.tickStep, o.centred, o.hangs, o.alert, o.draggable, o.zone,
                     o.caption, o.marker, o.readout, o.label);
}

Editor::BuiltInMeterReading MeterDrawing::readBuiltIn (const Editor& editor)
{
    Editor::BuiltInMeterReading r;
    r.bar = editor.meterBar;
    r.hidden = editor.meterHidden;
    // A hidden reading keeps its other fields at their defaults and calls no getters, so two of
    // them with the same bar are equal whatever the level does.
    if (r.hidden)
        return r;

    r.level = editor.meterLevel;
    r.max = editor.meterMax;
    // The presence of a span getter alone selects the centre-zero form.
    r.centred = editor.meterSpan != nullptr;

    if (r.centred)
    {
        // The span is a divisor in draw(), so it is kept at 1 or more: a getter returning 0.2
        // yields 1, and a level of 0.5 then fills half of the upper half.
        r.span = juce::jmax (editor.meterSpan(), 1.0f);
    }
    else
    {
        r.rises = editor.meterRises;
        r.tickStep = editor.meterTickStep;

        // The marker belongs to the scale: only with ticks, and only when it shows.
        if (r.tickStep > 0.0f && editor.meterMarker != nullptr)
            if (const auto value = editor.meterMarker(); value > 0.05f)
                r.marker = value;
    }

    // Defaults come first, since splitText() may replace only the read-out. The level is shown
    // negated: 6 reads as -6.0 dB.
    r.readout = juce::String (-editor.meterLevel, 1) + " dB";
    r.label = editor.meterLabel;
    if (editor.meterText != nullptr)
        splitText (editor.meterText(), r.readout, r.label);
    return r;
}

Editor::MeterReading MeterDrawing::readRecord (const Editor::Meter& meter)
{
    Editor::MeterReading r;
    r.bar = meter.bar;

    // Every meter a product adds has a level getter; one without shows nothing.
    r.drawn = meter.value != nullptr;
    if (! r.drawn)
        return r;

    r.value = meter.value();
    r.min = meter.min;
    r.max = meter.max;
    r.centred = meter.centred;

    // Centred meters ignore zone, alert and hanging. Leaving those at their defaults means that a
    // change in them does not trigger a repaint.
    if (! r.centred)
    {
        if (meter.zone != nullptr)
        {
            r.zone = meter.zone();
            r.caption = meter.caption;
        }
        r.alert = meter.alert != nullptr && meter.alert();
        r.hangs = meter.hangs;
    }

    r.tickStep = meter.tickStep;
    if (meter.marker != nullptr)
    {
        // Unlike the built-in meter's marker, this one is taken at any value and without ticks.
        r.marker = meter.marker();
        r.draggable = meter.onMarkerDrag != nullptr;
    }

    // Not negated, unlike the built-in meter's read-out.
    r.readout = juce::String (r.value, 1) + " dB";
    r.label = meter.label;
    if (meter.text != nullptr)
        splitText (meter.text(), r.readout, r.label);
    return r;
}

// Ticks and their labels reach 25 pixels left of a bar, read-outs 24 either side of the
// built-in one and 26 of a record, zone captions 44; texts 18 above and below.
juce::Rectangle<int> MeterDrawing::areaOf (const Editor::BuiltInMeterReading& reading)
{
    return reading.hidden ? juce::Rectangle<int>() : grown (reading.bar, 30, 22);
}

juce::Rectangle<int> MeterDrawing::areaOf (const Editor::MeterReading& reading)
{
    return reading.drawn ? grown (reading.bar, 44, 22) : juce::Rectangle<int>();
}

namespace
{
/** The bar and its read-out when `was` with the level of `now` is `now`, else both whole areas. */
template <typename Reading, typename Level>
juce::RectangleList<int> changedParts (const Reading& was, const Reading& now, Level level, int spread)
{
    // Copies the old reading, puts in the new level and read-out, and compares. If the level goes
    // from 3 to 4 and nothing else differs, the copy equals the new reading and the small area is
    // enough; if the label changed as well, it does not, and both whole areas are repainted.
    auto withNewLevel = was;
    withNewLevel.*level = now.*level;
    withNewLevel.readout = now.readout;

    juce::RectangleList<int> area;
    if (withNewLevel == now)
    {
        // The bar is enough for a new level because the fill never leaves it; the ticks, markers
        // and brackets beside it stay the same.
        area.add (now.bar);
        // The same rectangle in which drawTexts() puts the read-out. The spread must equal the one
        // draw() passes there, 24 for the built-in meter and 26 for a record, or remnants of the
        // old text could stay on screen.
        area.add ({ now.bar.getX() - spread, now.bar.getY() - 18, juce::jmax (0, now.bar.getWidth() + 2 * spread), 16 });
    }
    else
    {
        // Both are needed when a bar moves. When a meter is being hidden, the new area is empty
        // and the old one clears it from the screen.
        area.add (MeterDrawing::areaOf (was));
        area.add (MeterDrawing::areaOf (now));
    }
    return area;
}
}

juce::RectangleList<int> MeterDrawing::changedArea (const Editor::BuiltInMeterReading& was, const Editor::BuiltInMeterReading& now)
{
    return changedParts (was, now, &Editor::BuiltInMeterReading::level, 24);
}

juce::RectangleList<int> MeterDrawing::changedArea (const Editor::MeterReading& was, const Editor::MeterReading& now)
{
    return changedParts (was, now, &Editor::MeterReading::value, 26);
}

void MeterDrawing::draw (juce::Graphics& g, const Editor::BuiltInMeterReading& meter)
{
    if (meter.hidden)
        return;

    const auto bar = meter.bar.toFloat();
    drawBackground (g, bar);

    if (meter.centred)
    {
        // A level of -3 with a span of 12 gives -0.25, a quarter of the lower half.
        drawCentredFill (g, bar, juce::jlimit (-1.0f, 1.0f, meter.level / meter.span));
    }
    else
    {
        const auto f = proportion (meter.level, 0.0f, meter.max);
        const auto length = f * bar.getHeight();
        g.setColour (kCyan);
        // A level of 6 with a maximum of 24 fills 50 pixels of a bar 200 high, from the bottom if
        // the meter rises and from the top if not.
        g.fillRoundedRectangle (bar.getX(), meter.rises ? bar.getBottom() - length : bar.getY(),
                                bar.getWidth(), length, 4.0f);

        if (meter.tickStep > 0.0f)
        {
            const auto savedFont = g.getCurrentFont();
            // The scale starts at the same end as the fill, so the marks agree with the fill's
            // edge; the marker below uses the same direction.
            drawTicks (g, bar, meter.max, meter.tickStep, ! meter.rises, 0.0f);

            if (meter.marker)
            {
                const auto y = levelY (bar, proportion (*meter.marker, 0.0f, meter.max), ! meter.rises);
                g.setColour (kAmber);
                g.fillRect (bar.getX() - 3.0f, y - 1.0f, bar.getWidth() + 6.0f, 2.0f);
            }
            g.setFont (savedFont);
        }
    }

    drawTexts (g, bar, 24.0f, meter.readout, meter.label);
}

void MeterDrawing::draw (juce::Graphics& g, const Editor::MeterReading& meter)
{
    if (! meter.drawn)
        return;

    const auto bar = meter.bar.toFloat();
    drawBackground (g, bar);

    if (meter.centred)
    {
        // Only max sets the scale here, and a max of zero gives an empty fill instead of a
        // division by zero.
        drawCentredFill (g, bar, meter.max != 0.0f ? juce::jlimit (-1.0f, 1.0f, meter.value / meter.max) : 0.0f);
    }
    else
    {
        // Drawn before the fill, which therefore covers the band where they overlap.
        if (meter.zone)
            drawZone (g, bar, meter);

        const auto length = proportion (meter.value, meter.min, meter.max) * bar.getHeight();
        g.setColour (meter.alert ? kAmber : kCyan);
        g.fillRoundedRectangle (bar.getX(), meter.hangs ? bar.getY() : bar.getBottom() - length,
                                bar.getWidth(), length, 4.0f);

        if (meter.tickStep > 0.0f)
        {
            const auto savedFont = g.getCurrentFont();
            // With min -60, max 0 and a step of 12 the marks read -48, -36, -24 and -12.
            drawTicks (g, bar, meter.max - meter.min, meter.tickStep, meter.hangs, meter.min);
            g.setFont (savedFont);
        }
    }

    // Last of the bar's parts, so it lies over the fill and ticks. Centred records get it too,
    // placed by min..max while their fill is scaled by max alone; the two agree when min is -max.
    // With -12..12, a marker at 6 sits at 0.75 of the height, where a fill of 6 ends.
    if (meter.marker)
        drawRecordMarker (g, bar, meter);

    drawTexts (g, bar, 26.0f, meter.readout, meter.label);
}
}
