// zirovoved: de-esses audio files from the command line with the plug-in's own processor.

#include "tools/render/Arguments.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/Renderer.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Turns the command line into one call of render::run and the resulting Problem into the exit
// status. Reports, help and version text go to standard output, errors to standard error, so piped
// reports stay free of messages.
int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the callbacks and the progress bar.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    const auto parsed = render::parseArguments (render::argumentsFromCommandLine (argc, argv));

    if (! parsed.ok())
    {
        std::cerr << "zirovoved: " << parsed.error << "\nTry 'zirovoved --help'.\n";
        return render::exitUsage;
    }

    if (parsed.action == render::ParsedArguments::Action::help)
    {
        std::cout << render::usageText();
        return render::exitOk;
    }

    if (parsed.action == render::ParsedArguments::Action::version)
    {
        std::cout << "zirovoved " << JucePlugin_VersionString << " (ZI RoVoved by Talquist)\n";
        return render::exitOk;
    }

    render::ProgressBar progress;
    render::Callbacks callbacks;
    callbacks.progress = [&progress] (const juce::File& input, double fraction) { progress.show (input.getFileName(), fraction); };
    callbacks.fileDone = [&progress, &parsed] (const render::Report& report)
    {
        // Clears the bar first, so the report doesn't land on a half-drawn line.
        progress.clear();
        std::cout << (parsed.options.json ? render::formatJson (report) + "\n" : render::formatText (report)) << std::flush;
    };

    const auto problem = render::run (parsed.options, callbacks);
    // A file that fails midway never reaches fileDone, so its bar is cleared here before the error
    // is printed.
    progress.clear();

    if (problem.occurred())
    {
        std::cerr << "zirovoved: " << problem.message << "\n";
        // Status 2 adds the hint; status 1 prints the message alone.
        if (problem.exitStatus == render::exitUsage)
            std::cerr << "Try 'zirovoved --help'.\n";
    }

    return problem.exitStatus;
}
