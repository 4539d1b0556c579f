/*
 * Checks which bus layouts DeEsserProcessor takes: a table of layouts goes straight to
 * isBusesLayoutSupported, then a new processor's own buses are read and switched.
 */
#include "TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Bus order follows vector order, so a second input set becomes the sidechain bus, and an empty
// vector gives no bus on that side.
juce::AudioProcessor::BusesLayout layoutOf (std::vector<Set> inputs, std::vector<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (auto& s : inputs)  layout.inputBuses.add (s);
    for (auto& s : outputs) layout.outputBuses.add (s);
    return layout;
}
}

TEST (Layout, OnlyMonoMonoAndStereoStereoAreAccepted)
{
    struct Case { const char* name; std::vector<Set> in, out; bool accepted; };
    const Case cases[] {
        { "mono/mono", { Set::mono() }, { Set::mono() }, true },
        { "stereo/stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono/stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo/mono", { Set::stereo() }, { Set::mono() }, false },
        { "LCR/LCR", { Set::createLCR() }, { Set::createLCR() }, false },
        { "5.1/5.1", { Set::create5point1() }, { Set::create5point1() }, false },
        { "quad/quad", { Set::quadraphonic() }, { Set::quadraphonic() }, false },
        { "disabled/disabled", { Set::disabled() }, { Set::disabled() }, false },
        { "no buses", {}, {}, false },
        { "no input/stereo", {}, { Set::stereo() }, false },
        { "stereo/stereo with sidechain", { Set::stereo(), Set::mono() }, { Set::stereo() }, true },
    };

    // The query changes nothing, so one processor serves all cases.
    DeEsserProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (layoutOf (c.in, c.out)), c.accepted) << c.name;
}

TEST (Layout, DefaultBusesAreStereoInputAndOutput)
{
    DeEsserProcessor processor;
    // Asserted rather than expected, because the lines below dereference bus 0 on both sides.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());
    EXPECT_TRUE (processor.setBusesLayout (layoutOf ({ Set::mono() }, { Set::mono() })));
    // The layout has one bus on each side, like the processor, so the refusal comes from the
    // differing channel sets and not from the bus count.
    EXPECT_FALSE (processor.setBusesLayout (layoutOf ({ Set::mono() }, { Set::stereo() })));
}
