/*
 * Places the editor's components and routes mouse gestures that reach the editor itself. Layout
 * turns the grid positions stored at construction into window coordinates, hands the space right
 * of the left panel to the meter columns, and discards the meter readings taken for the old bars.
 * A press is claimed by the custom panel, a knob that lets clicks through, or a meter marker, in
 * that order. customMouseActive and dragMeter carry that choice to the drag and release handlers.
 */
#include "framework/Editor.h"

namespace tq
{
namespace
{
constexpr int leftPanelWidth = 190;
constexpr int headerHeight = 48;
constexpr int cellWidth = 104;

/** A meter bar grown by the margin in which a press still grabs its marker. */
bool isNearBar (juce::Rectangle<int> bar, juce::Point<int> p)
{
    // A bar 22 wide at x 100 accepts x from 84 to 137. The lower limits on width and height stop
    // the grown area from turning negative.
    return p.x >= bar.getX() - 16 && p.y >= bar.getY() - 8
        && p.x < bar.getX() + juce::jmax (bar.getWidth(), -32) + 16
        && p.y < bar.getY() + juce::jmax (bar.getHeight(), -16) + 8;
}

bool isDraggable (const Editor::Meter& meter, juce::Point<int> p)
{
    return meter.onMarkerDrag != nullptr && isNearBar (meter.bar, p);
}
}

void Editor::resized()
{
    const auto w = getWidth(), h = getHeight();
    // Panel and header are clamped to the window, so the space left for the meters cannot go below
    // zero.
    const auto left = juce::jmin (w, leftPanelWidth);
    const auto header = juce::jmin (h, headerHeight);
    auto rw = w - left;
    const auto rh = h - header;
    const auto barHeight = rh >= 45 ? rh - 44 : 0;
    const auto gridWidth = columns * cellWidth;

    controlArea = { leftPanelWidth, headerHeight, gridWidth, h - 56 };

    if (headerComponent != nullptr)
        headerComponent->setBounds (gridWidth - 2, 11, 88, 24);

    // Meter columns fill the width from the right edge: appended meters outermost.
    for (auto it = meters.rbegin(); it != meters.rend(); ++it)
    {
        // Columns are cut from the right and shrink to nothing when space runs out. In a window
        // 544 wide, one appended meter gets a 22 pixel bar at x 495, and the built-in meter's bar
        // then lands at 422.
        const auto cw = juce::jmin (rw, 76);
        it->bar = { left + rw - cw + 27, header + 18, juce::jmax (cw - 54, 0), barHeight };
        rw -= cw;
    }

    if (meterHidden)
    {
        meterBar = {};
    }
    else
    {
        const auto cw = juce::jmin (rw, 70);
        meterBar = { left + rw - cw + 24, header + 18, juce::jmax (cw - 48, 0), barHeight };
    }

    // The meters have moved: what they show is read afresh by the next paint, which draws everything.
    shown.meter.reset();
    shown.meters.clear();
    repaint();

    if (powerButton != nullptr)
        powerButton->setBounds (gridWidth + 84, 11, 98, 24);

    for (auto* control : controls)
    {
        const auto ox = left + control->x;
        const auto oy = header + control->y;
        const auto lh = juce::jmin (control->height, 18);
        control->label.setBounds (ox, oy, cellWidth, lh);
        const auto r = oy + lh;
        auto m = control->height - lh;

        // A label that sits above a lone button or combo box rather than above a knob.
        auto labelAbove = [&] (int x, int y) { control->label.setBounds (x, y, cellWidth, 18); };

        if (control->hasMini)
        {
            // The mini button takes the bottom 20 pixels: a 122 high control has 104 below its
            // label, of which the knob keeps 84. This branch needs both a slider and a button.
            const auto mh = juce::jmin (m, 20);
            m -= mh;
            control->button->setBounds (ox + 14, r + m - (20 - mh) / 2, 76, 20);
            control->slider->setBounds (ox, r, cellWidth, m);
        }
        else
        {
            if (control->slider != nullptr)
                control->slider->setBounds (ox, r, cellWidth, m);

            if (control->button != nullptr)
            {
                // Centred in the space below the label strip. With 104 pixels there, the button
                // starts 38 down and its label 16 down, which leaves 4 pixels between them.
                const auto by = r + (m - 28) / 2;
                control->button->setBounds (ox + 6, by, 92, 28);

                if (control->slider == nullptr)
                    labelAbove (ox, r + (m - 18) / 2 - 27);

                // Grouped buttons are 8 pixels narrower, inset by 10 on both sides instead of 6.
                if (control->grouped)
                {
                    control->button->setBounds (ox + 10, by, 84, 28);
                    labelAbove (ox, r + (m - 18) / 2 - 27);
                }
            }
        }

        if (control->combo != nullptr)
        {
            auto x0 = ox + 6, cw = 92;

            for (const auto& [id, extra] : comboWidths)
            {
                if (id == control->paramId)
                {
                    // Extra width grows to the left and the right edge stays put: an extra of 20
                    // moves x from ox + 6 to ox - 14 and widens 92 to 112.
                    cw = juce::jmax (cw + extra, 0);
                    x0 -= extra;
                }
            }

            control->combo->setBounds (x0, r + (m - 26) / 2, cw, 26);
            // Half the label's 104 pixel width is 52, which centres it over the combo box even
            // when that was widened.
            labelAbove (x0 + cw / 2 - 52, r + m / 2 - 36);
        }
    }
}

void Editor::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto overMeter = std::any_of (meters.begin(), meters.end(), [p] (const Meter& m) { return isDraggable (m, p); });
    setMouseCursor (overMeter ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void Editor::mouseDown (const juce::MouseEvent& e)
{
    dragMeter = -1;

    // The second argument is the phase: 0 press, 1 drag, 2 release. Returning true for the press
    // claims the whole gesture; the later results are ignored.
    if (customPanel && customMouse != nullptr && customMouse (e, 0))
    {
        customMouseActive = true;
        repaint();
        return;
    }

    const auto p = e.getPosition();

    // Knobs that let clicks through: a dormant one wakes, one dimmed by its mini switches the mini off.
    for (auto* control : controls)
    {
        if (control->slider == nullptr || ! control->slider->getBounds().contains (p))
            continue;

        if (control->dormant)
        {
            control->dormant = false;
            control->slider->setAlpha (1.0f);
            control->label.setAlpha (1.0f);
            control->slider->setInterceptsMouseClicks (true, true);
            // The waking click does nothing else; turning the knob takes another press.
            return;
        }

        if (control->miniParam != nullptr && control->miniParam->getValue() > 0.5f && control->buttonAttachment != nullptr)
        {
            // Sent as a complete gesture, so the host sees one finished change and no release has
            // to be handled.
            control->buttonAttachment->setValueAsCompleteGesture (0.0f);
            return;
        }
    }

    // Where grab areas overlap, the later record wins. The index has to stay valid until release,
    // so meters must not be removed or reordered during a drag.
    for (int i = 0; i < (int) meters.size(); ++i)
        if (isDraggable (meters[(size_t) i], p))
            dragMeter = i;

    if (dragMeter >= 0)
    {
        // Opens the gesture before the first value is sent; mouseUp() closes it with false.
        if (meters[(size_t) dragMeter].onMarkerGesture != nullptr)
            meters[(size_t) dragMeter].onMarkerGesture (true);

        // A click alone already moves the marker.
        mouseDrag (e);
    }
}

void Editor::mouseDrag (const juce::MouseEvent& e)
{
    if (customMouseActive)
    {
        customMouse (e, 1);
        repaint();
        return;
    }

    if (dragMeter < 0)
        return;

    auto& meter = meters[(size_t) dragMeter];
    const auto bar = meter.bar;
    // Measured from the bottom and clamped, so dragging past an end holds the limit. On a 200
    // pixel bar from -60 to 0, a pointer 50 above the bottom gives 0.25 and so -45. The lower
    // limit of 1 avoids dividing by zero on an empty bar.
    const auto f = juce::jlimit (0.0f, 1.0f, (float) (bar.getBottom() - e.y) / (float) juce::jmax (bar.getHeight(), 1));
    // The handler is not null here, because dragMeter is set just for meters that isDraggable()
    // accepts.
    meter.onMarkerDrag (meter.min + (meter.max - meter.min) * f);
    // Redraws the marker now instead of waiting for the next tick.
    refreshMeter ((size_t) dragMeter);
}

void Editor::mouseUp (const juce::MouseEvent& e)
{
    if (customMouseActive)
    {
        // The release is reported before the flag is cleared, and a gesture the panel claimed does
        // not reach the meter code below.
        customMouse (e, 2);
        customMouseActive = false;
        repaint();
        return;
    }

    if (dragMeter >= 0 && meters[(size_t) dragMeter].onMarkerGesture != nullptr)
        meters[(size_t) dragMeter].onMarkerGesture (false);

    dragMeter = -1;
}
}
