// A VST3 host for Windows, run under Wine: the test suite (WineHostTests.cpp) by default,
// and two jobs the suite and tools/windows.sh ask of it in a process of their own:
//
//   wine_vst3_host --write-cases FOLDER   the renderer comparison's inputs (RendererCases.h)
//   wine_vst3_host --cycles N             adds, shows and removes the plug-in N times
//
// The cycles run apart so that a crash ends that process, not the suite: it exits 0 when
// every cycle ran and no thread the plug-in started is left; 1 with a message otherwise.

#include "HostedPlugin.h"
#include "RendererCases.h"
#include "Win32Support.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

namespace
{
void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The threads that code in this process started: counted by the module their code
    starts in, where every thread JUCE starts, the host's or the plug-in's, begins in the
    C runtime (msvcrt.dll). Windows' own worker threads are left out: the RPC worker that
    COM starts once a window registers for drag and drop (rpcrt4.dll) and the thread
    pools (ntdll.dll, combase.dll) stay for the life of the process. */
std::map<juce::String, int> startedThreads()
{
    auto threads = win32::threadsByModule();
    for (const auto* system : { "rpcrt4.dll", "ntdll.dll", "combase.dll" })
        threads.erase (system);
    return threads;
}

juce::String describe (const std::map<juce::String, int>& threads)
{
    juce::StringArray parts;
    for (const auto& [module, count] : threads)
        parts.add (module + " x" + juce::String (count));
    return parts.joinIntoString (", ");
}

juce::String runCycle (int cycle)
{
    struct Setting
    {
        double rate;
        int block;
    };
    static const Setting settings[] { { 44100.0, 256 }, { 48000.0, 512 }, { 96000.0, 128 }, { 88200.0, 1024 }, { 32000.0, 64 } };
    const auto& setting = settings[(size_t) cycle % std::size (settings)];

    juce::OwnedArray<juce::AudioPluginInstance> instances;
    for (int i = 0; i < 2; ++i)
    {
        juce::String error;
        auto instance = hosted::load ("VST3", setting.rate, setting.block, error);
        if (instance == nullptr)
            return "could not create an instance: " + error;
        instance->prepareToPlay (setting.rate, setting.block);
        instances.add (instance.release());
    }

    // Every other cycle, the first instance's window is shown long enough for its timers to run.
    if (cycle % 2 == 0)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instances[0]->createEditorIfNeeded());
        if (editor == nullptr)
            return "no editor";
        editor->addToDesktop (0);
        editor->setVisible (true);
        runMessageLoopFor (150);
        editor->setVisible (false);
        runMessageLoopFor (50);
    }

    juce::AudioBuffer<float> buffer (2, setting.block);
    juce::MidiBuffer midi;
    juce::Random random (1);
    for (int block = 0; block < 8; ++block)
        for (auto* instance : instances)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < setting.block; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            instance->processBlock (buffer, midi);
        }

    for (auto* instance : instances)
        instance->releaseResources();
    instances.clear();
    runMessageLoopFor (50);
    return {};
}

int runCycles (int cycles)
{
    // The host's own timer thread runs from the start, as in any DAW, so that every thread
    // counted after a cycle beyond those below is the plug-in's.
    struct HostTimer : juce::Timer
    {
        void timerCallback() override {}
    } hostTimer;
    hostTimer.startTimer (1000);
    runMessageLoopFor (100);
    const auto before = startedThreads();

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        if (const auto error = runCycle (cycle); error.isNotEmpty())
        {
            std::cerr << "cycle " << cycle << ": " << error << std::endl;
            return 1;
        }

        if (const auto now = startedThreads(); now != before)
        {
            std::cerr << "cycle " << cycle << ": threads left behind.\n  before: " << describe (before)
                      << "\n  after:  " << describe (now) << std::endl;
            return 1;
        }
    }

    std::cout << cycles << " cycles passed; threads by where they start: " << describe (win32::threadsByModule()) << std::endl;
    return 0;
}
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    if (argc == 3 && std::strcmp (argv[1], "--write-cases") == 0)
        return renderer_cases::writeInputs (juce::File (juce::String (argv[2]))) ? 0 : 1;

    if (argc == 3 && std::strcmp (argv[1], "--cycles") == 0)
        return runCycles (juce::String (argv[2]).getIntValue());

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
