#pragma once

#include "render/Interruption.h"
#include "render/SoundFile.h"

#include <memory>

namespace render
{
/** An audio file being written: into a hidden temporary next to its target, synced,
    checked and renamed over the target when complete; or straight to standard output.
    Until then an interrupt removes the temporary, as does a failure. */
class PendingAudioFile
{
public:
    PendingAudioFile (const juce::File& target, bool toStandardOutput);

    bool open (const Encoding&, double sampleRate, int numChannels, const Tags&);
    bool write (const float* interleaved, int numFrames) { return writer.write (interleaved, numFrames); }

    /** Completes the file, checks that it holds all `frames`, and renames it over the target. */
    bool commit (juce::int64 frames);

    juce::String error() const { return problem.isNotEmpty() ? problem : writer.error(); }

private:
    std::unique_ptr<juce::TemporaryFile> temporary;   // outlives the writer, which closes first
    std::unique_ptr<InterruptCleanup> cleanup;
    SoundFileWriter writer;
    bool lossless = false;
    juce::String problem;
};
}
