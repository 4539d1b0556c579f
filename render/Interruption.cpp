#include "render/Interruption.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace render
{
namespace
{
    /** A path the signal handler may remove. `state` goes free -> filling -> ready, and
        the handler only reads slots that are ready. */
    struct Slot
    {
        enum : int { free, filling, ready };
        std::atomic<int> state { free };
        char path[4096] {};
    };

    // Enough for every file of the largest batch at once: 256 jobs, each with an output,
    // a delta and a plot, and the saved state.
    Slot slots[1024];

    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

    void removeAndExit (int signalNumber)
    {
        for (auto& slot : slots)
            if (slot.state.load() == Slot::ready)
                ::unlink (slot.path);

        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }
}

void removeTemporariesOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = removeAndExit;
    sigemptyset (&action.sa_mask);
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&action.sa_mask, signalNumber);

    // A signal the caller ignores (nohup, a background job of a script) stays ignored.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        struct sigaction current {};
        if (sigaction (signalNumber, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaction (signalNumber, &action, nullptr);
    }
}

InterruptCleanup::InterruptCleanup (const juce::File& temporary)
{
    const auto path = temporary.getFullPathName();
    const auto bytes = path.getNumBytesAsUTF8();
    if (bytes >= sizeof (Slot::path))
        return;

    for (int i = 0; i < (int) std::size (slots); ++i)
    {
        int expected = Slot::free;
        if (slots[i].state.compare_exchange_strong (expected, Slot::filling))
        {
            std::memcpy (slots[i].path, path.toRawUTF8(), bytes + 1);
            slots[i].state = Slot::ready;
            slot = i;
            return;
        }
    }
}

InterruptCleanup::~InterruptCleanup()
{
    if (slot >= 0)
        slots[slot].state = Slot::free;
}
}
