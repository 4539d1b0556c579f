#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace render
{
/** A piece of audio on its way through the pipeline. Every buffer is sized once, before
    the pipeline starts, and reused for every piece after. */
struct Chunk
{
    Chunk (int numChannels, int capacityFrames, bool keepDry);

    juce::AudioBuffer<float> audio;   // planar, processed in place
    juce::AudioBuffer<float> dry;     // the input as read, when a delta or plot needs it
    std::vector<float> interleaved;   // the file's layout, for reading and writing
    juce::int64 startFrame = 0;
    int numFrames = 0;

    int capacity() const { return audio.getNumSamples(); }
};

/** One stage's work on a chunk; false stops the pipeline (the stage keeps its own reason). */
using Stage = std::function<bool (Chunk&)>;

/** Runs read, process and write over a small ring of chunks. Overlapped, each stage has
    its own thread (process the caller's), so a file takes about as long as its slowest
    stage; otherwise all three take turns on the caller's thread, with the first chunk.
    `read` fills a chunk; a chunk that comes back less than full is the last. Chunks
    reach `process` and `write` in the order they were read. Returns false if any stage
    failed; the others then stop soon after. */
bool runPipeline (std::vector<Chunk>& chunks, const Stage& read, const Stage& process, const Stage& write, bool overlapped);
}
