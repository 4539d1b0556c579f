#pragma once

#include <juce_core/juce_core.h>

namespace render
{
/** Exit statuses of the command-line program. */
enum ExitStatus { exitOk = 0, exitFailure = 1, exitUsage = 2 };

/** Why a run stopped: an exit status and a message that names the file and the reason. */
struct Problem
{
    int exitStatus = exitOk;
    juce::String message;

    bool occurred() const { return exitStatus != exitOk; }
};

/** A file could not be read or written. */
inline Problem failure (const juce::String& message) { return { exitFailure, message }; }

/** The command line asks for something that cannot be done. */
inline Problem usage (const juce::String& message)   { return { exitUsage, message }; }
}
