// Decodes any line as a control-list entry, then builds a whole editor from the lines
// over a small parameter set, lays it out, ticks its timer and paints it. Checked: a
// decoded heading, power or parameter entry spells out the text it came from, every
// group names real controls, every cell lies inside the grid, and the editor's size
// follows the rules (width columns x 104 + 260, height at least 220).

#include "FuzzSupport.h"

#include "framework/ControlList.h"
#include "tests/EditorTestSupport.h"

namespace
{
    /** A parameter entry written back from its decoded parts. */
    juce::String respell (const tq::ControlEntry& entry)
    {
        juce::String text;
        if (entry.opensGroup)  text << "[";
        if (entry.asCombo)     text << "=";
        if (entry.inverted)    text << "~";
        if (entry.vertical)    text << "|";
        if (entry.dormant)     text << "?";
        text << entry.paramId;
        if (entry.hasMini)     text << ">" << entry.miniId;
        if (entry.closesGroup) text << "]";
        return text;
    }

    void checkEntry (const juce::String& text)
    {
        const auto entry = tq::parseControlEntry (text);

        if (entry.kind == tq::ControlEntry::Kind::heading)
            fuzz_support::require ("#" + entry.text == text, "heading '" + entry.text + "' from '" + text + "'");

        if (entry.kind == tq::ControlEntry::Kind::power)
            fuzz_support::require ("!" + entry.paramId == text, "power ID '" + entry.paramId + "' from '" + text + "'");

        if (entry.kind != tq::ControlEntry::Kind::parameter)
            return;

        const int markers = (int) entry.asCombo + (int) entry.inverted + (int) entry.vertical + (int) entry.dormant;
        fuzz_support::require (markers <= 1, "more than one marker decoded from '" + text + "'");
        fuzz_support::require (! entry.paramId.containsChar ('>'), "a '>' left in the ID of '" + text + "'");
        fuzz_support::require (respell (entry) == text, "'" + text + "' decodes to '" + respell (entry) + "'");
    }

    void checkEditor (const tq::Editor& editor)
    {
        const auto gridWidth = editor.columns * 104;
        fuzz_support::require (editor.columns == 1 || editor.columns == 2, "columns " + juce::String (editor.columns));
        fuzz_support::require (editor.getWidth() == gridWidth + 260, "width " + juce::String (editor.getWidth()));
        fuzz_support::require (editor.getHeight() >= 220, "height " + juce::String (editor.getHeight()));

        for (const auto& [first, last] : editor.groups)
        {
            fuzz_support::require (0 <= first && first <= last && last < editor.controls.size(),
                                   "group (" + juce::String (first) + ", " + juce::String (last) + ") of "
                                       + juce::String (editor.controls.size()) + " controls");
            fuzz_support::require (editor.controls[first]->grouped && editor.controls[last]->grouped,
                                   "a group ends on a control outside any group");
        }

        const auto gridBottom = editor.getHeight() - 56 - (editor.groups.empty() ? 0 : 7);

        for (auto* control : editor.controls)
            fuzz_support::require (control->x >= 0 && control->x + 104 <= gridWidth && control->y >= 0
                                       && control->y + control->height <= gridBottom,
                                   "a cell at (" + juce::String (control->x) + ", " + juce::String (control->y)
                                       + ") outside the grid " + juce::String (gridWidth) + " x " + juce::String (gridBottom));
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static fuzz_support::Runtime runtime;
    static editortest::TestProcessor processor;

    // A real control list is a dozen or two entries; more only makes each run slower.
    // Entries are string literals in a product's code, so well-formed UTF-8: decode and
    // re-encode each piece, since JUCE overruns its buffers on malformed UTF-8 it keeps.
    juce::StringArray entries;
    for (const auto& piece : fuzz_support::splitLines (data, size, 32))
        entries.add (juce::String (juce::CharPointer_UTF8 (piece.c_str()), piece.size()));

    for (const auto& text : entries)
        checkEntry (text);

    float meterSource = 3.0f;
    tq::Editor editor (processor, processor.apvts, entries, "Fuzz", "Level", [&] { return meterSource; }, 12.0f, nullptr, 0, 0);
    checkEditor (editor);

    // What the product does after construction: one more meter, a wider editor, a layout.
    tq::Editor::Meter meter;
    meter.label = "Extra";
    meter.value = [&] { return meterSource; };
    meter.min = 0.0f;
    meter.max = 12.0f;
    meter.tickStep = 3.0f;
    meter.hangs = true;
    editor.meters.push_back (std::move (meter));
    editor.setSize (editor.getWidth() + 76, editor.getHeight());
    editor.resized();

    for (int tick = 0; tick < 3; ++tick)
    {
        meterSource = (float) tick * 5.0f;
        editor.timerCallback();
    }

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, false);
    return 0;
}
