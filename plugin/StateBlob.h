#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>

/** True when the bytes are well-formed UTF-8. JUCE's string and XML readers step over a
    multi-byte sequence by its first byte alone, so a malformed or cut one sends them past
    the end of their text. */
inline bool isWellFormedUtf8 (const unsigned char* p, const unsigned char* end)
{
    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        // Allowed range of the first continuation byte rules out overlong forms,
        // surrogates and code points beyond U+10FFFF.
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; }
        else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
        else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }
        else                                   { return false; }

        if (end - p < extra || *p < low || *p > high)
            return false;

        for (int i = 1; i < extra; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += extra;
    }

    return true;
}

/** JUCE 7's XML reader never returns from a processing instruction ("<?...?>") that is
    followed by text inside an element. A state blob is therefore only handed to it when
    its text has no "<?" except where the XML declaration may stand, at its very start.
    Blobs this plug-in writes never hold another one. The text that JUCE reads (as many
    bytes as the header declares, at most what there is) must also be well-formed UTF-8. */
inline bool isStateBlobSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto declared = (int32_t) ((uint32_t) bytes[4] | (uint32_t) bytes[5] << 8 | (uint32_t) bytes[6] << 16 | (uint32_t) bytes[7] << 24);
    const auto textSize = declared > 0 ? std::min (sizeInBytes - 8, declared) : 0;

    if (! isWellFormedUtf8 (bytes + 8, bytes + 8 + textSize))
        return false;

    const auto* begin = static_cast<const char*> (data) + 8;
    const auto* end = begin + (sizeInBytes - 8);
    const auto* text = std::find_if (begin, end, [] (char c) { return ! std::isspace ((unsigned char) c); });
    const char marker[] { '<', '?' };

    return std::search (text + 1 < end ? text + 1 : end, end, marker, marker + 2) == end;
}
