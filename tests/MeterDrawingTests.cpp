/*
 * Paints the editor into an image and checks the meters by reading single pixels and looking for
 * expected texts. The first test builds the product's own editor; the others start from a
 * PaintedEditor that withBandMeter or addRecord sets up, adjust a few fields, then call paint.
 * Those fields must be set before paint, because the checks run on the image it returns. Expected
 * positions are worked out by hand from the bar rectangles: 49 pixels per dB for the built-in bar,
 * and 600 pixels for a record's whole range.
 */
#include "EditorPaintSupport.h"
#include "plugin/EditorFactory.h"

#include <gtest/gtest.h>

using namespace editor_paint_support;

namespace
{
const juce::Font readoutFont (12.0f);
const juce::Font tickFont (9.5f);
const auto tickColour = tq::kCream.withAlpha ((juce::uint8) 0x8c);

/** The built-in meter as this product has it: a "Band 1" bar hanging from the top, 0 to 12 dB. */
PaintedEditor& withBandMeter (PaintedEditor& painted, float tickStep)
{
    // The bar runs from y 66 to 654, so over 12 dB a value of v dB lies at 66 + 49 * v. The
    // argument is returned so that a caller can go on setting fields in the same expression.
    auto& editor = *painted.editor;
    editor.meterTickStep = tickStep;
    editor.meterBar = { 422, 66, 22, 588 };
    return painted;
}

/** A further meter in a 600-pixel bar at (495, 60), with the built-in one out of the way. */
tq::Editor::Meter& addRecord (PaintedEditor& painted, float min, float max, float value)
{
    // The bar runs from y 60 to 660, so an upright value lies at 660 - 600 * (value - min) / (max
    // - min). The returned reference is to the element stored in the editor, so fields set through
    // it show in the next paint.
    auto& editor = *painted.editor;
    editor.meterHidden = true;
    editor.meterBar = {};
    tq::Editor::Meter record;
    record.label = "Band 2";
    record.min = min;
    record.max = max;
    // Captured by copy, since the function is called during painting, long after this parameter is
    // gone.
    record.value = [value] { return value; };
    record.bar = { 495, 60, 22, 600 };
    editor.meters.push_back (record);
    return editor.meters.back();
}

// Compares with the background instead of the tick colour, because a half-covered row holds a
// blend. Both rows must differ, so a mark lying off by a pixel fails.
bool hasTickAt (const juce::Image& image, int barX, int y)
{
    // A 1-pixel mark centred on y covers half of the rows y - 1 and y.
    return image.getPixelAt (barX - 3, y) != tq::kBg && image.getPixelAt (barX - 3, y - 1) != tq::kBg;
}
}

TEST (MeterDrawing, ProductBandMeterHangsHalfFilledAtSixOfTwelve)
{
    DeEsserProcessor processor;
    processor.bandReductionDb[0] = 6.0f;
    auto editor = createDeEsserEditor (processor);
    // Without the backdrop and logo, the pixels around the meter are flat colours that can be
    // compared exactly.
    editor->backdrop = nullptr;
    editor->logo = {};
    // Called by hand, as no message loop runs here to fire the timer.
    editor->timerCallback();
    ASSERT_EQ (editor->meterBar, juce::Rectangle<int> (422, 66, 22, 588));

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
    }

    // 6 of 12 dB fills 294 of the 588 pixels, so the fill ends at y 360; the nearest samples stay
    // 5 pixels clear of that edge.
    for (auto y : { 70, 200, 355 })
        EXPECT_EQ (image.getPixelAt (433, y), tq::kCyan) << y;
    for (auto y : { 365, 450, 650 })
        EXPECT_EQ (image.getPixelAt (433, y), tq::kPanel) << y;
    for (auto y : { 213, 360, 507 })
        EXPECT_TRUE (hasTickAt (image, 422, y)) << y;
    // 654 is the bar's lower end, where a 12 dB mark would lie.
    EXPECT_FALSE (hasTickAt (image, 422, 654));

    // Both 70-pixel text boxes are centred on x 433, the middle of the bar; each 12-pixel tick
    // label box is centred on its mark, for example 207 + 6 = 213.
    EXPECT_TRUE (showsText (image, { 398, 48, 70, 16 }, "-6.0 dB", readoutFont, tq::kCream, juce::Justification::centred));
    EXPECT_TRUE (showsText (image, { 398, 656, 70, 16 }, "Band 1", readoutFont, tq::kCream, juce::Justification::centred));
    EXPECT_TRUE (showsText (image, { 397, 207, 19, 12 }, "3", tickFont, tickColour, juce::Justification::centredRight));
    EXPECT_TRUE (showsText (image, { 397, 354, 19, 12 }, "6", tickFont, tickColour, juce::Justification::centredRight));
    EXPECT_TRUE (showsText (image, { 397, 501, 19, 12 }, "9", tickFont, tickColour, juce::Justification::centredRight));
}

TEST (MeterDrawing, BuiltInTicksStopShortOfFullScale)
{
    struct Case { float step; std::vector<int> marked; };
    // 12 is a multiple of both 3 and 4, yet is expected unmarked; a step of 0 gives no marks at
    // all.
    const Case cases[] { { 3.0f, { 3, 6, 9 } }, { 4.0f, { 4, 8 } }, { 0.0f, {} } };

    for (const auto& c : cases)
    {
        PaintedEditor painted;
        withBandMeter (painted, c.step);
        const auto image = painted.paint();

        for (int db = 1; db <= 12; ++db)
        {
            // Every whole dB is probed, so a stray mark fails as well as a missing one: with step
            // 4, y 262 (4 dB) must be marked and y 213 (3 dB) must not.
            const auto expected = std::find (c.marked.begin(), c.marked.end(), db) != c.marked.end();
            EXPECT_EQ (hasTickAt (image, 422, 66 + 49 * db), expected) << "step " << c.step << ", " << db << " dB";
        }
    }
}

TEST (MeterDrawing, BuiltInMarkerNeedsTicksAndAVisibleValue)
{
    struct Case { float step, marker; bool shown; };
    const Case cases[] { { 3.0f, 6.0f, true }, { 0.0f, 6.0f, false }, { 3.0f, 0.05f, false } };

    for (const auto& c : cases)
    {
        PaintedEditor painted;
        auto& editor = *withBandMeter (painted, c.step).editor;
        // Capturing by reference is fine here, as c outlives the editor built inside the loop
        // body.
        editor.meterMarker = [&c] { return c.marker; };
        const auto image = painted.paint();

        // The marker overhangs the bar by 3 pixels on the right, where nothing else draws.
        EXPECT_EQ (image.getPixelAt (445, 359) == tq::kAmber, c.shown) << c.step << ", " << c.marker;
    }
}

TEST (MeterDrawing, CentreZeroMeterIsCyanAboveAndAmberBelow)
{
    // A span of 0.5 counts as 1: a quarter fills an eighth of the 588-pixel bar (73.5) from the centre at 360.
    struct Case { float level; int filledY, emptyY; juce::Colour fill; };
    const Case cases[] { { 0.25f, 300, 420, tq::kCyan }, { -0.25f, 420, 300, tq::kAmber } };

    for (const auto& c : cases)
    {
        PaintedEditor painted;
        auto& editor = *withBandMeter (painted, 3.0f).editor;
        // Setting a span function is what puts the built-in meter into centre-zero mode.
        editor.meterSpan = [] { return 0.5f; };
        editor.meterLevel = c.level;
        const auto image = painted.paint();

        EXPECT_EQ (image.getPixelAt (433, c.filledY), c.fill) << c.level;
        EXPECT_EQ (image.getPixelAt (433, c.emptyY), tq::kPanel) << c.level;
        // Just past the fill's end at 286.5 or 433.5. Were the span taken as 0.5, the fill would
        // be 147 pixels long and cover this sample.
        EXPECT_EQ (image.getPixelAt (433, c.level > 0 ? 284 : 436), tq::kPanel) << c.level;
        EXPECT_EQ (image.getPixelAt (418, 359), tq::kCream) << c.level;   // the centre line overhangs
        EXPECT_FALSE (hasTickAt (image, 422, 213)) << c.level;              // no scale in this mode
    }
}

TEST (MeterDrawing, RecordTicksCountFromTheMinimum)
{
    // -60..0 in steps of 12: marks at 12, 24, 36 and 48 above the minimum, labelled -48 .. -12.
    struct Case { bool hangs; int filledY, emptyY, minus48Y, minus12Y; };
    // At 10 pixels per dB, -48 lies at 660 - 120 = 540 upright and at 60 + 120 = 180 hanging. The
    // value -30 ends the fill at y 360 either way, so only the filled side changes.
    const Case cases[] { { false, 400, 200, 540, 180 }, { true, 200, 400, 180, 540 } };

    for (const auto& c : cases)
    {
        PaintedEditor painted;
        auto& record = addRecord (painted, -60.0f, 0.0f, -30.0f);
        record.tickStep = 12.0f;
        record.hangs = c.hangs;
        const auto image = painted.paint();

        // These four positions are the same in both directions because the marks are symmetric
        // about the middle; the labels below tell the directions apart.
        for (auto y : { 180, 300, 420, 540 })
            EXPECT_TRUE (hasTickAt (image, 495, y)) << c.hangs << " at " << y;
        // 600 lies midway between the last mark and the bar's end, and 60 is the bar's top end,
        // which gets no mark.
        EXPECT_FALSE (hasTickAt (image, 495, 600)) << c.hangs;
        EXPECT_FALSE (hasTickAt (image, 495, 60)) << c.hangs;

        EXPECT_TRUE (showsText (image, { 470, c.minus12Y - 6, 19, 12 }, "-12", tickFont, tickColour,
                                juce::Justification::centredRight)) << c.hangs;
        EXPECT_TRUE (showsText (image, { 470, c.minus48Y - 6, 19, 12 }, "-48", tickFont, tickColour,
                                juce::Justification::centredRight)) << c.hangs;
        EXPECT_EQ (image.getPixelAt (506, c.filledY), tq::kCyan) << c.hangs;
        EXPECT_EQ (image.getPixelAt (506, c.emptyY), tq::kPanel) << c.hangs;
    }
}

TEST (MeterDrawing, DraggableMarkerIsThickerAndWider)
{
    // Marker at 0.5 of a 0..1 bar: y 360. Fixed: 2 thick, 5 over each side; draggable: 4 and 9.
    struct Probe { int x, y; bool marked; };
    struct Case { bool draggable; float tickStep; juce::Colour colour; std::vector<Probe> probes; };
    // The bar covers x 495 to 516. A fixed marker reaches x 490 to 521 on rows 359 and 360; a
    // draggable one reaches 486 to 525 on rows 358 to 361. The probes sit just inside and outside
    // these limits. The last case shows that a tick step turns the marker amber.
    const Case cases[] {
        { false, 0.0f, tq::kCream, { { 492, 360, true }, { 488, 360, false }, { 506, 358, false }, { 523, 360, false } } },
        { true, 0.0f, tq::kCream, { { 488, 359, true }, { 506, 358, true }, { 506, 357, false }, { 523, 360, true } } },
        { false, 0.25f, tq::kAmber, { { 492, 360, true }, { 506, 358, false } } },
    };

    for (const auto& c : cases)
    {
        PaintedEditor painted;
        auto& record = addRecord (painted, 0.0f, 1.0f, 0.0f);
        record.marker = [] { return 0.5f; };
        record.tickStep = c.tickStep;
        // The presence of a drag handler alone makes the marker draggable, so an empty one is
        // enough.
        if (c.draggable)
            record.onMarkerDrag = [] (float) {};
        const auto image = painted.paint();

        for (const auto& p : c.probes)
            EXPECT_EQ (image.getPixelAt (p.x, p.y) == c.colour, p.marked)
                << "draggable " << c.draggable << " at " << p.x << ", " << p.y;
    }
}

TEST (MeterDrawing, RecordTextsSplitAtTheLineBreak)
{
    struct Case { std::function<juce::String()> text; const char* readout; const char* label; };
    // The first line replaces the readout and the second the label. Without a line break the
    // record's own label stays, and without a text function the readout is the formatted value.
    const Case cases[] {
        { [] { return juce::String ("A\nB"); }, "A", "B" },
        { [] { return juce::String ("A"); }, "A", "Band 2" },
        { nullptr, "-30.0 dB", "Band 2" },
    };

    for (const auto& c : cases)
    {
        PaintedEditor painted;
        addRecord (painted, -60.0f, 0.0f, -30.0f).text = c.text;
        const auto image = painted.paint();

        EXPECT_TRUE (showsText (image, { 469, 42, 74, 16 }, c.readout, readoutFont, tq::kCream,
                                juce::Justification::centred)) << c.readout;
        EXPECT_TRUE (showsText (image, { 469, 662, 74, 16 }, c.label, readoutFont, tq::kCream,
                                juce::Justification::centred)) << c.label;
    }
}

TEST (MeterDrawing, ZoneWithCaptionAndAlertColour)
{
    PaintedEditor painted;
    auto& record = addRecord (painted, -60.0f, 0.0f, -30.0f);
    record.alert = [] { return true; };
    record.zone = [] { return std::pair { -20.0f, -10.0f }; };   // y 260 up to y 160
    record.caption = "S";
    const auto image = painted.paint();

    const auto bracket = tq::kCream.withAlpha ((juce::uint8) 0x73);
    // The value -30 fills the bar up to y 360, so 500 is inside the fill and takes the alert
    // colour, while 200 is in the zone above the fill and shows its tint over the bare panel.
    EXPECT_EQ (image.getPixelAt (506, 500), tq::kAmber);
    EXPECT_TRUE (near (image.getPixelAt (506, 200), over (tq::kPanel, tq::kCream.withAlpha ((juce::uint8) 0x1a))));
    // 10 pixels above the zone's top edge, where the tint must have ended.
    EXPECT_EQ (image.getPixelAt (506, 150), tq::kPanel);
    EXPECT_TRUE (near (image.getPixelAt (492, 200), over (tq::kBg, bracket)));
    EXPECT_TRUE (near (image.getPixelAt (519, 200), over (tq::kBg, bracket)));
    // Further out than the upright at x 492, on the last row above the zone's lower edge at y 260:
    // the bracket's foot.
    EXPECT_TRUE (near (image.getPixelAt (488, 259), over (tq::kBg, bracket)));
    // The caption box is centred on y 260, level with the zone's lower edge, and ends at x 484,
    // left of the foot.
    EXPECT_TRUE (showsText (image, { 451, 253, 33, 14 }, "S", juce::Font (10.5f, juce::Font::bold),
                            tq::kCream.withAlpha ((juce::uint8) 0xcc), juce::Justification::centredRight));
}
