/*
 * Pins down what a host sees of the processor: its parameters with their order, ranges, skews,
 * steps and texts, then its identity, program, latency and bypass behaviour. The last test
 * compares ParameterReader with the parameter's own conversion bit for bit. Each test builds its
 * own processor, so values set in one do not reach another.
 */
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Range and default are plain values in the parameter's unit, not normalised ones; label is that
// unit and defaultText is the default as displayed, without it.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float start, end, defaultValue;
    const char* label;
    const char* defaultText;
};

// Rows are matched to the processor's parameters by index, so their order is part of what is
// tested.
const ExpectedParameter expectedParameters[] {
    { "bypass", "Bypass", 0.0f, 1.0f, 0.0f, "", "Active" },
    { "q", "Width (Q)", 0.5f, 4.0f, 1.2f, "", "1.20" },
    { "thr", "Threshold", -24.0f, 0.0f, -14.0f, "dB", "-14.0" },
    { "f1", "Freq 1", 2000.0f, 16000.0f, 4800.0f, "Hz", "4800" },
    { "a1", "Reduction 1", 0.0f, 12.0f, 4.5f, "dB", "4.5" },
    { "f2", "Freq 2", 2000.0f, 16000.0f, 7600.0f, "Hz", "7600" },
    { "a2", "Reduction 2", 0.0f, 12.0f, 4.5f, "dB", "4.5" },
    { "f3", "Freq 3", 2000.0f, 16000.0f, 12000.0f, "Hz", "12000" },
    { "a3", "Reduction 3", 0.0f, 12.0f, 4.5f, "dB", "4.5" },
};
}

TEST (Parameters, FreshInstanceReportsTheNineInOrderWithDefaults)
{
    DeEsserProcessor processor;
    const auto& parameters = processor.getParameters();
    // Stops the test on a wrong count, since the loop indexes nine entries on both sides.
    ASSERT_EQ (parameters.size(), 9);

    for (int i = 0; i < 9; ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (p->paramID, expected.id);
        EXPECT_EQ (p->getName (64), expected.name);
        EXPECT_EQ (p->getLabel(), expected.label);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, expected.start);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, expected.end);
        // getDefaultValue is normalised, so it is converted before the comparison with the plain
        // default.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (testing_support::getParameter (processor, expected.id), expected.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), expected.defaultText);
        EXPECT_TRUE (p->isAutomatable());
    }

    auto* bypass = dynamic_cast<juce::AudioParameterChoice*> (parameters[0]);
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->choices, juce::StringArray ({ "Active", "Bypass" }));
}

TEST (Parameters, SkewedMidpoints)
{
    DeEsserProcessor processor;
    // Half travel gives a quarter of the range here: 2000 + 0.25 * 14000 = 5500, where a linear
    // range would give 9000.
    EXPECT_NEAR (processor.apvts.getParameter ("f1")->convertFrom0to1 (0.5f), 5500.0f, 0.01f);
    // The tolerance leaves room for the result being snapped to a 0.01 step.
    EXPECT_NEAR (processor.apvts.getParameter ("q")->convertFrom0to1 (0.5f), 1.602f, 0.005f);
    // Threshold and reduction are linear: halfway from -24 to 0 is -12, and a quarter of 12 is 3.
    EXPECT_NEAR (processor.apvts.getParameter ("thr")->convertFrom0to1 (0.5f), -12.0f, 1.0e-4f);
    EXPECT_NEAR (processor.apvts.getParameter ("a2")->convertFrom0to1 (0.25f), 3.0f, 1.0e-4f);
}

TEST (Parameters, ValuesSnapToTheirIntervals)
{
    struct Case { const char* id; float set; float expected; };
    // Frequencies move in steps of 10, with a halfway value going up: 4805 gives 4810, but 4804
    // gives 4800. The last case lies above the range and is held at its end, 12.
    const Case cases[] {
        { "f1", 4805.0f, 4810.0f },
        { "f3", 4804.0f, 4800.0f },
        { "thr", -14.04f, -14.0f },
        { "q", 1.234f, 1.23f },
        { "a1", 20.0f, 12.0f },
    };

    for (const auto& c : cases)
    {
        DeEsserProcessor processor;
        testing_support::setParameter (processor, c.id, c.set);
        EXPECT_NEAR (testing_support::getParameter (processor, c.id), c.expected, 1.0e-3f) << c.id << " set to " << c.set;
    }
}

TEST (Processor, IdentityProgramsTailAndLatency)
{
    DeEsserProcessor processor;
    EXPECT_EQ (processor.getName(), "ZI RoVoved");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    // The "bypass" parameter is not offered to the host as its bypass control.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);

    // Moved off its default of -14, so that a program change that reset the parameters would show
    // below.
    testing_support::setParameter (processor, "thr", -20.0f);
    // There is a single program, so 3 and -1 are out of range and must leave 0 current.
    for (int program : { 0, 3, -1 })
    {
        processor.setCurrentProgram (program);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
    }
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_FLOAT_EQ (testing_support::getParameter (processor, "thr"), -20.0f);

    // A non-zero latency is planted first, so the zero read afterwards proves that prepareToPlay
    // sets it.
    processor.setLatencySamples (128);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

TEST (Processor, HostBypassLeavesTheBypassParameterAlone)
{
    DeEsserProcessor processor;
    processor.prepareToPlay (48000.0, 64);

    auto buffer = testing_support::toBuffer (testing_support::sine (1000.0, 48000.0, 64));
    juce::MidiBuffer midi;
    // The host's bypass is a separate path and must not write to the plug-in's own parameter.
    processor.processBlockBypassed (buffer, midi);
    EXPECT_FLOAT_EQ (testing_support::getParameter (processor, "bypass"), 0.0f);

    testing_support::setParameter (processor, "bypass", 1.0f);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FLOAT_EQ (testing_support::getParameter (processor, "bypass"), 1.0f);
}

// The audio thread's reader must give exactly the number the parameter's own conversions
// give, wherever a host puts the value: its default, every normalised value on a fine
// grid (steps and values between them) and the ends.
TEST (Parameters, ReaderGivesThePlainValueBitForBitAcrossEachRange)
{
    DeEsserProcessor processor;
    for (auto* base : processor.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (base);
        SCOPED_TRACE (parameter.getParameterID().toStdString());
        ParameterReader reader;
        reader.attach (parameter);
        // Read before any value is set: attach alone must be enough to make the default available.
        EXPECT_EQ (reader.get(), plainValue (parameter)) << "default";

        for (int i = 0; i <= 20000; ++i)
        {
            // setValue does not call the parameter's listeners, so the reader has to follow the
            // value without such a callback.
            parameter.setValue ((float) i / 20000.0f);
            const float expected = plainValue (parameter), actual = reader.get();
            // Comparing bytes also tells -0.0 from 0.0, which == treats as equal. The assertion
            // ends the test at the first mismatch instead of reporting up to 20001 of them for one
            // parameter.
            ASSERT_EQ (std::memcmp (&expected, &actual, sizeof (float)), 0) << "at " << i << ": " << expected << " against " << actual;
        }
    }
}
