// The smallest LV2 host around the built module, for what only a process of its own shows:
//
//   lv2_test_host <module.so> idle            one instance runs, then idles; prints the
//                                             process's wake-ups per second while idle
//   lv2_test_host <module.so> run SECONDS     one instance runs blocks for SECONDS
//   lv2_test_host <module.so> threads SECONDS two threads make, run and destroy
//                                             instances for SECONDS
//   lv2_test_host <module.so> windows CYCLES  an audio thread runs one instance throughout;
//                                             each cycle makes a second one, opens its
//                                             window in an X window of ours, idles it,
//                                             closes it (some cycles take the parent down
//                                             first, as a closing host may) and destroys it
//
// Exits 0 when every instance and window was made and ran.

#include "RawLv2.h"
#include "X11TestDisplay.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

/** Voluntary context switches of every thread of this process so far: each is a thread
    going to sleep, so one wake-up. (Preemption by a busy machine is not counted.) */
long contextSwitches()
{
    long total = 0;
    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream status (std::string ("/proc/self/task/") + entry->d_name + "/status");
            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    total += std::atol (line.substr (line.find (':') + 1).c_str());
        }
        closedir (tasks);
    }
    return total;
}

/** One instance with silence in, for `blocks` blocks of 256 samples. */
bool runInstance (const LV2_Descriptor& module, int blocks)
{
    raw_lv2::Instance instance (module, 48000.0, raw_lv2::BlockOption::int4, 256);
    if (! instance.valid())
        return false;
    std::array<std::vector<float>, 2> in { std::vector<float> (256, 0.1f), std::vector<float> (256, 0.1f) }, out = in;
    instance.controls = { 0.0f, 1.2f, -14.0f, 4800.0f, 4.5f, 7600.0f, 4.5f, 12000.0f, 4.5f };
    for (int b = 0; b < blocks; ++b)
        instance.run (in, out, 0, 256);
    return instance.latency == 0.0f;
}

int windowCycles (const char* modulePath, const LV2_Descriptor& module, int cycles)
{
    auto* display = x11_test::openDisplay();
    if (display == nullptr)
    {
        std::fprintf (stderr, "no X display: the window cycles need one\n");
        return 1;
    }

    auto* library = dlopen (modulePath, RTLD_NOW | RTLD_LOCAL);
    const auto entry = library != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2ui_descriptor")) : nullptr;
    const auto* ui = entry != nullptr ? entry (0) : nullptr;
    if (ui == nullptr)
        return 1;
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));

    std::atomic<bool> stop { false };
    bool failed = false;
    int done = 0;
    std::thread audio ([&] {
        raw_lv2::Instance instance (module, 48000.0, raw_lv2::BlockOption::int4, 256);
        std::array<std::vector<float>, 2> in { std::vector<float> (256, 0.1f), std::vector<float> (256, 0.1f) }, out = in;
        for (int b = 0; ! stop; ++b)
        {
            instance.controls[2] = -20.0f + (float) (b % 10);
            instance.run (in, out, 0, 256);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    const auto write = [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {};
    for (int cycle = 0; cycle < cycles && ! failed; ++cycle, ++done)
    {
        raw_lv2::Instance instance (module, 48000.0, raw_lv2::BlockOption::int4, 256);
        std::array<std::vector<float>, 2> in { std::vector<float> (256), std::vector<float> (256) }, out = in;
        instance.run (in, out, 0, 256);

        const auto parent = x11_test::openParent (display);
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, instance.get() };
        const LV2_Feature parentFeature { LV2_UI__parent, (void*) parent };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] { &instanceAccess, &parentFeature, &idleFeature, nullptr };
        LV2UI_Widget widget = nullptr;
        auto* handle = ui->instantiate (ui, "", "", write, nullptr, &widget, features);
        if (handle == nullptr || widget == nullptr)
        {
            std::fprintf (stderr, "cycle %d: no window\n", cycle);
            failed = true;
            break;
        }

        for (int i = 0; i < 5 + cycle % 7; ++i)
        {
            idle->idle (handle);
            instance.run (in, out, 0, 256);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        // Every third cycle the host's own window goes first, as some hosts close.
        if (cycle % 3 == 2)
        {
            XDestroyWindow (display, parent);
            XSync (display, 0);
            ui->cleanup (handle);
        }
        else
        {
            ui->cleanup (handle);
            XDestroyWindow (display, parent);
            XSync (display, 0);
        }

        // The plug-in's own message loop runs again between windows.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    stop = true;
    audio.join();
    XCloseDisplay (display);
    std::printf ("window cycles: %d\n", done);
    return failed ? 1 : 0;
}
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: lv2_test_host <module.so> idle | run SECONDS | threads SECONDS | windows CYCLES\n");
        return 2;
    }

    const auto* module = raw_lv2::descriptor (argv[1]);
    if (module == nullptr)
    {
        std::fprintf (stderr, "cannot load %s\n", argv[1]);
        return 1;
    }

    const std::string mode (argv[2]);
    const auto seconds = argc > 3 ? std::atof (argv[3]) : 0.0;
    const auto until = Clock::now() + std::chrono::milliseconds ((long) (seconds * 1000.0));

    if (mode == "idle")
    {
        raw_lv2::Instance instance (*module, 48000.0, raw_lv2::BlockOption::int4, 256);
        if (! instance.valid())
            return 1;
        std::array<std::vector<float>, 2> in { std::vector<float> (256), std::vector<float> (256) }, out = in;
        instance.run (in, out, 0, 256);

        // Past the start-up, when JUCE's timers settle to their idle rate.
        std::this_thread::sleep_for (std::chrono::seconds (3));
        const auto before = contextSwitches();
        std::this_thread::sleep_for (std::chrono::seconds (3));
        // This thread's own sleep counts once.
        std::printf ("wake-ups per second: %.1f\n", (double) (contextSwitches() - before - 1) / 3.0);
        return 0;
    }

    if (mode == "run")
    {
        raw_lv2::Instance instance (*module, 48000.0, raw_lv2::BlockOption::int4, 256);
        if (! instance.valid())
            return 1;
        std::array<std::vector<float>, 2> in { std::vector<float> (256, 0.1f), std::vector<float> (256, 0.1f) }, out = in;
        long blocks = 0;
        while (Clock::now() < until)
        {
            instance.run (in, out, 0, 256);
            if (++blocks % 100 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        std::printf ("ran %ld blocks\n", blocks);
        return 0;
    }

    if (mode == "threads")
    {
        std::atomic<bool> failed { false };
        std::atomic<long> made { 0 };
        const auto work = [&] {
            while (Clock::now() < until && ! failed)
            {
                if (! runInstance (*module, 4))
                    failed = true;
                ++made;
            }
        };
        std::thread first (work), second (work);
        first.join();
        second.join();
        std::printf ("instances made and destroyed: %ld\n", made.load());
        return failed ? 1 : 0;
    }

    if (mode == "windows")
        return windowCycles (argv[1], *module, (int) seconds);

    std::fprintf (stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
