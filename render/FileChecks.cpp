/*
 * Picks the file type for an output or delta, combines it with the options and the input's format
 * into an Encoding, and opens inputs with checks on their content. The type pickers may return
 * null, which chooseEncoding reports as a usage problem, so their result can be passed straight
 * in. The split between usage and failure matters to planJobs: while checking the inputs of a
 * batch, it stops only for a usage problem.
 */
#include "render/FileChecks.h"

namespace render
{
namespace
{
    /** Quality of a lossy output when --quality is not given: transparent for speech. */
    constexpr double defaultQuality = 0.7;

    const FileType& wavType() { return *fileTypeNamed ("wav"); }

    SampleFormat chosenSampleFormat (BitDepth bits, std::optional<SampleFormat> input)
    {
        switch (bits)
        {
            case BitDepth::int16:   return { 16, false };
            case BitDepth::int24:   return { 24, false };
            case BitDepth::float32: return { 32, true };
            case BitDepth::sameAsInput: break;
        }
        // Standard input has no known format while jobs are planned, so sameAsInput then yields
        // 16-bit integer.
        return input.value_or (SampleFormat { 16, false });
    }

    juce::String readProblem (const Job& job, const SoundFileReader& reader)
    {
        auto message = job.inputName() + ": not a readable audio file (" + reader.error() + ")";
        if (job.fromStandardInput)
            message << "; FLAC, RF64 and CAF cannot be read from a pipe, give the file's name instead";
        return message;
    }

}

const FileType* outputType (const Job& job, const Options& options)
{
    if (options.format.isNotEmpty())
        return fileTypeNamed (options.format);
    return job.toStandardOutput ? &wavType() : fileTypeForExtension (job.output.getFileName());
}

const FileType* deltaType (const Job& job, const Options& options)
{
    // The extension wins over --format here, the reverse of outputType: with --format flac, a
    // delta named d.wav is still WAV.
    if (const auto* type = fileTypeForExtension (job.delta.getFileName()))
        return type;
    return options.format.isNotEmpty() ? fileTypeNamed (options.format) : nullptr;
}

Problem chooseEncoding (const FileType* type, const juce::String& target, const Options& options,
                        std::optional<SampleFormat> input, double sampleRate, Encoding& encoding)
{
    if (type == nullptr)
        return usage (target + ": unknown file type; use an extension of " + fileTypeNames() + ", or --format");

    // Filled in before the checks below, so `encoding` is overwritten even when a problem is
    // returned.
    encoding = { type, chosenSampleFormat (options.bits, input), options.quality.value_or (defaultQuality) };
    const bool asked = options.bits != BitDepth::sameAsInput;

    if (type->isLossy() && asked)
        return usage (target + ": " + type->description + " has no bit depth; leave out --bits");

    const auto rates = type->sampleRates();
    // A rate of 0 means not yet known, as for standard input during planning, and an empty list
    // means the type sets no limit; both skip this check.
    if (sampleRate > 0.0 && ! rates.isEmpty() && ! rates.contains (juce::roundToInt (sampleRate)))
    {
        juce::StringArray listed;
        for (auto r : rates)
            listed.add (juce::String (r));
        return failure (target + ": " + type->description + " stores only " + listed.joinIntoString (", ")
                        + " Hz, not the input's " + juce::String (juce::roundToInt (sampleRate)) + " Hz; write another type");
    }

    if (encoding.sndfileFormat() != 0)
        return {};

    const auto what = target + ": " + type->description + " cannot store " + encoding.sample.describe() + " samples";
    // The same mismatch is a usage problem when --bits asked for the depth, but a failure when it
    // came from the input, so one odd file does not stop a batch.
    if (asked)
        return usage (what + "; use --bits 16 or 24, or write a .wav file");
    return failure (what + " like the input's; add --bits 16 or 24, or write a .wav file");
}

Problem openInput (const Job& job, SoundFileReader& reader)
{
    if (! job.fromStandardInput && ! job.input.exists())
        return failure (shown (job.input) + ": no such file");
    if (! job.fromStandardInput && job.input.isDirectory())
        return failure (shown (job.input) + ": is a folder, not an audio file");
    if (! (job.fromStandardInput ? reader.openStandardInput() : reader.openFile (job.input)))
        return failure (readProblem (job, reader));
    // The reader can answer this and the channel count only once it has opened the input.
    if (reader.isTruncated())
        return failure (job.inputName() + ": is cut short: its header announces more audio than the file holds");
    if (reader.numChannels() < 1 || reader.numChannels() > 2)
        return failure (job.inputName() + ": has " + juce::String (reader.numChannels())
                        + " channels; only mono and stereo files can be de-essed");
    return {};
}
}
