// A host that does what a user does in a DAW session, over and over: add the plug-in,
// open and close its window, remove every instance (so a host built on lilv unloads
// the library), and add it again at another sample rate and block size.
//
//   plugin_cycle_host VST3|LV2 <bundle path or URI> <cycles>
//
// Exits 0 when every cycle ran and, once everything was freed, no thread that the
// plug-in started is left; 1 with a message otherwise. A crash shows as a signal.

#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>

#include <iostream>
#include <map>

namespace
{
struct Setting
{
    double rate;
    int block;
};

const Setting settings[] { { 44100.0, 256 }, { 48000.0, 512 }, { 96000.0, 128 }, { 88200.0, 1024 }, { 32000.0, 64 } };

juce::String threadName (const juce::File& task)
{
    return task.getChildFile ("comm").loadFileAsString().trim();
}

/** The names of this process's named threads, counted. Every thread JUCE starts has a
    name; threads left with the process's own name are the host's helpers. */
std::map<juce::String, int> namedThreads()
{
    const auto processName = threadName (juce::File ("/proc/self"));
    std::map<juce::String, int> names;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (const auto name = threadName (entry.getFile()); name != processName)
            ++names[name];
    return names;
}

juce::String describe (const std::map<juce::String, int>& names)
{
    juce::StringArray parts;
    for (const auto& [name, count] : names)
        parts.add (name + " x" + juce::String (count));
    return parts.joinIntoString (", ");
}

bool bundleIsMapped (const juce::String& formatName)
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains (formatName == "VST3" ? ".vst3/" : ".lv2/");
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::String runCycle (juce::AudioPluginFormat& format, const juce::String& identifier, const Setting& setting)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
        return "plug-in not found: " + identifier;

    juce::OwnedArray<juce::AudioPluginInstance> instances;
    for (int i = 0; i < 2; ++i)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], setting.rate, setting.block, error);
        if (instance == nullptr)
            return "could not create an instance: " + error;
        instance->prepareToPlay (setting.rate, setting.block);
        instances.add (instance.release());
    }

    // The first instance's window is shown long enough for its timers to run.
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instances[0]->createEditorIfNeeded());
        if (editor == nullptr)
            return "no editor";
        editor->addToDesktop (0);
        editor->setVisible (true);
        runMessageLoopFor (150);

        // JUCE's own X11 embedding (this host's, not the plug-in's) answers a configure
        // event of the embedded window with a callback that holds a raw pointer to itself;
        // one still queued when the window goes runs on freed memory. Hidden first, the
        // window settles and the queue drains while it still exists.
        editor->setVisible (false);
        runMessageLoopFor (100);
    }
    runMessageLoopFor (50);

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
}

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: plugin_cycle_host VST3|LV2 <bundle path or URI> <cycles>\n";
        return 2;
    }

    // A bare X server without a window manager lacks the atoms that a desktop has and that
    // JUCE's window code uses; they are created here, on a connection held open so that the
    // server keeps them.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "no X display\n";
        return 2;
    }
    for (auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                        "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                        "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
        XInternAtom (display, atom, False);

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::String formatName (argv[1]), identifier (argv[2]);
    const int cycles = juce::String (argv[3]).getIntValue();

    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::AudioPluginFormat* format = nullptr;
    for (auto* f : manager.getFormats())
        if (f->getName() == formatName)
            format = f;
    if (format == nullptr)
    {
        std::cerr << "unknown format " << formatName << "\n";
        return 2;
    }

    // The host's own timer thread runs from the start, as in any DAW, so that every thread
    // counted after a cycle beyond those below is the plug-in's.
    struct HostTimer : juce::Timer
    {
        void timerCallback() override {}
    } hostTimer;
    hostTimer.startTimer (1000);
    runMessageLoopFor (100);
    const auto before = namedThreads();

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        const auto& setting = settings[(size_t) cycle % std::size (settings)];
        if (const auto error = runCycle (*format, identifier, setting); error.isNotEmpty())
        {
            std::cerr << "cycle " << cycle << ": " << error << "\n";
            return 1;
        }

        const auto after = namedThreads();
        if (after != before)
        {
            std::cerr << "cycle " << cycle << ": threads left behind.\n  before: " << describe (before)
                      << "\n  after:  " << describe (after) << "\n";
            return 1;
        }
    }

    std::cout << cycles << " cycles of " << formatName << " passed; library still mapped: "
              << (bundleIsMapped (formatName) ? "yes" : "no") << "\n";
    return 0;
}
