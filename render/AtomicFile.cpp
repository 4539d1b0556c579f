/*
 * Writes a file through a hidden temporary one and puts it in the target's place only after
 * writing and flushing succeeded, so a failed write leaves the target untouched.
 */
#include "render/AtomicFile.h"

#include "render/Interruption.h"

namespace render
{
bool writeFileAtomically (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const InterruptCleanup cleanup (temporary.getFile());

    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk() || ! write (stream))
            return false;

        stream.flush();
        if (stream.getStatus().failed())
            return false;
    }

    // The scope above has closed the stream, so the finished file is what gets moved.
    return temporary.overwriteTargetFileWithTemporary();
}
}
