/*
 * Renders one input through the processor into an output, an optional delta and a report.
 * Everything that can be refused early, such as the input, encodings and channel layout, is
 * settled before an output is opened. Three stage functions then share the local state and run in
 * the pipeline, each chunk passing from interleaved to planar and back. Totals become averages
 * once the pipeline has ended, and the files are committed last, so a failed read or write does
 * not replace a target file.
 */
#include "render/RenderFile.h"

#include "plugin/Processor.h"
#include "render/FileChecks.h"
#include "render/NonFinite.h"
#include "render/PendingAudioFile.h"
#include "render/Pipeline.h"
#include "render/ReportCollection.h"

namespace render
{
namespace
{
    // Stereo, nearly every file, gets a loop of its own over both channels at once, which
    // the compiler turns into vector shuffles; the general loop strides through memory.
    void interleave (const juce::AudioBuffer<float>& planar, int numFrames, float* out)
    {
        const int numChannels = planar.getNumChannels();
        if (numChannels == 2)
        {
            const float* left = planar.getReadPointer (0);
            const float* right = planar.getReadPointer (1);
            for (int i = 0; i < numFrames; ++i)
            {
                out[2 * i] = left[i];
                out[2 * i + 1] = right[i];
            }
            return;
        }

        // Each channel fills every `numChannels`-th slot, starting at its own number; with one
        // channel this is a plain copy.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* in = planar.getReadPointer (ch);
            for (int i = 0; i < numFrames; ++i)
                out[i * numChannels + ch] = in[i];
        }
    }

    void deinterleave (const float* in, int numFrames, juce::AudioBuffer<float>& planar)
    {
        const int numChannels = planar.getNumChannels();
        if (numChannels == 2)
        {
            float* left = planar.getWritePointer (0);
            float* right = planar.getWritePointer (1);
            for (int i = 0; i < numFrames; ++i)
            {
                left[i] = in[2 * i];
                right[i] = in[2 * i + 1];
            }
            return;
        }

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
        // A block size of 512 gives 32 blocks, or 16384 frames; 1000 gives 16 blocks, or 16000;
        // 32768 gives a single block. Whole blocks keep chunk edges from splitting one, so just
        // the file's last block can be short. The block size must be above zero.
        constexpr int targetFrames = 16384;
        return blockSize * juce::jmax (1, targetFrames / blockSize);
    }

    /** Chunks in flight: one per stage, and one spare so no stage waits on a hand-over. */
    constexpr int chunksInFlight = 4;

}

Problem renderFile (const Job& job, const Options& options, DeEsserProcessor& processor, Report& report, const Progress& progress)
{
    const auto startTime = juce::Time::getMillisecondCounterHiRes();

    SoundFileReader reader;
    if (auto problem = openInput (job, reader); problem.occurred())
        return problem;

    const int numChannels = reader.numChannels();
    const double sampleRate = reader.sampleRate();
    const int blockSize = options.blockSize;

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
    if (! processor.setBusesLayout (buses))
        return failure (job.inputName() + ": the processor does not accept " + juce::String (numChannels) + " channels");

    // Both calls follow the layout change, since a processor is prepared for the channels it has
    // at that moment. Marking it offline first lets its preparation take that into account.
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

    // Starts from an empty report, so nothing of a previous file carries over into the maxima and
    // block list built up below.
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
        report.bands[(size_t) b].frequencyHz = plainValue (*processor.freqParams[(size_t) b]);

    const bool plotting = job.plot != juce::File();
    // The untouched input costs a second buffer and a copy per chunk, so it is kept just for the
    // two uses that compare it with the output.
    const bool keepDry = plotting || delta != nullptr;
    const auto announced = reader.lengthInFrames();

    const bool overlapped = options.jobs != 1;
    // The pipeline passes pointers to these elements between threads, so the vector must be
    // complete before it starts and must not grow while it runs.
    std::vector<Chunk> chunks;
    for (int i = 0; i < (overlapped ? chunksInFlight : 1); ++i)
        chunks.emplace_back (numChannels, chunkFrames (blockSize), keepDry);

    juce::MidiBuffer midi;
    WaveformCollector waveform (report.waveform, announced);
    std::array<double, reportedBands> reductionSum {};
    std::array<juce::int64, reportedBands> cuttingSamples {};
    // Each of these counters, sums and failures is changed by one stage alone, so they need no
    // lock although the stages may run on different threads. They are read here again after the
    // pipeline has joined its threads.
    juce::int64 framesRead = 0, nonFiniteRead = 0, nonFiniteZeroed = 0;
    Problem readFailure, writeFailure;

    const auto read = [&] (Chunk& chunk)
    {
        // A negative count is an error. A count below the capacity, zero included, is the end of
        // the input, which the pipeline recognises from `numFrames`.
        const int frames = reader.read (chunk.interleaved.data(), chunk.capacity());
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

        // Set before the total moves on: after a first chunk of 16384 frames, the second starts at
        // 16384.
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
            // Refers to the chunk's own memory at `offset`, so the processor works in place and
            // nothing is copied back.
            juce::AudioBuffer<float> block (chunk.audio.getArrayOfWritePointers(), numChannels, offset, length);
            processor.processBlock (block, midi);

            BlockReduction reduction { chunk.startFrame + offset, {} };
            for (int b = 0; b < reportedBands; ++b)
            {
                // Read straight after its block, before the next one can replace it, and taken to
                // hold for the block's whole length.
                const float db = processor.bandReductionDb[(size_t) b].load();
                auto& band = report.bands[(size_t) b];
                reduction.reductionDb[(size_t) b] = db;
                band.maxReductionDb = juce::jmax (band.maxReductionDb, db);
                // Weighted by length, so a short last block counts for less: 6 dB over 512 samples
                // and 0 dB over 488 average 3.07 dB, not 3.
                reductionSum[(size_t) b] += (double) db * length;
                if (db > cuttingThresholdDb)
                    cuttingSamples[(size_t) b] += length;
            }
            if (plotting)
                addBlock (report.blocks, reduction);
        }

        // Must come before the subtraction below, which overwrites the dry input that the waveform
        // needs.
        if (plotting)
            waveform.add (chunk.dry, chunk.audio, 0, chunk.numFrames);
        // Turns the dry buffer into input minus output, which is what the processor took away: 0.5
        // in and 0.3 out leaves 0.2.
        if (delta != nullptr)
            for (int ch = 0; ch < numChannels; ++ch)
                chunk.dry.addFrom (ch, 0, chunk.audio, ch, 0, chunk.numFrames, -1.0f);

        // Runs on the thread that called the renderer, as this stage does. The fraction can pass 1
        // when the announced length is an estimate that is too low.
        if (progress && announced.has_value() && *announced > 0)
            progress (job.input, (double) (chunk.startFrame + chunk.numFrames) / (double) *announced);
        return true;
    };

    const auto write = [&] (Chunk& chunk)
    {
        const auto samples = (size_t) chunk.numFrames * (size_t) numChannels;
        // The samples read were moved to the planar buffer earlier, so their interleaved space is
        // free to hold the result. The delta uses it again once the output has been written.
        interleave (chunk.audio, chunk.numFrames, chunk.interleaved.data());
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
            // Zeroed as for the output but not counted, since the report's figure covers the main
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

    // The process stage returns true throughout, so a failure comes from reading or writing; if
    // both failed, the read error is reported.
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
        // Both figures are shares of the whole length: 1500 cutting samples out of 6000 give 0.25.
        // An empty input gives zeros instead of a division by zero.
        band.meanReductionDb = total > 0 ? (float) (reductionSum[(size_t) b] / (double) total) : 0.0f;
        band.cuttingShare = total > 0 ? (float) ((double) cuttingSamples[(size_t) b] / (double) total) : 0.0f;
    }

    // Reached only after the length check above, so a lossless input that ends early replaces
    // nothing. The output goes into place before the delta is completed, so an error from the
    // delta leaves the new output there.
    if (! output.commit (total))
        return failure ("cannot complete " + job.outputName() + ": " + output.error());
    if (delta != nullptr && ! delta->commit (total))
        return failure ("cannot complete " + shown (job.delta) + ": " + delta->error());

    // Measured last, so the time includes completing and checking the files.
    report.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - startTime) / 1000.0;
    return {};
}
}
