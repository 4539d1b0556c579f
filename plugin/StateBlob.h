#pragma once

#include <algorithm>
#include <cctype>

/** JUCE 7's XML reader never returns from a processing instruction ("<?...?>") that is
    followed by text inside an element. A state blob is therefore only handed to it when
    its text has no "<?" except where the XML declaration may stand, at its very start.
    Blobs this plug-in writes never hold another one. */
inline bool isStateBlobSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto* begin = static_cast<const char*> (data) + 8;
    const auto* end = begin + (sizeInBytes - 8);
    const auto* text = std::find_if (begin, end, [] (char c) { return ! std::isspace ((unsigned char) c); });
    const char marker[] { '<', '?' };

    return std::search (text + 1 < end ? text + 1 : end, end, marker, marker + 2) == end;
}
