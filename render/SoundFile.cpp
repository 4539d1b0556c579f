/*
 * Reads and writes audio through libsndfile, and maps type names, extensions and sample formats to
 * its format codes. FileType pointers lead into one static table, where an entry's address, not
 * its contents, ties it to its extensions. The reader can open a path, standard input or memory,
 * and each way ends in `opened`, which gathers the stream's properties. The writer encodes through
 * virtual I/O into an OutputSink and remembers its first failure; its result counts as complete
 * only once close has returned true.
 */
#include "render/SoundFile.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace render
{
namespace
{
    struct NamedType
    {
        FileType type;
        const char* extensions;   // space-separated, the first is the one written
    };

    // Extensions are lower case and include the dot, because fileTypeForExtension compares them in
    // that form. Ogg Vorbis and Opus share a container and are told apart by subtype.
    const NamedType fileTypes[] {
        { { "wav",  "WAV",        SF_FORMAT_WAV,  0,                        true  }, ".wav .wave" },
        { { "w64",  "Wave64",     SF_FORMAT_W64,  0,                        false }, ".w64" },
        { { "rf64", "RF64",       SF_FORMAT_RF64, 0,                        false }, ".rf64" },
        { { "aiff", "AIFF",       SF_FORMAT_AIFF, 0,                        false }, ".aiff .aif .aifc" },
        { { "caf",  "CAF",        SF_FORMAT_CAF,  0,                        false }, ".caf" },
        { { "flac", "FLAC",       SF_FORMAT_FLAC, 0,                        true  }, ".flac" },
        { { "ogg",  "Ogg Vorbis", SF_FORMAT_OGG,  SF_FORMAT_VORBIS,         true  }, ".ogg .oga" },
        { { "opus", "Opus",       SF_FORMAT_OGG,  SF_FORMAT_OPUS,           true  }, ".opus" },
        { { "mp3",  "MP3",        SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, true  }, ".mp3" },
    };

    // Compares addresses, so a copy of a table entry is not found and its extension() comes out
    // empty.
    const NamedType* entryFor (const FileType& type)
    {
        for (const auto& entry : fileTypes)
            if (&entry.type == &type)
                return &entry;
        return nullptr;
    }

    juce::StringArray extensionsOf (const NamedType& entry)
    {
        return juce::StringArray::fromTokens (entry.extensions, " ", "");
    }

    /** The bit depth a libsndfile subtype decodes from, as the renderer writes it again. */
    std::optional<SampleFormat> depthOfSubtype (int subtype)
    {
        switch (subtype)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8:  return SampleFormat { 8, false };
            // 20-bit ALAC goes up to 24 bits, the next depth that can hold it.
            case SF_FORMAT_PCM_24: case SF_FORMAT_ALAC_20:
            case SF_FORMAT_ALAC_24:                        return SampleFormat { 24, false };
            // 32-bit integers, like floats, come out as 32-bit float: the headroom survives.
            case SF_FORMAT_PCM_32: case SF_FORMAT_ALAC_32:
            case SF_FORMAT_FLOAT:  case SF_FORMAT_DOUBLE:  return SampleFormat { 32, true };
            // Lossy codecs store no bit depth, so there is none to carry over.
            case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
            case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II:
            case SF_FORMAT_MPEG_LAYER_III:                 return std::nullopt;
            // Takes in 16-bit PCM as well as companded and ADPCM subtypes, such as SF_FORMAT_ULAW.
            default:                                       return SampleFormat { 16, false };
        }
    }

    /** Sizes from here up in a streamed header mean "unknown length": sox writes 0x7ffff000
        bytes of data, ffmpeg 0xffffffff. */
    constexpr juce::int64 unknownLengthBytes = 0x7ffff000;

    // Serves to estimate a stream's announced size in `opened`; for compressed subtypes the
    // default of 2 is a rough figure.
    int bytesPerSample (int subtype)
    {
        switch (subtype)
        {
            case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 1;
            case SF_FORMAT_PCM_24:                        return 3;
            case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT:  return 4;
            case SF_FORMAT_DOUBLE:                        return 8;
            default:                                      return 2;
        }
    }

    /** libsndfile trims a length its header overstates and says so in its log, as in
        "data : 192000 (should be 49956)". Streams written without knowing their length
        announce 0 or nearly 4 GiB, which is not a truncation. */
    bool logShowsTruncation (const juce::String& log)
    {
        for (const auto& rawLine : juce::StringArray::fromLines (log))
        {
            // WAV keeps its audio in a "data" chunk and AIFF in "SSND"; corrections to other
            // chunks say nothing about missing audio.
            const auto line = rawLine.trim();
            if (! (line.startsWith ("data") || line.startsWith ("SSND")) || ! line.contains ("(should be"))
                continue;

            // Parsing stops at the first character that is not a digit, so the bracketed remainder
            // does no harm. The example above gives 192000 announced and 49956 held, a truncation;
            // 0 is not above the held size, and 4294967295 is past the limit for unknown lengths.
            const auto announced = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            const auto held = line.fromFirstOccurrenceOf ("(should be", false, false).trim().getLargeIntValue();
            if (announced > held && announced < unknownLengthBytes)
                return true;
        }
        return false;
    }

    // libsndfile's virtual I/O over bytes in memory.
    template <typename Source>
    Source& sourceOf (void* user) { return *static_cast<Source*> (user); }
}

// An empty list means that no fixed set of rates is given for the type. Opus is recognised by
// subtype, since its major format is also that of Ogg Vorbis.
juce::Array<int> FileType::sampleRates() const
{
    if (lossySubtype == SF_FORMAT_OPUS)
        return { 8000, 12000, 16000, 24000, 48000 };
    if (majorFormat == SF_FORMAT_MPEG)
        return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
    return {};
}

juce::String FileType::extension() const
{
    const auto* entry = entryFor (*this);
    return entry != nullptr ? extensionsOf (*entry)[0] : juce::String();
}

const FileType* fileTypeNamed (const juce::String& name)
{
    for (const auto& entry : fileTypes)
        if (name.equalsIgnoreCase (entry.type.name))
            return &entry.type;
    return nullptr;
}

// Looks from the last dot on, ignoring case: "take.1.WAV" is matched as ".wav". A name without a
// dot, or with an unlisted extension, gives nullptr.
const FileType* fileTypeForExtension (const juce::String& fileName)
{
    const auto dot = fileName.lastIndexOfChar ('.');
    if (dot < 0)
        return nullptr;

    const auto extension = fileName.substring (dot).toLowerCase();
    for (const auto& entry : fileTypes)
        if (extensionsOf (entry).contains (extension))
            return &entry.type;
    return nullptr;
}

juce::String fileTypeNames()
{
    juce::StringArray names;
    for (const auto& entry : fileTypes)
        names.add (entry.type.name);
    return names.joinIntoString (", ");
}

// Gives 0 when the type is unset or the combination cannot be written, so callers can use it as a
// test.
int Encoding::sndfileFormat() const
{
    if (type == nullptr)
        return 0;
    if (type->isLossy())
        return type->majorFormat | type->lossySubtype;

    // The WAV family stores 8-bit samples unsigned, the other types signed.
    const bool unsignedBytes = type->majorFormat == SF_FORMAT_WAV || type->majorFormat == SF_FORMAT_W64 || type->majorFormat == SF_FORMAT_RF64;
    // Stays 0 for depths without a match, such as 12-bit integers or 64-bit floats, and the last
    // line then returns 0.
    int subtype = 0;
    if (sample.isFloat)          subtype = sample.bits == 32 ? SF_FORMAT_FLOAT : 0;
    else if (sample.bits == 8)   subtype = unsignedBytes ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    else if (sample.bits == 16)  subtype = SF_FORMAT_PCM_16;
    else if (sample.bits == 24)  subtype = SF_FORMAT_PCM_24;

    // libsndfile decides whether container and subtype go together; FLAC with floats, for
    // instance, is refused. The check also looks at rate and channels, so ordinary values are
    // filled in.
    SF_INFO probe {};
    probe.samplerate = 48000;
    probe.channels = 2;
    probe.format = type->majorFormat | subtype;
    return subtype != 0 && sf_format_check (&probe) ? probe.format : 0;
}

juce::String Encoding::describe() const
{
    if (type != nullptr && type->isLossy())
        return juce::String (type->description) + ", quality " + juce::String (quality, 2);
    return sample.describe();
}

// --- Reading ---------------------------------------------------------------------------

SoundFileReader::~SoundFileReader()
{
    if (file != nullptr)
        sf_close (file);
}

bool SoundFileReader::openFile (const juce::File& source)
{
    SF_INFO info {};
    return opened (sf_open (source.getFullPathName().toRawUTF8(), SFM_READ, &info));
}

bool SoundFileReader::openStandardInput()
{
    SF_INFO info {};
    // Must be set before `opened` runs, which judges the announced length differently for a pipe.
    // SF_FALSE leaves the descriptor open when the handle is closed.
    fromPipe = true;
    return opened (sf_open_fd (STDIN_FILENO, SFM_READ, &info, SF_FALSE));
}

bool SoundFileReader::openMemory (const void* data, size_t size)
{
    // The bytes are borrowed, not copied, so they must outlive the reader. libsndfile also keeps
    // the address of `memory`, so the reader must stay where it is while open.
    memory = { static_cast<const char*> (data), (juce::int64) size, 0 };

    // The callbacks are length, seek, read, write and tell, in the order libsndfile expects. The
    // table can be static because all state arrives through `user`.
    static SF_VIRTUAL_IO io {
        [] (void* user) -> sf_count_t { return sourceOf<MemorySource> (user).size; },
        [] (sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& m = sourceOf<MemorySource> (user);
            const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : m.size;
            // Rejects targets outside the data and leaves the position alone. With 100 bytes and
            // position 40, a relative seek of 60 lands on the end and is allowed; 61 fails.
            // Subtracting before comparing avoids overflow with a huge offset.
            if (offset > m.size - base || base + offset < 0)
                return -1;
            return m.position = base + offset;
        },
        [] (void* out, sf_count_t count, void* user) -> sf_count_t
        {
            auto& m = sourceOf<MemorySource> (user);
            // Cut to what is left; at the end this gives 0, which libsndfile takes as end of file.
            const auto n = juce::jlimit ((sf_count_t) 0, (sf_count_t) (m.size - m.position), count);
            std::memcpy (out, m.data + m.position, (size_t) n);
            m.position += n;
            return n;
        },
        [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [] (void* user) -> sf_count_t { return sourceOf<MemorySource> (user).position; }
    };

    SF_INFO info {};
    return opened (sf_open_virtual (&io, SFM_READ, &info, &memory));
}

bool SoundFileReader::opened (SNDFILE* handle)
{
    if (handle == nullptr)
    {
        // Without a handle, sf_strerror reports the latest failed open, so the text is saved at
        // once.
        openError = sf_strerror (nullptr);
        return false;
    }

    file = handle;
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, sizeof (info));
    channels = info.channels;
    rate = (double) info.samplerate;
    depth = depthOfSubtype (info.format & SF_FORMAT_SUBMASK);

    // A stream's header may not know its length: libsndfile then reports something huge,
    // the largest size the header can hold, or sox's placeholder just below 2 GiB.
    const auto announcedBytes = (double) info.frames * info.channels * bytesPerSample (info.format & SF_FORMAT_SUBMASK);
    // A stereo 16-bit pipe announcing 536869888 frames comes to 2147479552 bytes, exactly the
    // limit, so its length is not set. The same count in a regular file is believed. The product
    // is taken in double because a huge frame count would overflow an integer.
    if (info.frames >= 0 && ! (fromPipe && announcedBytes >= (double) unknownLengthBytes) && info.frames < SF_COUNT_MAX / 4)
        length = (juce::int64) info.frames;

    // Tag ids start at 1, hence the shift by one. The writer indexes its tags the same way, so the
    // slots must keep this order.
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const char* text = sf_get_string (file, type))
            tagValues[(size_t) type - 1] = juce::String::fromUTF8 (text);

    char log[4096] {};
    sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log) - 1);
    truncated = logShowsTruncation (log);
    return true;
}

// Fills the block as far as it can, so a count below `frames` means the end of the audio. An error
// gives -1 even if some frames arrived before it. The offset is multiplied by the channels because
// samples are interleaved.
int SoundFileReader::read (float* interleaved, int frames)
{
    sf_count_t done = 0;
    while (done < frames)
    {
        const auto n = sf_readf_float (file, interleaved + done * channels, frames - done);
        if (n <= 0)
            break;
        done += n;
    }
    return sf_error (file) != SF_ERR_NO_ERROR ? -1 : (int) done;
}

juce::String SoundFileReader::error() const
{
    return file != nullptr ? juce::String (sf_strerror (file)) : openError;
}

// --- Writing ---------------------------------------------------------------------------

SoundFileWriter::~SoundFileWriter()
{
    // Reached with an open handle when close was not called. The sink is a member and still exists
    // here, which matters because sf_close can write through it.
    if (file != nullptr)
        sf_close (file);
}

bool SoundFileWriter::openFile (const juce::File& target, const Encoding& encoding, double sampleRate, int numChannels, const Tags& tags)
{
    // The sink has to be ready first, as libsndfile may write through it from the open call on.
    if (! sink.openFile (target))
        return failWith (sink.error());

    SF_INFO info {};
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = numChannels;
    info.format = encoding.sndfileFormat();
    return opened (sf_open_virtual (&OutputSink::callbacks(), SFM_WRITE, &info, &sink), encoding, tags);
}

// Needs a non-null encoding.type, which is dereferenced here and again in `opened`.
bool SoundFileWriter::openStandardOutput (const Encoding& encoding, double sampleRate, int numChannels, const Tags& tags)
{
    sink.openStandardOutput (encoding.type->majorFormat == SF_FORMAT_WAV);

    SF_INFO info {};
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = numChannels;
    info.format = encoding.sndfileFormat();
    return opened (sf_open_virtual (&OutputSink::callbacks(), SFM_WRITE, &info, &sink), encoding, tags);
}

bool SoundFileWriter::opened (SNDFILE* handle, const Encoding& encoding, const Tags& tags)
{
    if (handle == nullptr)
        return failWith (sf_strerror (nullptr));

    file = handle;
    // Set before the first frame, as the encoder needs it by then. libsndfile's scale runs the
    // other way, with 0 for the best quality: a quality of 0.75 becomes a compression of 0.25.
    if (encoding.type->isLossy())
    {
        double compression = 1.0 - encoding.quality;
        sf_command (file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof (compression));
    }
    else if (! encoding.sample.isFloat)
    {
        // Out-of-range samples clip instead of wrapping round.
        sf_command (file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }

    // Types without a place for a tag refuse it; the audio matters, the tag does not.
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (tags[(size_t) type - 1].isNotEmpty())
            sf_set_string (file, type, tags[(size_t) type - 1].toRawUTF8());

    // A valid handle is not enough: header bytes may already have failed to reach the sink.
    return ! sink.failed() || failWith (sink.error());
}

bool SoundFileWriter::write (const float* interleaved, int frames)
{
    const auto taken = sf_writef_float (file, interleaved, frames);
    // Counted before the error checks, because close compares this total with the frames expected.
    framesWritten += taken;
    if (frames > 0)
        sink.audioStarted();

    // The sink is asked first, since its reason explains a short count better than libsndfile's
    // general message.
    if (sink.failed())
        return failWith (sink.error());
    if (taken != frames)
        return failWith (sf_strerror (file));
    return true;
}

// Returns false if nothing is open, so a second call fails too.
bool SoundFileWriter::close (juce::int64 expectedFrames)
{
    if (file == nullptr)
        return false;

    // The sink is told beforehand, because sf_close still writes through it: the last encoded data
    // and the header's final sizes.
    sink.closing();
    const bool closed = sf_close (file) == 0;
    // Keeps the destructor from closing the handle a second time.
    file = nullptr;
    // Runs even if sf_close failed, so the sink is finished either way before the results are
    // judged.
    const bool finished = sink.finish();

    if (! finished)
        return failWith (sink.error());
    if (! closed)
        return failWith ("could not complete the file");
    // Catches an encoder that dropped frames without an error, for example taking 47000 of 48000.
    if (framesWritten != expectedFrames)
        return failWith ("the encoder took " + juce::String (framesWritten) + " of the " + juce::String (expectedFrames) + " samples");
    return true;
}

// Keeps the first reason, as later failures tend to follow from it. The constant false lets
// callers return the call directly.
bool SoundFileWriter::failWith (const juce::String& reason)
{
    if (failure.isEmpty())
        failure = reason;
    return false;
}

juce::String SoundFileWriter::error() const
{
    return failure;
}
}
