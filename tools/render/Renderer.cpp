/*
 * Renders audio files through the de-esser, from the parsed options to finished files, reports and
 * plots. run loads the optional state, tries the settings on one processor and has planJobs check
 * the inputs and targets before anything is written. It then renders the jobs in parallel, each
 * with a processor of its own. renderFile sends chunks through a read, a process and a write stage
 * and commits its files once the whole input has passed. Errors travel as returned Problem values,
 * and mutexes guard the callbacks and the plot drawing that the jobs share.
 */
#include "tools/render/Renderer.h"

#include "plugin/Processor.h"
#include "tools/render/AtomicFile.h"
#include "tools/render/NonFinite.h"
#include "tools/render/ParallelJobs.h"
#include "tools/render/PendingAudioFile.h"
#include "tools/render/Pipeline.h"
#include "tools/render/Plot.h"
#include "tools/render/SoundFile.h"
#include "tools/render/StateFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace render
{
namespace
{
    // The choice between these two matters beyond the exit status: while planning a batch, a usage
    // problem stops the whole run, but a failure found in one input is left for that file's own
    // turn.
    Problem failure (const juce::String& message) { return { exitFailure, message }; }
    Problem usage (const juce::String& message)   { return { exitUsage, message }; }

    /** Quality of a lossy output when --quality is not given: transparent for speech. */
    constexpr double defaultQuality = 0.7;

    juce::String shown (const juce::File& file) { return file.getFullPathName(); }

    juce::File fromCommandLine (const juce::String& path)
    {
        // getChildFile returns an absolute path unchanged and resolves a relative one against the
        // working directory.
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    bool namesFolder (const juce::String& path)
    {
        // A trailing slash counts even when no such folder exists; checkTarget reports that later.
        // An empty path resolves to the working directory and would count as a folder, so the
        // optional delta and plot paths are tested for emptiness first.
        return path.endsWithChar ('/') || fromCommandLine (path).isDirectory();
    }

    /** The path with its folder resolved through every symbolic link, so that two
        spellings of one place compare equal even before the file exists. */
    juce::String canonicalPath (const juce::File& file)
    {
        // Only the parent is resolved, because realpath fails on a file that does not exist yet. A
        // link in the last part of the path is left as it is; isSameFile catches it by its inode.
        const auto parent = file.getParentDirectory().getFullPathName();
        if (char* resolved = realpath (parent.toRawUTF8(), nullptr))
        {
            const auto path = juce::File (juce::CharPointer_UTF8 (resolved)).getChildFile (file.getFileName());
            // realpath allocates the result with malloc when given no buffer, so the caller has to
            // free it.
            std::free (resolved);
            return path.getFullPathName();
        }
        // Reached when the folder itself cannot be resolved, for example because it does not
        // exist.
        return file.getFullPathName();
    }

    /** True for two names of one file: equal real paths, or the same inode (hard links). */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        // The names go first because two outputs that are still to be created have no inode to
        // compare.
        if (canonicalPath (a) == canonicalPath (b))
            return true;

        struct stat sa {}, sb {};
        // stat follows symbolic links, so a link and its target match. If either file is missing
        // the two count as different.
        return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    // The result is dereferenced unchecked, so the table of file types must keep an entry named
    // "wav".
    const FileType& wavType() { return *fileTypeNamed ("wav"); }

    /** The output's type: --format, else its extension; standard output is WAV by default. */
    const FileType* outputType (const Job& job, const Options& options)
    {
        if (options.format.isNotEmpty())
            return fileTypeNamed (options.format);
        // An extension that is not known gives a null pointer here, which chooseEncoding turns
        // into a usage problem.
        return job.toStandardOutput ? &wavType() : fileTypeForExtension (job.output.getFileName());
    }

    /** A delta file is of its own extension's type, else the output's --format. */
    const FileType* deltaType (const Job& job, const Options& options)
    {
        // The order is the reverse of outputType's: with --format flac, a delta named removed.wav
        // is still written as WAV.
        if (const auto* type = fileTypeForExtension (job.delta.getFileName()))
            return type;
        return options.format.isNotEmpty() ? fileTypeNamed (options.format) : nullptr;
    }

    SampleFormat chosenSampleFormat (BitDepth bits, std::optional<SampleFormat> input)
    {
        switch (bits)
        {
            case BitDepth::int16:   return { 16, false };
            case BitDepth::int24:   return { 24, false };
            case BitDepth::float32: return { 32, true };
            case BitDepth::sameAsInput: break;
        }
        // A lossy input has no sample format, and that of standard input is not known while
        // planning; both fall back to 16-bit integers.
        return input.value_or (SampleFormat { 16, false });
    }

    /** How `target` will be encoded, or why it cannot be; the message says what to do instead. */
    Problem chooseEncoding (const FileType* type, const juce::String& target, const Options& options,
                            std::optional<SampleFormat> input, double sampleRate, Encoding& encoding)
    {
        // Both type lookups report an unknown type as null, so this test must come before anything
        // uses the pointer.
        if (type == nullptr)
            return usage (target + ": unknown file type; use an extension of " + fileTypeNames() + ", or --format");

        encoding = { type, chosenSampleFormat (options.bits, input), options.quality.value_or (defaultQuality) };
        const bool asked = options.bits != BitDepth::sameAsInput;

        if (type->isLossy() && asked)
            return usage (target + ": " + type->description + " has no bit depth; leave out --bits");

        const auto rates = type->sampleRates();
        // A rate of 0 means not known yet, as for standard input during planning; the test is then
        // made when renderFile calls again. An empty list of rates means the type has no such
        // limit.
        if (sampleRate > 0.0 && ! rates.isEmpty() && ! rates.contains (juce::roundToInt (sampleRate)))
        {
            juce::StringArray listed;
            for (auto r : rates)
                listed.add (juce::String (r));
            return failure (target + ": " + type->description + " stores only " + listed.joinIntoString (", ")
                            + " Hz, not the input's " + juce::String (juce::roundToInt (sampleRate)) + " Hz; write another type");
        }

        // A format code of 0 says that this type cannot hold the chosen samples.
        if (encoding.sndfileFormat() != 0)
            return {};

        const auto what = target + ": " + type->description + " cannot store " + encoding.sample.describe() + " samples";
        // The same mismatch is a usage problem if --bits caused it, which stops a batch, but a
        // failure of this one file if the input's own format did.
        if (asked)
            return usage (what + "; use --bits 16 or 24, or write a .wav file");
        return failure (what + " like the input's; add --bits 16 or 24, or write a .wav file");
    }

    juce::String readProblem (const Job& job, const SoundFileReader& reader)
    {
        auto message = job.inputName() + ": not a readable audio file (" + reader.error() + ")";
        if (job.fromStandardInput)
            message << "; FLAC, RF64 and CAF cannot be read from a pipe, give the file's name instead";
        return message;
    }

    Problem openInput (const Job& job, SoundFileReader& reader)
    {
        // Existence and folder are tested before opening so that the message can name the real
        // cause. A named file passes through here twice, when planned and again when rendered, so
        // a change in between is noticed.
        if (! job.fromStandardInput && ! job.input.exists())
            return failure (shown (job.input) + ": no such file");
        if (! job.fromStandardInput && job.input.isDirectory())
            return failure (shown (job.input) + ": is a folder, not an audio file");
        if (! (job.fromStandardInput ? reader.openStandardInput() : reader.openFile (job.input)))
            return failure (readProblem (job, reader));
        if (reader.isTruncated())
            return failure (job.inputName() + ": is cut short: its header announces more audio than the file holds");
        if (reader.numChannels() < 1 || reader.numChannels() > 2)
            return failure (job.inputName() + ": has " + juce::String (reader.numChannels())
                            + " channels; only mono and stereo files can be de-essed");
        return {};
    }

    /** Opens a named input and checks that its output (and delta) can be written from it.
        Standard input is read once, when rendering; everything about it is checked then. */
    Problem checkInput (const Job& job, const Options& options)
    {
        std::optional<SampleFormat> depth;
        double sampleRate = 0.0;
        if (! job.fromStandardInput)
        {
            SoundFileReader reader;
            if (auto problem = openInput (job, reader); problem.occurred())
                return problem;
            depth = reader.sampleFormat();
            sampleRate = reader.sampleRate();
        }

        // Serves as scratch space for both checks, and the result is dropped. renderFile chooses
        // again from the input it really opens.
        Encoding encoding;
        if (auto problem = chooseEncoding (outputType (job, options), job.outputName(), options, depth, sampleRate, encoding); problem.occurred())
            return problem;
        // A default-constructed File means that no delta was asked for.
        if (job.delta != juce::File())
            return chooseEncoding (deltaType (job, options), shown (job.delta), options, depth, sampleRate, encoding);
        return {};
    }

    Problem checkTarget (const juce::File& target, bool force)
    {
        // The checks go from the folder to the file, so that the message names the first obstacle
        // on the path.
        const auto folder = target.getParentDirectory();
        if (! folder.exists())
            return failure ("cannot write " + shown (target) + ": the folder " + shown (folder) + " does not exist");
        if (! folder.isDirectory())
            return failure ("cannot write " + shown (target) + ": " + shown (folder) + " is not a folder");
        if (! folder.hasWriteAccess())
            return failure ("cannot write " + shown (target) + ": no permission to write in " + shown (folder));
        if (target.isDirectory())
            return failure ("cannot write " + shown (target) + ": it is a folder");

        // Renaming over a device, a FIFO or a socket would replace it, not write into it.
        struct stat status {};
        // stat fails for a target that does not exist yet, which is fine here. It follows links,
        // so a link to a regular file passes.
        if (stat (target.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode))
            return failure ("cannot write " + shown (target) + ": it is not a regular file (a device, FIFO or socket); "
                            "give the name of a file, or -o - for standard output");
        if (target.exists() && ! force)
            return failure (shown (target) + " already exists; add --force to overwrite it");
        return {};
    }

    /** Where an extra file (delta or plot) of `input` goes: the given file, or a name
        made from the input's inside the given folder. */
    juce::File extraTarget (const juce::String& path, const juce::File& input, const juce::String& suffix, const juce::String& extension)
    {
        // For the input voice.flac, the folder deltas/, the suffix "-delta" and the extension
        // ".wav" this gives deltas/voice-delta.wav. A path that names a file is taken as it is,
        // and suffix and extension are ignored.
        if (namesFolder (path))
            return fromCommandLine (path).getChildFile (input.getFileNameWithoutExtension() + suffix + extension);
        return fromCommandLine (path);
    }

    std::vector<ParameterValue> effectiveSettings (DeEsserProcessor& processor)
    {
        std::vector<ParameterValue> settings;
        // Parameters hold values from 0 to 1; the range turns them back into their own units for
        // the report. Parameters without a range are left out.
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                settings.push_back ({ ranged->paramID, ranged->convertFrom0to1 (ranged->getValue()) });
        return settings;
    }

    /** Adds each block's input and output to the peak envelope, whose length stays
        bounded: when it reaches twice its size, neighbouring points merge in pairs. */
    class WaveformCollector
    {
    public:
        static constexpr juce::int64 points = 3000;

        WaveformCollector (Waveform& w, std::optional<juce::int64> totalSamples) : waveform (w)
        {
            // Rounds up, so that a known length fits into at most 3000 points: 10000 samples give
            // (10000 + 2999) / 3000 = 4 samples per point and 2500 points. An unknown length
            // starts at 1 and relies on merging.
            waveform.samplesPerPoint = (int) juce::jmax ((juce::int64) 1, (totalSamples.value_or (0) + points - 1) / points);
            // The vectors are merged as soon as they hold twice the number of points, so this
            // reservation saves them from reallocating.
            for (auto* v : { &waveform.inputMin, &waveform.inputMax, &waveform.outputMin, &waveform.outputMax })
                v->reserve ((size_t) points * 2);
        }

        void add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int start, int numSamples)
        {
            for (int i = start; i < start + numSamples; ++i)
            {
                // A new point starts at zero in all four vectors, so its minimum is at most 0 and
                // its maximum at least 0. filled lives on between calls, so a point may span two
                // chunks.
                if (filled == 0)
                    for (auto* v : { &waveform.inputMin, &waveform.inputMax, &waveform.outputMin, &waveform.outputMax })
                        v->push_back (0.0f);

                for (int ch = 0; ch < input.getNumChannels(); ++ch)
                {
                    const float in = input.getSample (ch, i), out = output.getSample (ch, i);
                    // The running value must stay the first argument: jmin and jmax take the
                    // second only if the comparison holds, so a NaN sample leaves the envelope as
                    // it was. All channels share one envelope.
                    waveform.inputMin.back() = juce::jmin (waveform.inputMin.back(), in);
                    waveform.inputMax.back() = juce::jmax (waveform.inputMax.back(), in);
                    waveform.outputMin.back() = juce::jmin (waveform.outputMin.back(), out);
                    waveform.outputMax.back() = juce::jmax (waveform.outputMax.back(), out);
                }

                if (++filled == waveform.samplesPerPoint)
                {
                    filled = 0;
                    // Tested only when a point has just been completed, so no half-filled point is
                    // merged with its neighbour.
                    if ((juce::int64) waveform.inputMin.size() == 2 * points)
                        mergePairs();
                }
            }
        }

    private:
        // Halves the envelope and doubles the span of each point, for example 6000 points of 4
        // samples into 3000 of 8. The four vectors and samplesPerPoint have to change together, or
        // the time axis would no longer fit the data.
        void mergePairs()
        {
            const auto merge = [] (std::vector<float>& v, auto pick)
            {
                // Working in place is sound because slot i is written after slots 2i and 2i + 1
                // have been read, and no later step reads it.
                for (size_t i = 0; i < v.size() / 2; ++i)
                    v[i] = pick (v[2 * i], v[2 * i + 1]);
                v.resize (v.size() / 2);
            };
            const auto lower = [] (float a, float b) { return juce::jmin (a, b); };
            const auto upper = [] (float a, float b) { return juce::jmax (a, b); };
            merge (waveform.inputMin, lower);
            merge (waveform.outputMin, lower);
            merge (waveform.inputMax, upper);
            merge (waveform.outputMax, upper);
            waveform.samplesPerPoint *= 2;
        }

        Waveform& waveform;
        int filled = 0;
    };

    /** Each block's reduction for the plot, bounded as the envelope is: neighbouring
        blocks merge in pairs, keeping the larger cut. */
    void addBlock (std::vector<BlockReduction>& blocks, const BlockReduction& block)
    {
        // Must be even, so that each block has a partner when the list is halved.
        constexpr size_t maxBlocks = 16384;
        if (blocks.capacity() < maxBlocks)
            blocks.reserve (maxBlocks);

        blocks.push_back (block);
        if (blocks.size() < maxBlocks)
            return;

        for (size_t i = 0; i < blocks.size() / 2; ++i)
        {
            // The pair keeps the start of its first block and the larger cut of each band: 3, 0, 1
            // and 2, 4, 0 become 3, 4, 1. Older entries thus cover more audio than newer ones, so
            // an entry's place in time comes from its start frame and not from its index.
            auto merged = blocks[2 * i];
            for (size_t b = 0; b < merged.reductionDb.size(); ++b)
                merged.reductionDb[b] = juce::jmax (merged.reductionDb[b], blocks[2 * i + 1].reductionDb[b]);
            blocks[i] = merged;
        }
        blocks.resize (blocks.size() / 2);
    }

    void interleave (const juce::AudioBuffer<float>& planar, int numFrames, float* out)
    {
        // The samples of one frame lie next to each other: in stereo, the right channel of frame 3
        // goes to index 3 * 2 + 1 = 7. out must have room for numFrames times the number of
        // channels.
        const int numChannels = planar.getNumChannels();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* in = planar.getReadPointer (ch);
            for (int i = 0; i < numFrames; ++i)
                out[i * numChannels + ch] = in[i];
        }
    }

    void deinterleave (const float* in, int numFrames, juce::AudioBuffer<float>& planar)
    {
        // The planar buffer sets the channel count, so it must match the layout of in. Samples
        // past numFrames keep their old content, which is why later stages go by the chunk's
        // numFrames and not by the buffer's size.
        const int numChannels = planar.getNumChannels();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = planar.getWritePointer (ch);
            for (int i = 0; i < numFrames; ++i)
                out[i] = in[i * numChannels + ch];
        }
    }

    /** Frames per chunk of the pipeline: whole blocks, and enough of them that handing
        chunks between threads costs nothing next to the audio work. */
    int chunkFrames (int blockSize)
    {
        constexpr int targetFrames = 16384;
        // A block size of 480 gives 34 blocks or 16320 frames; one of 20000 exceeds the target and
        // gives a single block. A full chunk therefore splits evenly, and only a partly filled one
        // ends in a shorter block. blockSize must be above 0.
        return blockSize * juce::jmax (1, targetFrames / blockSize);
    }

    /** Chunks in flight: one per stage, and one spare so no stage waits on a hand-over. */
    constexpr int chunksInFlight = 4;

    // hardware_concurrency may return 0 when the number is unknown.
    int coreCount() { return (int) juce::jmax (1u, std::thread::hardware_concurrency()); }

    /** Plots are drawn one at a time: JUCE's font and glyph caches are shared. */
    std::mutex plotMutex;
}

juce::String Job::inputName() const  { return fromStandardInput ? juce::String ("standard input") : shown (input); }
juce::String Job::outputName() const { return toStandardOutput ? juce::String ("standard output") : shown (output); }

Problem readState (const Options& options, juce::MemoryBlock& state)
{
    // Without --state the block stays empty, and configureProcessor then leaves the processor's
    // own defaults in place.
    state.reset();
    if (options.statePath.isEmpty())
        return {};

    const auto file = fromCommandLine (options.statePath);
    // A path such as /dev/stdin would take bytes from the stream that the audio comes in on.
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
        // ValueTree's == asks whether both refer to the same tree, not whether the values are
        // equal. A blob that holds the very settings already in place still counts as accepted,
        // because it brings a new tree.
        if (processor.apvts.state == before)
            return failure (shown (fromCommandLine (options.statePath)) + " is not a ZI RoVoved state: the plug-in refused it");
    }

    // Parameters come after the state, so that a value given on the command line overrides the one
    // stored there.
    for (const auto& p : options.parameters)
    {
        auto* parameter = processor.apvts.getParameter (p.id);
        if (parameter == nullptr)
            return usage ("unknown parameter '" + p.id + "'");

        // p.value is in the parameter's own units, but the setter expects 0 to 1.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (p.value));
    }

    return {};
}

Problem planJobs (const Options& options, std::vector<Job>& jobs)
{
    jobs.clear();
    // No input is not an error: run may still have a state to save, and checks that target itself
    // because the checks below are skipped.
    if (options.inputs.isEmpty())
        return {};

    const bool toStandardOutput = options.output == standardStream;
    // One input with a folder as output is treated like a batch: the file name is then made from
    // the input's.
    const bool intoFolder = ! toStandardOutput && (options.inputs.size() > 1 || namesFolder (options.output));
    if (options.inputs.size() > 1 && (toStandardOutput || ! namesFolder (options.output)))
        return usage ("several inputs need an output folder: -o FOLDER/");
    if (options.inputs.contains (standardStream) && options.inputs.size() > 1)
        return usage ("standard input ('-') can only be the one input");

    // Elsewhere "-" would pass as the name of an ordinary file, so it has to be refused here.
    for (const auto* extra : { &options.deltaPath, &options.plotPath, &options.saveStatePath })
        if (*extra == standardStream)
            return usage ("only the output (-o -) can go to standard output; give --delta, --plot and --save-state a file");

    if (toStandardOutput)
    {
        // options.format must be empty or a name that fileTypeNamed knows, since the result is
        // dereferenced here and again where the output names are built.
        const auto* type = options.format.isNotEmpty() ? fileTypeNamed (options.format) : &wavType();
        if (! type->canStream)
            return usage (juce::String (type->description) + " cannot be written to a pipe (its header is completed at the end); "
                          "use wav, flac, ogg, opus or mp3");
        if (isatty (STDOUT_FILENO))
            return usage ("standard output is a terminal; redirect it to a file or a pipe");
    }

    // With a single file name, each job would write its delta or plot to the same place.
    for (const auto* extra : { &options.deltaPath, &options.plotPath })
        if (extra->isNotEmpty() && options.inputs.size() > 1 && ! namesFolder (*extra))
            return usage ("with several inputs, --delta and --plot take a folder (ending in /)");

    if (options.plotPath.isNotEmpty() && ! namesFolder (options.plotPath)
        && ! options.plotPath.endsWithIgnoreCase (".png"))
        return usage ("--plot writes a PNG image: give a name ending in .png");

    for (const auto& path : options.inputs)
    {
        Job job;
        job.fromStandardInput = path == standardStream;
        job.toStandardOutput = toStandardOutput;
        job.input = fromCommandLine (job.fromStandardInput ? juce::String ("stdin") : path);

        if (intoFolder)
        {
            auto name = job.input.getFileName();
            // With --format the input's extension is replaced by that of the type; otherwise
            // talk.wav keeps its full name inside the output folder.
            if (options.format.isNotEmpty())
                name = job.input.getFileNameWithoutExtension() + fileTypeNamed (options.format)->extension();
            job.output = fromCommandLine (options.output).getChildFile (name);
        }
        else if (! toStandardOutput)
        {
            job.output = fromCommandLine (options.output);
        }

        // Gives a delta placed in a folder the same type as the output. Standard output has no
        // name to take an extension from, so its type supplies one.
        const auto outputExtension = toStandardOutput ? outputType (job, options)->extension() : job.output.getFileExtension();
        if (options.deltaPath.isNotEmpty())
            job.delta = extraTarget (options.deltaPath, job.input, "-delta", outputExtension);
        if (options.plotPath.isNotEmpty())
            job.plot = extraTarget (options.plotPath, job.input, "", ".png");

        // In a batch, a file that cannot be read fails on its own when its turn comes, as a
        // fault found while rendering does; a usage error stops the run before anything is written.
        const auto problem = checkInput (job, options);
        if (problem.exitStatus == exitUsage || (problem.occurred() && options.inputs.size() == 1))
            return problem;

        jobs.push_back (job);
    }

    // Every file written must be new (or --force), and none may be an input or another output.
    std::vector<juce::File> written;
    // An unset File marks a target that is not wanted, and standard output leaves job.output
    // unset, so both drop out here.
    for (const auto& job : jobs)
        for (const auto& target : { job.output, job.delta, job.plot })
            if (target != juce::File())
                written.push_back (target);
    if (options.saveStatePath.isNotEmpty())
        written.push_back (fromCommandLine (options.saveStatePath));

    for (size_t i = 0; i < written.size(); ++i)
    {
        // Comes before the --force test in checkTarget, so that not even --force lets an input be
        // overwritten. Each target is compared with the inputs of all jobs, not just its own.
        for (const auto& job : jobs)
            if (! job.fromStandardInput && isSameFile (written[i], job.input))
                return failure (shown (written[i]) + " is the input file " + shown (job.input)
                                + "; refusing to overwrite it, choose another output");

        // Looking only at earlier targets tests each pair once. A typical clash is a/talk.wav and
        // b/talk.wav rendered into the same folder.
        for (size_t j = 0; j < i; ++j)
            if (isSameFile (written[i], written[j]))
                return failure (shown (written[i]) + " would be written twice; give each output its own name");

        if (auto problem = checkTarget (written[i], options.force); problem.occurred())
            return problem;
    }

    return {};
}

Problem renderFile (const Job& job, const Options& options, DeEsserProcessor& processor, Report& report, const Callbacks& callbacks)
{
    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    SoundFileReader reader;
    if (auto problem = openInput (job, reader); problem.occurred())
        return problem;

    const int numChannels = reader.numChannels();
    const double sampleRate = reader.sampleRate();
    const int blockSize = options.blockSize;

    // Chosen again from the opened input. For standard input this is the first time that the
    // sample format and rate are known, so a mismatch can still turn up here.
    Encoding outputEncoding, deltaEncoding;
    if (auto problem = chooseEncoding (outputType (job, options), job.outputName(), options, reader.sampleFormat(), sampleRate, outputEncoding); problem.occurred())
        return problem;
    if (job.delta != juce::File())
        if (auto problem = chooseEncoding (deltaType (job, options), shown (job.delta), options, reader.sampleFormat(), sampleRate, deltaEncoding); problem.occurred())
            return problem;

    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    // The layout must be accepted before prepareToPlay, which prepares the processor for the
    // channels, rate and largest block it will see.
    if (! processor.setBusesLayout (buses))
        return failure (job.inputName() + ": the processor does not accept " + juce::String (numChannels) + " channels");

    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);

    PendingAudioFile output (job.output, job.toStandardOutput);
    if (! output.open (outputEncoding, sampleRate, numChannels, reader.tags()))
        return failure ("cannot create " + job.outputName() + ": " + output.error());

    std::unique_ptr<PendingAudioFile> delta;
    if (job.delta != juce::File())
    {
        delta = std::make_unique<PendingAudioFile> (job.delta, false);
        if (! delta->open (deltaEncoding, sampleRate, numChannels, reader.tags()))
            return failure ("cannot create " + shown (job.delta) + ": " + delta->error());
    }

    // Clears the report before anything is stored in it. The WaveformCollector below keeps a
    // reference to report.waveform, so a reset after that point would wipe what it has gathered.
    report = {};
    report.input = job.input;
    report.output = job.output;
    report.inputName = job.inputName();
    report.outputName = job.outputName();
    report.delta = job.delta;
    report.plot = job.plot;
    report.sampleRate = sampleRate;
    report.numChannels = numChannels;
    report.sampleFormat = outputEncoding.describe();
    report.blockSize = blockSize;
    report.settings = effectiveSettings (processor);
    for (int b = 0; b < reportedBands; ++b)
        report.bands[(size_t) b].frequencyHz = processor.freqParams[(size_t) b]->load();

    const bool plotting = job.plot != juce::File();
    // The processor overwrites its input, so the plot and the delta need an untouched copy.
    const bool keepDry = plotting || delta != nullptr;
    const auto announced = reader.lengthInFrames();

    // With --jobs 1 the stages take turns on a single chunk; otherwise they overlap and need
    // several chunks in flight.
    const bool overlapped = options.jobs != 1;
    std::vector<Chunk> chunks;
    for (int i = 0; i < (overlapped ? chunksInFlight : 1); ++i)
        chunks.emplace_back (numChannels, chunkFrames (blockSize), keepDry);

    juce::MidiBuffer midi;
    WaveformCollector waveform (report.waveform, announced);
    // Each total and failure below belongs to one stage: the frame and input counts to read, the
    // reduction sums to process, the zeroed count to write. Overlapped stages thus need no lock
    // for them, and the code after the pipeline reads them once it has returned.
    std::array<double, reportedBands> reductionSum {};
    std::array<juce::int64, reportedBands> cuttingSamples {};
    juce::int64 framesRead = 0, nonFiniteRead = 0, nonFiniteZeroed = 0;
    Problem readFailure, writeFailure;

    const auto read = [&] (Chunk& chunk)
    {
        const int frames = reader.read (chunk.interleaved.data(), chunk.capacity());
        // A negative count is an error. Zero is not: the chunk is passed on as empty.
        if (frames < 0)
        {
            readFailure = failure (job.inputName() + ": read error after " + juce::String (framesRead) + " samples (" + reader.error() + ")");
            return false;
        }

        // They go to the processor as they came, as a host would hand them over.
        nonFiniteRead += countNonFinite (chunk.interleaved.data(), (size_t) frames * (size_t) numChannels);
        deinterleave (chunk.interleaved.data(), frames, chunk.audio);
        if (keepDry)
            for (int ch = 0; ch < numChannels; ++ch)
                chunk.dry.copyFrom (ch, 0, chunk.audio, ch, 0, frames);

        // The start is stored in the chunk before the counter moves on, so that process can place
        // its blocks without touching framesRead, which read may already be advancing.
        chunk.startFrame = framesRead;
        chunk.numFrames = frames;
        framesRead += frames;
        return true;
    };

    const auto process = [&] (Chunk& chunk)
    {
        for (int offset = 0; offset < chunk.numFrames; offset += blockSize)
        {
            const int length = juce::jmin (blockSize, chunk.numFrames - offset);
            // Refers to the chunk's own memory from offset on, so processBlock changes the chunk
            // in place. With a block size of 512, a chunk of 1000 frames is handled as 512 and
            // then 488.
            juce::AudioBuffer<float> block (chunk.audio.getArrayOfWritePointers(), numChannels, offset, length);
            processor.processBlock (block, midi);

            BlockReduction reduction { chunk.startFrame + offset, {} };
            for (int b = 0; b < reportedBands; ++b)
            {
                // Read right after the block, before the next call can replace the value.
                const float db = processor.bandReductionDb[(size_t) b].load();
                auto& band = report.bands[(size_t) b];
                reduction.reductionDb[(size_t) b] = db;
                band.maxReductionDb = juce::jmax (band.maxReductionDb, db);
                // Weighted by length, so that a short last block counts for no more than its
                // share: 6 dB over 512 samples and 0 dB over 488 give a mean of 3072 / 1000, about
                // 3.07 dB.
                reductionSum[(size_t) b] += (double) db * length;
                if (db > cuttingThresholdDb)
                    cuttingSamples[(size_t) b] += length;
            }
            if (plotting)
                addBlock (report.blocks, reduction);
        }

        // Must come before the delta is formed, because that step overwrites the dry copy the
        // waveform needs.
        if (plotting)
            waveform.add (chunk.dry, chunk.audio, 0, chunk.numFrames);
        // Adding the processed audio with a gain of -1 leaves what the processor took away: 0.5
        // before and 0.3 after give 0.2. The result replaces the dry copy.
        if (delta != nullptr)
            for (int ch = 0; ch < numChannels; ++ch)
                chunk.dry.addFrom (ch, 0, chunk.audio, ch, 0, chunk.numFrames, -1.0f);

        // An input of unknown length gives no progress. Several jobs can arrive here at once, so
        // the callback given by run takes a lock.
        if (callbacks.progress && announced.has_value() && *announced > 0)
            callbacks.progress (job.input, (double) (chunk.startFrame + chunk.numFrames) / (double) *announced);
        return true;
    };

    const auto write = [&] (Chunk& chunk)
    {
        const auto samples = (size_t) chunk.numFrames * (size_t) numChannels;
        // The chunk's interleaved buffer held the input and is free again by now. It is used once
        // for the output and then for the delta, so the output has to be written before the second
        // interleave.
        interleave (chunk.audio, chunk.numFrames, chunk.interleaved.data());
        // Types that can store NaN and infinity get them unchanged; for the others they become
        // zero and are counted for the report.
        if (! outputEncoding.keepsNonFinite())
            nonFiniteZeroed += zeroNonFinite (chunk.interleaved.data(), samples);
        if (! output.write (chunk.interleaved.data(), chunk.numFrames))
        {
            writeFailure = failure ("cannot write " + job.outputName() + ": " + output.error());
            return false;
        }

        if (delta != nullptr)
        {
            interleave (chunk.dry, chunk.numFrames, chunk.interleaved.data());
            // Replaced in the delta too, but not counted, as the report's figure is about the
            // output.
            if (! deltaEncoding.keepsNonFinite())
                zeroNonFinite (chunk.interleaved.data(), samples);
            if (! delta->write (chunk.interleaved.data(), chunk.numFrames))
            {
                writeFailure = failure ("cannot write " + shown (job.delta) + ": " + delta->error());
                return false;
            }
        }
        return true;
    };

    // process cannot fail, so the cause lies in one of the other two stages. If both failed, the
    // read error is the one returned.
    if (! runPipeline (chunks, read, process, write, overlapped))
        return readFailure.occurred() ? readFailure : writeFailure;

    // A lossy stream's length is often an estimate (an MP3 without a length header), so
    // only lossless inputs, whose headers count every sample, are held to theirs.
    if (announced.has_value() && reader.sampleFormat().has_value() && framesRead < *announced)
        return failure (job.inputName() + ": ends early: " + juce::String (framesRead) + " of the "
                        + juce::String (*announced) + " samples its header announces");

    const auto total = framesRead;
    report.numSamples = total;
    report.nonFiniteInputSamples = nonFiniteRead;
    report.nonFiniteWrittenAsZero = nonFiniteZeroed;
    for (int b = 0; b < reportedBands; ++b)
    {
        auto& band = report.bands[(size_t) b];
        // An input without samples would divide by zero, so it reports 0. The share below runs
        // from 0 to 1: 4800 cutting samples of 48000 give 0.1.
        band.meanReductionDb = total > 0 ? (float) (reductionSum[(size_t) b] / (double) total) : 0.0f;
        band.cuttingShare = total > 0 ? (float) ((double) cuttingSamples[(size_t) b] / (double) total) : 0.0f;
    }

    // Both files are committed after the length check above, so an input that ended early does not
    // reach this step.
    if (! output.commit (total))
        return failure ("cannot complete " + job.outputName() + ": " + output.error());
    if (delta != nullptr && ! delta->commit (total))
        return failure ("cannot complete " + shown (job.delta) + ": " + delta->error());

    report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    return {};
}

Problem run (const Options& options, const Callbacks& callbacks)
{
    // Read once: a state may come from a pipe, which cannot be read again for each file.
    juce::MemoryBlock loadedState;
    if (auto problem = readState (options, loadedState); problem.occurred())
        return problem;

    // Shows up a bad state or parameter before any file is planned, and later supplies the state
    // to save. No audio runs through it.
    DeEsserProcessor configured;
    if (auto problem = configureProcessor (configured, options, loadedState); problem.occurred())
        return problem;

    std::vector<Job> jobs;
    if (auto problem = planJobs (options, jobs); problem.occurred())
        return problem;

    if (options.saveStatePath.isNotEmpty())
    {
        juce::MemoryBlock state;
        // Taken after configuring, so the saved state combines the loaded one with the parameters
        // from the command line.
        configured.getStateInformation (state);
        const auto target = fromCommandLine (options.saveStatePath);

        // With jobs, planJobs has already checked this target together with the others; without
        // any it returned before doing so.
        if (jobs.empty())
            if (auto problem = checkTarget (target, options.force); problem.occurred())
                return problem;

        if (! writeFileAtomically (target, [&state] (juce::OutputStream& out) { return out.write (state.getData(), state.getSize()); }))
            return failure ("cannot write the state file " + shown (target));
    }

    // One slot per job, sized before the threads start and not resized later, so each thread can
    // write its own slot without a lock.
    std::vector<Report> reports (jobs.size());
    std::vector<Problem> problems (jobs.size());
    std::mutex progressMutex;

    Callbacks perFile;
    // Left empty if the caller wants no progress, as renderFile tests for that before it calls.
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
        // Repeats the setup that succeeded above, from the same bytes in memory, so every file
        // gets equal settings.
        problem = configureProcessor (processor, options, loadedState);
        if (! problem.occurred())
            problem = renderFile (job, options, processor, reports[(size_t) index], perFile);

        // The plot needs the finished report, so it comes after the audio has been committed. If
        // it cannot be written, the job counts as failed all the same.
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
        // The same mutex as for progress, so the caller's callbacks do not overlap; it also guards
        // failures.
        const std::lock_guard<std::mutex> lock (progressMutex);
        const auto& problem = problems[(size_t) index];
        if (problem.occurred())
        {
            ++failures;
            // The failure of a single job is not announced here, because run returns it and it
            // would be reported twice.
            if (jobs.size() > 1 && callbacks.fileFailed)
                callbacks.fileFailed (problem);
        }
        else if (callbacks.fileDone)
        {
            callbacks.fileDone (reports[(size_t) index]);
        }
        // Frees the waveform and the block list as soon as they have been handed over, so a large
        // batch does not hold them all. fileDone has to copy what it wants to keep.
        reports[(size_t) index] = {};
    };

    // A job count of 0 stands for one thread per core.
    const int threads = options.jobs > 0 ? options.jobs : coreCount();
    // The lines below read failures and problems without a lock, so they depend on this call
    // returning after the last job has finished.
    runInParallel ((int) jobs.size(), threads, render, finished);

    // With one job this is its own result; with several and no failure the first entry is as good
    // as any other.
    if (jobs.size() == 1 || failures == 0)
        return problems.empty() ? Problem {} : problems.front();
    // Without a fileFailed callback nobody has seen the individual problems, so the first in input
    // order is returned instead of a bare count.
    if (! callbacks.fileFailed)
        for (const auto& problem : problems)
            if (problem.occurred())
                return problem;
    return failure (juce::String (failures) + " of " + juce::String ((int) jobs.size()) + " files failed");
}
}
