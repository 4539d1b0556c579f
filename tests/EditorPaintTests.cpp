/*
 * Renders a whole editor into an in-memory image and checks single pixels, or whole text areas,
 * against the colours that should be there. Apart from the latency wording, which is checked
 * directly, the tests build a fresh PaintedEditor, set its public fields and only then call
 * paint(), because the returned image is a snapshot that later changes do not reach. Text is
 * compared with the same string drawn separately by JUCE, so the checks do not depend on the
 * shapes of the installed font. Shapes are probed at coordinates worked out from the 620 x 680
 * layout, so a change to margins or cell sizes moves the probes too.
 */
#include "EditorPaintSupport.h"

#include <gtest/gtest.h>

using namespace editor_paint_support;

namespace
{
juce::Image solidImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

/** A grid control record at a cell, with a knob or a button that is not shown. */
tq::Editor::Control* addControl (tq::Editor& editor, int x, bool knob)
{
    // Groups refer to controls by their index in this list, so the order of the calls matters.
    // Which of slider and button is set tells a knob from a button.
    auto* control = editor.controls.add (new tq::Editor::Control());
    control->x = x;
    if (knob)
        control->slider = std::make_unique<juce::Slider>();
    else
        control->button = std::make_unique<juce::TextButton>();
    return control;
}
}

TEST (EditorPaint, LatencyTextByValue)
{
    struct Case { int samples; double rate; const char* text; };
    // Under 10 ms one decimal is kept: 478 samples at 48 kHz are 9.958 ms and read 10.0, while 480
    // are exactly 10 ms and read 10. A negative count reads as none, and a rate of zero gives 0.0
    // instead of a division by zero.
    const Case cases[] {
        { 0, 48000.0, "ZERO LATENCY" },
        { -12, 48000.0, "ZERO LATENCY" },
        { 64, 48000.0, "LATENCY 1.3 ms" },
        { 478, 48000.0, "LATENCY 10.0 ms" },
        { 480, 48000.0, "LATENCY 10 ms" },
        { 1000, 48000.0, "LATENCY 21 ms" },
        { 100, 0.0, "LATENCY 0.0 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tq::Editor::latencyText (c.samples, c.rate), juce::String (c.text)) << c.samples << " at " << c.rate;
}

TEST (EditorPaint, HeaderShowsTheProcessorsLatencyAfterTheTitle)
{
    PaintedEditor painted;
    painted.processor.setRateAndBufferSizeDetails (48000.0, 512);
    painted.processor.setLatencySamples (480);

    const auto image = painted.paint();

    // The test never calls timerCallback, so the new latency must have reached the editor by the
    // end of the paint.
    EXPECT_EQ (painted.editor->shownLatency, 480);
    const juce::Font titleFont (22.0f, juce::Font::bold);
    const auto titleWidth = juce::roundToInt (tq::stringWidth (titleFont, "DeEsser"));
    // The 4 spare pixels keep the rounded width from cutting the title short with an ellipsis. The
    // area still ends 10 pixels before the read-out begins.
    EXPECT_TRUE (showsText (image, { 198, 0, titleWidth + 4, 44 }, "DeEsser", titleFont, tq::kCyan,
                            juce::Justification::centredLeft));
    const juce::Rectangle<int> readout { 190 + titleWidth + 22, 15, 150, 14 };
    const juce::Font latencyFont (10.5f, juce::Font::bold);
    const auto dimCream = tq::kCream.withAlpha ((juce::uint8) 0x73);
    EXPECT_TRUE (showsText (image, readout, "LATENCY 10 ms", latencyFont, dimCream, juce::Justification::centredLeft));
    // The wrong text has to fail in the same place, which shows that the comparison can tell the
    // two apart.
    EXPECT_FALSE (showsText (image, readout, "ZERO LATENCY", latencyFont, dimCream, juce::Justification::centredLeft));
}

TEST (EditorPaint, BackgroundFillsWhatNothingElseCovers)
{
    PaintedEditor painted;
    // One probe, at 100, 300, lies in the logo column, where a picture could cover the background.
    painted.editor->logo = {};

    const auto image = painted.paint();

    for (auto [x, y] : { std::pair { 2, 677 }, { 100, 300 }, { 300, 400 }, { 617, 3 } })
        EXPECT_EQ (image.getPixelAt (x, y), tq::kBg) << x << ", " << y;
}

TEST (EditorPaint, LogoIsScaledUniformlyAndCentredInTheLeftColumn)
{
    PaintedEditor painted;
    auto& editor = *painted.editor;
    editor.logo = solidImage (10, 20, juce::Colours::red);

    // 620 x 680: the 166 x 656 area takes the logo at 16.6 times, 166 x 332, centred at y 174.
    auto image = painted.paint();
    // With a margin of 12 the logo spans x 12 to 178 and y 174 to 506. The probes keep at least
    // two pixels away from these edges, where scaling may blend colours.
    EXPECT_EQ (image.getPixelAt (95, 170), tq::kBg);
    EXPECT_EQ (image.getPixelAt (95, 176), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (14, 300), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (95, 504), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (95, 508), tq::kBg);

    // Twice the device pixels, as on a high-density screen: the same place, twice as sharp.
    {
        juce::Image doubled (juce::Image::ARGB, 1240, 1360, true);
        juce::Graphics g (doubled);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        editor.paintEntireComponent (g, false);
        // The top edge is now at device row 348 and the left edge at column 24. Red only one pixel
        // inside them shows that the picture is scaled straight to device pixels, not enlarged
        // from a blurred smaller copy.
        EXPECT_EQ (doubled.getPixelAt (190, 346), tq::kBg);
        EXPECT_EQ (doubled.getPixelAt (190, 349), juce::Colours::red);
        EXPECT_EQ (doubled.getPixelAt (25, 600), juce::Colours::red);
        EXPECT_EQ (doubled.getPixelAt (22, 600), tq::kBg);
    }

    // A shorter editor: the height limits the scale to 13.8, 138 x 276, centred at x 26.
    editor.setSize (400, 300);
    image = painted.paint();
    EXPECT_EQ (image.getPixelAt (23, 100), tq::kBg);
    EXPECT_EQ (image.getPixelAt (28, 100), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (162, 286), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (166, 100), tq::kBg);

    // A new picture shows at once.
    editor.logo = solidImage (10, 20, juce::Colours::blue);
    // The size of the editor and of the picture are unchanged, so a scaled copy remembered by size
    // alone would still show red here.
    image = painted.paint();
    EXPECT_EQ (image.getPixelAt (28, 100), juce::Colours::blue);
}

TEST (EditorPaint, SectionHeadingIsUpperCaseCyanWithUnderline)
{
    PaintedEditor painted;
    auto& editor = *painted.editor;
    editor.columns = 2;
    editor.sections = { { "Band 1", 136 } };

    const auto image = painted.paint();

    // The section offset 136 counts from y 48, giving 184. Two columns of 104 make 208, less 6 on
    // each side leaves 196.
    const juce::Rectangle<int> heading { 196, 184, 196, 24 };
    // The last of the 24 rows holds the underline, which the expected text drawing lacks, so it is
    // left out of the comparison.
    const auto textRows = heading.withHeight (23);
    const juce::Font font (15.0f, juce::Font::bold);
    EXPECT_TRUE (showsText (image, heading, "BAND 1", font, tq::kCyan, juce::Justification::centredLeft, textRows));
    EXPECT_FALSE (showsText (image, heading, "Band 1", font, tq::kCyan, juce::Justification::centredLeft, textRows));

    const auto underline = over (tq::kBg, tq::kCyan.withAlpha ((juce::uint8) 0x59));
    for (auto x : { 196, 300, 391 })
        EXPECT_TRUE (near (image.getPixelAt (x, 207), underline)) << x;
    EXPECT_EQ (image.getPixelAt (395, 207), tq::kBg);
    EXPECT_EQ (image.getPixelAt (300, 208), tq::kBg);
}

TEST (EditorPaint, GroupPanelShapes)
{
    // Panel of a group starting in the first cell: top 47, bottom 179, left 193.
    struct Probe { int x, y; bool outlined; };
    struct Case { const char* name; std::vector<bool> knobs; int first, last; std::vector<Probe> probes; };
    // Cells are 104 wide from x 190 and the panel is inset by 3, so its right edge is 190 + 104 -
    // 3 = 291 for one cell and 395 for two.
    const Case cases[] {
        // One knob alone: a rounded rectangle over its cell, right edge at 291.
        { "single knob", { true }, 0, 0,
          { { 240, 46, true }, { 193, 46, false }, { 290, 120, true }, { 240, 179, true }, { 300, 120, false } } },
        // A knob then a knob: the tab narrows to the band from 72 to 144 beyond x 326.
        { "knob and knob", { true, true }, 0, 1,
          { { 240, 46, true }, { 360, 46, false }, { 360, 71, true }, { 360, 179, false }, { 360, 143, true } } },
        // A knob then a button only: the plain rounded rectangle, right edge at 395.
        { "knob and button", { true, false }, 0, 1,
          { { 240, 46, true }, { 360, 46, true }, { 360, 71, false }, { 394, 120, true } } },
    };

    for (const auto& c : cases)
    {
        // A new editor for each case keeps the controls of the previous one from shifting the
        // group's indices.
        PaintedEditor painted;
        auto& editor = *painted.editor;
        editor.logo = {};
        for (size_t i = 0; i < c.knobs.size(); ++i)
            addControl (editor, (int) i * 104, c.knobs[i]);
        editor.groups = { { c.first, c.last } };

        const auto image = painted.paint();

        // The faint fill marks the inside; the outline is clearly brighter than the fill.
        for (const auto& p : c.probes)
        {
            const auto green = image.getPixelAt (p.x, p.y).getGreen() - tq::kBg.getGreen();
            EXPECT_EQ (green > 12, p.outlined) << c.name << " at " << p.x << ", " << p.y << " green +" << green;
        }
    }
}

TEST (EditorPaint, CustomPanelReplacesHeadingsAndGroupsButNotMeters)
{
    PaintedEditor painted;
    auto& editor = *painted.editor;
    editor.logo = {};
    editor.columns = 2;
    editor.sections = { { "Band 1", 136 } };
    addControl (editor, 0, true);
    editor.groups = { { 0, 0 } };
    editor.meterBar = { 422, 66, 22, 588 };
    tq::Editor::Meter record;
    // The low reading leaves the bar unlit at the probed height, where plain kPanel is expected.
    record.value = [] { return -60.0f; };
    record.bar = { 495, 66, 22, 588 };
    editor.meters.push_back (record);
    editor.controlArea = { 190, 48, 208, 624 };
    editor.customPanel = true;

    juce::Rectangle<int> paintedArea;
    // The callback runs inside paint() and captures locals by reference, so they must outlive that
    // call.
    editor.customPaint = [&] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        paintedArea = area;
        g.setColour (juce::Colours::magenta); // over the meter, to show it comes last
        g.fillRect (422, 300, 4, 4);
    };

    const auto image = painted.paint();

    EXPECT_EQ (paintedArea, editor.controlArea);
    // The magenta square starts at x 422, outside this area, so any colour found here would come
    // from the standard drawing.
    EXPECT_TRUE (isBlank (image, { 193, 46, 200, 164 }));   // the group panel and the heading
    EXPECT_TRUE (isBlank (image, { 196, 184, 196, 24 }));
    // Both probes are at the middle of a bar, 422 + 11 and 495 + 11, clear of the magenta square.
    EXPECT_EQ (image.getPixelAt (433, 300), tq::kPanel);
    EXPECT_EQ (image.getPixelAt (506, 300), tq::kPanel);
    EXPECT_EQ (image.getPixelAt (423, 301), juce::Colours::magenta);
}
