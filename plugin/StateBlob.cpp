/*
 * Turns a saved-state blob into a tree of XML elements, or refuses it whole with nullptr.
 * readStateBlob checks the eight-byte header, narrows the text to the bytes that are really there,
 * checks them as UTF-8 and only then starts a Reader. The Reader is a recursive-descent parser
 * whose methods share one cursor that only moves forward. There is no backtracking, so a failure
 * in any method travels up to readDocument, and the partly built tree is freed on the way.
 */
#include "plugin/StateBlob.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
    // Compared with a little-endian read, so the lowest byte, 0x56 ('V'), is the first one in the
    // blob.
    constexpr juce::uint32 blobMagic = 0x21324356; // "VC2!"
    // Bounds the recursion of readElement, and so the stack a deeply nested text can use. The root
    // counts as 1.
    constexpr int maxDepth = 32;

    /** True when the bytes are well-formed UTF-8: no overlong forms, surrogates, code
        points beyond U+10FFFF or cut sequences. Checked first, so that every string made
        from the text below is valid. */
    bool isWellFormedUtf8 (const unsigned char* p, const unsigned char* end)
    {
        while (p < end)
        {
            const auto lead = *p++;

            if (lead < 0x80)
                continue;

            // The allowed range of the first continuation byte rules out overlong forms,
            // surrogates and code points beyond U+10FFFF.
            int extra = 0;
            unsigned char low = 0x80, high = 0xbf;

            // 0xc0 and 0xc1 could only start overlong forms, and 0xf5 upwards would pass U+10FFFF,
            // so they fall through to the refusal, as does a stray continuation byte. Narrowed
            // ranges do the rest: after 0xe0 the byte 0x80 is refused (overlong), after 0xed the
            // byte 0xa0 (surrogate U+D800).
            if (lead >= 0xc2 && lead <= 0xdf)      { extra = 1; }
            else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; low = lead == 0xe0 ? 0xa0 : 0x80; high = lead == 0xed ? 0x9f : 0xbf; }
            else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; low = lead == 0xf0 ? 0x90 : 0x80; high = lead == 0xf4 ? 0x8f : 0xbf; }
            else                                   { return false; }

            // The length test comes first: extra is at least 1 here, so once it passes, *p and the
            // bytes read in the loop below lie before the end.
            if (end - p < extra || *p < low || *p > high)
                return false;

            for (int i = 1; i < extra; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return false;

            p += extra;
        }

        return true;
    }

    // Encodes one code point in one to four bytes, for example 0xe9 as 0xc3 0xa9. It checks
    // nothing itself: readReference has to rule out surrogates and values beyond 0x10ffff before
    // calling.
    void appendUtf8 (std::string& out, juce::uint32 c)
    {
        if (c < 0x80)
        {
            out += (char) c;
        }
        else if (c < 0x800)
        {
            out += (char) (0xc0 | (c >> 6));
            out += (char) (0x80 | (c & 0x3f));
        }
        else if (c < 0x10000)
        {
            out += (char) (0xe0 | (c >> 12));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (c >> 18));
            out += (char) (0x80 | ((c >> 12) & 0x3f));
            out += (char) (0x80 | ((c >> 6) & 0x3f));
            out += (char) (0x80 | (c & 0x3f));
        }
    }

    /** A cursor over the text; every read is checked against its end. */
    class Reader
    {
    public:
        // Keeps pointers only, so the text must outlive the Reader.
        Reader (const char* textBegin, const char* textEnd) : p (textBegin), end (textEnd) {}

        std::unique_ptr<juce::XmlElement> readDocument()
        {
            skipSpace();

            // The prefix alone also matches a longer name such as "<?xmlfoo"; readDeclaration
            // refuses that by demanding white space next.
            if (startsWith ("<?xml") && ! readDeclaration())
                return nullptr;

            skipSpace();
            auto root = readElement (1);

            if (root == nullptr)
                return nullptr;

            skipSpace();
            // Anything left after the root refuses the document. The move is needed because the
            // conditional builds a new unique_ptr, which cannot be copied from root.
            return p == end ? std::move (root) : nullptr;
        }

    private:
        const char* p;
        const char* const end;

        bool startsWith (const char* text) const
        {
            const auto length = std::strlen (text);
            // The length is compared first, so memcmp never reads past the end.
            return (size_t) (end - p) >= length && std::memcmp (p, text, length) == 0;
        }

        static bool isSpace (char c)    { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
        static bool isNameStart (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
        static bool isNameChar (char c)  { return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

        void skipSpace()
        {
            while (p < end && isSpace (*p))
                ++p;
        }

        /** "<?xml" up to "?>", with no markup inside. */
        bool readDeclaration()
        {
            // Relies on the caller having matched the five characters of "<?xml".
            p += 5;

            if (p == end || ! isSpace (*p))
                return false;

            for (; p < end; ++p)
            {
                if (*p == '<')
                    return false;

                if (*p == '?')
                {
                    // A '?' is accepted only as part of the closing "?>"; the length test guards
                    // the read of p[1].
                    if (end - p < 2 || p[1] != '>')
                        return false;

                    p += 2;
                    return true;
                }
            }

            return false;
        }

        bool readName (juce::String& name)
        {
            const auto* start = p;

            if (p == end || ! isNameStart (*p))
                return false;

            while (p < end && isNameChar (*p))
                ++p;

            // The name holds only ASCII characters here, so the plain character constructor reads
            // it correctly.
            name = juce::String (start, (size_t) (p - start));
            return true;
        }

        /** After '&': a named or numeric character reference up to ';'. */
        bool readReference (std::string& out)
        {
            // The ';' is part of each entry, so "&lt" without it matches nothing and is refused at
            // the '#' test below.
            static constexpr std::pair<const char*, char> named[] {
                { "lt;", '<' }, { "gt;", '>' }, { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }
            };

            for (const auto& [name, c] : named)
            {
                if (startsWith (name))
                {
                    p += std::strlen (name);
                    out += c;
                    return true;
                }
            }

            if (p == end || *p != '#')
                return false;

            ++p;
            const bool hex = p < end && *p == 'x';
            p += hex ? 1 : 0;

            juce::uint32 code = 0;
            int digits = 0;

            for (; p < end && *p != ';'; ++p, ++digits)
            {
                const auto c = *p;
                int digit = -1;

                if (c >= '0' && c <= '9')                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')         digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')         digit = c - 'A' + 10;

                // At most eight digits, leading zeros included, so code cannot overflow: eight hex
                // digits just fill 32 bits.
                if (digit < 0 || digits >= 8)
                    return false;

                code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            // Refuses a missing ';', an empty "&#;", zero, surrogates and values beyond Unicode,
            // which leaves appendUtf8 only code points it can encode.
            if (p == end || digits == 0 || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            ++p;
            appendUtf8 (out, code);
            return true;
        }

        /** Characters up to the stop character, references resolved; no '<' and no
            control characters but tab and line ends. */
        bool readCharacters (char stop, std::string& out)
        {
            while (p < end && *p != stop)
            {
                const auto c = *p;

                // The cast keeps bytes from 0x80 up, negative where char is signed, from counting
                // as control characters. When stop is '<' the loop has already ended, so the '<'
                // test only matters inside attribute values.
                if (c == '<' || ((unsigned char) c < 0x20 && ! isSpace (c)))
                    return false;

                ++p;

                if (c == '&')
                {
                    if (! readReference (out))
                        return false;
                }
                else
                {
                    out += c;
                }
            }

            // True only when the stop character was found; the cursor is left on it for the caller
            // to step over.
            return p < end;
        }

        bool readAttribute (juce::XmlElement& element)
        {
            juce::String name;

            if (! readName (name))
                return false;

            skipSpace();

            if (p == end || *p != '=')
                return false;

            ++p;
            skipSpace();

            if (p == end || (*p != '"' && *p != '\''))
                return false;

            // The value must close with the same quote that opened it, so the other kind may
            // appear inside.
            const auto quote = *p++;
            std::string value;

            if (! readCharacters (quote, value))
                return false;

            ++p;

            // JUCE keeps every copy of a repeated attribute and reads the first.
            if (! element.hasAttribute (name))
                element.setAttribute (name, juce::String::fromUTF8 (value.data(), (int) value.size()));

            return true;
        }

        // Reads one element with everything inside it, calling itself for each child. The
        // unique_ptr owns the element until it is returned, so every early return frees what was
        // built so far.
        std::unique_ptr<juce::XmlElement> readElement (int depth)
        {
            juce::String name;

            if (depth > maxDepth || p == end || *p != '<')
                return nullptr;

            ++p;

            if (! readName (name))
                return nullptr;

            auto element = std::make_unique<juce::XmlElement> (name);

            for (;;)
            {
                // Remembered so that an attribute must follow white space: <a b="1"c="2"> is
                // refused because the cursor has not moved when c is reached.
                const auto* beforeSpace = p;
                skipSpace();

                if (p == end)
                    return nullptr;

                if (startsWith ("/>"))
                {
                    p += 2;
                    return element;
                }

                if (*p == '>')
                {
                    ++p;
                    break;
                }

                if (p == beforeSpace || ! readAttribute (*element))
                    return nullptr;
            }

            for (;;)
            {
                // Filled only to check the characters and references; it is never stored in the
                // element.
                std::string text;

                if (! readCharacters ('<', text))
                    return nullptr;

                if (startsWith ("</"))
                {
                    p += 2;
                    juce::String closing;

                    if (! readName (closing) || closing != name)
                        return nullptr;

                    skipSpace();

                    if (p == end || *p != '>')
                        return nullptr;

                    ++p;
                    return element;
                }

                // The cursor is on a '<' that starts no closing tag. Comments, CDATA and
                // processing instructions also arrive here and fail in readName, since '!' and '?'
                // cannot start a name.
                auto child = readElement (depth + 1);

                if (child == nullptr)
                    return nullptr;

                // The parent takes over ownership of the child.
                element->addChildElement (child.release());
            }
        }
    };
}

std::unique_ptr<juce::XmlElement> readStateBlob (const void* data, int sizeInBytes)
{
    // Requires at least one byte of text and makes the two header reads below stay within the
    // data.
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != blobMagic)
        return nullptr;

    // A length above 0x7fffffff turns negative in the cast and is refused with zero.
    const auto declared = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declared <= 0)
        return nullptr;

    const auto* text = bytes + 8;
    // A length larger than the data is cut to what is there: with 100 declared in a blob of 50
    // bytes, 42 are read.
    const auto* available = text + std::min (declared, sizeInBytes - 8);
    const auto* end = std::find (text, available, '\0');

    if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (text), reinterpret_cast<const unsigned char*> (end)))
        return nullptr;

    return Reader (text, end).readDocument();
}
