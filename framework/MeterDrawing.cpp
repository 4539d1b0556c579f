#include "framework/MeterDrawing.h"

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
    const auto half = bar.getHeight() * 0.5f;
    const auto length = std::abs (f) * half;
    const auto centreY = bar.getY() + half;

    g.setColour (f >= 0.0f ? kCyan : kAmber);
    g.fillRect (bar.getX(), f >= 0.0f ? centreY - length : centreY, bar.getWidth(), length);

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

    for (int k = 1; (float) k * step < span - 0.01f; ++k)
    {
        const auto t = (float) k * step;
        const auto y = levelY (bar, juce::jlimit (0.0f, 1.0f, t / span), fromTop);

        g.setColour (shade);
        g.fillRect (bar.getX(), y - 0.5f, bar.getWidth(), 1.0f);
        g.setColour (mark);
        g.fillRect (bar.getX() - 4.0f, y - 0.5f, 3.0f, 1.0f);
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
    readout = text.upToFirstOccurrenceOf ("\n", false, false);
    if (text.containsChar ('\n'))
        label = text.fromFirstOccurrenceOf ("\n", false, false);
}

void drawZone (juce::Graphics& g, juce::Rectangle<float> bar, const Editor::Meter& meter)
{
    const auto [low, high] = meter.zone();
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

    g.fillRect (x - 8.0f, lowY - 1.0f, w + 16.0f, 2.0f);

    const auto savedFont = g.getCurrentFont();
    g.setColour (kCream.withAlpha ((juce::uint8) 0xcc));
    g.setFont (captionFont);
    g.drawText (meter.caption, juce::Rectangle<float> (x - 44.0f, lowY - 7.0f, 33.0f, 14.0f),
                juce::Justification::centredRight, true);
    g.setFont (savedFont);
}

void drawRecordMarker (juce::Graphics& g, juce::Rectangle<float> bar, const Editor::Meter& meter)
{
    const auto y = levelY (bar, proportion (meter.marker(), meter.min, meter.max), false);
    const auto draggable = meter.onMarkerDrag != nullptr;
    const auto thickness = draggable ? 4.0f : 2.0f;
    const auto overhang = draggable ? 9.0f : 5.0f;

    g.setColour (meter.tickStep > 0.0f ? kAmber : kCream);
    g.fillRoundedRectangle (bar.getX() - overhang, y - thickness * 0.5f,
                            bar.getWidth() + 2.0f * overhang, thickness, 1.5f);
}
}

void MeterDrawing::drawBuiltIn (juce::Graphics& g, const Editor& editor)
{
    if (editor.meterHidden)
        return;

    const auto bar = editor.meterBar.toFloat();
    drawBackground (g, bar);

    if (editor.meterSpan != nullptr)
    {
        const auto span = juce::jmax (editor.meterSpan(), 1.0f);
        drawCentredFill (g, bar, juce::jlimit (-1.0f, 1.0f, editor.meterLevel / span));
    }
    else
    {
        const auto f = proportion (editor.meterLevel, 0.0f, editor.meterMax);
        const auto length = f * bar.getHeight();
        g.setColour (kCyan);
        g.fillRoundedRectangle (bar.getX(), editor.meterRises ? bar.getBottom() - length : bar.getY(),
                                bar.getWidth(), length, 4.0f);

        if (editor.meterTickStep > 0.0f)
        {
            const auto savedFont = g.getCurrentFont();
            drawTicks (g, bar, editor.meterMax, editor.meterTickStep, ! editor.meterRises, 0.0f);

            if (editor.meterMarker != nullptr)
            {
                const auto value = editor.meterMarker();
                if (value > 0.05f)
                {
                    const auto y = levelY (bar, proportion (value, 0.0f, editor.meterMax), ! editor.meterRises);
                    g.setColour (kAmber);
                    g.fillRect (bar.getX() - 3.0f, y - 1.0f, bar.getWidth() + 6.0f, 2.0f);
                }
            }
            g.setFont (savedFont);
        }
    }

    auto readout = juce::String (-editor.meterLevel, 1) + " dB";
    auto label = editor.meterLabel;
    if (editor.meterText != nullptr)
        splitText (editor.meterText(), readout, label);

    drawTexts (g, bar, 24.0f, readout, label);
}

void MeterDrawing::drawRecord (juce::Graphics& g, const Editor::Meter& meter)
{
    // Every meter a product adds has a level getter; one without shows nothing.
    if (meter.value == nullptr)
        return;

    const auto bar = meter.bar.toFloat();
    const auto value = meter.value();
    drawBackground (g, bar);

    if (meter.centred)
    {
        drawCentredFill (g, bar, meter.max != 0.0f ? juce::jlimit (-1.0f, 1.0f, value / meter.max) : 0.0f);
    }
    else
    {
        if (meter.zone != nullptr)
            drawZone (g, bar, meter);

        const auto alerted = meter.alert != nullptr && meter.alert();
        const auto length = proportion (value, meter.min, meter.max) * bar.getHeight();
        g.setColour (alerted ? kAmber : kCyan);
        g.fillRoundedRectangle (bar.getX(), meter.hangs ? bar.getY() : bar.getBottom() - length,
                                bar.getWidth(), length, 4.0f);

        if (meter.tickStep > 0.0f)
        {
            const auto savedFont = g.getCurrentFont();
            drawTicks (g, bar, meter.max - meter.min, meter.tickStep, meter.hangs, meter.min);
            g.setFont (savedFont);
        }
    }

    if (meter.marker != nullptr)
        drawRecordMarker (g, bar, meter);

    auto readout = juce::String (value, 1) + " dB";
    auto label = meter.label;
    if (meter.text != nullptr)
        splitText (meter.text(), readout, label);

    drawTexts (g, bar, 26.0f, readout, label);
}
}
