#include "render/OutputSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace render
{
namespace
{
    OutputSink& sinkOf (void* user) { return *static_cast<OutputSink*> (user); }

    /** Encoders' small writes are gathered up to this size, where a system call costs
        nothing next to copying the bytes. */
    constexpr size_t gatherBytes = 1 << 20;

    /** A file's bytes go on their way to the disk in runs of this size while it is written. */
    constexpr juce::int64 writebackBytes = 8 << 20;

    void putLittleEndian32 (char* at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = (char) ((value >> (8 * i)) & 0xff);
    }

    juce::uint32 getLittleEndian32 (const char* at)
    {
        juce::uint32 value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | (juce::uint8) at[i];
        return value;
    }

    /** Sets a streamed WAV header's RIFF and data sizes to 0xffffffff, as ffmpeg does: sox,
        ffmpeg, Python's wave and libsndfile then read to the end of the stream, where a
        size of 0 would make some of them read nothing. */
    void markWavLengthUnknown (std::vector<char>& header)
    {
        constexpr juce::uint32 unknown = 0xffffffffu;
        if (header.size() < 12 || std::memcmp (header.data(), "RIFF", 4) != 0)
            return;

        putLittleEndian32 (header.data() + 4, unknown);
        for (size_t chunk = 12; chunk + 8 <= header.size();)
        {
            const auto size = getLittleEndian32 (header.data() + chunk + 4);
            if (std::memcmp (header.data() + chunk, "data", 4) == 0)
            {
                putLittleEndian32 (header.data() + chunk + 4, unknown);
                return;
            }
            chunk += 8 + (size_t) size + (size & 1);
        }
    }
}

OutputSink::~OutputSink()
{
    if (fd >= 0 && ! toStandardOutput)
        ::close (fd);
}

bool OutputSink::openFile (const juce::File& target)
{
    fd = ::open (target.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        systemError = errno;
    gathered.reserve (gatherBytes);
    return fd >= 0;
}

void OutputSink::openStandardOutput (bool wav)
{
    fd = STDOUT_FILENO;
    toStandardOutput = true;
    isWav = wav;
    holding = true;
    gathered.reserve (gatherBytes);
}

SF_VIRTUAL_IO& OutputSink::callbacks()
{
    static SF_VIRTUAL_IO io {
        [] (void* user) -> sf_count_t { return sinkOf (user).length(); },
        [] (sf_count_t offset, int whence, void* user) -> sf_count_t { return sinkOf (user).seek (offset, whence); },
        [] (void* data, sf_count_t count, void* user) -> sf_count_t { return sinkOf (user).read (data, count); },
        [] (const void* data, sf_count_t count, void* user) -> sf_count_t { return sinkOf (user).write (data, count); },
        [] (void* user) -> sf_count_t { return sinkOf (user).position; }
    };
    return io;
}

juce::int64 OutputSink::length() const
{
    return end;
}

juce::int64 OutputSink::seek (juce::int64 offset, int whence)
{
    const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : end;
    if (base + offset < 0)
        return -1;
    return position = base + offset;
}

juce::int64 OutputSink::read (void* data, juce::int64 count)
{
    if (toStandardOutput)
    {
        // Only what is still held can be read back.
        const auto n = holding ? juce::jlimit ((juce::int64) 0, (juce::int64) held.size() - position, count) : 0;
        if (n > 0)
            std::memcpy (data, held.data() + position, (size_t) n);
        position += n;
        return n;
    }

    if (! flush())
        return 0;
    const auto n = ::pread (fd, data, (size_t) count, (off_t) position);
    if (n < 0)
        return 0;
    position += n;
    return n;
}

juce::int64 OutputSink::write (const void* data, juce::int64 count)
{
    const auto* bytes = static_cast<const char*> (data);

    if (toStandardOutput && holding)
    {
        if ((juce::int64) held.size() < position + count)
            held.resize ((size_t) (position + count));
        std::memcpy (held.data() + position, bytes, (size_t) count);
    }
    else if (toStandardOutput && position != end)
    {
        // The encoder completing a header that has already gone out: a stream's header
        // keeps "unknown" there. Anywhere else it would be audio lost without a word.
        if (! isClosing)
        {
            fail ("the encoder went back over bytes already sent to standard output");
            return 0;
        }
        position += count;
        return count;
    }
    else if (! gather (bytes, count))
    {
        return 0;
    }

    position += count;
    end = juce::jmax (end, position);
    return count;
}

bool OutputSink::gather (const char* bytes, juce::int64 count)
{
    const bool follows = position == gatheredAt + (juce::int64) gathered.size();
    if ((! follows || gathered.size() + (size_t) count > gatherBytes) && ! flush())
        return false;

    if ((size_t) count >= gatherBytes)
        return send (bytes, count, position);

    if (gathered.empty())
        gatheredAt = position;
    gathered.insert (gathered.end(), bytes, bytes + count);
    return true;
}

bool OutputSink::flush()
{
    if (gathered.empty())
        return systemError == 0;

    const bool sent = send (gathered.data(), (juce::int64) gathered.size(), gatheredAt);
    gathered.clear();
    if (sent && ! toStandardOutput)
        startWriteback();
    return sent;
}

bool OutputSink::send (const char* bytes, juce::int64 count, juce::int64 offset)
{
    if (systemError != 0)
        return false;

    for (juce::int64 sent = 0; sent < count;)
    {
        const auto n = toStandardOutput ? ::write (fd, bytes + sent, (size_t) (count - sent))
                                        : ::pwrite (fd, bytes + sent, (size_t) (count - sent), (off_t) (offset + sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            systemError = n < 0 ? errno : EIO;
            return false;
        }
        sent += n;
    }
    return true;
}

void OutputSink::startWriteback()
{
   #if defined(__linux__)
    // Only a start: errors, and the wait for the disk, belong to the fsync when finishing.
    if (end - writebackFrom >= writebackBytes)
    {
        ::sync_file_range (fd, (off_t) writebackFrom, (off_t) (end - writebackFrom), SYNC_FILE_RANGE_WRITE);
        writebackFrom = end;
    }
   #endif
}

void OutputSink::audioStarted()
{
    if (! holding)
        return;

    holding = false;
    if (isWav)
        markWavLengthUnknown (held);

    send (held.data(), (juce::int64) held.size(), 0);
    held.clear();
    held.shrink_to_fit();
}

bool OutputSink::finish()
{
    if (toStandardOutput)
    {
        // Everything was still held: the encoder completed its header, so it goes out as it is.
        if (holding)
        {
            holding = false;
            send (held.data(), (juce::int64) held.size(), 0);
        }
        flush();
        return ! failed();
    }

    if (fd < 0)
        return false;

    flush();

    struct stat status {};
    if (! failed() && ::fsync (fd) != 0)
        systemError = errno;
    else if (! failed() && (::fstat (fd, &status) != 0 || (juce::int64) status.st_size != end))
        fail ("the file holds " + juce::String ((juce::int64) status.st_size) + " of the " + juce::String (end) + " bytes written");

    if (::close (fd) != 0 && ! failed())
        systemError = errno;
    fd = -1;
    return ! failed();
}

void OutputSink::fail (const juce::String& reason)
{
    if (problem.isEmpty())
        problem = reason;
}

juce::String OutputSink::error() const
{
    if (systemError != 0)
        return std::strerror (systemError);
    return problem;
}
}
