#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_INTEL
 #include <xmmintrin.h>
#endif

namespace tq
{
/** Denormals flushed to zero for a scope, as juce::ScopedNoDenormals does, but on x86 the
    control register is only written when the modes are not on already. Many hosts keep
    them on for their audio threads, and each write of the register waits for the
    floating-point work in flight: at small blocks, two writes per block are a measurable
    part of the block. Elsewhere it is JUCE's guard. */
class ScopedFlushToZero
{
public:
   #if JUCE_INTEL
    ScopedFlushToZero() noexcept : saved (_mm_getcsr()), changed ((saved & modes) != modes)
    {
        if (changed)
            _mm_setcsr (saved | modes);
    }

    ~ScopedFlushToZero() noexcept
    {
        if (changed)
            _mm_setcsr (saved);
    }
   #else
    ScopedFlushToZero() noexcept = default;
   #endif

    ScopedFlushToZero (const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator= (const ScopedFlushToZero&) = delete;

private:
   #if JUCE_INTEL
    static constexpr unsigned int modes = 0x8040;   // flush to zero, denormals are zero
    const unsigned int saved;
    const bool changed;
   #else
    const juce::ScopedNoDenormals guard;
   #endif
};
}
