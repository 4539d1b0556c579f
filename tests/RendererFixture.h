/*
 * Gives each gtest case its own folder on disk and the tools to fill it, run the renderer there
 * and inspect what it wrote. A test usually makes a buffer with speech, stores it with writeAudio,
 * runs the renderer in process through options or as a program through runShell, then decodes the
 * result with readAudio. The paths hang off the shared `folder`, which exists from SetUp to
 * TearDown, so a derived fixture has to call this SetUp before it writes anything.
 */
#pragma once

// The scratch folder and helpers shared by the renderer's tests.

#include "TestSignals.h"

#include "render/Arguments.h"
#include "render/Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double rate = 48000.0;

/** A scratch folder per test, removed afterwards. */
class RendererFiles : public ::testing::Test
{
protected:
    void SetUp() override { folder.getFile().createDirectory(); }
    void TearDown() override { folder.getFile().deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }

    /** Writes `buffer` in the format that the file's extension names. */
    static void writeAudio (const juce::File& target, const juce::AudioBuffer<float>& buffer, int bits = 32, double sampleRate = rate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto* format = formats.findFormatForFileExtension (target.getFileExtension());
        // A fatal assertion leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_NE (format, nullptr);

        auto stream = std::make_unique<juce::FileOutputStream> (target);
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned) buffer.getNumChannels(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created. Releasing before the null check
        // would leak the stream on failure, and not releasing would delete it twice.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    struct Loaded
    {
        juce::AudioBuffer<float> audio;
        int bits = 0;
        bool isFloat = false;
        double sampleRate = 0.0;
    };

    static Loaded readAudio (const juce::File& source)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
        Loaded loaded;
        // An unreadable file gives zero channels, samples and rate, so callers notice it by
        // checking the sizes.
        if (reader == nullptr)
            return loaded;

        loaded.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&loaded.audio, 0, (int) reader->lengthInSamples, 0, true, true);
        loaded.bits = (int) reader->bitsPerSample;
        loaded.isFloat = reader->usesFloatingPointData;
        loaded.sampleRate = reader->sampleRate;
        return loaded;
    }

    /** One second of voice-like material with "s" bursts, different in each channel. */
    static juce::AudioBuffer<float> speech (int numChannels, int numSamples = (int) rate)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto s = sibilantSpeech (rate, numSamples, ch + 1);
            buffer.copyFrom (ch, 0, s.data(), numSamples);
        }
        return buffer;
    }

    render::Options options (const juce::StringArray& args) const
    {
        const auto parsed = render::parseArguments (args);
        // EXPECT, because gtest's fatal assertions cannot be used in a function that returns a
        // value.
        EXPECT_TRUE (parsed.ok()) << parsed.error;
        return parsed.options;
    }

    // `b` must be at least as large as `a`, whose dimensions set the loops.
    static float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        return worst;
    }

    /** Runs a command line in bash (with pipefail), `R` standing for the built renderer and
        `DIR` for the scratch folder; returns its exit status, standard error joined to the output. */
    int runShell (const juce::String& line, juce::String& output) const
    {
        // DIR goes first: in "cd DIR && x" the other order would take the R of DIR for the
        // renderer.
        const auto script = "set -o pipefail; R='" ZIROVOVED_RENDERER_PATH "'; "
                          + line.replace ("DIR", folder.getFile().getFullPathName()).replace ("R ", "\"$R\" ");
        juce::ChildProcess process;
        if (! process.start (juce::StringArray { "bash", "-c", script }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        // Read before waiting, or a child that fills the pipe would block and never finish.
        output = process.readAllProcessOutput();
        return process.waitForProcessToFinish (60000) ? (int) process.getExitCode() : -1;
    }

    // Supplies only a unique path, which SetUp turns into a directory.
    juce::TemporaryFile folder;
};
}

