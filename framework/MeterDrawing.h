#pragma once

#include "framework/Editor.h"

namespace tq
{
/** Draws the editor's vertical level meters: the bar, its fill (range or centre-zero),
    scale ticks with labels, markers, zones with captions, and the read-out above and
    the label below each bar.

    Drawing works from readings: everything that decides a meter's pixels, its getters'
    results included, taken in one go. The editor's timer takes a reading on every tick
    and repaints a meter only when its reading differs from the one on screen; paint
    draws the readings on screen, so a meter never shows half of an older value.
*/
namespace MeterDrawing
{
    /** The built-in meter configured by the editor's meter members. */
    Editor::BuiltInMeterReading readBuiltIn (const Editor&);

    /** One meter record; calls the getters that drawing it needs. */
    Editor::MeterReading readRecord (const Editor::Meter&);

    /** What a reading covers on screen, read-out, label, ticks and captions included. */
    juce::Rectangle<int> areaOf (const Editor::BuiltInMeterReading&);
    juce::Rectangle<int> areaOf (const Editor::MeterReading&);

    /** What a change from one reading to the next repaints: a new level alone touches only
        the bar and its read-out; anything else the whole meter, where it was and where it is. */
    juce::RectangleList<int> changedArea (const Editor::BuiltInMeterReading& was, const Editor::BuiltInMeterReading& now);
    juce::RectangleList<int> changedArea (const Editor::MeterReading& was, const Editor::MeterReading& now);

    /** Nothing for a hidden built-in meter or a record without a level getter. */
    void draw (juce::Graphics&, const Editor::BuiltInMeterReading&);
    void draw (juce::Graphics&, const Editor::MeterReading&);
}
}
