#pragma once

#include "tools/render/Arguments.h"
#include "tools/render/Report.h"

#include <functional>

class DeEsserProcessor;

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

/** One input file and every file it produces. */
struct Job
{
    juce::File input, output, delta, plot;
    bool fromStandardInput = false, toStandardOutput = false;

    /** The input and output as the report names them. */
    juce::String inputName() const;
    juce::String outputName() const;
};

struct Callbacks
{
    /** Called now and then while a file renders, with the fraction done (0..1). */
    std::function<void (const juce::File& input, double fraction)> progress;
    /** Called when a file and everything it produces is complete. */
    std::function<void (const Report&)> fileDone;
    /** Called, in a batch, for each file that failed (the run goes on with the others). */
    std::function<void (const Problem&)> fileFailed;
};

/** The most a state file may hold: a real state is a few hundred bytes. */
inline constexpr int maxStateBytes = 64 * 1024;

/** Reads --state, once, from whatever it names (a file, a pipe, a FIFO), within maxStateBytes;
    empty when no state is given. */
Problem readState (const Options&, juce::MemoryBlock& state);

/** Loads the state read by readState into the processor, then sets the parameters given on
    the command line. */
Problem configureProcessor (DeEsserProcessor&, const Options&, const juce::MemoryBlock& state);

/** Turns the options into jobs and checks every one of them, so that a problem with
    any file stops the run before anything is written. */
Problem planJobs (const Options&, std::vector<Job>& jobs);

/** De-esses one file with a processor already configured: reads the input, runs it
    block by block, writes the output (and delta) through temporary files. */
Problem renderFile (const Job&, const Options&, DeEsserProcessor&, Report&, const Callbacks& = {});

/** The whole program after parsing: configure, plan, save the state, render every job
    (several at once with -j; callbacks come in input order, one at a time). In a batch a
    failing file does not stop the others; the run then fails with a summary. */
Problem run (const Options&, const Callbacks& = {});
}
