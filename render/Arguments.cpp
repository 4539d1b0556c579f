/*
 * Turns the command line into Options, a help or version action, or an error text.
 * argumentsFromCommandLine makes the strings, and parseArguments goes over them twice: once for
 * help and version, then once to read each option with its value, stopping at the first mistake.
 * Options that set a parameter are not listed in the code but found by looking their name up among
 * the ranges of a DeEsserProcessor, which is built on the first lookup and dropped once its ranges
 * are copied.
 */
#include "render/Arguments.h"

#include "plugin/Processor.h"
#include "render/SoundFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace render
{
namespace
{
    /** The processor's parameters as ranges, read once from a real instance so the
        command line can never drift from what the plug-in accepts. */
    const std::vector<ParameterRange>& processorRanges()
    {
        // A static initialised by a lambda runs once, on first use, even with several threads. The
        // ranges are copied into values because the processor is destroyed when the lambda
        // returns.
        static const auto ranges = []
        {
            std::vector<ParameterRange> result;
            DeEsserProcessor processor;

            for (auto* parameter : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                {
                    const auto& range = ranged->getNormalisableRange();
                    result.push_back ({ ranged->paramID, range.start, range.end, ranged->getLabel() });
                }

            return result;
        }();

        return ranges;
    }

    // Gives a number only when the whole text is one: "0.5x" is refused because strtod stops at
    // the x, and "1e999" and "nan" because they are not finite.
    std::optional<double> parseNumber (const juce::String& text)
    {
        // Kept in a variable because end points into its characters and is read after the strtod
        // call.
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return {};

        char* end = nullptr;
        const double value = std::strtod (trimmed.toRawUTF8(), &end);
        if (end == nullptr || *end != '\0' || ! std::isfinite (value))
            return {};

        return value;
    }

    juce::String describeRange (const ParameterRange& range)
    {
        auto text = juce::String (range.start) + " to " + juce::String (range.end);
        return range.label.isEmpty() ? text : text + " " + range.label;
    }

    // --help and --version are listed although parseArguments answers them in its first loop:
    // "--help=x" gets past that loop and is then told that it takes no value.
    bool takesFlagOnly (const juce::String& name)
    {
        return name == "--help" || name == "-h" || name == "--version" || name == "--json" || name == "--force";
    }
}

// The comparison is exact, case included, and the result is a copy.
std::optional<ParameterRange> findParameterRange (const juce::String& id)
{
    for (const auto& range : processorRanges())
        if (range.id == id)
            return range;

    return {};
}

// The ranges and defaults here are plain text, not taken from the processor or the constants, so a
// change to a parameter, minBlockSize, maxBlockSize, maxJobs or the defaults in Options has to be
// repeated by hand.
juce::String usageText()
{
    return "Usage:\n"
           "  zirovoved INPUT -o OUTPUT [options]\n"
           "  zirovoved INPUT1 INPUT2 ... -o FOLDER/ [options]\n"
           "  zirovoved --help | --version\n"
           "\n"
           "De-esses audio files (mono or stereo) with the ZI RoVoved engine. It reads and writes\n"
           "WAV, Wave64, RF64, AIFF, CAF, FLAC, Ogg Vorbis, Opus and MP3; the output's type comes\n"
           "from its extension or --format, its rate and channels from the input.\n"
           "INPUT '-' reads standard input; '-o -' writes standard output (WAV unless --format\n"
           "says otherwise; the report then goes to standard error).\n"
           "\n"
           "Settings (defaults are the plug-in's):\n"
           "  --thr DB        threshold, -24 to 0 dB\n"
           "  --q Q           detector width, 0.5 to 4\n"
           "  --f1/--f2/--f3 HZ   band frequencies, 2000 to 16000 Hz\n"
           "  --a1/--a2/--a3 DB   most reduction per band, 0 to 12 dB\n"
           "  --bypass[=on|off]   pass the audio through unchanged\n"
           "  --state FILE    start from a saved plug-in state (options above override it);\n"
           "                  a file, a pipe or a FIFO, read once\n"
           "  --save-state FILE   write the resulting settings as a plug-in state\n"
           "\n"
           "Output:\n"
           "  -o, --output PATH   output file, or a folder for several inputs\n"
           "  --format TYPE   output type: wav, w64, rf64, aiff, caf, flac, ogg, opus or mp3\n"
           "  --bits 16|24|32f    sample format of the output (default: as the input;\n"
           "                      16 from a lossy input); not for ogg, opus or mp3\n"
           "  --quality Q     0 to 1, for ogg, opus and mp3 (default 0.7)\n"
           "  --delta PATH    also write what was removed (input minus output)\n"
           "  --plot PATH.png draw the waveform and each band's reduction\n"
           "  --block N       block size, 1 to 65536 (default 512)\n"
           "  --json          print the report as JSON, one object per file\n"
           "  --force         overwrite existing output files (regular files only)\n"
           "  -j, --jobs N    cores to use, 1 to 256 (default: all): N files at once, and\n"
           "                  with N > 1 each file read, de-essed and written in overlap\n"
           "\n"
           "Every output file is written to a temporary file, synced, checked and renamed into\n"
           "place when complete; an interrupt removes it. Standard output cannot be: a run that\n"
           "fails there leaves the stream cut short (and the exit status 1).\n"
           "\n"
           "Exit status: 0 done, 1 a file could not be read or written, 2 usage error,\n"
           "129/130/143 stopped by SIGHUP/SIGINT/SIGTERM.\n";
}

// Starts at 1 to skip the program name. The byte length serves as the character limit, which cuts
// nothing, as a text never has more characters than bytes.
juce::StringArray argumentsFromCommandLine (int argc, const char* const* argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String (juce::CharPointer_UTF8 (argv[i]), std::strlen (argv[i])));

    return args;
}

ParsedArguments parseArguments (const juce::StringArray& args)
{
    ParsedArguments parsed;
    auto& options = parsed.options;

    // Looks for help and version before anything else, so they win over mistakes elsewhere on the
    // line, and even where a value was expected: "-o --help" asks for help. Of the two, the first
    // one given counts, and "--" ends the search.
    for (const auto& arg : args)
    {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") { parsed.action = ParsedArguments::Action::help; return parsed; }
        if (arg == "--version") { parsed.action = ParsedArguments::Action::version; return parsed; }
    }

    // Returns a copy of parsed with the error set. The action stays render and the options read so
    // far stay filled in, so a caller has to look at ok() before using them.
    const auto fail = [&parsed] (const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    bool onlyFilesFollow = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone "-" is an input, not an option. After "--" everything is an input, which lets a
        // name such as "-a.wav" through.
        if (onlyFilesFollow || ! arg.startsWith ("-") || arg == standardStream)
        {
            options.inputs.add (arg);
            continue;
        }

        if (arg == "--")
        {
            onlyFilesFollow = true;
            continue;
        }

        // "--name=value" and "--name value" mean the same.
        auto name = arg;
        // Being optional, it tells "--output=" (an empty value) from "--output" (the value is the
        // next argument).
        std::optional<juce::String> inlineValue;
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            // Splits at the first '=', so "--output=a=b.wav" names the file "a=b.wav".
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (arg.startsWith ("-j") && arg.length() > 2)   // "-j4", as make takes it
        {
            name = "-j";
            inlineValue = arg.substring (2);
        }

        // Handled before the general options because its value may be left out. The next argument
        // is never taken as its value: in "--bypass off", off is an input file.
        if (name == "--bypass")
        {
            const auto value = inlineValue.value_or ("on").toLowerCase();
            // Reading *inlineValue in the message is sound, since without an inline value the text
            // is "on" and this test passes.
            if (value != "on" && value != "off")
                return fail ("--bypass takes on or off, not '" + *inlineValue + "'");

            options.parameters.push_back ({ "bypass", value == "on" ? 1.0f : 0.0f });
            continue;
        }

        if (takesFlagOnly (name))
        {
            if (inlineValue.has_value())
                return fail (name + " takes no value");

            if (name == "--json")  options.json = true;
            if (name == "--force") options.force = true;
            continue;
        }

        const auto parameterId = name.startsWith ("--") ? name.substring (2) : juce::String();
        const auto range = parameterId == "bypass" ? std::nullopt : findParameterRange (parameterId);
        // Worked out before a value is taken, so a mistyped option at the end of the line is
        // reported as unknown and not as lacking a value. A new option with a value needs its name
        // here and a branch below.
        const bool known = range.has_value() || name == "-o" || name == "--output" || name == "--block" || name == "--bits"
                        || name == "--delta" || name == "--plot" || name == "--state" || name == "--save-state"
                        || name == "--format" || name == "--quality" || name == "-j" || name == "--jobs";

        if (! known)
            return fail ("unknown option '" + name + "'");

        if (! inlineValue.has_value() && i + 1 >= args.size())
            return fail (name + " needs a value");

        // The next argument is taken whatever it starts with, so that "--thr -12" and "-o -" work.
        // Advancing i keeps the loop from reading it again as an option.
        const auto value = inlineValue.has_value() ? *inlineValue : args[++i];

        if (range.has_value())
        {
            const auto number = parseNumber (value);
            if (! number.has_value())
                return fail (name + " needs a number, not '" + value + "'");

            // Both ends are allowed. The comparison uses the number as typed, before it is
            // narrowed to float.
            if (*number < range->start || *number > range->end)
                return fail (name + " " + value + " is out of range: " + range->id + " goes from " + describeRange (*range));

            options.parameters.push_back ({ range->id, (float) *number });
        }
        else if (name == "--block")
        {
            const auto number = parseNumber (value);
            // Tests the value as a double before the cast to int, so a huge number is refused and
            // never converted. "512.0" passes as whole; "2.5" does not.
            if (! number.has_value() || *number != std::floor (*number) || *number < minBlockSize || *number > maxBlockSize)
                return fail ("--block needs a whole number from " + juce::String (minBlockSize) + " to "
                             + juce::String (maxBlockSize) + ", not '" + value + "'");

            options.blockSize = (int) *number;
        }
        else if (name == "-j" || name == "--jobs")
        {
            const auto number = parseNumber (value);
            // 0, which stands for all cores in Options, cannot be asked for by number; leaving the
            // option out gives it.
            if (! number.has_value() || *number != std::floor (*number) || *number < 1 || *number > maxJobs)
                return fail (name + " needs a whole number from 1 to " + juce::String (maxJobs) + ", not '" + value + "'");

            options.jobs = (int) *number;
        }
        else if (name == "--quality")
        {
            const auto number = parseNumber (value);
            if (! number.has_value() || *number < 0.0 || *number > 1.0)
                return fail ("--quality needs a number from 0 to 1, not '" + value + "'");

            // Stays empty when the option is not given, so a missing quality can be told from 0.
            options.quality = *number;
        }
        else if (name == "--format")
        {
            if (fileTypeNamed (value) == nullptr)
                return fail ("--format takes " + fileTypeNames() + ", not '" + value + "'");

            // Stored in lower case, so "WAV" and "wav" give the same value.
            options.format = value.toLowerCase();
        }
        else if (name == "--bits")
        {
            // Compared as text, so "32" and "24.0" are refused.
            if (value == "16")       options.bits = BitDepth::int16;
            else if (value == "24")  options.bits = BitDepth::int24;
            else if (value == "32f") options.bits = BitDepth::float32;
            else return fail ("--bits takes 16, 24 or 32f, not '" + value + "'");
        }
        else
        {
            // An empty string in Options means "not given", as the checks at the end rely on, so
            // "--output=" cannot be let through.
            if (value.isEmpty())
                return fail (name + " needs a file name");

            // The last branch takes every name left over. A new option added to known without its
            // own branch would end up in saveStatePath.
            if (name == "-o" || name == "--output") options.output = value;
            else if (name == "--delta")             options.deltaPath = value;
            else if (name == "--plot")              options.plotPath = value;
            else if (name == "--state")             options.statePath = value;
            else                                    options.saveStatePath = value;
        }
    }

    // Saving settings alone, without rendering anything, is allowed.
    if (options.inputs.isEmpty() && options.output.isEmpty() && options.saveStatePath.isNotEmpty()
        && options.deltaPath.isEmpty() && options.plotPath.isEmpty())
        return parsed;

    // Also reached when --save-state comes with an output, a delta or a plot path, since those
    // need audio to work on.
    if (options.inputs.isEmpty())
        return fail ("no input file given");

    // Required even if only --delta or --plot is of interest.
    if (options.output.isEmpty())
        return fail ("no output given: add -o OUTPUT");

    return parsed;
}
}
