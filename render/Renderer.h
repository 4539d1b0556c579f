#pragma once

#include "render/Jobs.h"
#include "render/RenderFile.h"

#include <functional>

class DeEsserProcessor;

namespace render
{
struct Callbacks
{
    /** Called now and then while a file renders, with the fraction done (0..1). */
    Progress progress;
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

/** The whole program after parsing: configure, plan, save the state, render every job
    (several at once with -j; callbacks come in input order, one at a time). In a batch a
    failing file does not stop the others; the run then fails with a summary. */
Problem run (const Options&, const Callbacks& = {});
}
