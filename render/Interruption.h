#pragma once

#include <juce_core/juce_core.h>

namespace render
{
/** Installs handlers for SIGINT, SIGTERM and SIGHUP that remove every temporary file still
    registered, then end the program by the same signal (exit status 130, 143 or 129 in a
    shell), so an interrupted run leaves nothing half-written behind. Signals the caller
    ignores stay ignored. */
void removeTemporariesOnInterrupt();

/** Registers a temporary file's path for removal on an interrupt for as long as it lives.
    The handler reads the registered paths without locking or allocating. */
class InterruptCleanup
{
public:
    explicit InterruptCleanup (const juce::File& temporary);
    ~InterruptCleanup();
    InterruptCleanup (const InterruptCleanup&) = delete;
    InterruptCleanup& operator= (const InterruptCleanup&) = delete;

private:
    int slot = -1;
};
}
