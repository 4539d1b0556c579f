#pragma once

#include "framework/Editor.h"

namespace tq
{
/** Draws the editor's vertical level meters: the bar, its fill (range or centre-zero),
    scale ticks with labels, markers, zones with captions, and the read-out above and
    the label below each bar. Called by Editor::paint; keeps no state.
*/
namespace MeterDrawing
{
    /** The built-in meter configured by the editor's meter members; nothing when hidden. */
    void drawBuiltIn (juce::Graphics&, const Editor&);

    /** One meter record; its getters are called afresh on every paint. */
    void drawRecord (juce::Graphics&, const Editor::Meter&);
}
}
