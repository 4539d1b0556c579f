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
    return fd >= 0;
}

void OutputSink::openStandardOutput (bool wav)
{
    fd = STDOUT_FILENO;
    toStandardOutput = true;
    isWav = wav;
    holding = true;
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
    else if (! send (bytes, count))
    {
        return 0;
    }

    position += count;
    end = juce::jmax (end, position);
    return count;
}

bool OutputSink::send (const char* bytes, juce::int64 count)
{
    if (systemError != 0)
        return false;

    for (juce::int64 sent = 0; sent < count;)
    {
        const auto n = toStandardOutput ? ::write (fd, bytes + sent, (size_t) (count - sent))
                                        : ::pwrite (fd, bytes + sent, (size_t) (count - sent), (off_t) (position + sent));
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

void OutputSink::audioStarted()
{
    if (! holding)
        return;

    holding = false;
    if (isWav)
        markWavLengthUnknown (held);

    const auto saved = position;
    position = 0;
    send (held.data(), (juce::int64) held.size());
    position = saved;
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
            position = 0;
            send (held.data(), (juce::int64) held.size());
        }
        return ! failed();
    }

    if (fd < 0)
        return false;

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
