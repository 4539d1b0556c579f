/*
 * Decodes a control-list string by peeling characters off its ends. The first character picks the
 * kind, and whatever matches no other kind falls through to the parameter decoder, so no input is
 * rejected. Nothing is looked up here, so the caller has to cope with an ID that names no
 * parameter.
 */
#include "framework/ControlList.h"

namespace tq
{
namespace
{
void decodeParameter (const juce::String& entry, ControlEntry& result)
{
    auto rest = entry;

    // Brackets come off before the marker is read: "[=mode]" opens and closes a group, sets
    // asCombo and leaves the ID "mode".
    if (rest.startsWithChar ('['))
    {
        result.opensGroup = true;
        rest = rest.substring (1);
    }

    // Looked for on the entry as written, so "[]" both opens and closes.
    if (entry.endsWithChar (']'))
    {
        result.closesGroup = true;
        rest = rest.dropLastCharacters (1);
    }

    // One marker at most is taken, so "=~x" is a combo entry with the ID "~x". An empty rest reads
    // as the null character and matches no case.
    switch (rest[0])
    {
        case '=': result.asCombo = true;  break;
        case '~': result.inverted = true; break;
        case '|': result.vertical = true; break;
        case '?': result.dormant = true;  break;
        default:  break;
    }

    if (result.asCombo || result.inverted || result.vertical || result.dormant)
        rest = rest.substring (1);

    // The first ">" splits: "cutoff>sync" gives paramId "cutoff" and miniId "sync".
    const auto arrow = rest.indexOfChar ('>');

    if (arrow >= 0)
    {
        result.hasMini = true;
        result.paramId = rest.substring (0, arrow);
        result.miniId = rest.substring (arrow + 1);
    }
    else
    {
        result.paramId = rest;
    }
}

void decodeReset (const juce::String& entry, ControlEntry& result)
{
    const auto body = entry.substring (1);
    const auto colon = body.indexOfChar (':');

    if (colon < 0)
    {
        result.text = body;
        return;
    }

    result.text = body.substring (0, colon);
    // Tokens are not trimmed, so a space after a comma becomes part of the next ID.
    result.resetIds = juce::StringArray::fromTokens (body.substring (colon + 1), ",", "");
}
}

ControlEntry parseControlEntry (const juce::String& entry)
{
    ControlEntry result;

    if (entry.startsWithChar ('#'))
    {
        result.kind = ControlEntry::Kind::heading;
        result.text = entry.substring (1);
    }
    else if (entry.startsWithChar ('!'))
    {
        result.kind = ControlEntry::Kind::power;
        result.paramId = entry.substring (1);
    }
    else if (entry == "_")
    {
        result.kind = ControlEntry::Kind::spacer;
    }
    else if (entry.startsWithChar ('*'))
    {
        result.kind = ControlEntry::Kind::reset;
        decodeReset (entry, result);
    }
    else
    {
        decodeParameter (entry, result);
    }

    return result;
}
}
