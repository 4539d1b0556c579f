/*
 * Takes a parsed command line through to finished files: the state is read once, tried with the
 * parameters on one processor, the jobs are planned, that processor's state is saved if asked, and
 * the jobs then render in parallel. Bad settings or a bad plan thus end the run before any audio
 * is rendered. Workers share the options and the loaded state, and write to result vectors in
 * which each job has the slot of its index. Progress, completion and failure callbacks go through
 * one mutex.
 */
#include "render/Renderer.h"

#include "plugin/Processor.h"
#include "render/AtomicFile.h"
#include "render/ParallelJobs.h"
#include "render/Plot.h"
#include "render/StateFile.h"

#include <mutex>
#include <thread>

namespace render
{
namespace
{
    // hardware_concurrency may return 0 when the count is unknown, and at least one thread is
    // needed.
    int coreCount() { return (int) juce::jmax (1u, std::thread::hardware_concurrency()); }

    /** Plots are drawn one at a time: JUCE's font and glyph caches are shared. */
    std::mutex plotMutex;
}

Problem readState (const Options& options, juce::MemoryBlock& state)
{
    // Cleared first, so that old contents cannot pass for a loaded state when no path is given.
    state.reset();
    if (options.statePath.isEmpty())
        return {};

    const auto file = fromCommandLine (options.statePath);
    if (options.inputs.contains (standardStream) && isStandardInput (file))
        return usage ("standard input carries the audio, so --state cannot read " + options.statePath + "; give it a file");

    if (const auto problem = readStateOnce (file, maxStateBytes, state); problem.isNotEmpty())
        return failure (problem);
    return {};
}

Problem configureProcessor (DeEsserProcessor& processor, const Options& options, const juce::MemoryBlock& state)
{
    if (options.statePath.isNotEmpty())
    {
        // The processor replaces its state tree only when it accepts a blob.
        const auto before = processor.apvts.state;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        // ValueTree's == compares identity, not contents: a state holding the very values already
        // set still counts as accepted, because it arrives as a new tree.
        if (processor.apvts.state == before)
            return failure (shown (fromCommandLine (options.statePath)) + " is not a ZI RoVoved state: the plug-in refused it");
    }

    // Set after the state, so a value from the command line overrides the stored one; if an id is
    // given twice, the last value stands.
    for (const auto& p : options.parameters)
    {
        auto* parameter = processor.apvts.getParameter (p.id);
        if (parameter == nullptr)
            return usage ("unknown parameter '" + p.id + "'");

        // Hosts deal in normalised values, so the figure in the parameter's own units is mapped to
        // 0..1 first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (p.value));
    }

    return {};
}

Problem run (const Options& options, const Callbacks& callbacks)
{
    // Read once: a state may come from a pipe, which cannot be read again for each file.
    juce::MemoryBlock loadedState;
    if (auto problem = readState (options, loadedState); problem.occurred())
        return problem;

    DeEsserProcessor configured;
    if (auto problem = configureProcessor (configured, options, loadedState); problem.occurred())
        return problem;

    std::vector<Job> jobs;
    if (auto problem = planJobs (options, jobs); problem.occurred())
        return problem;

    // Comes after planning, so a run refused by planJobs leaves no state file behind.
    if (options.saveStatePath.isNotEmpty())
    {
        juce::MemoryBlock state;
        configured.getStateInformation (state);
        const auto target = fromCommandLine (options.saveStatePath);

        if (jobs.empty())
            if (auto problem = checkTarget (target, options.force); problem.occurred())
                return problem;

        if (! writeFileAtomically (target, [&state] (juce::OutputStream& out) { return out.write (state.getData(), state.getSize()); }))
            return failure ("cannot write the state file " + shown (target));
    }

    // Sized before the threads start and not resized later, so workers can fill their own elements
    // without a lock.
    std::vector<Report> reports (jobs.size());
    std::vector<Problem> problems (jobs.size());
    std::mutex progressMutex;

    Callbacks perFile;
    if (callbacks.progress)
        perFile.progress = [&] (const juce::File& input, double fraction)
        {
            const std::lock_guard<std::mutex> lock (progressMutex);
            callbacks.progress (input, fraction);
        };

    const auto render = [&] (int index)
    {
        const auto& job = jobs[(size_t) index];
        auto& problem = problems[(size_t) index];

        // A fresh processor per file, so no file inherits another's engine state or layout.
        DeEsserProcessor processor;
        problem = configureProcessor (processor, options, loadedState);
        if (! problem.occurred())
            problem = renderFile (job, options, processor, reports[(size_t) index], perFile.progress);

        // A plot that cannot be written fails the job, even though its audio has been rendered.
        if (! problem.occurred() && job.plot != juce::File())
        {
            const std::lock_guard<std::mutex> lock (plotMutex);
            if (! writePlot (reports[(size_t) index], job.plot))
                problem = failure ("cannot write the plot " + shown (job.plot));
        }
    };

    int failures = 0;
    const auto finished = [&] (int index)
    {
        const std::lock_guard<std::mutex> lock (progressMutex);
        const auto& problem = problems[(size_t) index];
        if (problem.occurred())
        {
            ++failures;
            // A lone file's failure skips the callback because run returns it; reporting it here
            // too would announce it twice.
            if (jobs.size() > 1 && callbacks.fileFailed)
                callbacks.fileFailed (problem);
        }
        else if (callbacks.fileDone)
        {
            callbacks.fileDone (reports[(size_t) index]);
        }
        // Frees the envelope and block list, which would otherwise pile up over a long batch.
        reports[(size_t) index] = {};
    };

    const int threads = options.jobs > 0 ? options.jobs : coreCount();
    runInParallel ((int) jobs.size(), threads, render, finished);

    // With no failures the first problem is an unset one, which means success; an empty job list
    // has no first element.
    if (jobs.size() == 1 || failures == 0)
        return problems.empty() ? Problem {} : problems.front();
    // Without a fileFailed callback nobody has heard the individual reasons, so the first in input
    // order is returned. Otherwise a summary is enough, such as "2 of 5 files failed".
    if (! callbacks.fileFailed)
        for (const auto& problem : problems)
            if (problem.occurred())
                return problem;
    return failure (juce::String (failures) + " of " + juce::String ((int) jobs.size()) + " files failed");
}
}
