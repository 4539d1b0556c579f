#pragma once

#include "render/OutputSink.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

struct sf_private_tag;

namespace render
{
/** A file type the renderer reads and writes through libsndfile. */
struct FileType
{
    const char* name;          // as given to --format
    const char* description;   // as shown in messages
    int majorFormat;           // SF_FORMAT_WAV, ...
    int lossySubtype;          // the encoding of a lossy type; 0 where samples have a bit depth
    bool canStream;            // can be written to a pipe (no header rewritten at the end)

    bool isLossy() const { return lossySubtype != 0; }
    /** The rates the encoder accepts; empty: any. */
    juce::Array<int> sampleRates() const;
    /** The extension written for this type, with its dot. */
    juce::String extension() const;
};

/** The type named by --format (case-insensitive), or nullptr. */
const FileType* fileTypeNamed (const juce::String& name);
/** The type a file name's extension stands for, or nullptr. */
const FileType* fileTypeForExtension (const juce::String& fileName);
/** Every --format name, for messages: "wav, w64, ...". */
juce::String fileTypeNames();

/** Sample format of PCM or float samples. */
struct SampleFormat
{
    int bits = 16;
    bool isFloat = false;

    juce::String describe() const { return juce::String (bits) + (isFloat ? "-bit float" : "-bit"); }
    bool operator== (const SampleFormat& other) const { return bits == other.bits && isFloat == other.isFloat; }
};

/** What a written file holds: its type, and either a sample format or a lossy quality. */
struct Encoding
{
    const FileType* type = nullptr;
    SampleFormat sample;
    double quality = 0.0;   // 0..1, lossy types only

    /** The libsndfile format word, or 0 when the type cannot store this sample format. */
    int sndfileFormat() const;
    juce::String describe() const;
    /** True when the samples are floats, which hold infinities and NaN as they are. */
    bool keepsNonFinite() const { return type != nullptr && ! type->isLossy() && sample.isFloat; }
};

/** The text tags libsndfile knows (title, artist, ...), indexed by SF_STR_* - 1. */
using Tags = std::array<juce::String, 16>;

/** Reads interleaved float frames from a file, standard input, or bytes in memory. */
class SoundFileReader
{
public:
    SoundFileReader() = default;
    ~SoundFileReader();
    SoundFileReader (const SoundFileReader&) = delete;
    SoundFileReader& operator= (const SoundFileReader&) = delete;

    /** Each returns false with `error()` set when the bytes are not readable audio. */
    bool openFile (const juce::File&);
    bool openStandardInput();
    bool openMemory (const void* data, size_t size);

    int numChannels() const      { return channels; }
    double sampleRate() const    { return rate; }
    /** Frames the header announces; nullopt when unknown (a stream). */
    std::optional<juce::int64> lengthInFrames() const { return length; }
    /** The input's bit depth; nullopt for lossy encodings, which have none. */
    std::optional<SampleFormat> sampleFormat() const { return depth; }
    const Tags& tags() const     { return tagValues; }
    /** True when the header announces more audio than the file holds. */
    bool isTruncated() const     { return truncated; }

    /** Reads up to `frames` interleaved frames, fewer only at the end; -1 on a read error. */
    int read (float* interleaved, int frames);

    juce::String error() const;

private:
    bool opened (sf_private_tag*);

    struct MemorySource
    {
        const char* data = nullptr;
        juce::int64 size = 0, position = 0;
    };

    sf_private_tag* file = nullptr;
    MemorySource memory;
    int channels = 0;
    double rate = 0.0;
    std::optional<juce::int64> length;
    std::optional<SampleFormat> depth;
    Tags tagValues;
    bool truncated = false;
    bool fromPipe = false;
    juce::String openError;
};

/** Writes interleaved float frames to a file or to standard output, through a sink that
    notices every failed write, also those an encoder does not report. */
class SoundFileWriter
{
public:
    SoundFileWriter() = default;
    ~SoundFileWriter();
    SoundFileWriter (const SoundFileWriter&) = delete;
    SoundFileWriter& operator= (const SoundFileWriter&) = delete;

    bool openFile (const juce::File&, const Encoding&, double sampleRate, int numChannels, const Tags&);
    /** Standard output: written strictly in order, so the header keeps "length unknown". */
    bool openStandardOutput (const Encoding&, double sampleRate, int numChannels, const Tags&);

    bool write (const float* interleaved, int frames);
    /** Completes the file (a file is synced to the disk); false if anything failed on the
        way, or if the encoder took fewer than `expectedFrames`. */
    bool close (juce::int64 expectedFrames);

    juce::String error() const;

private:
    bool opened (sf_private_tag*, const Encoding&, const Tags&);
    bool failWith (const juce::String& reason);

    sf_private_tag* file = nullptr;
    OutputSink sink;
    juce::int64 framesWritten = 0;
    juce::String failure;
};
}
