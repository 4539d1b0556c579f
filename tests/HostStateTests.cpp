// The built VST3 and LV2 hosted through JUCE's own hosting, as a DAW hosts them: the one
// program they publish, and the states each format's host saved from them when their
// version was frozen (tests/states, see StateCorpus.h), restored into a fresh instance.

#include "HostedPlugin.h"
#include "StateCorpus.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

namespace
{
/** The names in the program lists of a hosted VST3's component. */
juce::StringArray vst3ProgramNames (juce::AudioPluginInstance& plugin)
{
    struct ProgramLists : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            using namespace Steinberg;
            Vst::IUnitInfo* units = nullptr;
            auto* component = client.getIComponentPtr();
            if (component == nullptr || component->queryInterface (Vst::IUnitInfo::iid, (void**) &units) != kResultOk || units == nullptr)
                return;

            for (int32 list = 0; list < units->getProgramListCount(); ++list)
            {
                Vst::ProgramListInfo info {};
                if (units->getProgramListInfo (list, info) != kResultOk)
                    continue;

                for (int32 program = 0; program < info.programCount; ++program)
                {
                    Vst::String128 name {};
                    if (units->getProgramName (info.id, program, name) == kResultOk)
                        names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
                }
            }
            units->release();
        }

        juce::StringArray names;
    };

    ProgramLists lists;
    plugin.getExtensions (lists);
    return lists.names;
}

/** Both formats, each loaded with a scratch HOME whose ~/.lv2 holds only the built bundle. */
class HostedState : public ::testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite()
    {
        home = hosted::makeHomeWithBundle();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    static void TearDownTestSuite()
    {
        home.deleteRecursively (false);
    }

    /** A new hosted instance, prepared and run for one block: an LV2 plug-in only takes
        its port values when it runs, so values are read and states saved after that. */
    std::unique_ptr<juce::AudioPluginInstance> load() const
    {
        juce::String error;
        auto instance = hosted::load (GetParam(), rate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
        {
            instance->prepareToPlay (rate, blockSize);
            run (*instance);
        }
        return instance;
    }

    static void run (juce::AudioPluginInstance& plugin)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    /** The nine values as the host sees them: normalised value and the plug-in's text. */
    static state_corpus::Values valuesOf (juce::AudioPluginInstance& plugin)
    {
        state_corpus::Values values;
        for (const auto* name : state_corpus::parameterNames)
            if (auto* parameter = hosted::parameterNamed (plugin, name))
                values[name] = { parameter->getValue(), parameter->getCurrentValueAsText() };
        return values;
    }

    /** The values a fresh instance holds once it has restored the blob and run. A VST3
        host reads them from the plug-in. An LV2 host shows its own control-port values,
        which a restore does not reach (the plug-in may not write its input ports), so
        the values are read from what the plug-in itself saves next, shown as the host
        shows a port at that value. */
    state_corpus::Values restoredValues (const juce::MemoryBlock& blob) const
    {
        auto plugin = load();
        if (plugin == nullptr)
            return {};

        plugin->setStateInformation (blob.getData(), (int) blob.getSize());
        run (*plugin);
        return isVst3() ? valuesOf (*plugin) : savedLv2Values (*plugin);
    }

    /** The plug-in's own blob inside the state an LV2 host saves (the 1.0.0 key and encoding). */
    static juce::MemoryBlock innerLv2Blob (const juce::MemoryBlock& hostState)
    {
        const auto encoded = hostState.toString().fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock inner;
        return inner.fromBase64Encoding (encoded) ? inner : juce::MemoryBlock();
    }

    /** The parameter values in the plug-in's own state, inside the state an LV2 host saves.
        "Bypass" is the exception: under that name the states of 1.0.0 recorded the host's own
        bypass (the lv2:enabled port, which JUCE's LV2 wrapper named so; the plug-in's own
        "bypass" is 0 in every one of those blobs), so it is read where the host keeps it. */
    static state_corpus::Values savedLv2Values (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock saved;
        plugin.getStateInformation (saved);
        const auto inner = innerLv2Blob (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (inner.getData(), (int) inner.getSize());
        if (xml == nullptr)
            return {};

        state_corpus::Values values;
        if (auto* hostBypass = plugin.getBypassParameter())
            values["Bypass"] = { hostBypass->getValue(), hostBypass->getCurrentValueAsText() };

        for (int i = 1; i < 9; ++i)
            if (auto* param = xml->getChildByAttribute ("id", state_corpus::parameterIds[i]))
                if (auto* parameter = hosted::parameterNamed (plugin, state_corpus::parameterNames[i]))
                {
                    const auto value = (float) param->getDoubleAttribute ("value");
                    const auto normalised = parameter->getValueForText (state_corpus::exactText (value));
                    values[state_corpus::parameterNames[i]] = { normalised, parameter->getText (normalised, 1024) };
                }
        return values;
    }

    bool isVst3() const { return juce::String (GetParam()) == "VST3"; }
    juce::String kind() const { return juce::String (GetParam()).toLowerCase(); }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 64;
    static inline juce::File home;
};
}

TEST_P (HostedState, PublishesOneProgramNamedDefault)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // JUCE's VST3 host lists programs only for plug-ins with a program-change parameter,
    // which JUCE's wrapper adds from two programs on; the one program is still published in
    // the component's program list, where Steinberg's validator and DAWs read it.
    if (isVst3())
    {
        EXPECT_EQ (vst3ProgramNames (*plugin), juce::StringArray ("Default"));
    }
    else
    {
        ASSERT_EQ (plugin->getNumPrograms(), 1);
        EXPECT_EQ (plugin->getProgramName (0), "Default");
        EXPECT_EQ (plugin->getCurrentProgram(), 0);
    }
}

TEST_P (HostedState, RunningVersionIsFrozen)
{
    const auto folder = state_corpus::currentVersionFolder().getChildFile (kind());

    if (state_corpus::isFreezing())
    {
        for (const auto& c : state_corpus::cases())
        {
            auto plugin = load();
            ASSERT_NE (plugin, nullptr);
            for (int i = 0; i < 9; ++i)
                if (c.normalised[i])
                    hosted::parameterNamed (*plugin, state_corpus::parameterNames[i])->setValueNotifyingHost (*c.normalised[i]);
            run (*plugin);

            // The host keeps the values it set until the plug-in reports its own (snapped to
            // their steps), so the values frozen are those a restored instance shows.
            juce::MemoryBlock blob;
            plugin->getStateInformation (blob);
            EXPECT_TRUE (state_corpus::freeze (folder, c.name, blob, restoredValues (blob))) << c.name << " is frozen already";
        }
    }

    for (const auto& c : state_corpus::cases())
        EXPECT_TRUE (folder.getChildFile (juce::String (c.name) + ".state").existsAsFile())
            << "no " << GetParam() << " state \"" << c.name << "\" frozen for version " << ZIROVOVED_VERSION
            << ": run this test once with " << state_corpus::freezeVariable << "=1 and commit " << folder.getFullPathName();
}

TEST_P (HostedState, EveryFrozenStateRestoresItsValues)
{
    for (const auto& version : state_corpus::versionFolders())
    {
        for (const auto& file : version.getChildFile (kind()).findChildFiles (juce::File::findFiles, false, "*.state"))
        {
            SCOPED_TRACE (file.getFullPathName());
            const auto expected = state_corpus::readValues (file.withFileExtension ("values"));
            ASSERT_FALSE (expected.empty());

            const auto restored = restoredValues (state_corpus::load (file));
            for (const auto& [name, entry] : expected)
            {
                ASSERT_EQ (restored.count (name), 1u) << name;
                EXPECT_EQ (restored.at (name).value, entry.value) << name;
                EXPECT_EQ (restored.at (name).text, entry.text) << name;
            }
        }
    }
}

TEST_P (HostedState, EveryFrozenLv2StateSavesAgainAsItWasRestored)
{
    if (isVst3())
        GTEST_SKIP() << "the LV2 host keeps the plug-in's blob apart from its port values";

    // Whatever the host's ports say, the plug-in's own state comes back byte for byte.
    for (const auto& version : state_corpus::versionFolders())
        for (const auto& file : version.getChildFile (kind()).findChildFiles (juce::File::findFiles, false, "*.state"))
        {
            SCOPED_TRACE (file.getFullPathName());
            const auto frozen = state_corpus::load (file);
            auto plugin = load();
            ASSERT_NE (plugin, nullptr);
            plugin->setStateInformation (frozen.getData(), (int) frozen.getSize());
            run (*plugin);

            juce::MemoryBlock saved;
            plugin->getStateInformation (saved);
            ASSERT_GT (innerLv2Blob (frozen).getSize(), 0u);
            EXPECT_EQ (innerLv2Blob (saved), innerLv2Blob (frozen));
        }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedState, ::testing::Values ("VST3", "LV2"));
