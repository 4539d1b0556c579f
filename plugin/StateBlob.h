#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>

/** Whether JUCE 7's XML reader can be trusted with a state blob's text. Two kinds of text
    make it misbehave, and blobs this plug-in writes never hold either:
    - bytes that are not UTF-8: its reader walks a bad lead byte's sequence past the end of
      the text (a heap overread);
    - a processing instruction ("<?...?>") followed by text inside an element: its reader
      never returns. Only the XML declaration, at the very start, may begin with "<?".
    The text is what getXmlFromBinary reads: the stored length, limited to the blob. */
inline bool isStateBlobSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const auto storedLength = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8)
                            | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    const auto length = (int) std::min ((juce::uint32) (sizeInBytes - 8), storedLength);

    const auto* begin = reinterpret_cast<const char*> (bytes + 8);
    const auto* end = std::find (begin, begin + length, '\0');

    if (! juce::CharPointer_UTF8::isValidString (begin, (int) (end - begin)))
        return false;

    const auto* text = std::find_if (begin, end, [] (char c) { return ! std::isspace ((unsigned char) c); });
    const char marker[] { '<', '?' };

    return std::search (text + 1 < end ? text + 1 : end, end, marker, marker + 2) == end;
}
