#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace render
{
/** Sample format of a written file. `sameAsInput` keeps the input's own depth. */
enum class BitDepth { sameAsInput, int16, int24, float32 };

/** One parameter given on the command line, by its ID, already checked against its range. */
struct ParameterValue
{
    juce::String id;
    float value = 0.0f;
};

/** Everything the command line asks for, in a form the renderer takes directly. */
struct Options
{
    juce::StringArray inputs;
    juce::String output;
    std::vector<ParameterValue> parameters;   // in the order given; later ones win
    int blockSize = 512;
    BitDepth bits = BitDepth::sameAsInput;
    juce::String deltaPath, plotPath, statePath, saveStatePath;
    juce::String format;              // --format: the output's type by name, over its extension
    std::optional<double> quality;    // --quality 0..1 for lossy types
    int jobs = 0;                     // cores to use (files at once; 1: no overlap within a file); 0: all
    bool json = false;
    bool force = false;
};

struct ParsedArguments
{
    enum class Action { render, help, version };

    Action action = Action::render;
    Options options;
    /** Non-empty when the command line is wrong; the text says what and how to fix it. */
    juce::String error;

    bool ok() const { return error.isEmpty(); }
};

/** The smallest and largest block size the renderer accepts. */
inline constexpr int minBlockSize = 1;
inline constexpr int maxBlockSize = 65536;
inline constexpr int maxJobs = 256;

/** The name that stands for standard input (as an input) or standard output (after -o). */
inline const char* const standardStream = "-";

/** The program's arguments after its name. A file name on Linux can be any bytes, and
    JUCE's plain C-string conversion (like fromUTF8) keeps them as they are, trusting them
    to be UTF-8: malformed or overlong sequences then overrun JUCE's buffers. Here each
    argument is decoded and written out again as UTF-8, so malformed bytes become some other
    text (a file then is not found) but nothing worse. */
juce::StringArray argumentsFromCommandLine (int argc, const char* const* argv);

/** Reads a command line (without the program name). Pure apart from reading the
    processor's parameter ranges once; touches no file. */
ParsedArguments parseArguments (const juce::StringArray& args);

/** The usage text printed by --help and after a usage error. */
juce::String usageText();

/** A parameter's real range, read from the processor's own parameters. */
struct ParameterRange
{
    juce::String id;
    float start = 0.0f, end = 0.0f;
    juce::String label;
};

/** Range of the parameter with this ID, or nothing if the processor has no such parameter. */
std::optional<ParameterRange> findParameterRange (const juce::String& id);
}
