// Paints the product's editor, without a window, at chosen gain reductions per band and
// writes the picture as a PNG.
//
//   zirovoved-snapshot out.png --gr 3,6,9 [--neon]
//
// --gr gives the reduction of bands 1 to 3 in dB (0 or more; default 0,0,0); --neon paints
// the dim neon backdrop that the TQ_NEON environment variable asks for.

#include "plugin/EditorFactory.h"
#include "plugin/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace
{
constexpr const char* kUsage = "usage: zirovoved-snapshot OUT.png [--gr DB1,DB2,DB3] [--neon]";

struct Options
{
    juce::File output;
    std::array<float, numBands> reductions {};
    bool neon = false;
};

/** A finite, non-negative number of dB, and nothing else. */
std::optional<float> parseReduction (const std::string& text)
{
    // strtof converts nothing from an empty text and leaves end at its start, which is also its
    // end, so the check below would accept it as 0.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtof (text.c_str(), &end);
    // The end test refuses trailing text such as "3dB", and isfinite refuses "inf" and "nan",
    // which strtof parses without complaint.
    if (end != text.c_str() + text.size() || ! std::isfinite (value) || value < 0.0f)
        return std::nullopt;
    return value;
}

std::optional<std::array<float, numBands>> parseReductions (const std::string& list)
{
    std::array<float, numBands> values {};
    size_t start = 0;
    for (size_t band = 0; band < values.size(); ++band)
    {
        const auto comma = list.find (',', start);
        const auto last = band + 1 == values.size();
        // A comma must be missing at the last band and present at the others. With three bands
        // "3,6" fails at the second number and "3,6,9,1" at the third.
        if (last != (comma == std::string::npos))
            return std::nullopt;
        const auto value = parseReduction (list.substr (start, last ? std::string::npos : comma - start));
        if (! value)
            return std::nullopt;
        values[band] = *value;
        // After the last band comma is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return values;
}

/** The options, or an error message. */
std::optional<Options> parseArguments (int argc, char** argv, std::string& error)
{
    Options options;
    bool haveOutput = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--neon")
        {
            options.neon = true;
        }
        else if (arg == "--gr")
        {
            if (i + 1 >= argc)
            {
                error = "--gr needs three reductions in dB, e.g. --gr 3,6,9";
                return std::nullopt;
            }
            // Stepping i here consumes the value, so the loop does not read it again as an option
            // or a file name. A later --gr replaces an earlier one.
            const auto values = parseReductions (argv[++i]);
            if (! values)
            {
                error = "--gr takes three numbers of dB, 0 or more, separated by commas (got \"" + std::string (argv[i]) + "\")";
                return std::nullopt;
            }
            options.reductions = *values;
        }
        else if (arg.rfind ("-", 0) == 0)
        {
            // A file name that begins with a dash lands here too; writing it as ./-name.png gets
            // it through.
            error = "unknown option " + arg;
            return std::nullopt;
        }
        else if (haveOutput)
        {
            error = "more than one output file given";
            return std::nullopt;
        }
        else
        {
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            haveOutput = true;
        }
    }

    // These checks wait until all arguments are read, because the file name may stand before or
    // after the options. Each path that returns nothing has set error first.
    if (! haveOutput)
        error = "no output file given";
    else if (! options.output.hasFileExtension ("png"))
        error = "the output file must end in .png";
    else
        return options;
    return std::nullopt;
}

juce::Image paintEditor (const Options& options)
{
    DeEsserProcessor processor;
    // The reductions are put straight into the values the editor displays; no audio is processed.
    for (size_t band = 0; band < options.reductions.size(); ++band)
        processor.bandReductionDb[band] = options.reductions[band];

    auto editor = createDeEsserEditor (processor);
    // Drops whatever backdrop the editor was created with, so that --neon alone decides whether
    // one is painted.
    editor->backdrop = nullptr;
    if (options.neon)
        editor->setNeonBackdrop (false);

    // The built-in meter follows its source through the timer; a second of ticks settles it.
    for (int tick = 0; tick < 30; ++tick)
        editor->timerCallback();

    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    // Paints the child components as well as the editor itself, which a plain paint call would not
    // do.
    editor->paintEntireComponent (g, false);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // Without this, FileOutputStream would append the picture to an existing file.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}
}

int main (int argc, char** argv)
{
    std::string error;
    const auto options = parseArguments (argc, argv, error);
    if (! options)
    {
        std::cerr << "zirovoved-snapshot: " << error << "\n" << kUsage << "\n";
        return 2;
    }

    // JUCE's GUI needs this before any component exists, and it must outlive them. The processor
    // and the editor are local to paintEditor, so both are gone before it shuts down.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (! writePng (paintEditor (*options), options->output))
    {
        std::cerr << "zirovoved-snapshot: cannot write " << options->output.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
