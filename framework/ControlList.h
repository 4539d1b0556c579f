#pragma once

#include <juce_core/juce_core.h>

namespace tq
{
/** One entry of an editor's control list, decoded but not yet bound to anything.

    "#Text" is a section heading, "!id" the power button, "_" an empty grid cell,
    "*Text:id1,id2" a reset button; anything else is a parameter control: an optional
    leading "[" (opens a group) and trailing "]" (closes it), then at most one of
    "=", "~", "|", "?", then the parameter ID, optionally followed by ">miniId".
*/
struct ControlEntry
{
    enum class Kind { heading, power, spacer, reset, parameter };

    Kind kind = Kind::parameter;
    juce::String text;            // heading text, or the reset button's text
    juce::String paramId;         // the parameter of a power button or a control
    juce::StringArray resetIds;   // parameters a reset button restores, as written

    bool opensGroup = false;
    bool closesGroup = false;
    bool asCombo = false;         // "=": a choice parameter shown as a combo box
    bool inverted = false;        // "~": inverted two-state or three-state button
    bool vertical = false;        // "|": a vertical fader
    bool dormant = false;         // "?": dimmed until first clicked
    bool hasMini = false;         // text after ">" names a mini toggle's parameter
    juce::String miniId;

    /** True for the entries that occupy a cell of the grid. */
    bool takesCell() const noexcept { return kind != Kind::heading && kind != Kind::power; }
};

/** Decodes one entry string. Every string is a valid entry; markers are whole characters,
    so a multi-byte UTF-8 character is never split. */
ControlEntry parseControlEntry (const juce::String& entry);
}
