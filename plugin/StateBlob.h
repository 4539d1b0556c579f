#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reads a saved state: JUCE's binary-wrapped XML ("VC2!", a little-endian length, then
    that many bytes of UTF-8 text, cut at its first zero byte as JUCE's own reader cuts it).

    The text is read by a small strict reader of the plain XML that JUCE's writer produces,
    never by JUCE's XML parser, which reads past the end of its text on several kinds of
    malformed input. Accepted: an optional XML declaration, elements with attributes (in
    double or single quotes), text, and the five named and the numeric character
    references. Anything else (comments, CDATA, DOCTYPE, other processing instructions,
    malformed UTF-8, names outside ASCII, an unclosed or mismatched element, anything but
    white space after the root, nesting deeper than 32) refuses the whole blob. Text is
    checked and dropped: a state holds its values in attributes. Returns nullptr when the
    blob is refused. */
std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes);
