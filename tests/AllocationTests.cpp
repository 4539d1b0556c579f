// Counts every heap allocation made while the processor is prepared and runs, to
// prove that the audio path never allocates.

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations { 0 };

void noteAllocation()
{
    if (counting)
        ++allocations;
}

/** Counts the allocations made on this thread during its lifetime. */
struct AllocationCounter
{
    AllocationCounter()  { allocations = 0; counting = true; }
    ~AllocationCounter() { counting = false; }
    int count() const    { return allocations.load(); }
};
}

extern "C" void* malloc (size_t size)              { noteAllocation(); return __libc_malloc (size); }
extern "C" void* calloc (size_t n, size_t size)    { noteAllocation(); return __libc_calloc (n, size); }
extern "C" void* realloc (void* p, size_t size)    { noteAllocation(); return __libc_realloc (p, size); }

void* operator new (size_t size)
{
    noteAllocation();
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size)                        { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept   { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void operator delete (void* p) noexcept                   { free (p); }
void operator delete[] (void* p) noexcept                 { free (p); }
#if ! __cpp_sized_deallocation
// <new> declares the sized forms only where the compiler uses them (gcc; clang 14 does not).
void operator delete (void* p, size_t) noexcept;
void operator delete[] (void* p, size_t) noexcept;
#endif
void operator delete (void* p, size_t) noexcept           { free (p); }
void operator delete[] (void* p, size_t) noexcept         { free (p); }

using namespace testing_support;

TEST (Allocation, CounterSeesAllocations)
{
    AllocationCounter counter;
    auto* p = new std::vector<int> (100);
    delete p;
    EXPECT_GE (counter.count(), 2);
}

TEST (Allocation, PrepareAndProcessNeverAllocate)
{
    DeEsserProcessor processor;
    const double rate = 48000.0;
    const int block = 256;
    auto material = toBuffer (sibilantSpeech (rate, block * 400));
    juce::MidiBuffer midi;

    int total = 0;
    {
        AllocationCounter counter;
        processor.prepareToPlay (rate, block);
        total += counter.count();
    }

    for (int b = 0; b < 400; ++b)
    {
        // Automation between blocks, as a host does: frequencies, Q, threshold, ceilings, bypass.
        setParameter (processor, "f1", 3000.0f + 20.0f * (float) b);
        setParameter (processor, "f3", 16000.0f - 10.0f * (float) b);
        setParameter (processor, "q", 0.5f + 0.005f * (float) b);
        setParameter (processor, "thr", -24.0f + 0.05f * (float) b);
        setParameter (processor, "a2", (float) (b % 13));
        if (b == 100) setParameter (processor, "bypass", 1.0f);
        if (b == 250) setParameter (processor, "bypass", 0.0f);

        juce::AudioBuffer<float> view (material.getArrayOfWritePointers(), 2, b * block, block);
        AllocationCounter counter;
        processor.processBlock (view, midi);
        total += counter.count();
    }

    // A mono buffer and an empty one take the same path.
    juce::AudioBuffer<float> mono (1, block), empty (2, 0);
    {
        AllocationCounter counter;
        processor.processBlock (mono, midi);
        processor.processBlock (empty, midi);
        total += counter.count();
    }

    EXPECT_EQ (total, 0);
}
