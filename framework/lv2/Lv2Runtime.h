#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tq
{
/** JUCE's start-up, shut-down and message loop inside an LV2 module, shared by all of its
    instances and windows.

    Exactly one thread runs JUCE's message loop at any moment. While instances exist and no
    window is open, a thread of the module's own runs it: it sleeps until a message arrives
    (no polling) and opens no X connection, so a headless host needs no X server. While a
    window exists, the host's UI thread is the message thread, driven by the window's idle
    calls; the own thread is stopped and joined before the first window's editor is made and
    started again only once the last window is gone.

    Instances and windows are made and destroyed under one module-wide lock with the own
    thread stopped, so host threads never race each other on JUCE's globals (its start-up
    count, the message manager, the type of the next plug-in) nor with JUCE's messages.
*/
struct Lv2Runtime
{
    /** Starts JUCE for the first instance or window, then runs `make`. */
    static void addInstance (const std::function<void()>& make);
    /** Runs `destroy`, then shuts JUCE down once nothing is left. */
    static void removeInstance (const std::function<void()>& destroy);

    /** Like addInstance, for a window: the calling thread becomes JUCE's message thread. */
    static void addWindow (const std::function<void()>& make);
    /** Like removeInstance, for a window; the own message thread resumes after the last one. */
    static void removeWindow (const std::function<void()>& destroy);

    /** Delivers JUCE's pending messages on the calling thread, the host's UI thread. */
    static void dispatchOnHostThread();

    /** Whether JUCE's X connection has input waiting: events for a window. */
    static bool windowInputPending();
};
}
