/*
 * Builds editors from control lists and checks what construction leaves behind: grid cells,
 * section headings, window size, groups, widgets, attachments and meters. Product tests go through
 * createDeEsserEditor or the product's entry list with a real DeEsserProcessor; the others use
 * SmallEditor with short lists. Entries are placed in list order, so an entry's cell depends on
 * the cells, headings and row heights before it. Grid positions are relative to the control area,
 * not to the window.
 */
#include "EditorTestSupport.h"
#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cstdlib>

using editortest::SmallEditor;

namespace
{
// Eight of the twelve entries take cells; the power entry and the three headings do not.
const juce::StringArray productEntries { "!bypass", "q", "thr", "#Band 1", "f1", "a1",
                                         "#Band 2", "f2", "a2", "#Band 3", "f3", "a3" };

struct Cell { const char* id; int x, y; };

/** Each control's id and grid position, as "id@x,y" joined. */
juce::String cellsOf (const tq::Editor& editor)
{
    juce::StringArray cells;
    // Spacers and entries that name no parameter have no element in controls, so they show only as
    // gaps between positions. A reset button has an empty paramId and prints as "@0,0".
    for (auto* c : editor.controls)
        cells.add (c->paramId + "@" + juce::String (c->x) + "," + juce::String (c->y));
    return cells.joinIntoString (" ");
}

// Uses the same format as the overload for an editor, so a mismatch prints both whole layouts and
// not just one coordinate.
juce::String cellsOf (std::initializer_list<Cell> cells)
{
    juce::StringArray out;
    for (const auto& c : cells)
        out.add (juce::String (c.id) + "@" + juce::String (c.x) + "," + juce::String (c.y));
    return out.joinIntoString (" ");
}

/** Sets or clears an environment variable for one scope. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* n, const char* value) : name (n)
    {
        // Copied into a std::string before the change, because setenv and unsetenv may invalidate
        // the pointer that getenv returned. An unset variable leaves previous without a value,
        // which is distinct from a variable set to "".
        if (auto* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        // A variable that was unset is removed again and not set to "", since an empty TQ_NEON
        // already installs the backdrop.
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    // Held as a pointer, not a copy, so the string must outlive this object. A literal does.
    const char* name;
    std::optional<std::string> previous;
};
}

TEST (EditorConstruction, ProductEditorGridSectionsAndSize)
{
    // Declared before the editor so that it is destroyed after it; a JUCE editor must not outlive
    // its processor.
    DeEsserProcessor processor;
    const auto editor = createDeEsserEditor (processor);

    EXPECT_EQ (editor->columns, 2);
    EXPECT_EQ (cellsOf (*editor), cellsOf ({ { "q", 0, 0 }, { "thr", 104, 0 }, { "f1", 0, 166 }, { "a1", 104, 166 },
                                             { "f2", 0, 332 }, { "a2", 104, 332 }, { "f3", 0, 498 }, { "a3", 104, 498 } }));

    ASSERT_EQ (editor->sections.size(), 3u);
    // A heading sits 10 below the row above it and its first row starts 30 further down. The first
    // row ends at 126, so the heading is at 136 and its knobs at 166. Each further band adds 10 +
    // 30 + 126 = 166.
    const int sectionTops[] { 136, 302, 468 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (editor->sections[i].title, "Band " + juce::String ((int) i + 1));
        EXPECT_EQ (editor->sections[i].y, sectionTops[i]);
    }

    // The width is the 468 of a two-column list plus 76 for each of the two extra meters. The last
    // row ends at 498 + 126 = 624, and the 56 outside the grid makes 680.
    EXPECT_EQ (editor->getWidth(), 620);
    EXPECT_EQ (editor->getHeight(), 680);
    EXPECT_TRUE (editor->groups.empty());
    EXPECT_TRUE (editor->isTimerRunning());
    // In milliseconds, so about 30 callbacks a second.
    EXPECT_EQ (editor->getTimerInterval(), 33);

    ASSERT_NE (editor->powerButton, nullptr);
    EXPECT_EQ (editor->powerButton->getButtonText(), "BYPASS");
    EXPECT_EQ (editor->controls[0]->label.getText(), "Width (Q)");
    EXPECT_EQ (editor->title, "DeEsser");
    EXPECT_EQ (editor->meterLabel, "Band 1");
    EXPECT_EQ (editor->meterMax, 12.0f);
    EXPECT_EQ (editor->meterTickStep, 3.0f);
    EXPECT_FALSE (editor->meterText);
    EXPECT_FALSE (editor->meterMarker);
    EXPECT_FALSE (editor->logo.isNull());
}

TEST (EditorConstruction, ProductMetersReadTheirBands)
{
    DeEsserProcessor processor;
    const auto editor = createDeEsserEditor (processor);

    // Three different values, so a meter bound to the wrong band cannot match by coincidence.
    processor.bandReductionDb[0].store (1.5f);
    processor.bandReductionDb[1].store (4.0f);
    processor.bandReductionDb[2].store (7.5f);

    // The built-in meter shows band 0, which is why meters[i] reads band i + 1 and carries the
    // one-based title i + 2.
    EXPECT_FLOAT_EQ (editor->meterValue(), 1.5f);
    ASSERT_EQ (editor->meters.size(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& m = editor->meters[i];
        EXPECT_EQ (m.label, "Band " + juce::String ((int) i + 2));
        EXPECT_FLOAT_EQ (m.value(), processor.bandReductionDb[i + 1].load());
        // Compared with the processor's own getter, so the wording of the readout is not fixed
        // here.
        EXPECT_EQ (m.text(), processor.bandReadoutGetter ((int) i + 1)());
        EXPECT_EQ (m.min, 0.0f);
        EXPECT_EQ (m.max, 12.0f);
        EXPECT_EQ (m.tickStep, 3.0f);
        EXPECT_TRUE (m.hangs);
        // With no drag callback the meter is for display only, and presses on it start no drag.
        EXPECT_FALSE (m.onMarkerDrag);
    }
}

TEST (EditorConstruction, ProductListAloneSizesTheEditor468By680)
{
    DeEsserProcessor processor;
    // The constructor sizes the window for its list and the built-in meter. The factory's editor
    // is 152 wider for the same entries because it holds two more meters.
    tq::Editor editor (processor, processor.apvts, productEntries, "DeEsser", "Band 1",
                       processor.bandLevelGetter (0), 12.0f, nullptr, 0, 0);
    EXPECT_EQ (editor.getWidth(), 468);
    EXPECT_EQ (editor.getHeight(), 680);
}

TEST (EditorConstruction, GridCursorAndSizeRules)
{
    struct Case
    {
        const char* name;
        juce::StringArray entries;
        int columns, width, height;
        juce::String cells;
        std::vector<std::pair<juce::String, int>> sections;
    };

    // Width is 260 plus 104 per column. Height is the end of the last row plus 56, plus 7 in the
    // grouped cases, and at least 220. In "heading after a half row" the second row ends at 252,
    // the heading goes to 262, gain to 292, and 292 + 126 + 56 = 474. A row holding a fader is 210
    // tall instead of 126. For "[gain]", 126 + 56 + 7 = 189 is raised to 220.
    const Case cases[] {
        { "empty list", {}, 1, 364, 220, "", {} },
        { "one entry", { "gain" }, 1, 364, 220, "gain@0,0", {} },
        { "a spacer counts as a cell", { "_", "gain" }, 2, 468, 220, "gain@104,0", {} },
        { "a reset button counts as a cell", { "*Reset:gain", "gain" }, 2, 468, 220, "@0,0 gain@104,0", {} },
        { "headings and power entries do not", { "!gate", "#Head", "gain" }, 1, 364, 220, "gain@0,30", { { "Head", 0 } } },
        { "heading first, then a full grid", { "#A", "gain", "mix", "depth" }, 2, 468, 338,
          "gain@0,30 mix@104,30 depth@0,156", { { "A", 0 } } },
        { "heading after a half row", { "gain", "mix", "depth", "#H", "gain" }, 2, 468, 474,
          "gain@0,0 mix@104,0 depth@0,126 gain@0,292", { { "H", 262 } } },
        { "two headings in a row", { "#A", "#B", "gain" }, 1, 364, 252, "gain@0,70", { { "A", 0 }, { "B", 40 } } },
        { "a vertical fader row is 210 tall", { "|gain", "mix", "depth" }, 2, 468, 392, "gain@0,0 mix@104,0 depth@0,210", {} },
        { "a fader alone in its last row", { "gain", "mix", "|depth" }, 2, 468, 392, "gain@0,0 mix@104,0 depth@0,126", {} },
        { "a group adds 7", { "[gain", "mix]", "depth" }, 2, 468, 315, "gain@0,0 mix@104,0 depth@0,126", {} },
        { "a short grouped grid is still 220", { "[gain]" }, 1, 364, 220, "gain@0,0", {} },
    };

    for (const auto& c : cases)
    {
        SmallEditor e (c.entries);
        EXPECT_EQ (e.editor.columns, c.columns) << c.name;
        EXPECT_EQ (e.editor.getWidth(), c.width) << c.name;
        EXPECT_EQ (e.editor.getHeight(), c.height) << c.name;
        EXPECT_EQ (cellsOf (e.editor), c.cells) << c.name;

        // The assertion leaves the whole test, so a wrong count stops the indexing below and also
        // skips the remaining cases.
        ASSERT_EQ (e.editor.sections.size(), c.sections.size()) << c.name;
        for (size_t i = 0; i < c.sections.size(); ++i)
        {
            EXPECT_EQ (e.editor.sections[i].title, c.sections[i].first) << c.name;
            EXPECT_EQ (e.editor.sections[i].y, c.sections[i].second) << c.name;
        }
    }
}

TEST (EditorConstruction, GroupsAndFaders)
{
    SmallEditor e ({ "gain", "[mix", "|depth]", "[mode]", "gain" });

    ASSERT_EQ (e.editor.groups.size(), 2u);
    // Each pair holds the first and last index into controls, both inclusive. "[mode]" opens and
    // closes on one control, which gives (3, 3).
    EXPECT_EQ (e.editor.groups[0], std::make_pair (1, 2));
    EXPECT_EQ (e.editor.groups[1], std::make_pair (3, 3));
    EXPECT_FALSE (e.editor.groupOpen);

    const bool grouped[] { false, true, true, true, false };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (e.editor.controls[i]->grouped, grouped[i]) << i;

    auto& fader = *e.editor.controls[2];
    // The control is 4 shorter than its row: 206 of 210 for a fader, 122 of 126 for a knob.
    EXPECT_EQ (fader.height, 206);
    EXPECT_EQ (fader.slider->getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (fader.slider->findColour (juce::Slider::trackColourId), tq::kCyan);
    EXPECT_EQ (fader.slider->findColour (juce::Slider::backgroundColourId), juce::Colour (0xff3a3f4d));
    EXPECT_EQ (fader.slider->findColour (juce::Slider::thumbColourId), tq::kCream);
    EXPECT_EQ (e.editor.controls[0]->height, 122);
}

TEST (EditorConstruction, KnobsLabelsAndDormancy)
{
    SmallEditor e ({ "gain", "?mix" });

    auto& knob = *e.control ("gain");
    EXPECT_EQ (knob.label.getText(), "Gain");
    EXPECT_EQ (knob.label.getFont().getHeight(), 13.0f);
    EXPECT_EQ (knob.label.getJustificationType(), juce::Justification::centred);
    EXPECT_TRUE (knob.label.isVisible());
    EXPECT_EQ (knob.label.getParentComponent(), &e.editor);
    ASSERT_NE (knob.slider, nullptr);
    EXPECT_EQ (knob.slider->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (knob.slider->getTextBoxWidth(), 76);
    EXPECT_EQ (knob.slider->getTextBoxHeight(), 18);
    EXPECT_TRUE (knob.slider->isTextBoxEditable());
    EXPECT_TRUE (knob.slider->getTooltip().isEmpty());
    EXPECT_EQ (knob.button, nullptr);
    EXPECT_EQ (knob.combo, nullptr);

    // The attachment gives the knob the parameter's range and follows it.
    EXPECT_DOUBLE_EQ (knob.slider->getMinimum(), -12.0);
    // setValueNotifyingHost takes a normalised value from 0 to 1, so 6.0 first goes through the
    // parameter's range. The slider is read straight afterwards, with no timer callback in
    // between.
    e.param ("gain").setValueNotifyingHost (e.param ("gain").convertTo0to1 (6.0f));
    EXPECT_NEAR (knob.slider->getValue(), 6.0, 1e-4);

    auto& dormant = *e.control ("mix");
    EXPECT_TRUE (dormant.dormant);
    // JUCE stores a component's alpha in 8 bits, in steps of about 0.004, so 0.38 does not read
    // back exactly.
    EXPECT_NEAR (dormant.slider->getAlpha(), 0.38f, 0.005f);
    EXPECT_NEAR (dormant.label.getAlpha(), 0.55f, 0.005f);
    // While dormant the slider lets a press fall through to the editor, whose mouseDown then wakes
    // it.
    EXPECT_EQ (editortest::clickTaking (*dormant.slider), editortest::letsClicksThrough);
}

TEST (EditorConstruction, ChoiceParametersBecomeButtonsOrComboBoxes)
{
    struct Case { const char* entry; bool button; };
    // Without a marker the number of choices decides: two give a button, three a combo box. "~"
    // forces a button and "=" forces a combo box, whatever the count.
    const Case cases[] {
        { "mode", true },     // two choices
        { "~mode", true },
        { "=mode", false },
        { "duck", false },    // three choices
        { "~duck", true },
        { "=duck", false },
        { "shape", false },
        { "~shape", true },
    };

    for (const auto& c : cases)
    {
        SmallEditor e ({ c.entry });
        ASSERT_EQ (e.editor.controls.size(), 1) << c.entry;
        auto& control = *e.editor.controls[0];
        EXPECT_EQ (control.button != nullptr, c.button) << c.entry;
        EXPECT_EQ (control.buttonAttachment != nullptr, c.button) << c.entry;
        EXPECT_EQ (control.combo != nullptr, ! c.button) << c.entry;
        EXPECT_EQ (control.slider, nullptr) << c.entry;
    }

    SmallEditor e ({ "duck" });
    // A normalised 1.0 is the last of the three choices. Item ids start at 1 because a JUCE
    // ComboBox uses 0 for no selection, so choice index 2 has id 3.
    e.param ("duck").setValueNotifyingHost (1.0f);
    auto& combo = *e.editor.controls[0]->combo;
    EXPECT_EQ (combo.getNumItems(), 3);
    EXPECT_EQ (combo.getItemText (0), "Off");
    EXPECT_EQ (combo.getItemId (2), 3);
    EXPECT_EQ (combo.getSelectedId(), 3);
}

TEST (EditorConstruction, MarkersAreWholeCharacters)
{
    SmallEditor e ({ juce::String::fromUTF8 ("#\xc3\x89tage"), juce::String::fromUTF8 ("\xc3\xa9gain") });

    ASSERT_EQ (e.editor.sections.size(), 1u);
    EXPECT_EQ (e.editor.sections[0].title, juce::String::fromUTF8 ("\xc3\x89tage"));
    EXPECT_TRUE (e.editor.controls.isEmpty());   // "égain" names no parameter
}

TEST (EditorConstruction, EntriesNamingNoParameterLeaveTheirCellsEmpty)
{
    // "!missing" takes no cell, but the ten entries after it do. The unknown "missing" uses up
    // (0,0), so gain lands at (104,0), and the rows continue down to mix at (104,504). The five
    // real parameters get control indices 0 to 4 regardless of the gaps.
    SmallEditor e ({ "!missing", "missing", "gain", "[missing", "mix]", "depth>missing", "?missing", "=missing", "[gain", "missing]", "mix" });

    EXPECT_EQ (e.editor.powerButton, nullptr);
    EXPECT_EQ (e.editor.powerAttachment, nullptr);
    EXPECT_EQ (cellsOf (e.editor), "gain@104,0 mix@104,126 depth@0,252 gain@104,378 mix@104,504");

    // The lone group is the one opened by a real parameter, and it ends at the missing "]".
    ASSERT_EQ (e.editor.groups.size(), 1u);
    // "[missing" opens nothing, so the "]" on mix has no group to close. "[gain" opens one at
    // index 3, and "missing]" ends it at the last control made, also index 3.
    EXPECT_EQ (e.editor.groups[0], std::make_pair (3, 3));
    EXPECT_FALSE (e.editor.controls[4]->grouped);

    // A mini naming no parameter leaves an ordinary knob with its text box.
    auto& depth = *e.control ("depth");
    EXPECT_FALSE (depth.hasMini);
    EXPECT_EQ (depth.button, nullptr);
    EXPECT_EQ (depth.miniParam, nullptr);
    EXPECT_EQ (depth.slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);

    // Both must run with a null powerButton and with cells that have no control.
    e.editor.timerCallback();
    e.editor.resized();
}

TEST (EditorConstruction, LaterPowerEntryReplacesEarlierOne)
{
    SmallEditor e ({ "!gate", "!solo" });
    ASSERT_NE (e.editor.powerButton, nullptr);
    EXPECT_EQ (e.editor.powerButton->getParentComponent(), &e.editor);
    // The replaced button has to leave the child list too, or it would stay beneath the new one.
    EXPECT_EQ (e.editor.getNumChildComponents(), 1);

    e.param ("solo").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (e.editor.powerButton->getToggleState());
    // solo is cleared before gate is raised, so a button still attached to gate would show up as
    // toggled on.
    e.param ("solo").setValueNotifyingHost (0.0f);
    e.param ("gate").setValueNotifyingHost (1.0f);
    EXPECT_FALSE (e.editor.powerButton->getToggleState());
}

TEST (EditorConstruction, NeonEnvironmentInstallsTheBackdrop)
{
    struct Case { const char* value; bool installed; };
    // Presence alone decides: an empty value and "0" install the backdrop just as "1" does.
    const Case cases[] { { nullptr, false }, { "", true }, { "1", true }, { "0", true } };

    for (const auto& c : cases)
    {
        // Constructed before the editor, so the variable is in place while the editor is built and
        // is restored only after the editor is gone.
        const ScopedEnvironment env ("TQ_NEON", c.value);
        SmallEditor e ({ "gain" });
        EXPECT_EQ ((bool) e.editor.backdrop, c.installed) << (c.value == nullptr ? "unset" : c.value);
    }
}
