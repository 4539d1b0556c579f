#pragma once

// The cases in which the Windows VST3 must give the Linux renderer's samples: both common
// sample rates, a small and a usual block size, mono and stereo, the defaults and changed
// settings, on voice-like material that makes every band cut. The host under Wine writes
// each case's input as a float WAV file and lists the cases with the renderer's options
// (cases.txt); the renderer then de-esses those very files on Linux, so both sides read
// the same input samples whatever each platform's maths library makes of the signal.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace renderer_cases
{
/** One setting as a host sets it (the parameter's name and the text of its value) and as
    the renderer takes it. */
struct Setting
{
    const char* parameterName;
    const char* text;
    const char* rendererOption;
};

inline const std::vector<Setting>& changedSettings()
{
    static const std::vector<Setting> settings {
        { "Threshold", "-20", "--thr" }, { "Width (Q)", "2", "--q" },     { "Freq 1", "3000", "--f1" },
        { "Reduction 1", "8", "--a1" },  { "Freq 2", "9000", "--f2" },    { "Reduction 3", "10", "--a3" },
    };
    return settings;
}

struct Case
{
    double rate;
    int block;
    int channels;
    bool changed;

    juce::String name() const
    {
        return juce::String ((int) rate) + "-" + juce::String (block) + (channels == 1 ? "-mono" : "-stereo")
             + (changed ? "-changed" : "-defaults");
    }

    juce::StringArray rendererOptions() const
    {
        juce::StringArray options { "--block", juce::String (block) };
        if (changed)
            for (const auto& s : changedSettings())
                options.addArray ({ s.rendererOption, s.text });
        return options;
    }
};

inline std::vector<Case> all()
{
    std::vector<Case> cases;
    for (double rate : { 44100.0, 48000.0 })
        for (int block : { 32, 512 })
            for (int channels : { 1, 2 })
                for (bool changed : { false, true })
                    cases.push_back ({ rate, block, channels, changed });
    return cases;
}

/** Two seconds of voice-like material: channel 0 a harmonic voice whose every fourth
    syllable ends in bright hiss, like an "s"; channel 1 a low tone with bursts of hiss. */
inline juce::AudioBuffer<float> material (double rate, int channels)
{
    const int length = (int) (2 * rate);
    juce::AudioBuffer<float> buffer (channels, length);
    juce::Random random (7);
    const int syllable = (int) (0.25 * rate);

    for (int ch = 0; ch < channels; ++ch)
    {
        float previous = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            const float hiss = white - previous;   // a first difference leans the noise to the top
            previous = white;
            const double t = i / rate;
            float sample = 0.0f;
            if (ch == 0)
            {
                const double pitch = 140.0 + 20.0 * std::sin (2.0 * juce::MathConstants<double>::pi * 1.3 * t);
                for (int h = 1; h <= 8; ++h)
                    sample += (float) (0.25 / h * std::sin (2.0 * juce::MathConstants<double>::pi * pitch * h * t));
                if (i % syllable > (2 * syllable) / 3)
                    sample = 0.1f * sample + 0.4f * hiss;
            }
            else
            {
                sample = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
                if ((i / 6000) % 3 == 0)
                    sample += 0.3f * hiss;
            }
            buffer.setSample (ch, i, sample);
        }
    }
    return buffer;
}

inline juce::File inputFile (const juce::File& folder, const Case& c)    { return folder.getChildFile (c.name() + ".in.wav"); }
inline juce::File rendererFile (const juce::File& folder, const Case& c) { return folder.getChildFile (c.name() + ".renderer.wav"); }
inline juce::File vst3File (const juce::File& folder, const Case& c)     { return folder.getChildFile (c.name() + ".vst3.wav"); }

inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (stream->failedToOpen())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    juce::AudioBuffer<float> buffer;
    if (auto stream = file.createInputStream())
        if (std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true)); reader != nullptr)
        {
            buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        }
    return buffer;
}

/** Writes every case's input and cases.txt: per line the case's name and the renderer's options, tab-separated. */
inline bool writeInputs (const juce::File& folder)
{
    folder.createDirectory();
    juce::String list;
    for (const auto& c : all())
    {
        if (! writeFloatWav (inputFile (folder, c), material (c.rate, c.channels), c.rate))
            return false;
        list << c.name() << "\t" << c.rendererOptions().joinIntoString ("\t") << "\n";
    }
    return folder.getChildFile ("cases.txt").replaceWithText (list);
}
}
