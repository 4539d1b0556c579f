/*
 * Paints buttons, combo boxes and rotary knobs with JUCE vector calls, using no images. The
 * constructor fills the look-and-feel's colour table, and the paint methods read much of it back
 * through findColour on the component, so a colour set on a single component wins over the table.
 * Buttons are painted by two separate methods, background and text, each of which looks up its own
 * marker property on the component. Nothing is cached between calls: geometry is worked out afresh
 * from the current size, and later shapes cover earlier ones, so the order of drawing matters.
 */
#include "framework/Look.h"

namespace tq
{
namespace
{
    // Only the presence of the property counts; one set to false still switches the style on.
    bool hasKey (const juce::Component& c, const char* key)
    {
        return c.getProperties().contains (juce::Identifier (key));
    }

    // Angles are in radians, clockwise from twelve o'clock. The final true starts a new sub-path;
    // without it the arc would be joined to the origin by a line.
    juce::Path centredArc (float cx, float cy, float radius, float from, float to)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
        return arc;
    }

    void drawFlatBackground (juce::Graphics& g, juce::Button& button, juce::Colour fill,
                             bool highlighted, bool down)
    {
        // The inset leaves room for the outline, which is stroked half outside the edge: a button
        // 100 wide gets a body from 0.75 to 99.25. The limits stop a tiny button from giving a
        // negative size.
        const auto area = juce::Rectangle<float> (0.75f, 0.75f,
                                                  juce::jmax (0.0f, (float) button.getWidth() - 1.5f),
                                                  juce::jmax (0.0f, (float) button.getHeight() - 1.5f));
        if (down)
            fill = fill.brighter (0.12f);
        else if (highlighted)
            fill = fill.brighter (0.06f);

        g.setColour (fill);
        g.fillRoundedRectangle (area, 6.0f);

        g.setColour (button.getToggleState() ? juce::Colours::white.withAlpha ((juce::uint8) 0x59)
                                             : kCream.withAlpha ((juce::uint8) 0x52));
        g.drawRoundedRectangle (area, 6.0f, 0.7f);
    }

    void drawRaisedBackground (juce::Graphics& g, juce::Button& button, juce::Colour background,
                               juce::uint8 alpha, bool highlighted, bool down)
    {
        const bool on = button.getToggleState();
        // The body is one pixel narrower and two shorter than the button, which leaves room for
        // the sinking and the shadow. At height 30, h is 28: the body spans 0.5 to 28.5, or 1 to
        // 29 when pressed, and the shadow ends at 29.5.
        const auto w = (float) juce::jmax (0, button.getWidth() - 1);
        const auto h = (float) juce::jmax (0, juce::jmax (0, button.getHeight() - 1) - 1);
        // Capped at half the height, so that a low button ends in half circles: h of 8 gives a
        // corner of 4.
        const auto corner = juce::jmin (6.0f, h / 2.0f);
        // A pressed button sinks by half a pixel.
        const auto body = juce::Rectangle<float> (0.5f, down ? 1.0f : 0.5f, w, h);

        // Pressing cancels the hover brightening. The alpha passed in replaces the one the colour
        // carries.
        const auto base = (highlighted && ! down ? background.brighter (0.08f) : background).withAlpha (alpha);

        if (! down)
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x61));
            g.fillRoundedRectangle (0.5f, 1.5f, w, h, corner);
        }

        // Lighter above and darker below makes the body bulge; swapping the two when pressed makes
        // it look hollow.
        auto top = base.brighter (on ? 0.14f : 0.13f);
        auto bottom = base.darker (on ? 0.14f : 0.2f);
        if (down)
            std::swap (top, bottom);

        g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
        g.fillRoundedRectangle (body, corner);

        if (! down)
        {
            // The highlight only lights the top band of the body's edge.
            juce::Graphics::ScopedSaveState saved (g);
            // The saved state ends with this block, so the clip does not cut the outline drawn
            // after it.
            g.reduceClipRegion (body.withHeight (juce::jmax (corner, 2.0f)).toNearestInt());
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0x38 : 0x12)));
            g.drawRoundedRectangle (body.reduced (0.6f), corner, 1.0f);
        }

        const auto outline = button.findColour (juce::ComboBox::outlineColourId);
        // A toggled-on button gets a fully transparent outline, leaving its fill to mark the
        // state.
        g.setColour (on ? outline.withMultipliedAlpha (0.0f) : outline);
        g.drawRoundedRectangle (body, corner, 1.0f);
    }
}

Look::Look()
{
    setColour (juce::Slider::textBoxTextColourId, kCream);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, kCream);
    setColour (juce::ComboBox::backgroundColourId, kPanel);
    setColour (juce::ComboBox::textColourId, kCream);
    setColour (juce::ComboBox::outlineColourId, kCyan.withAlpha ((juce::uint8) 0x80));
    setColour (juce::ComboBox::arrowColourId, kCyan);
    setColour (juce::PopupMenu::backgroundColourId, kPanel);
    setColour (juce::PopupMenu::textColourId, kCream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kCyan.withAlpha ((juce::uint8) 0x4c));
    setColour (juce::TextButton::buttonColourId, kPanel);
    setColour (juce::TextButton::buttonOnColourId, kCyan);
    // Text and fill colours work in pairs: kCream on kPanel when off, kBg on kCyan when on. Change
    // one and check the other.
    setColour (juce::TextButton::textColourOffId, kCream);
    setColour (juce::TextButton::textColourOnId, kBg);
    setColour (juce::ComboBox::buttonColourId, kPanel);
}

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Halves the colour's own alpha for a disabled button, so an opaque 255 becomes about 128.
    const auto alpha = backgroundColour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f).getAlpha();

    if (hasKey (button, "tqFlat"))
        drawFlatBackground (g, button, backgroundColour.withAlpha (alpha), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    else
        drawRaisedBackground (g, button, backgroundColour, alpha, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! hasKey (button, "tqPower"))
    {
        juce::LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const bool on = button.getToggleState();
    const int w = button.getWidth();
    const int h = button.getHeight();
    // The ring's diameter follows the height up to 13: a height of 20 gives 10, and 23 or more
    // gives 13.
    const int size = juce::jmin (h - 10, 13);
    const auto radius = (float) size / 2.0f;
    const auto cx = 9.0f + radius;
    const auto cy = (float) h / 2.0f + 0.5f;

    // The power symbol: a ring open at twelve o'clock with a stem through the gap.
    g.setColour (on ? juce::Colours::white : kCyan);
    g.strokePath (centredArc (cx, cy, radius, 0.62f, juce::MathConstants<float>::twoPi - 0.62f),
                  juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine (cx, cy - radius - 1.5f, cx, cy - 0.5f, 1.6f);

    // The ring starts at x = 9 and is size wide, so the text area begins 3 pixels after it. With
    // size 13 and a width of 100, the text is centred in the 70 pixels from 25 to 95, not across
    // the whole button.
    const int textX = size + 12;
    g.setColour (button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.setFont (getTextButtonFont (button, h));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (textX, 0, juce::jmax (0, juce::jmax (0, w - textX) - 5), h),
                juce::Justification::centred, true);
}

void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto area = juce::Rectangle<float> (0.75f, 0.75f, juce::jmax (0.0f, (float) width - 1.5f),
                                              juce::jmax (0.0f, (float) height - 1.5f));
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (area, 5.0f, 0.7f);

    const auto w = (float) width;
    const auto midY = (float) height / 2.0f;
    juce::Path arrow;
    // The arrow hangs from the right edge, not from the button rectangle JUCE passes in: at width
    // 100 it runs from 81 through its tip at 85 to 89.
    arrow.startNewSubPath (w - 19.0f, midY - 2.0f);
    arrow.lineTo (w - 15.0f, midY + 2.0f);
    arrow.lineTo (w - 11.0f, midY - 2.0f);
    // The alpha here replaces the arrow colour's own, and is what shows that a box is disabled.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha ((juce::uint8) (box.isEnabled() ? 0xe6 : 0x33)));
    g.strokePath (arrow, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<float> ((float) x + 6.0f, (float) y + 6.0f,
                                              (float) juce::jmax (0, width - 12), (float) juce::jmax (0, height - 12));
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto m = juce::jmin (area.getWidth(), area.getHeight());
    // For a 100 by 100 area, m is 88, r is 33 and the track radius 41. The 5-wide track then
    // covers 38.5 to 43.5, clear of the body and inside the area.
    const auto r = (m - 22.0f) / 2.0f;
    const auto trackRadius = m / 2.0f - 3.0f;
    // With a sweep from 1.2 pi to 2.8 pi, a proportion of 0.5 gives 2 pi, so the pointer stands
    // upright.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Drop shadow, offset downwards as if lit from above.
    const auto shadowY = cy + 3.5f;
    const auto shadowRadius = r + 8.0f;
    // Also keeps the division below away from zero.
    if (shadowRadius > 0.0f)
    {
        juce::ColourGradient shadow (juce::Colours::black.withAlpha ((juce::uint8) 0x99), cx, shadowY,
                                     juce::Colours::transparentBlack, cx, shadowY + shadowRadius, true);
        // Keeps the shadow dark until just inside the body's edge, then lets it fade. With r at 33
        // the stop is 0.92 * 33 / 41, about 0.74. The limit matters on small knobs, where r can be
        // negative and a stop must lie within 0 to 1.
        shadow.addColour (juce::jlimit (0.0, 1.0, 0.92 * r / shadowRadius), juce::Colours::black.withAlpha ((juce::uint8) 0x73));
        g.setGradientFill (shadow);
        g.fillEllipse (cx - shadowRadius, shadowY - shadowRadius, 2.0f * shadowRadius, 2.0f * shadowRadius);
    }

    const juce::PathStrokeType arcStroke (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (kPanel.brighter (0.25f));
    g.strokePath (centredArc (cx, cy, trackRadius, rotaryStartAngle, rotaryEndAngle), arcStroke);

    // Only a colour set on the slider itself replaces the accent; the Look's table does not count.
    g.setColour (slider.isColourSpecified (juce::Slider::rotarySliderFillColourId)
                     ? slider.findColour (juce::Slider::rotarySliderFillColourId) : kCyan);
    g.strokePath (centredArc (cx, cy, trackRadius, rotaryStartAngle, angle), arcStroke);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a546c), cx, cy - r, juce::Colour (0xff07090d), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    // The face drawn next covers this disc except for a ring of bevel width: r of 33 gives a bevel
    // of 3.63 and a face radius of 29.37.
    const auto bevel = juce::jmax (2.0f, 0.11f * r);
    const auto faceRadius = juce::jmax (0.0f, 2.0f * r - 2.0f * bevel) / 2.0f;
    // The gradient's centre sits up and to the left, and its radius is the distance between the
    // two points, about 1.84 face radii. The far edge of the face is about 1.68 away, so the blend
    // never runs out on the face.
    juce::ColourGradient face (juce::Colour (0xff353d52), cx - 0.4f * faceRadius, cy - 0.55f * faceRadius,
                               juce::Colour (0xff10131c), cx + 0.5f * faceRadius, cy + 1.05f * faceRadius, true);
    face.addColour (0.55, juce::Colour (0xff1c2130));
    g.setGradientFill (face);
    g.fillEllipse (cx - faceRadius, cy - faceRadius, 2.0f * faceRadius, 2.0f * faceRadius);

    // Rim light: lit from above, shaded below.
    const auto rimRadius = faceRadius - 0.8f;
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
    g.strokePath (centredArc (cx, cy, rimRadius, -1.25f, 1.25f), juce::PathStrokeType (1.2f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    // Centred on pi, six o'clock, and reaching 1.1 to either side.
    g.strokePath (centredArc (cx, cy, rimRadius, 2.0415926f, 4.241593f), juce::PathStrokeType (1.2f));

    const auto pointerLength = faceRadius / 2.0f;
    // The pointer is built upright around the origin, so the rotation must come before the move to
    // the knob's centre.
    const auto toKnob = juce::AffineTransform::rotation (angle).translated (cx, cy);
    juce::Path outline, pointer;
    // Reaches one pixel past the pointer at both ends and 1.1 at the sides, leaving a dark border
    // once the pointer is filled on top.
    outline.addRoundedRectangle (-2.6f, 2.0f - faceRadius, 5.2f, pointerLength + 2.0f, 2.6f);
    pointer.addRoundedRectangle (-1.5f, 3.0f - faceRadius, 3.0f, pointerLength, 1.5f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x73));
    g.fillPath (outline, toKnob);
    g.setColour (kCream);
    g.fillPath (pointer, toKnob);
}
}
