/*
 * Checks that the processor saves its nine parameters into a binary blob and restores them, and
 * that a blob it refuses leaves them untouched. A blob is a four-byte marker, a four-byte
 * little-endian length, the XML text and a closing zero byte. Well-formed blobs come from the
 * processor or from JUCE's XML writer. Damaged ones are made by editing those bytes or by writing
 * the layout by hand. Most of the checks pass a blob to setStateInformation on a fresh processor
 * and then compare the parameters, while one compares the parsed tree with JUCE's own.
 */
#include "TestSignals.h"

#include "plugin/StateBlob.h"

#include <gtest/gtest.h>

#include <cstring>

using testing_support::getParameter;
using testing_support::setParameter;

namespace
{
// One entry for each of the nine parameters, in real units rather than normalised ones. The table
// supplies the values to set and also the list of IDs that allValues reads, so a parameter left
// out here would go unchecked in both.
const std::vector<std::pair<const char*, float>> customValues {
    { "bypass", 1.0f }, { "q", 2.37f }, { "thr", -7.3f },
    { "f1", 3210.0f }, { "a1", 9.9f }, { "f2", 6660.0f },
    { "a2", 0.0f }, { "f3", 15990.0f }, { "a3", 11.2f },
};

juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // The parse result is dereferenced unchecked, so the text must be well-formed XML. Broken
    // documents have to go through rawBlobOf.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// The values come in the order of customValues, so two results can be compared element by element.
std::vector<float> allValues (DeEsserProcessor& p)
{
    std::vector<float> values;
    for (auto& [id, value] : customValues)
        values.push_back (getParameter (p, id));
    return values;
}

/** The text as it stands, wrapped as a state blob without going through JUCE's XML. */
juce::MemoryBlock rawBlobOf (const char* text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts the closing zero here, while the blobs that JUCE writes leave it out. For
    // "<R/>" the field holds 5 and the blob has 13 bytes.
    out.writeInt ((int) std::strlen (text) + 1);
    out.write (text, std::strlen (text) + 1);
    return block;
}

// Overwrites bytes 4 to 7, lowest byte first, so the blob must already hold at least eight bytes.
// 0x7fffffff is stored as ff ff ff 7f.
void writeLength (juce::MemoryBlock& blob, juce::uint32 length)
{
    auto* bytes = static_cast<juce::uint8*> (blob.getData()) + 4;
    for (int i = 0; i < 4; ++i)
        bytes[i] = (juce::uint8) (length >> (8 * i));
}

// The processor that saved the state is gone on return, so whatever a test restores comes from the
// blob alone.
juce::MemoryBlock savedCustomState()
{
    DeEsserProcessor source;
    for (auto& [id, value] : customValues)
        setParameter (source, id, value);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}
}

TEST (State, RoundTripIntoAFreshInstance)
{
    const auto blob = savedCustomState();

    DeEsserProcessor target;
    target.setStateInformation (blob.getData(), (int) blob.getSize());
    for (auto& [id, value] : customValues)
        EXPECT_FLOAT_EQ (getParameter (target, id), value) << id;
}

TEST (State, BlobLayoutIsTheBinaryWrappedXml)
{
    const auto blob = savedCustomState();
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());

    // Eight header bytes and the closing zero make nine. With fewer, the reads below would leave
    // the blob and the unsigned subtraction would wrap round.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The length covers the text alone, without the header or the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // The string is read up to its zero byte, so it relies on the terminator checked above and not
    // on the length field.
    const juce::String text (reinterpret_cast<const char*> (bytes + 8));
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZIRoVoved");
    EXPECT_EQ (xml->getNumChildElements(), 9);
    auto* f1 = xml->getChildByAttribute ("id", "f1");
    ASSERT_NE (f1, nullptr);
    EXPECT_EQ (f1->getTagName(), "PARAM");
    // The attribute holds the frequency itself, not its normalised 0..1 position, so a later
    // change of range would not shift saved settings.
    EXPECT_DOUBLE_EQ (f1->getDoubleAttribute ("value"), 3210.0);
}

TEST (State, MalformedBlobsChangeNothing)
{
    // This state has thr at -7.3 and f1 at 3210, while the loop below starts from -20 and 3000. A
    // damaged copy that was accepted after all would therefore show.
    const auto good = savedCustomState();
    const auto* goodBytes = static_cast<const char*> (good.getData());

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.emplace_back ("empty", juce::MemoryBlock());
    // The header alone, with no text behind it although the length field promises some.
    cases.emplace_back ("eight bytes", juce::MemoryBlock (goodBytes, 8));

    auto wrongMagic = good;
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    cases.emplace_back ("wrong magic", wrongMagic);

    auto zeroLength = good;
    writeLength (zeroLength, 0);
    cases.emplace_back ("zero length", zeroLength);

    auto nulText = good;
    // Byte 8 is the first of the text, which now ends before it begins while the length still
    // claims the full size.
    static_cast<char*> (nulText.getData())[8] = 0;
    cases.emplace_back ("text starting with a zero byte", nulText);

    cases.emplace_back ("truncated xml", juce::MemoryBlock (goodBytes, good.getSize() / 2));
    // A well-formed document with known parameter IDs, so the root tag is the only ground for
    // refusing it.
    cases.emplace_back ("other root tag",
                        blobOf ("<Other><PARAM id=\"thr\" value=\"-3\"/><PARAM id=\"f1\" value=\"9000\"/></Other>"));
    juce::MemoryBlock notXml;
    {
        // The inner scope matters: the stream may grow its block beyond what is written and trims
        // it when destroyed, which has to happen before the block is copied into the list.
        juce::MemoryOutputStream out (notXml, false);
        out.writeInt (0x21324356);
        out.writeInt (13);
        out.write ("not xml at all", 13);
        out.writeByte (0);
    }
    cases.emplace_back ("not xml", notXml);

    // JUCE's XML reader steps over a multi-byte character by its first byte, so these once
    // read past the end of the text (ASan watches this).
    auto leadBytesAtEnd = good;
    // Fills the last four text bytes and leaves the closing zero in place.
    std::memset (static_cast<char*> (leadBytesAtEnd.getData()) + good.getSize() - 5, 0xfa, 4);
    cases.emplace_back ("lead bytes of five-byte sequences near the end", leadBytesAtEnd);

    // Written by hand: JUCE's own writer escapes the euro sign as a character reference.
    juce::MemoryBlock cutCharacter;
    {
        const char text[] = "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/>\xe2\x82\xac</ZIRoVoved>";
        // The offset of the character's first byte plus one, so the declared length takes in one
        // of its three bytes.
        const auto cut = (int) (std::strchr (text, '\xe2') - text) + 1;
        juce::MemoryOutputStream out (cutCharacter, false);
        out.writeInt (0x21324356);
        out.writeInt (cut);
        // The whole document is written, past the declared length. A reader that ignored the
        // length would find complete XML and set thr to -3.
        out.write (text, sizeof (text));
    }
    cases.emplace_back ("length cutting a three-byte character", cutCharacter);

    // Once read one byte past the text inside JUCE's XML reader: a character reference
    // cut off at the end of the declared length.
    juce::MemoryBlock cutReference;
    cutReference.fromBase64Encoding ("VkMyIQ0AAAA8Uj5BaW5mPyYjeEMycGlzc5cA");
    cases.emplace_back ("character reference cut by the length", cutReference);

    // What a state never holds is refused whole, whatever JUCE's reader would make of it.
    const char* const refusedDocuments[] {
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/></Other>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>trailing",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved><ZIRoVoved/>",
        "<ZIRoVoved><!-- note --><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>",
        "<ZIRoVoved><![CDATA[x]]><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>",
        "<!DOCTYPE ZIRoVoved><ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>",
        "<ZIRoVoved>text<?pi x?><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3&#xC2\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"&#xD800;\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"&#x110000;\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"&#0;\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"&nbsp;-3\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=thr value=\"-3\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\"value=\"-3\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"<-3\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\x01\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/>&#xC2</ZIRoVoved>",
        "<?xml version=\"1.0\"<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>",
        "<?xml-stylesheet x?><ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>",
    };
    // Each document serves as its own case name, so a failure prints the text that was wrongly
    // accepted.
    for (const auto* text : refusedDocuments)
        cases.emplace_back (text, rawBlobOf (text));

    // Forty elements inside one another, all properly closed, so nothing but the depth can be the
    // reason for refusal.
    juce::String deep ("<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/>");
    for (int i = 0; i < 40; ++i)
        deep << "<a>";
    for (int i = 0; i < 40; ++i)
        deep << "</a>";
    deep << "</ZIRoVoved>";
    cases.emplace_back ("nested deeper than any state", rawBlobOf (deep.toRawUTF8()));

    // Each case gets a new processor, so one wrongly accepted blob cannot affect the next.
    for (auto& [name, blob] : cases)
    {
        DeEsserProcessor processor;
        setParameter (processor, "thr", -20.0f);
        setParameter (processor, "f1", 3000.0f);
        // Read back after setting, so the comparison below can be exact even if a parameter
        // adjusts the value it is given. It covers all nine parameters, not just the two set here.
        const auto before = allValues (processor);

        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (allValues (processor), before) << name;
    }
}

TEST (State, PlainXmlOfEveryKindJuceWritesReadsAsJuceReadsIt)
{
    // The state reader is our own; on the XML that JUCE's writer produces (and a person
    // might write by hand) it must build the very tree JUCE's reader builds, text aside.
    const char* const documents[] {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/></ZIRoVoved>",
        "\n <?xml version=\"1.0\"?>\n\n<ZIRoVoved>\n  <PARAM id=\"thr\" value=\"-3\"/>\n</ZIRoVoved>\n",
        "<ZIRoVoved><PARAM id = 'a1' value\t=\n'7'></PARAM><PARAM id=\"f1\" value=\"3000\" /></ZIRoVoved>",
        "<ZIRoVoved x=\"&lt;&gt;&amp;&quot;&apos;\" y=\"&#65;&#x42;&#x20AC;&#128512;\"><PARAM id=\"thr\" value=\"&#45;3\"/></ZIRoVoved>",
        "<ZIRoVoved><PARAM id=\"thr\" value=\"-3\"/><Other a=\"1\"><Inner b=\"2\"/></Other></ZIRoVoved>",
        "<ZIRoVoved>some text &amp; more<PARAM id=\"thr\" value=\"-3\"/>\xe2\x82\xac</ZIRoVoved>",
        "<Z_1.a-b:c/>",
    };

    for (const auto* text : documents)
    {
        const auto blob = rawBlobOf (text);
        // Calls the reader directly, because the processor would show only parameter values and
        // hide differences in the rest of the tree.
        const auto ours = readStateBlob (blob.getData(), (int) blob.getSize());
        auto juces = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (ours, nullptr) << text;
        ASSERT_NE (juces, nullptr) << text;
        // deleteAllTextElements removes only an element's direct text, so the root and its
        // children are cleared separately. None of the documents has text any deeper.
        juces->deleteAllTextElements();
        for (auto* child : juces->getChildIterator())
            child->deleteAllTextElements();
        // The false makes the order of attributes count as well.
        EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false)) << text << "\nours:  " << ours->toString()
                                                                << "\nJUCE's: " << juces->toString();
    }
}

TEST (State, LengthFieldLargerThanTheBlobIsLimitedToIt)
{
    // The XML is complete, so clamping the length to the real size still parses it,
    // and nothing past the end of the blob is read (ASan watches this).
    auto blob = blobOf ("<ZIRoVoved><PARAM id=\"thr\" value=\"-5\"/></ZIRoVoved>");
    // Drops the closing zero, so the text ends exactly where the blob does and no terminator can
    // stop a reader that runs on.
    blob.setSize (blob.getSize() - 1);
    writeLength (blob, 0x7fffffff);

    // A heap block of exactly the blob's size, so reading even one byte too many leaves the
    // allocation.
    juce::HeapBlock<char> exact (blob.getSize());
    std::memcpy (exact.get(), blob.getData(), blob.getSize());

    DeEsserProcessor processor;
    processor.setStateInformation (exact.get(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (getParameter (processor, "thr"), -5.0f);
}

TEST (State, RootTagDifferingOnlyInCaseIsAccepted)
{
    const auto blob = blobOf ("<zirovoved><PARAM id=\"thr\" value=\"-3\"/><PARAM id=\"a1\" value=\"7\"/></zirovoved>");

    DeEsserProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (getParameter (processor, "thr"), -3.0f);
    EXPECT_FLOAT_EQ (getParameter (processor, "a1"), 7.0f);
}

TEST (State, MissingParamChildLeavesThatValueAlone)
{
    juce::String xml ("<ZIRoVoved>");
    for (auto& [id, value] : customValues)
        if (juce::String (id) != "f2")
            xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
    // An ID that no parameter has must be passed over without spoiling the ones around it.
    xml << "<PARAM id=\"nonsense\" value=\"5\"/></ZIRoVoved>";
    const auto blob = blobOf (xml);

    DeEsserProcessor processor;
    // 9010 differs from the 6660 in customValues, so it can be told apart from a value taken from
    // that table.
    setParameter (processor, "f2", 9010.0f);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    for (auto& [id, value] : customValues)
        EXPECT_FLOAT_EQ (getParameter (processor, id), juce::String (id) == "f2" ? 9010.0f : value) << id;

    // The restored tree gained the missing child, so saving again keeps f2.
    juce::MemoryBlock again;
    processor.getStateInformation (again);
    // f2 was set on the first processor only, so the copy shows whether the second save included
    // it.
    DeEsserProcessor copy;
    copy.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_FLOAT_EQ (getParameter (copy, "f2"), 9010.0f);
}

TEST (State, ParamWithoutValueAttributeGoesToItsDefault)
{
    const auto blob = blobOf ("<ZIRoVoved><PARAM id=\"thr\"/></ZIRoVoved>");

    DeEsserProcessor processor;
    // Moved off the default first: ending at -14 shows a reset, where a missing PARAM element
    // would have left -20.
    setParameter (processor, "thr", -20.0f);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (getParameter (processor, "thr"), -14.0f);
}

TEST (State, EveryStoredSampleBlobSavesAndRestoresToTheSameValues)
{
    // The fuzzer's seeds and the inputs it once failed on: whatever a blob restores,
    // saving that and restoring it again into a fresh instance gives the same values.
    const juce::File fuzzDir (ZIROVOVED_FUZZ_DIR);
    auto blobs = fuzzDir.getChildFile ("corpus/state").findChildFiles (juce::File::findFiles, false);
    blobs.addArray (fuzzDir.getChildFile ("findings").findChildFiles (juce::File::findFiles, false, "state-*"));
    // Without files the loop would check nothing and the test would still pass.
    ASSERT_FALSE (blobs.isEmpty());

    for (const auto& file : blobs)
    {
        juce::MemoryBlock blob;
        ASSERT_TRUE (file.loadFileAsData (blob));

        DeEsserProcessor first;
        // Whether the blob is accepted does not matter here. If it is refused, the instance keeps
        // its defaults, and those must survive the second round just the same.
        first.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock resaved;
        first.getStateInformation (resaved);

        DeEsserProcessor second;
        second.setStateInformation (resaved.getData(), (int) resaved.getSize());
        // An exact comparison, so the saved text must carry enough digits to give back the same
        // float.
        EXPECT_EQ (allValues (second), allValues (first)) << file.getFileName();
    }
}
