#pragma once

#include "render/Arguments.h"
#include "render/Problem.h"

#include <vector>

namespace render
{
/** One input file and every file it produces. */
struct Job
{
    juce::File input, output, delta, plot;
    bool fromStandardInput = false, toStandardOutput = false;

    /** The input and output as the report names them. */
    juce::String inputName() const;
    juce::String outputName() const;
};

/** A path as given on the command line, relative to the working folder. */
juce::File fromCommandLine (const juce::String& path);

/** A file as messages name it. */
inline juce::String shown (const juce::File& file) { return file.getFullPathName(); }

/** Whether `target` may be written: its folder exists and is writable, it is new or a
    regular file (replaced only with `force`), never a folder, device, FIFO or socket. */
Problem checkTarget (const juce::File& target, bool force);

/** Turns the options into jobs and checks every one of them, so that a usage error or
    an output that cannot be written stops the run before anything is written. In a batch,
    an input that cannot be read fails on its own when its turn comes. */
Problem planJobs (const Options&, std::vector<Job>& jobs);
}
