#pragma once

#include "framework/Editor.h"
#include "plugin/Processor.h"

#include <cmath>
#include <memory>

/** An editor with an empty control list on a real processor, painted into real images. */
namespace editor_paint_support
{
struct PaintedEditor
{
    DeEsserProcessor processor;
    std::unique_ptr<tq::Editor> editor;

    PaintedEditor()
    {
        editor = std::make_unique<tq::Editor> (processor, processor.apvts, juce::StringArray(), "DeEsser", "Band 1",
                                               [] { return 0.0f; }, 12.0f, nullptr, 0, 0);
        editor->backdrop = nullptr; // the environment may ask for the neon backdrop; tests probe a plain one
        editor->setSize (620, 680);
    }

    /** The whole editor with its children and overlays, as a host window shows it. */
    juce::Image paint() const
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, false);
        return image;
    }
};

inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance
        && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** The colour `overlay` takes when drawn over an opaque `base`. */
inline juce::Colour over (juce::Colour base, juce::Colour overlay)
{
    return base.overlaidWith (overlay);
}

/** Whether `probe` (by default all of `area`) of `image` holds exactly what drawing `text`
    into `area` on the background gives, and that is not blank. */
inline bool showsText (const juce::Image& image, juce::Rectangle<int> area, const juce::String& text,
                       juce::Font font, juce::Colour colour, juce::Justification justification,
                       juce::Rectangle<int> probe = {})
{
    if (probe.isEmpty())
        probe = area;

    juce::Image expected (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.fillAll (tq::kBg);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, area, justification, true);
    }

    bool anyInk = false;
    for (int y = probe.getY(); y < probe.getBottom(); ++y)
        for (int x = probe.getX(); x < probe.getRight(); ++x)
        {
            const auto want = expected.getPixelAt (x, y);
            if (! near (image.getPixelAt (x, y), want, 2))
                return false;
            anyInk = anyInk || want != tq::kBg;
        }
    return anyInk;
}

/** Whether nothing but the background shows in `area`. */
inline bool isBlank (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != tq::kBg)
                return false;
    return true;
}
}
