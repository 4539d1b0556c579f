#pragma once

// JUCE inside a plug-in needs a message thread of its own. While no window is open,
// JUCE's MessageThread runs one; while a plug-in window exists, the host's UI thread
// becomes the message thread (HostDrivenEventLoop, driven by the UI's idle calls).
// Each instance and each window also holds a juce::ScopedJuceInitialiser_GUI: the last
// one to go shuts JUCE down (its timer thread too), so no thread of ours outlives the
// last instance. JUCE's X11 declarations, which the message thread uses, come in with
// JUCE_GUI_BASICS_INCLUDE_XHEADERS, set for the wrapper's sources.

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
