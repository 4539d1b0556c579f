// Feeds any bytes to setStateInformation and checks what a host relies on: a refused
// blob changes nothing, an accepted one leaves every parameter inside its range, and
// saving what was restored gives a blob that restores to the very same values.

#include "FuzzSupport.h"

#include "plugin/StateBlob.h"

namespace
{
    /** The rule a host may rely on: a blob is taken when it unwraps to XML of the plain
        kind JUCE writes whose root is the state type, in any letter case. */
    bool isAcceptable (const uint8_t* data, size_t size)
    {
        const auto xml = readStateBlob (data, (int) size);
        return xml != nullptr && xml->getTagName().equalsIgnoreCase ("ZIRoVoved");
    }

    juce::MemoryBlock saveState (DeEsserProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    static fuzz_support::Runtime runtime;
    static DeEsserProcessor processor;
    static DeEsserProcessor copy;

    // Start every input from the same non-default values, so "unchanged" means something.
    static const auto startBlob = []
    {
        fuzz_support::setAwayFromDefaults (processor);
        return saveState (processor);
    }();
    processor.setStateInformation (startBlob.getData(), (int) startBlob.getSize());
    const auto before = fuzz_support::parameterValues (processor);

    processor.setStateInformation (data, (int) size);
    const auto after = fuzz_support::parameterValues (processor);

    if (! isAcceptable (data, size))
    {
        fuzz_support::require (fuzz_support::sameBits (before, after), "a refused blob changed a parameter");
        return 0;
    }

    fuzz_support::requireInsideRanges (processor);

    const auto resaved = saveState (processor);
    fuzz_support::require (isAcceptable (static_cast<const uint8_t*> (resaved.getData()), resaved.getSize()),
                           "the saved state is not a blob that would be accepted");

    copy.setStateInformation (resaved.getData(), (int) resaved.getSize());
    fuzz_support::require (fuzz_support::sameBits (after, fuzz_support::parameterValues (copy)),
                           "a re-saved state restored to different values");
    return 0;
}
