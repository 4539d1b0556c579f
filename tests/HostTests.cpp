// Loads the built plug-in binaries through JUCE's own hosting, as a DAW does, and
// checks them from the outside.

#include "HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
struct ExpectedParameter
{
    const char* name;
    float defaultValue;
};

const ExpectedParameter expectedParameters[] {
    { "Bypass", 0.0f }, { "Width (Q)", 1.2f }, { "Threshold", -14.0f },
    { "Freq 1", 4800.0f }, { "Reduction 1", 4.5f }, { "Freq 2", 7600.0f },
    { "Reduction 2", 4.5f }, { "Freq 3", 12000.0f }, { "Reduction 3", 4.5f },
};

/** Both formats under test, each with a scratch HOME so that nothing of the user's is touched. */
class HostedPlugin : public ::testing::TestWithParam<const char*>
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

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = hosted::load (GetParam(), rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    bool isVst3() const { return juce::String (GetParam()) == "VST3"; }

    static inline juce::File home;
};

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
}

TEST_P (HostedPlugin, LoadsWithItsNameAndNineParameters)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "ZI RoVoved");

    const auto& parameters = plugin->getParameters();
    ASSERT_GE (parameters.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        const auto& expected = expectedParameters[i];

        // VST3 keeps the plug-in's parameter order; JUCE's LV2 host lists ports in its own order.
        if (isVst3())
            EXPECT_EQ (parameters[i]->getName (64), expected.name);

        auto* p = hosted::parameterNamed (*plugin, expected.name);
        ASSERT_NE (p, nullptr) << expected.name;

        // The text the plug-in shows for its default is the real default value.
        const auto text = p->getText (p->getDefaultValue(), 64);
        if (i == 0)
            EXPECT_TRUE (text == "Active" || text.getFloatValue() == 0.0f) << text;
        else
            EXPECT_NEAR (text.getFloatValue(), expected.defaultValue, 0.01f) << expected.name << ": " << text;
    }
}

TEST_P (HostedPlugin, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));

    // An LV2 plug-in has a fixed set of ports, so only VST3 can be switched to mono.
    if (isVst3())
        EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
}

TEST_P (HostedPlugin, StateSavedFromOneInstanceRestoresIntoAnother)
{
    auto source = load();
    auto target = load();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    const std::pair<const char*, float> changes[] { { "Threshold", 0.25f }, { "Freq 2", 0.8f }, { "Bypass", 1.0f } };
    for (auto& [name, value] : changes)
        hosted::parameterNamed (*source, name)->setValueNotifyingHost (value);

    // As in a playing session, the plug-in runs between the automation and the save;
    // an LV2 plug-in only learns port values when it runs.
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (auto* plugin : { source.get(), target.get() })
        plugin->prepareToPlay (48000.0, 64);
    source->processBlock (buffer, midi);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    target->setStateInformation (state.getData(), (int) state.getSize());

    target->processBlock (buffer, midi);

    for (auto& [name, value] : changes)
        EXPECT_EQ (hosted::parameterNamed (*target, name)->getCurrentValueAsText(), hosted::parameterNamed (*source, name)->getCurrentValueAsText()) << name;
    EXPECT_EQ (hosted::parameterNamed (*target, "Freq 1")->getCurrentValueAsText(), hosted::parameterNamed (*source, "Freq 1")->getCurrentValueAsText());
}

TEST_P (HostedPlugin, PassesDullAudioAndCutsSibilance)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    // A low tone, faded in, has nothing above 3.5 kHz, so the de-esser leaves it untouched.
    double maxDifference = 0.0;
    for (int block = 0; block < 50; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            const int n = block * 512 + i;
            const double fade = n < 9600 ? 0.5 - 0.5 * std::cos (M_PI * n / 9600.0) : 1.0;
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, (float) (0.5 * fade * std::sin (2.0 * M_PI * 300.0 * n / 48000.0)));
        }
        const auto input = buffer;
        plugin->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                maxDifference = std::max (maxDifference, (double) std::abs (buffer.getSample (ch, i) - input.getSample (ch, i)));
    }
    EXPECT_LT (maxDifference, 1.0e-6);

    // With bands 2 and 3 off, a tone at band 1's centre is cut by band 1's 4.5 dB ceiling.
    hosted::parameterNamed (*plugin, "Reduction 2")->setValueNotifyingHost (0.0f);
    hosted::parameterNamed (*plugin, "Reduction 3")->setValueNotifyingHost (0.0f);
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int block = 0; block < 100; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * (float) std::sin (2.0 * M_PI * 4800.0 * (block * 512 + i) / 48000.0));
        const auto input = buffer;
        plugin->processBlock (buffer, midi);
        if (block >= 50)
            for (int i = 0; i < 512; ++i)
            {
                inEnergy += input.getSample (0, i) * input.getSample (0, i);
                outEnergy += buffer.getSample (0, i) * buffer.getSample (0, i);
            }
    }
    EXPECT_NEAR (10.0 * std::log10 (outEnergy / inEnergy), -4.5, 0.3);
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values ("VST3", "LV2"));
