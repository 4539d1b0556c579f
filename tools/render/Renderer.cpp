#include "tools/render/Renderer.h"

#include "plugin/Processor.h"
#include "tools/render/AtomicFile.h"
#include "tools/render/Plot.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>

#include <cstdlib>
#include <set>

namespace render
{
namespace
{
    Problem failure (const juce::String& message) { return { exitFailure, message }; }
    Problem usage (const juce::String& message)   { return { exitUsage, message }; }

    juce::String shown (const juce::File& file) { return file.getFullPathName(); }

    juce::File fromCommandLine (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    bool namesFolder (const juce::String& path)
    {
        return path.endsWithChar ('/') || fromCommandLine (path).isDirectory();
    }

    /** The path with its folder resolved through every symbolic link, so that two
        spellings of one place compare equal even before the file exists. */
    juce::String canonicalPath (const juce::File& file)
    {
        const auto parent = file.getParentDirectory().getFullPathName();
        if (char* resolved = realpath (parent.toRawUTF8(), nullptr))
        {
            const auto path = juce::File (juce::CharPointer_UTF8 (resolved)).getChildFile (file.getFileName());
            std::free (resolved);
            return path.getFullPathName();
        }
        return file.getFullPathName();
    }

    /** True for two names of one file: equal real paths, or the same inode (hard links). */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (canonicalPath (a) == canonicalPath (b))
            return true;

        struct stat sa {}, sb {};
        return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    juce::AudioFormat* formatForName (juce::AudioFormatManager& formats, const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();
        if (extension == ".wav" || extension == ".wave") return formats.findFormatForFileExtension (".wav");
        if (extension == ".aif" || extension == ".aiff") return formats.findFormatForFileExtension (".aiff");
        if (extension == ".flac")                        return formats.findFormatForFileExtension (".flac");
        return nullptr;
    }

    void registerFormats (juce::AudioFormatManager& formats)
    {
        formats.registerFormat (new juce::WavAudioFormat(), true);
        formats.registerFormat (new juce::AiffAudioFormat(), false);
        formats.registerFormat (new juce::FlacAudioFormat(), false);
    }

    struct SampleFormat
    {
        int bits = 16;
        bool isFloat = false;

        juce::String describe() const { return juce::String (bits) + (isFloat ? "-bit float" : "-bit"); }
    };

    SampleFormat inputSampleFormat (const juce::AudioFormatReader& reader)
    {
        // JUCE writes every 32-bit WAV as float, so a 32-bit input is float on the way out.
        return { (int) reader.bitsPerSample, reader.usesFloatingPointData || reader.bitsPerSample == 32 };
    }

    SampleFormat chosenSampleFormat (BitDepth bits, const SampleFormat& input)
    {
        switch (bits)
        {
            case BitDepth::int16:   return { 16, false };
            case BitDepth::int24:   return { 24, false };
            case BitDepth::float32: return { 32, true };
            case BitDepth::sameAsInput: break;
        }
        return input;
    }

    /** Checks that `format` can store `sample`; the message says what to do instead. */
    Problem checkWritable (juce::AudioFormat& format, const juce::File& file, const SampleFormat& sample, bool asked)
    {
        if (format.getPossibleBitDepths().contains (sample.bits) && (! sample.isFloat || format.getFormatName().startsWith ("WAV")))
            return {};

        const auto what = shown (file) + ": " + format.getFormatName() + " cannot store " + sample.describe() + " samples";
        if (asked)
            return usage (what + "; use --bits 16 or 24, or write a .wav file");

        return failure (what + " like the input's; add --bits 16 or 24, or write a .wav file");
    }

    Problem checkTarget (const juce::File& target, bool force)
    {
        const auto folder = target.getParentDirectory();
        if (! folder.exists())
            return failure ("cannot write " + shown (target) + ": the folder " + shown (folder) + " does not exist");
        if (! folder.isDirectory())
            return failure ("cannot write " + shown (target) + ": " + shown (folder) + " is not a folder");
        if (! folder.hasWriteAccess())
            return failure ("cannot write " + shown (target) + ": no permission to write in " + shown (folder));
        if (target.isDirectory())
            return failure ("cannot write " + shown (target) + ": it is a folder");
        if (target.exists() && ! force)
            return failure (shown (target) + " already exists; add --force to overwrite it");
        return {};
    }

    /** Where an extra file (delta or plot) of `input` goes: the given file, or a name
        made from the input's inside the given folder. */
    juce::File extraTarget (const juce::String& path, const juce::File& input, const juce::String& suffix, const juce::String& extension)
    {
        if (namesFolder (path))
            return fromCommandLine (path).getChildFile (input.getFileNameWithoutExtension() + suffix + extension);
        return fromCommandLine (path);
    }

    std::vector<ParameterValue> effectiveSettings (DeEsserProcessor& processor)
    {
        std::vector<ParameterValue> settings;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                settings.push_back ({ ranged->paramID, ranged->convertFrom0to1 (ranged->getValue()) });
        return settings;
    }

    /** Adds one block's input and output to the peak envelope. */
    class WaveformCollector
    {
    public:
        WaveformCollector (Waveform& w, juce::int64 totalSamples) : waveform (w)
        {
            constexpr juce::int64 points = 3000;
            waveform.samplesPerPoint = (int) juce::jmax ((juce::int64) 1, (totalSamples + points - 1) / points);
        }

        void add (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                if (filled == 0)
                    for (auto* v : { &waveform.inputMin, &waveform.inputMax, &waveform.outputMin, &waveform.outputMax })
                        v->push_back (0.0f);

                for (int ch = 0; ch < input.getNumChannels(); ++ch)
                {
                    const float in = input.getSample (ch, i), out = output.getSample (ch, i);
                    waveform.inputMin.back() = juce::jmin (waveform.inputMin.back(), in);
                    waveform.inputMax.back() = juce::jmax (waveform.inputMax.back(), in);
                    waveform.outputMin.back() = juce::jmin (waveform.outputMin.back(), out);
                    waveform.outputMax.back() = juce::jmax (waveform.outputMax.back(), out);
                }

                if (++filled == waveform.samplesPerPoint)
                    filled = 0;
            }
        }

    private:
        Waveform& waveform;
        int filled = 0;
    };

    /** Hands a writer the file stream without giving it away: the writer deletes this
        forwarder, and the stream outlives it so its status can be checked after the
        writer's last bytes (FLAC and WAV finish their headers on destruction). */
    class ForwardingStream : public juce::OutputStream
    {
    public:
        explicit ForwardingStream (juce::OutputStream& s) : target (s) {}

        void flush() override                        { target.flush(); }
        bool setPosition (juce::int64 p) override     { return target.setPosition (p); }
        juce::int64 getPosition() override            { return target.getPosition(); }
        bool write (const void* d, size_t n) override { return target.write (d, n); }

    private:
        juce::OutputStream& target;
    };

    /** An audio file being written into a hidden temporary next to its target. */
    class PendingAudioFile
    {
    public:
        explicit PendingAudioFile (const juce::File& target)
            : temporary (target, juce::TemporaryFile::useHiddenFile), stream (temporary.getFile()) {}

        bool open (juce::AudioFormat& format, double sampleRate, int numChannels, const SampleFormat& sample)
        {
            if (! stream.openedOk())
                return false;

            auto forwarder = std::make_unique<ForwardingStream> (stream);
            writer.reset (format.createWriterFor (forwarder.get(), sampleRate, (unsigned int) numChannels, sample.bits, {}, 0));
            if (writer == nullptr)
                return false;

            forwarder.release();   // the writer owns it now
            return true;
        }

        bool write (const juce::AudioBuffer<float>& buffer, int numSamples)
        {
            return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples) && ! stream.getStatus().failed();
        }

        /** Completes the file and renames it over the target. */
        bool commit()
        {
            writer.reset();
            stream.flush();
            return ! stream.getStatus().failed() && temporary.overwriteTargetFileWithTemporary();
        }

    private:
        juce::TemporaryFile temporary;
        juce::FileOutputStream stream;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };
}

Problem configureProcessor (DeEsserProcessor& processor, const Options& options)
{
    if (options.statePath.isNotEmpty())
    {
        const auto file = fromCommandLine (options.statePath);
        juce::MemoryBlock blob;
        if (! file.existsAsFile() || ! file.loadFileAsData (blob))
            return failure ("cannot read the state file " + shown (file));

        // The processor replaces its state tree only when it accepts a blob.
        const auto before = processor.apvts.state;
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        if (processor.apvts.state == before)
            return failure (shown (file) + " is not a ZI RoVoved state: the plug-in refused it");
    }

    for (const auto& p : options.parameters)
    {
        auto* parameter = processor.apvts.getParameter (p.id);
        if (parameter == nullptr)
            return usage ("unknown parameter '" + p.id + "'");

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (p.value));
    }

    return {};
}

Problem planJobs (const Options& options, std::vector<Job>& jobs)
{
    jobs.clear();
    if (options.inputs.isEmpty())
        return {};

    const bool intoFolder = options.inputs.size() > 1 || namesFolder (options.output);
    if (options.inputs.size() > 1 && ! namesFolder (options.output))
        return usage ("several inputs need an output folder: -o FOLDER/");

    for (const auto* extra : { &options.deltaPath, &options.plotPath })
        if (extra->isNotEmpty() && options.inputs.size() > 1 && ! namesFolder (*extra))
            return usage ("with several inputs, --delta and --plot take a folder (ending in /)");

    if (options.plotPath.isNotEmpty() && ! namesFolder (options.plotPath)
        && ! options.plotPath.endsWithIgnoreCase (".png"))
        return usage ("--plot writes a PNG image: give a name ending in .png");

    juce::AudioFormatManager formats;
    registerFormats (formats);

    for (const auto& path : options.inputs)
    {
        Job job;
        job.input = fromCommandLine (path);
        job.output = intoFolder ? fromCommandLine (options.output).getChildFile (job.input.getFileName()) : fromCommandLine (options.output);
        if (options.deltaPath.isNotEmpty())
            job.delta = extraTarget (options.deltaPath, job.input, "-delta", job.output.getFileExtension());
        if (options.plotPath.isNotEmpty())
            job.plot = extraTarget (options.plotPath, job.input, "", ".png");

        if (! job.input.exists())
            return failure (shown (job.input) + ": no such file");
        if (job.input.isDirectory())
            return failure (shown (job.input) + ": is a folder, not an audio file");

        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.input));
        if (reader == nullptr)
            return failure (shown (job.input) + ": not a readable WAV, AIFF or FLAC file");
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return failure (shown (job.input) + ": has " + juce::String (reader->numChannels)
                            + " channels; only mono and stereo files can be de-essed");

        const auto sample = chosenSampleFormat (options.bits, inputSampleFormat (*reader));

        for (const auto* target : { &job.output, &job.delta })
        {
            if (*target == juce::File())
                continue;

            auto* format = formatForName (formats, *target);
            if (format == nullptr)
                return usage (shown (*target) + ": unknown file type; use .wav, .aiff or .flac");
            if (auto problem = checkWritable (*format, *target, sample, options.bits != BitDepth::sameAsInput); problem.occurred())
                return problem;
        }

        jobs.push_back (job);
    }

    // Every file written must be new (or --force), and none may be an input or another output.
    std::vector<juce::File> written;
    for (const auto& job : jobs)
        for (const auto& target : { job.output, job.delta, job.plot })
            if (target != juce::File())
                written.push_back (target);
    if (options.saveStatePath.isNotEmpty())
        written.push_back (fromCommandLine (options.saveStatePath));

    for (size_t i = 0; i < written.size(); ++i)
    {
        for (const auto& job : jobs)
            if (isSameFile (written[i], job.input))
                return failure (shown (written[i]) + " is the input file " + shown (job.input)
                                + "; refusing to overwrite it, choose another output");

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

    juce::AudioFormatManager formats;
    registerFormats (formats);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.input));
    if (reader == nullptr)
        return failure (shown (job.input) + ": not a readable WAV, AIFF or FLAC file");

    const int numChannels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;
    const int blockSize = options.blockSize;
    const auto sample = chosenSampleFormat (options.bits, inputSampleFormat (*reader));

    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    if (! processor.setBusesLayout (buses))
        return failure (shown (job.input) + ": the processor does not accept " + juce::String (numChannels) + " channels");

    processor.setNonRealtime (true);
    processor.prepareToPlay (sampleRate, blockSize);

    PendingAudioFile output (job.output);
    if (! output.open (*formatForName (formats, job.output), sampleRate, numChannels, sample))
        return failure ("cannot create " + shown (job.output));

    std::unique_ptr<PendingAudioFile> delta;
    if (job.delta != juce::File())
    {
        delta = std::make_unique<PendingAudioFile> (job.delta);
        if (! delta->open (*formatForName (formats, job.delta), sampleRate, numChannels, sample))
            return failure ("cannot create " + shown (job.delta));
    }

    report = {};
    report.input = job.input;
    report.output = job.output;
    report.delta = job.delta;
    report.plot = job.plot;
    report.sampleRate = sampleRate;
    report.numChannels = numChannels;
    report.numSamples = reader->lengthInSamples;
    report.sampleFormat = sample.describe();
    report.blockSize = blockSize;
    report.settings = effectiveSettings (processor);
    for (int b = 0; b < reportedBands; ++b)
        report.bands[(size_t) b].frequencyHz = processor.freqParams[(size_t) b]->load();

    juce::AudioBuffer<float> buffer (numChannels, blockSize), input (numChannels, blockSize);
    juce::MidiBuffer midi;
    WaveformCollector waveform (report.waveform, report.numSamples);
    std::array<double, reportedBands> reductionSum {};
    std::array<juce::int64, reportedBands> cuttingSamples {};
    const auto total = report.numSamples;

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        const int length = (int) juce::jmin ((juce::int64) blockSize, total - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, 0, length);

        if (! reader->read (&block, 0, length, start, true, numChannels > 1))
            return failure (shown (job.input) + ": read error at sample " + juce::String (start));

        for (int ch = 0; ch < numChannels; ++ch)
            input.copyFrom (ch, 0, block, ch, 0, length);

        processor.processBlock (block, midi);

        BlockReduction reduction { start, {} };
        for (int b = 0; b < reportedBands; ++b)
        {
            const float db = processor.bandReductionDb[(size_t) b].load();
            auto& band = report.bands[(size_t) b];
            reduction.reductionDb[(size_t) b] = db;
            band.maxReductionDb = juce::jmax (band.maxReductionDb, db);
            reductionSum[(size_t) b] += (double) db * length;
            if (db > cuttingThresholdDb)
                cuttingSamples[(size_t) b] += length;
        }
        report.blocks.push_back (reduction);
        waveform.add (input, block, length);

        if (! output.write (block, length))
            return failure ("cannot write " + shown (job.output) + " (is the disk full?)");

        if (delta != nullptr)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                input.addFrom (ch, 0, block, ch, 0, length, -1.0f);

            if (! delta->write (input, length))
                return failure ("cannot write " + shown (job.delta) + " (is the disk full?)");
        }

        if (callbacks.progress)
            callbacks.progress (job.input, (double) (start + length) / (double) total);
    }

    for (int b = 0; b < reportedBands; ++b)
    {
        auto& band = report.bands[(size_t) b];
        band.meanReductionDb = total > 0 ? (float) (reductionSum[(size_t) b] / (double) total) : 0.0f;
        band.cuttingShare = total > 0 ? (float) ((double) cuttingSamples[(size_t) b] / (double) total) : 0.0f;
    }

    if (! output.commit())
        return failure ("cannot complete " + shown (job.output) + " (is the disk full?)");
    if (delta != nullptr && ! delta->commit())
        return failure ("cannot complete " + shown (job.delta) + " (is the disk full?)");

    report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    return {};
}

Problem run (const Options& options, const Callbacks& callbacks)
{
    DeEsserProcessor configured;
    if (auto problem = configureProcessor (configured, options); problem.occurred())
        return problem;

    std::vector<Job> jobs;
    if (auto problem = planJobs (options, jobs); problem.occurred())
        return problem;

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

    for (const auto& job : jobs)
    {
        // A fresh processor per file, so no file inherits another's engine state or layout.
        DeEsserProcessor processor;
        if (auto problem = configureProcessor (processor, options); problem.occurred())
            return problem;

        Report report;
        if (auto problem = renderFile (job, options, processor, report, callbacks); problem.occurred())
            return problem;

        if (job.plot != juce::File() && ! writePlot (report, job.plot))
            return failure ("cannot write the plot " + shown (job.plot));

        if (callbacks.fileDone)
            callbacks.fileDone (report);
    }

    return {};
}
}
