// zirovoved: de-esses audio files from the command line with the plug-in's own processor.

#include "render/Arguments.h"
#include "render/Interruption.h"
#include "render/ProgressBar.h"
#include "render/Renderer.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <iostream>

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    // A closed pipe or a file-size limit then fails the write with a message, instead of
    // killing the program silently with a half-written temporary left behind.
    std::signal (SIGPIPE, SIG_IGN);
    std::signal (SIGXFSZ, SIG_IGN);
    render::removeTemporariesOnInterrupt();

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
    // Audio on standard output leaves the report to standard error.
    auto& reportStream = parsed.options.output == render::standardStream ? std::cerr : std::cout;
    callbacks.fileDone = [&progress, &parsed, &reportStream] (const render::Report& report)
    {
        progress.clear();
        reportStream << (parsed.options.json ? render::formatJson (report) + "\n" : render::formatText (report)) << std::flush;
    };
    callbacks.fileFailed = [&progress] (const render::Problem& problem)
    {
        progress.clear();
        std::cerr << "zirovoved: " << problem.message << "\n";
    };

    const auto problem = render::run (parsed.options, callbacks);
    progress.clear();

    if (problem.occurred())
    {
        std::cerr << "zirovoved: " << problem.message << "\n";
        if (problem.exitStatus == render::exitUsage)
            std::cerr << "Try 'zirovoved --help'.\n";
    }

    return problem.exitStatus;
}
