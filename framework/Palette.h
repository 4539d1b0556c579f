#pragma once

#include <juce_graphics/juce_graphics.h>

/** The maker's five-colour palette, shared read-only by every part of the editor. */
namespace tq
{
    inline const juce::Colour kBg    { 0xff10131c };
    inline const juce::Colour kPanel { 0xff181d2a };
    inline const juce::Colour kCyan  { 0xff19f0d8 };
    inline const juce::Colour kCream { 0xfff7ecd2 };
    inline const juce::Colour kBlue  { 0xff3d8bff };

    /** The editor's warning colour. */
    inline const juce::Colour kAmber { 0xffff9f43 };
}
