/*
 * Checks the level, threshold and meter arcs that the editor paints around a rotary knob, by
 * comparing single pixels with computed colours. The fixture puts one knob at a fixed place; a
 * test then installs overlay entries that pair a parameter id with a lambda as the source.
 * Painting is what calls the source and moves the stored level, so the number of paint calls is
 * part of a test's arithmetic. plain() gives the reference picture without advancing the entries,
 * and expectArc() compares the two pictures at chosen proportions of the travel.
 */
#include "EditorPaintSupport.h"

#include <gtest/gtest.h>

using namespace editor_paint_support;

namespace
{
/** One rotary knob for "thr" at (190, 66, 104, 104) on the editor, as the grid places the
    first cell: its knob area is (196, 72, 92, 92), centre (242, 118), track radius 43,
    outer ring radius 49.5. */
struct KnobOverlayTest : public ::testing::Test
{
    PaintedEditor painted;
    // Bound to what painted holds, so it must stay declared after painted: members are initialised
    // in declaration order.
    tq::Editor& editor = *painted.editor;
    juce::Slider* knob = nullptr;

    void SetUp() override
    {
        editor.logo = {};
        auto* control = editor.controls.add (new tq::Editor::Control());
        control->paramId = "thr";
        control->slider = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        // Borrowed: the control's smart pointer owns the slider, so knob is valid only as long as
        // that control keeps it.
        knob = control->slider.get();
        knob->setRange (0.0, 10.0);
        knob->setValue (5.0);
        editor.addAndMakeVisible (*knob);
        knob->setBounds (190, 66, 104, 104);
    }

    /** The pixel under the arc of `radius` at a proportion of the knob's travel. */
    juce::Point<int> at (float proportion, float radius) const
    {
        const auto rotary = knob->getRotaryParameters();
        const auto angle = rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians);
        // Angles run clockwise from twelve o'clock, so x takes the sine and y, which grows
        // downwards, subtracts the cosine. Proportion 0.5 points straight up: radius 49.5 gives
        // row floor(118 - 49.5) = 68.
        return { (int) std::floor (242.0f + radius * std::sin (angle)), (int) std::floor (118.0f - radius * std::cos (angle)) };
    }

    /** The editor painted without any overlay, to compare against. */
    juce::Image plain()
    {
        // The entries are taken out for this paint and put back with their levels unchanged, so a
        // reference picture does not count as a decay step.
        auto levels = std::exchange (editor.knobLevels, {});
        auto thresholds = std::exchange (editor.knobThresholds, {});
        auto meters = std::exchange (editor.knobMeters, {});
        auto image = painted.paint();
        editor.knobLevels = levels;
        editor.knobThresholds = thresholds;
        editor.knobMeters = meters;
        return image;
    }

    static bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    /** Checks each proportion of the travel: amber, the given cream over the plain knob, or untouched. */
    enum class Shows { nothing, cream, amber };
    // The base must show the knob at the same value as the image: cream is translucent and
    // expected as a blend over the base pixel, and an untouched pixel must equal it exactly. Amber
    // is expected as is.
    void expectArc (const juce::Image& image, const juce::Image& base, float radius, juce::Colour cream,
                    const std::vector<std::pair<float, Shows>>& probes)
    {
        for (auto [proportion, shows] : probes)
        {
            const auto p = at (proportion, radius);
            const auto pixel = image.getPixelAt (p.x, p.y);
            const auto plainPixel = base.getPixelAt (p.x, p.y);
            if (shows == Shows::amber)
                EXPECT_TRUE (near (pixel, tq::kAmber)) << proportion << ": " << pixel.toDisplayString (true);
            else if (shows == Shows::cream)
                EXPECT_TRUE (near (pixel, over (plainPixel, cream))) << proportion << ": " << pixel.toDisplayString (true);
            else
                EXPECT_EQ (pixel, plainPixel) << proportion;
        }
    }
};

constexpr float track = 43.0f;
constexpr float outer = 49.5f;
using Shows = KnobOverlayTest::Shows;
const auto levelCream = tq::kCream.withAlpha ((juce::uint8) 0x8c);
const auto thresholdCream = tq::kCream.withAlpha ((juce::uint8) 0x99);
}

TEST_F (KnobOverlayTest, LevelFillsTheTrackFromItsFarEnd)
{
    // A level of 0.3 covers 0.7..1: beyond a knob at 0.5 all cream; over a knob at 0.8 amber up to 0.8.
    struct Case { double knobValue; std::vector<std::pair<float, Shows>> probes; };
    const Case cases[] {
        { 5.0, { { 0.4f, Shows::nothing }, { 0.6f, Shows::nothing }, { 0.75f, Shows::cream }, { 0.95f, Shows::cream } } },
        { 8.0, { { 0.6f, Shows::nothing }, { 0.75f, Shows::amber }, { 0.85f, Shows::cream }, { 0.95f, Shows::cream } } },
    };

    for (const auto& c : cases)
    {
        knob->setValue (c.knobValue);
        editor.knobLevels = { { "thr", [] { return 0.3f; } } };
        const auto base = plain();
        const auto image = painted.paint();

        // One paint is enough to reach the source: a rise is taken at once, only a fall is
        // gradual.
        EXPECT_FLOAT_EQ (editor.knobLevels[0].level, 0.3f);
        expectArc (image, base, track, levelCream, c.probes);
    }
}

TEST_F (KnobOverlayTest, LevelDecaysPerPaintAndStopsDrawingBelowTheFloor)
{
    float source = 1.0f;
    editor.knobLevels = { { "thr", [&] { return source; } } };
    const auto base = plain();
    painted.paint();
    source = 0.0f;

    painted.paint();
    EXPECT_NEAR (editor.knobLevels[0].level, 0.85f, 1e-6f);
    painted.paint();
    EXPECT_NEAR (editor.knobLevels[0].level, 0.7225f, 1e-6f);

    // 0.85^33 = 0.0047 still shows at the end of the track; 0.85^34 = 0.0040 does not.
    for (int paints = 3; paints < 33; ++paints)
        painted.paint();
    // 32 paints have now followed the drop of the source, two above and 30 in the loop. The next
    // two checks each paint once more, making the 33rd and the 34th, so their order matters and no
    // paint may be added between them.
    const auto end = at (1.0f, track);
    EXPECT_NE (painted.paint().getPixelAt (end.x, end.y), base.getPixelAt (end.x, end.y));
    EXPECT_TRUE (samePixels (painted.paint(), base));
    EXPECT_LT (editor.knobLevels[0].level, 0.004f);
}

TEST_F (KnobOverlayTest, ThresholdShowsExcessInAmberAndFallsTwoPercentPerPaint)
{
    float source = 8.0f;   // in the knob's own units, 0..10, with the knob at 5
    editor.knobThresholds = { { "thr", [&] { return source; } } };
    const auto base = plain();

    const auto risen = painted.paint();
    EXPECT_FLOAT_EQ (editor.knobThresholds[0].level, 0.8f);
    expectArc (risen, base, outer, thresholdCream,
               { { 0.1f, Shows::cream }, { 0.4f, Shows::cream }, { 0.6f, Shows::amber }, { 0.75f, Shows::amber },
                 { 0.9f, Shows::nothing } });

    source = 2.0f;
    // Nine paints here and one for the picture take off 10 x 0.02 of the full scale: 0.8 - 0.2 =
    // 0.6. A fall by 2 % of the current level would leave 0.8 x 0.98^10, about 0.65.
    for (int paints = 0; paints < 9; ++paints)
        painted.paint();
    const auto fallen = painted.paint();
    EXPECT_NEAR (editor.knobThresholds[0].level, 0.6f, 1e-5f);
    expectArc (fallen, base, outer, thresholdCream,
               { { 0.4f, Shows::cream }, { 0.55f, Shows::amber }, { 0.7f, Shows::nothing } });

    source = 50.0f;   // beyond the range: the whole scale
    painted.paint();
    EXPECT_FLOAT_EQ (editor.knobThresholds[0].level, 1.0f);
}

TEST_F (KnobOverlayTest, MeterRingShowsItsDimTrackEvenAtZero)
{
    float source = 0.0f;
    editor.knobMeters = { { "thr", [&] { return source; }, 4.0f } };
    const auto base = plain();
    const auto dimRing = tq::kPanel.brighter (0.12f);
    const auto top = at (0.5f, outer);   // twelve o'clock, where the ring crosses whole pixels

    EXPECT_TRUE (near (painted.paint().getPixelAt (top.x, top.y), dimRing));
    // Bare background without a meter: radius 49.5 is beyond the knob area, whose half width is
    // 46.
    EXPECT_EQ (base.getPixelAt (top.x, top.y), tq::kBg);

    source = 2.4f;   // 0.6 of maxValue: amber over the last 60 % of the travel
    const auto image = painted.paint();
    EXPECT_FLOAT_EQ (editor.knobMeters[0].level, 0.6f);
    EXPECT_TRUE (near (image.getPixelAt (top.x, top.y), tq::kAmber));
    // The fill runs from 0.4 to 1, so 0.2 is still dim track.
    const auto early = at (0.2f, outer);
    EXPECT_FALSE (near (image.getPixelAt (early.x, early.y), tq::kAmber));
}

TEST_F (KnobOverlayTest, NothingForHiddenKnobsUnknownIdsOrACustomPanel)
{
    int calls = 0;
    const auto counted = [&] { ++calls; return 1.0f; };

    struct Case { const char* name; juce::String id; bool knobVisible, customPanel; };
    const Case cases[] {
        { "hidden knob", "thr", false, false },
        { "unknown id", "f9", true, false },
        { "custom panel", "thr", true, true },
    };

    for (const auto& c : cases)
    {
        knob->setVisible (c.knobVisible);
        editor.customPanel = c.customPanel;
        // The 0.25 is the starting level. If the entry were processed, a level would go to the
        // source's 1.0, so an unchanged 0.25 shows that it was skipped.
        editor.knobLevels = { { c.id, counted, 0.25f } };
        editor.knobThresholds = { { c.id, counted, 0.25f } };
        editor.knobMeters = { { c.id, counted, 1.0f, 0.25f } };
        calls = 0;

        const auto base = plain();
        EXPECT_TRUE (samePixels (painted.paint(), base)) << c.name;
        EXPECT_EQ (calls, 0) << c.name;
        EXPECT_EQ (editor.knobLevels[0].level, 0.25f) << c.name;
        EXPECT_EQ (editor.knobMeters[0].level, 0.25f) << c.name;
    }
}
