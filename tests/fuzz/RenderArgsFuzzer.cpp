// Feeds any command line (one argument per input line, any bytes) to the renderer's
// argument reading and parsing.
// An accepted command line holds only known parameters inside their ranges, a block size,
// job count and quality inside theirs, and names something to do; a refused one says why.

#include "FuzzSupport.h"

#include "render/Arguments.h"

namespace
{
    void checkAccepted (const render::ParsedArguments& parsed)
    {
        if (parsed.action != render::ParsedArguments::Action::render)
            return;

        const auto& options = parsed.options;

        for (const auto& parameter : options.parameters)
        {
            const auto range = render::findParameterRange (parameter.id);
            fuzz_support::require (range.has_value(), "accepted unknown parameter '" + parameter.id + "'");
            fuzz_support::require (parameter.value >= range->start && parameter.value <= range->end,
                                   "accepted " + parameter.id + " = " + juce::String (parameter.value, 9) + ", outside "
                                       + juce::String (range->start) + " to " + juce::String (range->end));
        }

        fuzz_support::require (options.blockSize >= render::minBlockSize && options.blockSize <= render::maxBlockSize,
                               "accepted block size " + juce::String (options.blockSize));

        fuzz_support::require (options.jobs >= 0 && options.jobs <= render::maxJobs, "accepted -j " + juce::String (options.jobs));
        fuzz_support::require (! options.quality.has_value() || (*options.quality >= 0.0 && *options.quality <= 1.0),
                               "accepted --quality " + juce::String (options.quality.value_or (0.0)));

        const bool renders = options.inputs.size() > 0 && options.output.isNotEmpty();
        fuzz_support::require (renders || options.saveStatePath.isNotEmpty(), "accepted a command line that does nothing");
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static fuzz_support::Runtime runtime;

    // The bytes reach the parser as they would from the shell: as a program's argv.
    const auto pieces = fuzz_support::splitLines (data, size, 64);
    std::vector<const char*> argv { "zirovoved" };
    for (const auto& piece : pieces)
        argv.push_back (piece.c_str());

    const auto parsed = render::parseArguments (render::argumentsFromCommandLine ((int) argv.size(), argv.data()));

    if (parsed.ok())
        checkAccepted (parsed);
    else
        fuzz_support::require (parsed.error.trim().isNotEmpty(), "a refusal without a message");

    return 0;
}
