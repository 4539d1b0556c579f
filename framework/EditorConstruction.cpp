/*
 * Builds the editor in one pass over the control list: a cursor walks a grid of one or two
 * columns, and entries become components bound to parameters as it goes. Positions are stored
 * relative to the grid; resized() later adds the left panel and header. Sizing the window triggers
 * that layout, so it comes after all the controls exist, and the timer starts last.
 */
#include "framework/Editor.h"

#include "framework/ControlList.h"
#include "framework/ParameterButtons.h"

#include "BinaryData.h"

#include <cstdlib>

namespace tq
{
namespace
{
// The layout code has its own constant of the same value; the two must change together, or the
// stored x positions no longer fit the cells.
constexpr int cellWidth = 104;
// Row heights leave 4 pixels below a control: 122 in a row of 126, and 206 for a vertical fader in
// a row of 210.
constexpr int rowHeightDefault = 126;
constexpr int verticalRowHeight = 210;

// Run before anything is placed, because the column count must be known first. Entries naming an
// unknown parameter count too, as they still use up a cell.
int countGridCells (const juce::StringArray& entries)
{
    int count = 0;

    for (const auto& entry : entries)
        if (parseControlEntry (entry).takesCell())
            ++count;

    return count;
}
}

Editor::Editor (juce::AudioProcessor& processorToEdit, juce::AudioProcessorValueTreeState& parameterState,
                juce::StringArray entries, juce::String titleText, juce::String builtInMeterLabel,
                std::function<float()> builtInMeterValue, float builtInMeterMax,
                std::function<juce::String()> builtInMeterText, int, int)
    : juce::AudioProcessorEditor (processorToEdit),
      state (parameterState),
      title (std::move (titleText)),
      meterLabel (std::move (builtInMeterLabel)),
      meterValue (std::move (builtInMeterValue)),
      meterText (std::move (builtInMeterText)),
      meterMax (builtInMeterMax)
{
    setLookAndFeel (&look);
    logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    columns = countGridCells (entries) >= 2 ? 2 : 1;

    // The grid cursor: every cell-taking entry fills (col * 104, top) and moves on.
    int col = 0, top = 0, rowHeight = rowHeightDefault;

    // Restores the default height, so a tall fader stretches just the row it stands in.
    auto closeRow = [&]
    {
        top += rowHeight;
        rowHeight = rowHeightDefault;
        col = 0;
    };

    for (const auto& text : entries)
    {
        const auto entry = parseControlEntry (text);

        switch (entry.kind)
        {
            case ControlEntry::Kind::heading:
                // A heading spans the grid, so a half-filled row is finished first.
                if (col > 0)
                    closeRow();

                // No gap above a heading at the very top. With two columns, a heading, two knobs
                // and another heading, the titles land at 0 and 166: 30 for the first heading, 126
                // for the row, 10 for the gap.
                if (top > 0 || ! sections.empty())
                    top += 10;

                sections.push_back ({ entry.text, top });
                top += 30;
                // Continues the entry loop and so skips the cell advance at its end; a break here
                // would use up a cell.
                continue;

            case ControlEntry::Kind::power:
                if (auto* param = state.getParameter (entry.paramId))
                {
                    // If the list holds a second power entry, the earlier attachment has to go
                    // before the button it was set up with is replaced.
                    powerAttachment.reset();
                    powerButton = std::make_unique<juce::TextButton>();
                    powerAttachment = setUpPowerButton (*powerButton, *param);
                    addAndMakeVisible (*powerButton);
                }
                continue;

            case ControlEntry::Kind::spacer:
                break;

            case ControlEntry::Kind::reset:
            {
                // Controls live on the heap and are owned by the array, so the Control pointers
                // held by rings and minis stay valid as it grows.
                auto* control = controls.add (new Control());
                control->x = col * cellWidth;
                control->y = top;
                control->button = std::make_unique<juce::TextButton>();
                control->button->setButtonText (entry.text);
                setUpResetButton (*control->button, state, entry.resetIds);
                addAndMakeVisible (*control->button);
                break;
            }

            case ControlEntry::Kind::parameter:
            {
                auto* param = state.getParameter (entry.paramId);

                // An entry naming no parameter leaves its cell empty and opens no group; its
                // closing bracket still ends an open group so later controls stay outside it.
                if (param == nullptr)
                {
                    if (entry.closesGroup)
                        groupOpen = false;
                    break;
                }

                // The pair holds the first and last control index, both inclusive. It is taken
                // before the control is added, so size() is the index this control will get: "[a",
                // "b", "c]" at the start of the list ends as (0, 2). A reset button in between
                // falls inside that range without being marked as grouped.
                if (entry.opensGroup)
                {
                    groupOpen = true;
                    groups.emplace_back (controls.size(), controls.size());
                }

                auto* control = controls.add (new Control());
                control->x = col * cellWidth;
                control->y = top;
                control->paramId = entry.paramId;

                if (groupOpen)
                {
                    control->grouped = true;
                    groups.back().second = controls.size() - 1;

                    // Cleared after the control was marked, so the closing entry still belongs to
                    // its group.
                    if (entry.closesGroup)
                        groupOpen = false;
                }

                if (entry.vertical)
                {
                    control->height = 206;
                    rowHeight = verticalRowHeight;
                }

                control->label.setText (param->getName (64), juce::dontSendNotification);
                control->label.setJustificationType (juce::Justification::centred);
                control->label.setFont (juce::FontOptions (13.0f));
                addAndMakeVisible (control->label);

                // Choice parameters become a button or a combo box; any other parameter type gets
                // a slider.
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);

                if (choice != nullptr)
                {
                    const auto numChoices = choice->choices.size();
                    // Two choices make a button unless "=" asks for a combo box, three do so just
                    // with "~", and any other number makes a combo box.
                    const auto asButton = ! entry.asCombo && (numChoices == 2 || (numChoices == 3 && entry.inverted));

                    if (asButton)
                    {
                        control->button = std::make_unique<juce::TextButton>();
                        control->buttonAttachment = setUpChoiceButton (*control->button, *choice, entry.inverted);
                        addAndMakeVisible (*control->button);
                    }
                    else
                    {
                        control->combo = std::make_unique<juce::ComboBox>();
                        // Item IDs start at 1 because JUCE keeps 0 for "nothing selected". The
                        // items must be in place before the attachment is made, since it selects
                        // the current value at once.
                        control->combo->addItemList (choice->getAllValueStrings(), 1);
                        addAndMakeVisible (*control->combo);
                        control->comboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
                            state, entry.paramId, *control->combo);
                    }

                    break;
                }

                // A mini ID that names no parameter gives null here, and the knob is then built as
                // a plain one with its text box.
                auto* miniParam = entry.hasMini ? state.getParameter (entry.miniId) : nullptr;

                control->slider = std::make_unique<juce::Slider>();
                auto& slider = *control->slider;

                if (entry.vertical)
                {
                    slider.setSliderStyle (juce::Slider::LinearVertical);
                    slider.setColour (juce::Slider::trackColourId, kCyan);
                    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff3a3f4d));
                    slider.setColour (juce::Slider::thumbColourId, kCream);
                }
                else
                {
                    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                }

                // The mini button shows the value in place of the text box.
                if (miniParam != nullptr)
                    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
                else
                    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 76, 18);

                addAndMakeVisible (slider);
                // Control declares its attachments after the widgets they refer to, so they are
                // destroyed first; keep that order.
                control->sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                    state, entry.paramId, slider);

                // Clicks pass through a dormant slider to the editor, whose mouseDown() wakes it.
                // Choice parameters have left the switch by now, so "?" has no effect on them.
                if (entry.dormant)
                {
                    control->dormant = true;
                    slider.setAlpha (0.38f);
                    control->label.setAlpha (0.55f);
                    slider.setInterceptsMouseClicks (false, false);
                }

                if (miniParam != nullptr)
                {
                    setUpMiniToggle (*control, *miniParam);
                    addAndMakeVisible (*control->button);
                }

                break;
            }
        }

        // Spacers, unknown parameters and reset buttons get here as well, each using one cell.
        if (++col >= columns)
            closeRow();
    }

    if (col > 0)
        top += rowHeight;

    // The variable's presence is what counts, not its value.
    if (std::getenv ("TQ_NEON") != nullptr)
        setNeonBackdrop (false);

    const auto height = top + 56 + (groups.empty() ? 0 : 7);
    // The 260 is the 190 pixel left panel plus the 70 pixel column of the built-in meter. Two
    // columns and two default rows without a group give 468 by 308. Appended meters take 76 pixels
    // each and are not allowed for here.
    setSize (columns * cellWidth + 260, juce::jmax (height, 220));

    startTimer (33);
}

Editor::~Editor()
{
    // The look is a member and is destroyed before the component base class, so the base must let
    // go of it first.
    setLookAndFeel (nullptr);
}
}
