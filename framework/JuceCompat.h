#pragma once

// The code is written against JUCE 8. This header maps the few JUCE 8 names it uses
// onto JUCE 7, and compiles to nothing (or to a thin alias) on JUCE 8.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{
/** JUCE 8's font description: a height and style flags, turned into a Font where one is needed. */
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (float fontHeight, int styleFlags = Font::plain) : height (fontHeight), style (styleFlags) {}

    FontOptions withHeight (float newHeight) const { auto o = *this; o.height = newHeight; return o; }
    FontOptions withStyle (int newStyle) const     { auto o = *this; o.style = newStyle; return o; }

    float getHeight() const noexcept { return height; }
    int getStyleFlags() const noexcept { return style; }

    operator Font() const { return Font (height, style); }

private:
    float height = 15.0f;
    int style = Font::plain;
};
}
#endif

namespace tq
{
/** Width of a single line of text in a font, as JUCE 8's GlyphArrangement::getStringBounds measures it. */
inline float stringWidth (const juce::Font& font, const juce::String& text)
{
   #if JUCE_MAJOR_VERSION < 8
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
   #else
    return juce::GlyphArrangement::getStringBounds (font, text).getWidth();
   #endif
}

#if JUCE_MAJOR_VERSION < 8
/** JUCE 7 finds a processor's VST3 extensions by casting the processor itself; JUCE 8 asks
    getVST3ClientExtensions(). Deriving from this bridge gives both the same answer. */
struct VST3ClientExtensionsBridge : public juce::VST3ClientExtensions
{
    virtual juce::VST3ClientExtensions* getVST3ClientExtensions() = 0;

    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override
    {
        return getVST3ClientExtensions()->queryIEditController (iid, obj);
    }

    int32_t queryIAudioProcessor (const Steinberg::TUID iid, void** obj) override
    {
        return getVST3ClientExtensions()->queryIAudioProcessor (iid, obj);
    }

    void setIComponentHandler (Steinberg::FUnknown* handler) override
    {
        getVST3ClientExtensions()->setIComponentHandler (handler);
    }

    void setIHostApplication (Steinberg::FUnknown* host) override
    {
        getVST3ClientExtensions()->setIHostApplication (host);
    }
};
#else
struct VST3ClientExtensionsBridge {};
#endif
}
