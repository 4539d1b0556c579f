#pragma once

// What the Wine host tests need from Windows itself, beside JUCE: windows found, clicked
// and captured as Windows shows them, the process's threads, the plug-in's factory read
// straight from its DLL, and a program started and closed as a user would. Kept apart so
// that <windows.h> meets no test code.

#include <juce_graphics/juce_graphics.h>

#include <map>

namespace win32
{
/** The window's pixels as Windows composed them on screen (frame and children included). */
juce::Image captureWindow (void* window);

/** The number of different colours in the image: a painted window has many. */
int colourCount (const juce::Image& image);

/** The descendant window of `parent` whose client area is exactly width x height, or nullptr. */
void* findDescendantOfSize (void* parent, int width, int height);

/** A left click at (x, y) in the window's client coordinates, sent as the mouse sends one. */
void click (void* window, int x, int y);

/** This process's threads, counted by the file name of the module their code starts in. */
std::map<juce::String, int> threadsByModule();

/** The classes a VST3 module's factory publishes, read through its own exports. */
struct Vst3Class
{
    juce::String category, name, vendor, version, subCategories;
    juce::MemoryBlock classId;
};

struct Vst3Module
{
    juce::String error;                  // empty when the module loaded
    juce::StringArray exports;           // of GetPluginFactory, InitDll, ExitDll, those present
    juce::String factoryVendor;
    std::vector<Vst3Class> classes;
};

Vst3Module readVst3Module (const juce::File& dll);

/** A GUI program started, its visible window of that title waited for, captured once
    painted, and closed with WM_CLOSE as the window's close button does. */
struct ProgramRun
{
    juce::String error;                  // what went wrong, empty when all went as asked
    juce::String windowTitle;
    int windowWidth = 0, windowHeight = 0;
    juce::Image screenshot;
    bool exited = false;
    unsigned long exitCode = 0;
};

ProgramRun startShowAndClose (const juce::File& program, const juce::String& title, int timeoutMs);
}
