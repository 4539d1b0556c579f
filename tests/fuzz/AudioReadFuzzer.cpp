// Feeds any bytes to the renderer's audio reading (libsndfile over bytes in memory, as it
// reads a file or a pipe) and reads whatever opens to the end, in the renderer's chunks.
// An opened file has channels and a rate, and no read hands back more than it was asked.

#include "FuzzSupport.h"

#include "render/SoundFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" const char* __lsan_default_suppressions();

// libsndfile's Ogg reader gives up on some malformed streams without freeing what libvorbis
// had set up (vorbis_info_init); the library's own stacks carry no frame of this program.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbis.so\nleak:libsndfile.so\n";
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    render::SoundFileReader reader;
    if (! reader.openMemory (data, size))
    {
        fuzz_support::require (reader.error().isNotEmpty(), "a refused file without a reason");
        return 0;
    }

    fuzz_support::require (reader.numChannels() > 0, "opened with " + juce::String (reader.numChannels()) + " channels");
    fuzz_support::require (reader.sampleRate() > 0.0, "opened with a rate of " + juce::String (reader.sampleRate()));

    // Enough frames to reach every decoder's later code paths, few enough to stay fast
    // when a header announces hours.
    constexpr int chunkFrames = 1024;
    constexpr juce::int64 maxFrames = 1 << 18;
    std::vector<float> chunk ((size_t) reader.numChannels() * chunkFrames);

    for (juce::int64 total = 0; total < maxFrames;)
    {
        const int frames = reader.read (chunk.data(), chunkFrames);
        fuzz_support::require (frames <= chunkFrames, "read " + juce::String (frames) + " frames of " + juce::String (chunkFrames));
        if (frames < chunkFrames)
            break;
        total += frames;
    }

    return 0;
}
