// The built VST3, loaded as a DAW loads it, and the built zirovoved program must turn
// the same file into the same samples.

#include "HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Generated material takes two routes: as a float WAV through the renderer's process, and from
// memory through the hosted plug-in's processBlock. Both run at this rate, block size and
// threshold, and 32-bit float files keep rounding out of the comparison, so the samples can be
// compared for exact equality. The untouched material stays at hand to prove that something was
// actually cut.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** Two seconds of a low tone with bursts of hiss, different in each channel. */
juce::AudioBuffer<float> sibilantMaterial()
{
    const int length = (int) (2 * rate);
    juce::AudioBuffer<float> buffer (2, length);
    juce::Random random (7);

    for (int ch = 0; ch < 2; ++ch)
    {
        float previous = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            // Drawn outside the bursts too, so the difference below stays continuous when a burst
            // starts.
            const float white = random.nextFloat() * 2.0f - 1.0f;
            const float hiss = white - previous;   // a first difference leans the noise to the top
            previous = white;
            // Segments of 6000 samples last 125 ms, and one in three carries hiss: segments 0, 3,
            // 6 on channel 0, but 2, 5, 8 on channel 1. The peak stays within 0.3 + 0.3 * 2 = 0.9.
            const bool burst = (i / 6000 + ch) % 3 == 0;
            const float tone = 0.3f * (float) std::sin (2.0 * M_PI * (180.0 + 40.0 * ch) * i / rate);
            buffer.setSample (ch, i, tone + (burst ? 0.3f * hiss : 0.0f));
        }
    }
    return buffer;
}

// An unreadable file gives an empty buffer, which the caller's channel count check catches.
juce::AudioBuffer<float> readFile (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    juce::AudioBuffer<float> buffer;
    if (reader != nullptr)
    {
        buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    }
    return buffer;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it has been created; releasing earlier would leak the
    // stream on failure.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
}

TEST (HostRenderer, Vst3AndRendererGiveTheSameSamples)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto input = folder.getFile().getChildFile ("in.wav");
    const auto rendered = folder.getFile().getChildFile ("out.wav");

    const auto material = sibilantMaterial();
    ASSERT_TRUE (writeFloatWav (input, material));

    // Threshold at normalised 0.25 of its linear -24..0 dB range is -18 dB.
    juce::ChildProcess renderer;
    ASSERT_TRUE (renderer.start (juce::StringArray { hostPaths::renderer(), input.getFullPathName(), "-o", rendered.getFullPathName(),
                                                     "--bits", "32f", "--block", juce::String (blockSize), "--thr", "-18" }));
    // Reading to the end of the output comes before waiting, as a child blocked on a full pipe
    // would never exit.
    const auto log = renderer.readAllProcessOutput();
    ASSERT_TRUE (renderer.waitForProcessToFinish (60000));
    ASSERT_EQ (renderer.getExitCode(), 0u) << log;

    juce::String error;
    auto plugin = hosted::load ("VST3", rate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    hosted::parameterNamed (*plugin, "Threshold")->setValueNotifyingHost (0.25f);

    plugin->prepareToPlay (rate, blockSize);
    auto expected = material;
    juce::MidiBuffer midi;
    for (int start = 0; start < expected.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, expected.getNumSamples() - start);
        // Refers to the memory of expected, so processing happens in place. 96000 samples make 187
        // full blocks and a last one of 256.
        juce::AudioBuffer<float> block (expected.getArrayOfWritePointers(), 2, start, length);
        plugin->processBlock (block, midi);
    }
    plugin->releaseResources();

    const auto output = readFile (rendered);
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (output.getNumSamples(), material.getNumSamples());

    // Equality alone would also hold if both routes passed the input through unchanged.
    float cut = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            ASSERT_EQ (output.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << ", sample " << i;
            cut = std::max (cut, std::abs (output.getSample (ch, i) - material.getSample (ch, i)));
        }
    EXPECT_GT (cut, 0.01f) << "the material should have been de-essed";

    // A directory must be emptied before it can be removed.
    folder.getFile().deleteRecursively();
}
