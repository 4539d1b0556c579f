// Settings saved by a released version must restore to the same values in every later
// version: the processor restores each state of the frozen corpus (tests/states, see
// StateCorpus.h) into a fresh instance, and the running version's own states save again
// to the very same bytes.

#include "StateCorpus.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
juce::File processorFolder (const juce::File& version) { return version.getChildFile ("processor"); }

state_corpus::Values valuesOf (DeEsserProcessor& processor)
{
    state_corpus::Values values;
    for (const auto* id : state_corpus::parameterIds)
        values[id] = { testing_support::getParameter (processor, id), {} };
    return values;
}
}

TEST (StateCorpus, RunningVersionIsFrozen)
{
    const auto folder = processorFolder (state_corpus::currentVersionFolder());

    if (state_corpus::isFreezing())
    {
        for (const auto& c : state_corpus::cases())
        {
            DeEsserProcessor processor;
            for (int i = 0; i < 9; ++i)
                if (c.normalised[i])
                    processor.apvts.getParameter (state_corpus::parameterIds[i])->setValueNotifyingHost (*c.normalised[i]);

            juce::MemoryBlock blob;
            processor.getStateInformation (blob);
            EXPECT_TRUE (state_corpus::freeze (folder, c.name, blob, valuesOf (processor))) << c.name << " is frozen already";
        }
    }

    for (const auto& c : state_corpus::cases())
        EXPECT_TRUE (folder.getChildFile (juce::String (c.name) + ".state").existsAsFile())
            << "no state \"" << c.name << "\" frozen for version " << ZIROVOVED_VERSION << ": run this test once with "
            << state_corpus::freezeVariable << "=1 and commit " << folder.getFullPathName();
}

TEST (StateCorpus, EveryFrozenStateRestoresItsValues)
{
    const auto versions = state_corpus::versionFolders();
    ASSERT_FALSE (versions.isEmpty());

    for (const auto& version : versions)
    {
        for (const auto& file : processorFolder (version).findChildFiles (juce::File::findFiles, false, "*.state"))
        {
            SCOPED_TRACE (file.getFullPathName());
            const auto expected = state_corpus::readValues (file.withFileExtension ("values"));
            ASSERT_FALSE (expected.empty());

            const auto blob = state_corpus::load (file);
            DeEsserProcessor processor;
            processor.setStateInformation (blob.getData(), (int) blob.getSize());

            for (const auto& [id, entry] : expected)
            {
                ASSERT_NE (processor.apvts.getParameter (id), nullptr) << id;
                EXPECT_EQ (testing_support::getParameter (processor, id), entry.value) << id;
            }

            // A later version may save more (a new parameter); the running version's own
            // states must come out exactly as they went in.
            if (version == state_corpus::currentVersionFolder())
            {
                juce::MemoryBlock resaved;
                processor.getStateInformation (resaved);
                const auto text = [] (const juce::MemoryBlock& b) { return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, juce::jmax (0, (int) b.getSize() - 9)); };
                EXPECT_TRUE (resaved == blob) << "saved again:\n" << text (resaved) << "\nfrozen:\n" << text (blob);
            }
        }
    }
}
