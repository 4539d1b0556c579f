/*
 * Directs an output to a temporary file or to standard output, with a null `temporary` marking the
 * second. Calls go open, write, then commit; the target is replaced in the last step of commit, so
 * a failure before it leaves the old file as it was.
 */
#include "render/PendingAudioFile.h"

namespace render
{
PendingAudioFile::PendingAudioFile (const juce::File& target, bool toStandardOutput)
{
    if (! toStandardOutput)
    {
        temporary = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);
        cleanup = std::make_unique<InterruptCleanup> (temporary->getFile());
    }
}

bool PendingAudioFile::open (const Encoding& encoding, double sampleRate, int numChannels, const Tags& tags)
{
    lossless = ! encoding.type->isLossy();
    return temporary == nullptr ? writer.openStandardOutput (encoding, sampleRate, numChannels, tags)
                                : writer.openFile (temporary->getFile(), encoding, sampleRate, numChannels, tags);
}

bool PendingAudioFile::commit (juce::int64 frames)
{
    // Closing comes first, because the check below and the rename both need the finished file.
    if (! writer.close (frames))
        return false;
    if (temporary == nullptr)
        return true;

    // A lossless header counts its samples: reading it back is cheap, and shows that the
    // file is complete as another program will open it.
    if (lossless)
    {
        // A missing length also compares unequal to `frames`, so it fails here and is reported as
        // 0.
        SoundFileReader check;
        if (! check.openFile (temporary->getFile()) || check.lengthInFrames() != frames)
        {
            problem = "the written file reads back as " + juce::String (check.lengthInFrames().value_or (0))
                    + " of the " + juce::String (frames) + " samples";
            return false;
        }
    }

    if (! temporary->overwriteTargetFileWithTemporary())
    {
        problem = "cannot rename the temporary file into place";
        return false;
    }
    return true;
}
}
