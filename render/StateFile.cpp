/*
 * Reads a whole state from a path through one descriptor, with a size bound and failures returned
 * as text, and tells whether a path leads to standard input.
 */
#include "render/StateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace render
{
juce::String readStateOnce (const juce::File& path, int maxBytes, juce::MemoryBlock& blob)
{
    const auto name = path.getFullPathName();
    const int fd = ::open (name.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "cannot read the state file " + name + ": " + juce::String (std::strerror (errno));

    struct stat status {};
    // Opening a folder read-only succeeds, so it has to be caught here.
    if (::fstat (fd, &status) == 0 && S_ISDIR (status.st_mode))
    {
        ::close (fd);
        return "cannot read the state file " + name + ": it is a folder";
    }

    // A pipe hands over what it has at each read, so read until its end (or past the bound).
    blob.setSize ((size_t) maxBytes + 1);
    size_t size = 0;
    int readError = 0;
    // With `maxBytes` 4096 the buffer holds 4097: a full 4096 reads once more, where end of input
    // accepts it and one extra byte refuses it.
    while (size <= (size_t) maxBytes)
    {
        const auto n = ::read (fd, static_cast<char*> (blob.getData()) + size, blob.getSize() - size);
        if (n < 0 && errno == EINTR)
            continue;
        // Kept now, since close() may overwrite errno.
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        size += (size_t) n;
    }
    ::close (fd);

    if (readError != 0)
        return "cannot read the state file " + name + ": " + juce::String (std::strerror (readError));
    if (size > (size_t) maxBytes)
        return name + " is not a ZI RoVoved state: it holds more than " + juce::String (maxBytes / 1024)
             + " KiB, and a state is a few hundred bytes";

    // Trims the spare room; empty input succeeds with an empty blob.
    blob.setSize (size);
    return {};
}

bool isStandardInput (const juce::File& path)
{
    struct stat named {}, input {};
    // Device and inode together identify a file, whatever its path; a failed lookup gives false.
    return ::stat (path.getFullPathName().toRawUTF8(), &named) == 0 && ::fstat (STDIN_FILENO, &input) == 0
        && named.st_dev == input.st_dev && named.st_ino == input.st_ino;
}
}
