// Counts every heap allocation made while the processor is prepared and runs, to
// prove that the audio path never allocates.

#include "RawLv2.h"
#include "TestSignals.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include "X11TestDisplay.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <new>
#include <thread>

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

TEST (Allocation, Lv2RunNeverAllocates)
{
    // The built module, driven as an LV2 host drives it: every run() reads the control
    // ports, applies the ones that changed and slices blocks longer than the prepared size.
    const auto* module = raw_lv2::descriptor (ZIROVOVED_LV2_PATH "/libZI RoVoved.so");
    ASSERT_NE (module, nullptr);
    raw_lv2::Instance instance (*module, 48000.0, raw_lv2::BlockOption::int8, 256);
    ASSERT_TRUE (instance.valid());

    const auto speech = sibilantSpeech (48000.0, 256 * 400);
    std::array<std::vector<float>, 2> in { speech, speech }, out { speech, speech };
    const float defaults[] { 0.0f, 1.2f, -14.0f, 4800.0f, 4.5f, 7600.0f, 4.5f, 12000.0f, 4.5f };
    std::copy (std::begin (defaults), std::end (defaults), instance.controls.begin());

    // The first block after activation prepares the processor again on the host's values.
    int total = 0;
    {
        AllocationCounter counter;
        instance.run (in, out, 0, 256);
        total += counter.count();
    }

    size_t offset = 256;
    for (int b = 0; b < 300 && offset < speech.size(); ++b)
    {
        instance.controls[3] = 3000.0f + 20.0f * (float) b;
        instance.controls[1] = 0.5f + 0.005f * (float) b;
        instance.controls[2] = -24.0f + 0.05f * (float) b;
        instance.controls[6] = (float) (b % 13);
        instance.controls[0] = b >= 100 && b < 200 ? 1.0f : 0.0f;
        instance.enabled = b % 50 == 7 ? 0.0f : 1.0f;
        instance.freeWheeling = b % 70 == 3 ? 1.0f : 0.0f;

        // Mostly ordinary blocks, now and then one longer than the prepared size, or none.
        const auto length = (uint32_t) std::min<size_t> (b % 17 == 0 ? 700 : (b % 23 == 0 ? 0 : 256), speech.size() - offset);
        AllocationCounter counter;
        instance.run (in, out, offset, length);
        total += counter.count();
        offset += length;
    }

    EXPECT_EQ (total, 0);
}

namespace
{
/** The host's side of an open window whose write_function is slow: the first write waits
    (up to 10 s) until the audio thread has finished `runsToWaitFor` blocks. */
struct SlowHost
{
    static constexpr int runsToWaitFor = 20;
    std::atomic<int> runs { 0 }, writes { 0 };
    std::atomic<bool> audioRanDuringWrite { false }, firstWriteDone { false };

    static void write (LV2UI_Controller c, uint32_t, uint32_t, uint32_t, const void*)
    {
        auto& host = *static_cast<SlowHost*> (c);
        if (host.writes++ > 0)
            return;
        const auto target = host.runs.load() + runsToWaitFor;
        for (int waited = 0; waited < 10000 && host.runs.load() < target; ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        host.audioRanDuringWrite = host.runs.load() >= target;
        host.firstWriteDone = true;
    }
};
}

TEST (Allocation, Lv2RunNeitherAllocatesNorWaitsWithTheWindowOpen)
{
    // The window open on the host's UI thread, the host automating every port on the audio
    // thread, and a host whose write_function takes its time: run() must neither allocate
    // nor wait for the window.
    auto* display = x11_test::openDisplay();
    ASSERT_NE (display, nullptr) << "no X display: this test needs one (xvfb-run)";
    const auto parent = x11_test::openParent (display);

    auto* library = dlopen (ZIROVOVED_LV2_PATH "/libZI RoVoved.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr);
    const auto* module = raw_lv2::descriptor (ZIROVOVED_LV2_PATH "/libZI RoVoved.so");
    const auto* ui = reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor")) (0);
    ASSERT_TRUE (module != nullptr && ui != nullptr);

    raw_lv2::Instance instance (*module, 48000.0, raw_lv2::BlockOption::int4, 256);
    ASSERT_TRUE (instance.valid());
    const auto speech = sibilantSpeech (48000.0, 256 * 400);
    std::array<std::vector<float>, 2> in { speech, speech }, out { speech, speech };
    instance.controls = { 0.0f, 1.2f, -14.0f, 4800.0f, 4.5f, 7600.0f, 4.5f, 12000.0f, 4.5f };
    instance.run (in, out, 0, 256);

    // A restore before the window opens makes its first idle tell the host every value.
    std::map<uint32_t, std::pair<uint32_t, std::string>> stored;
    const auto& state = *static_cast<const LV2_State_Interface*> (instance.extension (LV2_STATE__interface));
    state.save (instance.get(), [] (LV2_State_Handle h, uint32_t key, const void* v, size_t size, uint32_t type, uint32_t) {
        (*static_cast<decltype (stored)*> (h))[key] = { type, std::string (static_cast<const char*> (v), size) };
        return LV2_STATE_SUCCESS; }, &stored, 0, nullptr);
    ASSERT_EQ (state.restore (instance.get(), [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        auto& values = *static_cast<decltype (stored)*> (h);
        const auto found = values.find (key);
        if (found == values.end()) return nullptr;
        *size = found->second.second.size(); *type = found->second.first; *flags = LV2_STATE_IS_POD;
        return found->second.second.data(); }, &stored, 0, nullptr), LV2_STATE_SUCCESS);

    SlowHost host;
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, instance.get() };
    const LV2_Feature parentFeature { LV2_UI__parent, (void*) parent };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* features[] { &instanceAccess, &parentFeature, &idleFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    auto* handle = ui->instantiate (ui, "", "", SlowHost::write, &host, &widget, features);
    ASSERT_NE (handle, nullptr);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));

    std::atomic<bool> audioDone { false };
    int total = 0;
    std::thread audio ([&] {
        size_t offset = 256;
        AllocationCounter counter;
        for (int b = 0; b < 300 || ! host.firstWriteDone.load(); ++b)
        {
            for (size_t i = 0; i < instance.controls.size(); ++i)
                instance.controls[i] = i == 0 ? (float) ((b / 40) % 2) : instance.controls[i] * (b % 2 == 0 ? 1.01f : 0.99f);
            instance.enabled = b % 60 == 30 ? 0.0f : 1.0f;
            instance.run (in, out, offset, 256);
            offset = offset + 512 < speech.size() ? offset + 256 : 256;
            ++host.runs;
        }
        total = counter.count();
        audioDone = true;
    });

    // The UI thread: idle calls (the editor repaints, hears of every applied value) and the
    // host's own values arriving through port_event.
    for (int tick = 0; ! audioDone.load(); ++tick)
    {
        const float value = -20.0f + (float) (tick % 10);
        ui->port_event (handle, raw_lv2::firstControl + 2, sizeof (float), 0, &value);
        idle->idle (handle);
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    audio.join();

    ui->cleanup (handle);
    XDestroyWindow (display, parent);
    XCloseDisplay (display);

    EXPECT_EQ (total, 0);
    EXPECT_GT (host.writes.load(), 0);
    EXPECT_TRUE (host.audioRanDuringWrite.load()) << "run() waited while the window was inside the host's write_function";
}
