// Pixel probes on controls drawn by tq::Look into real images.

#include "framework/Look.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Compares channel by channel, alpha included; the default tolerance of 2 leaves room for rounding
// in the blending.
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
        && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected)
{
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

// The look sits in the base class so that it outlives the controls in derived fixtures: their
// members are destroyed first.
class LookTest : public ::testing::Test
{
protected:
    tq::Look look;
};

// Knob in a 100 x 100 box: centre (50, 50), track radius 41, face radius about 29.4.
class KnobTest : public LookTest
{
protected:
    // Symmetric about 0, which is twelve o'clock, so angle 0 is the middle of the travel.
    static constexpr float kStart = -2.4f;
    static constexpr float kEnd = 2.4f;

    juce::Image paint (float position)
    {
        // Starts fully transparent, so what the look leaves alone has alpha 0.
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        look.drawRotarySlider (g, 0, 0, 100, 100, position, kStart, kEnd, slider);
        return image;
    }

    static juce::Point<int> onCircle (float radius, float angle)
    {
        // For radius 41 and angle 0 this is (50, 9): y grows downwards, hence the minus.
        return { (int) std::floor (50.0f + radius * std::sin (angle)), (int) std::floor (50.0f - radius * std::cos (angle)) };
    }

    ::testing::AssertionResult trackIs (const juce::Image& image, float angle, juce::Colour expected)
    {
        const auto p = onCircle (41.0f, angle);
        return pixelIs (image, p.x, p.y, expected);
    }

    juce::Slider slider { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    const juce::Colour track = tq::kPanel.brighter (0.25f);
};

TEST_F (KnobTest, ValueArcCoversNothingAtTheStartAndTheWholeTrackAtTheEnd)
{
    const auto atStart = paint (0.0f);
    // The probes stay 0.2 rad inside the ends, about 8 px along a radius of 41, clear of the arc's
    // edges.
    EXPECT_TRUE (trackIs (atStart, kStart + 0.2f, track));
    EXPECT_TRUE (trackIs (atStart, 0.0f, track));
    EXPECT_TRUE (trackIs (atStart, kEnd - 0.2f, track));

    const auto atEnd = paint (1.0f);
    EXPECT_TRUE (trackIs (atEnd, kStart + 0.2f, tq::kCyan));
    EXPECT_TRUE (trackIs (atEnd, 0.0f, tq::kCyan));
    EXPECT_TRUE (trackIs (atEnd, kEnd - 0.2f, tq::kCyan));
}

TEST_F (KnobTest, PointerPointsAtTheValueAngle)
{
    // Half-way along the pointer, which runs from 3 px inside the face rim towards the centre.
    const auto pointerMiddle = 29.37f - 3.0f - 7.3f;
    for (const auto position : { 0.0f, 0.5f, 1.0f })
    {
        // The positions give -2.4, 0 and 2.4. At 0 the probe is at radius 19.07, in pixel (50,
        // 30).
        const auto angle = kStart + position * (kEnd - kStart);
        const auto image = paint (position);
        const auto p = onCircle (pointerMiddle, angle);
        EXPECT_TRUE (pixelIs (image, p.x, p.y, tq::kCream)) << "position " << position;
        // The opposite side must be clearly different, hence the wide tolerance of 40: a pointer
        // drawn as a full diameter would fail here.
        const auto away = onCircle (pointerMiddle, angle + juce::MathConstants<float>::pi);
        EXPECT_FALSE (near (image.getPixelAt (away.x, away.y), tq::kCream, 40)) << "position " << position;
    }
}

TEST_F (KnobTest, OnlyAFillColourSetOnTheSliderItselfReplacesTheAccent)
{
    look.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    // Without this the slider would not look up colours in this look, and the red set above would
    // prove nothing.
    slider.setLookAndFeel (&look);
    EXPECT_TRUE (trackIs (paint (1.0f), 0.0f, tq::kCyan));

    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::orange);
    EXPECT_TRUE (trackIs (paint (1.0f), 0.0f, juce::Colours::orange));
    slider.setLookAndFeel (nullptr);
}

class ButtonTest : public LookTest
{
protected:
    ButtonTest()
    {
        // The button needs a parent because a component also counts as disabled when its parent
        // is.
        parent.setBounds (0, 0, 100, 40);
        parent.addAndMakeVisible (button);
        button.setBounds (0, 0, 80, 24);
        button.setLookAndFeel (&look);
    }

    ~ButtonTest() override { button.setLookAndFeel (nullptr); }

    juce::Image background (juce::Colour colour, bool down = false)
    {
        juce::Image image (juce::Image::ARGB, 80, 24, true);
        juce::Graphics g (image);
        // Hover and press are passed as arguments, so no mouse is needed; the toggle and enabled
        // states come from the button itself.
        look.drawButtonBackground (g, button, colour, false, down);
        return image;
    }

    juce::Component parent;
    juce::TextButton button;
};

TEST_F (ButtonTest, FlatKeyAloneSelectsTheFlatStyle)
{
    // Flat: one even fill. Raised: a gradient from light at the top to dark at the bottom.
    const auto raised = background (tq::kPanel);
    // Rows 3 and 19 lie near the top and bottom of the 24 px body; the margin of 0.02 keeps a mere
    // rounding difference from passing.
    EXPECT_GT (raised.getPixelAt (40, 3).getBrightness(), raised.getPixelAt (40, 19).getBrightness() + 0.02f);
    EXPECT_FALSE (near (raised.getPixelAt (40, 12), tq::kPanel, 1));

    // Set to false and still flat: the presence of the key counts, not its value.
    button.getProperties().set ("tqFlat", false);
    const auto flat = background (tq::kPanel);
    EXPECT_TRUE (pixelIs (flat, 40, 3, tq::kPanel));
    EXPECT_TRUE (pixelIs (flat, 40, 12, tq::kPanel));
    EXPECT_TRUE (pixelIs (flat, 40, 19, tq::kPanel));
}

TEST_F (ButtonTest, DisabledButtonsHaveTheirBackgroundAlphaHalvedInBothStyles)
{
    // A pressed raised button has no shadow, so its body is the only thing at the centre.
    struct Case { const char* name; bool flat; bool disableParent; };
    for (const auto& c : { Case { "raised", false, false }, Case { "flat", true, false },
                           Case { "raised in disabled parent", false, true }, Case { "flat in disabled parent", true, true } })
    {
        // Removes the flat key left by the case before.
        button.getProperties().clear();
        if (c.flat)
            button.getProperties().set ("tqFlat", true);

        EXPECT_EQ (background (tq::kPanel, true).getPixelAt (40, 12).getAlpha(), 0xff) << c.name;

        (c.disableParent ? static_cast<juce::Component&> (parent) : button).setEnabled (false);
        // Half of 0xff is 127.5, rounded up to 0x80; below, half of 0x80 is 0x40, so the factor
        // applies to the colour's own alpha too.
        EXPECT_EQ (background (tq::kPanel, true).getPixelAt (40, 12).getAlpha(), 0x80) << c.name;
        EXPECT_EQ (background (tq::kPanel.withAlpha ((juce::uint8) 0x80), true).getPixelAt (40, 12).getAlpha(), 0x40) << c.name;
        // Either may have been disabled, and the fixture's button is used again by the next case.
        parent.setEnabled (true);
        button.setEnabled (true);
    }
}

TEST_F (ButtonTest, ToggledOnRaisedButtonHasNoVisibleOutline)
{
    // The left edge pixel holds the outline (half-transparent cyan) over half of the body.
    const auto off = background (tq::kPanel).getPixelAt (0, 12);
    button.setToggleState (true, juce::dontSendNotification);
    const auto on = background (tq::kPanel).getPixelAt (0, 12);
    // Cyan lifts green far above red. With the outline gone the edge shows only the body, whose
    // green and red are close.
    EXPECT_GT (off.getGreen(), on.getGreen() + 40);
    EXPECT_LT (std::abs (on.getGreen() - on.getRed()), 16);
}

TEST_F (ButtonTest, PressedRaisedButtonSinksAndHasNoShadow)
{
    // Released: the body's top edge is in row 0 and only the shadow reaches row 23.
    // Pressed: the body is half a pixel lower, so its outline shares row 0 with row 1 and reaches row 23.
    const auto released = background (tq::kPanel);
    const auto pressed = background (tq::kPanel, true);
    EXPECT_TRUE (pixelIs (released, 40, 23, juce::Colours::black.withAlpha ((juce::uint8) 0x30)));
    // Green well above red marks the cyan outline, which now covers row 23 where only black shadow
    // was.
    EXPECT_GT (pressed.getPixelAt (40, 23).getGreen(), pressed.getPixelAt (40, 23).getRed() + 50);
    // Row 0 is now only partly covered, so its alpha drops by more than 0x20.
    EXPECT_LT (pressed.getPixelAt (40, 0).getAlpha(), released.getPixelAt (40, 0).getAlpha() - 0x20);
    // Dark at the top while pressed.
    EXPECT_LT (pressed.getPixelAt (40, 3).getBrightness(), pressed.getPixelAt (40, 19).getBrightness());
}

TEST_F (ButtonTest, PowerIconIsThirteenPixelsFromHeight23AndTwelveBelow)
{
    // The ring's right edge is at x = 9 + size: 22 for a 13 px icon, 21 for a 12 px one.
    button.getProperties().set ("tqPower", false);
    // 23 and 22 sit on either side of the size change, and 40 shows that the icon does not grow
    // with a taller button.
    for (const auto& [height, rightEdgeLit] : { std::pair { 23, true }, std::pair { 22, false }, std::pair { 40, true } })
    {
        button.setSize (80, height);
        juce::Image image (juce::Image::ARGB, 80, height, true);
        juce::Graphics g (image);
        look.drawButtonText (g, button, false, false);
        const int centreY = height / 2;
        EXPECT_GT (image.getPixelAt (21, centreY).getAlpha(), 0x80) << "height " << height;
        EXPECT_EQ (image.getPixelAt (22, centreY).getAlpha() > 0x80, rightEdgeLit) << "height " << height;
        // Alpha is forced to full so that an antialiased edge pixel is judged by its colour alone.
        EXPECT_TRUE (near (image.getPixelAt (21, centreY).withAlpha ((juce::uint8) 0xff), tq::kCyan, 4)) << "height " << height;
    }
}

TEST_F (LookTest, DisabledComboBoxFadesOnlyItsArrow)
{
    juce::ComboBox box;
    box.setLookAndFeel (&look);
    // With no background, the probed alphas come from the arrow and the outline alone.
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    box.setSize (120, 24);

    auto paint = [&]
    {
        juce::Image image (juce::Image::ARGB, 120, 24, true);
        juce::Graphics g (image);
        look.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box);
        return image;
    };

    // (103, 12) lies on the chevron's left stroke, (0, 12) on the outline.
    const auto enabled = paint();
    box.setEnabled (false);
    const auto disabled = paint();
    // A ratio cancels the stroke's partial coverage of the pixel, leaving the two arrow alphas:
    // 51/230, about 0.22.
    const auto ratio = (float) disabled.getPixelAt (103, 12).getAlpha() / (float) enabled.getPixelAt (103, 12).getAlpha();
    EXPECT_NEAR (ratio, 0x33 / (float) 0xe6, 0.02f);
    EXPECT_EQ (enabled.getPixelAt (0, 12), disabled.getPixelAt (0, 12));
    // Rules out two equal but empty pixels.
    EXPECT_GT (enabled.getPixelAt (0, 12).getAlpha(), 0);
    box.setLookAndFeel (nullptr);
}
}
