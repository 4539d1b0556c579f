/*
 * Pins how tq::parseControlEntry decodes one control-list string, and which results take a grid
 * cell. A table pairs entries with expected lines, and describe() turns the parsed ControlEntry
 * into the same notation, so one string comparison covers kind, text, ids and flags together.
 * Separate tests read the fields directly for UTF-8 input and ask parsed entries for takesCell().
 * No editor or parameter set is involved, so the ids need not name anything real.
 */
#include "framework/ControlList.h"

#include <gtest/gtest.h>

using tq::ControlEntry;
using Kind = ControlEntry::Kind;

namespace
{
/** The decoded fields of an entry as one comparable line. */
juce::String describe (const ControlEntry& e)
{
    // Indexed by the numeric value of Kind, so the names must keep the enum's order. A kind
    // inserted or moved there would mislabel entries or read past the end.
    static const char* kinds[] { "heading", "power", "spacer", "reset", "parameter" };
    juce::String s (kinds[(int) e.kind]);
    s << " text=" << e.text.quoted() << " id=" << e.paramId.quoted();

    // Tied to hasMini and not to a non-empty miniId, so "gain>" prints mini="" while "gain" prints
    // no mini at all.
    if (e.hasMini)       s << " mini=" << e.miniId.quoted();
    if (e.opensGroup)    s << " [";
    if (e.closesGroup)   s << " ]";
    if (e.asCombo)       s << " =";
    if (e.inverted)      s << " ~";
    if (e.vertical)      s << " |";
    if (e.dormant)       s << " ?";
    // Joined with "/" because the comma is the separator inside an entry: "*Go:a,,b" shows as
    // a//b, which keeps the empty middle id visible.
    if (! e.resetIds.isEmpty())
        s << " ids=" << e.resetIds.joinIntoString ("/");

    return s;
}
}

TEST (ControlList, EntryGrammar)
{
    struct Case { const char* entry; const char* decoded; };
    // At most one marker is taken, and it is still recognised behind "[": "[?gain>gate]" gives
    // both group flags, dormant, id gain and mini gate, while "?|gain" keeps "|" in the id. Only
    // the first ">" or ":" splits. "_" is a spacer only as the entire entry, so "__" and "_]" are
    // parameters. Reset ids are not trimmed, hence " thr".
    const Case cases[] {
        { "q",                "parameter text=\"\" id=\"q\"" },
        { "",                 "parameter text=\"\" id=\"\"" },
        { "#Band 1",          "heading text=\"Band 1\" id=\"\"" },
        { "#",                "heading text=\"\" id=\"\"" },
        { "!bypass",          "power text=\"\" id=\"bypass\"" },
        { "!",                "power text=\"\" id=\"\"" },
        { "_",                "spacer text=\"\" id=\"\"" },
        { "__",               "parameter text=\"\" id=\"__\"" },
        { "*Reset:q, thr",    "reset text=\"Reset\" id=\"\" ids=q/ thr" },
        { "*Reset",           "reset text=\"Reset\" id=\"\"" },
        { "*Go:a,,b",         "reset text=\"Go\" id=\"\" ids=a//b" },
        { "*A:b:c",           "reset text=\"A\" id=\"\" ids=b:c" },
        { "*:\"q\"",          "reset text=\"\" id=\"\" ids=\"q\"" },
        { "=mode",            "parameter text=\"\" id=\"mode\" =" },
        { "~duck",            "parameter text=\"\" id=\"duck\" ~" },
        { "|gain",            "parameter text=\"\" id=\"gain\" |" },
        { "?mix",             "parameter text=\"\" id=\"mix\" ?" },
        { "==mode",           "parameter text=\"\" id=\"=mode\" =" },
        { "?|gain",           "parameter text=\"\" id=\"|gain\" ?" },
        { "gain>gate",        "parameter text=\"\" id=\"gain\" mini=\"gate\"" },
        { "gain>a>b",         "parameter text=\"\" id=\"gain\" mini=\"a>b\"" },
        { "gain>",            "parameter text=\"\" id=\"gain\" mini=\"\"" },
        { "[gain",            "parameter text=\"\" id=\"gain\" [" },
        { "mix]",             "parameter text=\"\" id=\"mix\" ]" },
        { "[~solo]",          "parameter text=\"\" id=\"solo\" [ ] ~" },
        { "[?gain>gate]",     "parameter text=\"\" id=\"gain\" mini=\"gate\" [ ] ?" },
        { "[]",               "parameter text=\"\" id=\"\" [ ]" },
        { "]",                "parameter text=\"\" id=\"\" ]" },
        { "[",                "parameter text=\"\" id=\"\" [" },
        { "=",                "parameter text=\"\" id=\"\" =" },
        { "#!x",              "heading text=\"!x\" id=\"\"" },
        { "!#x",              "power text=\"\" id=\"#x\"" },
        { "_]",               "parameter text=\"\" id=\"_\" ]" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (describe (tq::parseControlEntry (c.entry)), juce::String (c.decoded)) << c.entry;
}

TEST (ControlList, MultiByteCharactersAreNeverSplit)
{
    // "é" and "→" are two and three bytes of UTF-8: removing a marker or the heading mark
    // keeps them whole, and a multi-byte first character is not mistaken for a marker.
    const auto heading = tq::parseControlEntry (juce::String::fromUTF8 ("#\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ (heading.text, juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));

    // The arrow sits between a marker and a closing bracket, so the id is cut at both ends and
    // must keep all its bytes.
    const auto dormant = tq::parseControlEntry (juce::String::fromUTF8 ("?\xe2\x86\x92gain]"));
    EXPECT_TRUE (dormant.dormant);
    EXPECT_TRUE (dormant.closesGroup);
    EXPECT_EQ (dormant.paramId, juce::String::fromUTF8 ("\xe2\x86\x92gain"));

    const auto plain = tq::parseControlEntry (juce::String::fromUTF8 ("\xc3\xa9q>\xc3\xa9"));
    EXPECT_FALSE (plain.asCombo || plain.inverted || plain.vertical || plain.dormant);
    EXPECT_EQ (plain.paramId, juce::String::fromUTF8 ("\xc3\xa9q"));
    EXPECT_EQ (plain.miniId, juce::String::fromUTF8 ("\xc3\xa9"));
}

TEST (ControlList, OnlyGridEntriesTakeCells)
{
    for (const auto* entry : { "#H", "!p" })
        EXPECT_FALSE (tq::parseControlEntry (entry).takesCell()) << entry;

    // The empty string parses as a parameter with an empty id, so it takes a cell too.
    for (const auto* entry : { "_", "*R:q", "q", "", "[x]" })
        EXPECT_TRUE (tq::parseControlEntry (entry).takesCell()) << entry;
}
