// The built LV2 in the smallest host (Lv2TestHost.cpp), each run in a child process: as in
// headless hosts (a PipeWire filter-chain, a command-line host) no X server needed, none
// lost, hardly any wake-ups while idle, and instances made and destroyed from two host
// threads at once; and windows opened and closed while other instances run.

#include "ChildProcess.h"

#include <gtest/gtest.h>

namespace
{
const juce::String module = juce::String (ZIROVOVED_LV2_PATH) + "/libZI RoVoved.so";

void expectClean (const child_process::Result& result)
{
    ASSERT_TRUE (result.finished) << "the host hung:\n" << result.output;
    EXPECT_EQ (result.signal, 0) << "the host died of signal " << result.signal << ":\n" << result.output;
    EXPECT_EQ (result.exitCode, 0) << result.output;
}
}

TEST (Lv2Headless, RunsWithNoDisplayAtAllAndHardlyWakesWhileIdle)
{
    expectClean (child_process::run ({ LV2_TEST_HOST_PATH, module, "run", "1" }, { { "DISPLAY", "" } }, 60000));

    // An idle instance, as in an always-on microphone chain: no polling thread.
    const auto idle = child_process::run ({ LV2_TEST_HOST_PATH, module, "idle" }, { { "DISPLAY", "" } }, 60000);
    expectClean (idle);
    const auto rate = idle.output.fromFirstOccurrenceOf ("wake-ups per second:", false, false).trim();
    ASSERT_TRUE (rate.isNotEmpty()) << idle.output;
    EXPECT_LT (rate.getDoubleValue(), 50.0) << idle.output;
}

TEST (Lv2Headless, KeepsRunningWhenTheXServerGoesAway)
{
    // A display is set, as in a user's session, and its server is killed while the
    // instance runs: a host with no window open must not notice.
    const juce::String script =
        "displayfile=$(mktemp); exec 3>\"$displayfile\"\n"
        "Xvfb -displayfd 3 -nolisten tcp >/dev/null 2>&1 & server=$!\n"
        "for i in $(seq 100); do [ -s \"$displayfile\" ] && break; sleep 0.1; done\n"
        "[ -s \"$displayfile\" ] || { echo 'Xvfb did not start'; exit 3; }\n"
        "DISPLAY=:$(head -n1 \"$displayfile\") \"$1\" \"$2\" run 3 & host=$!\n"
        "sleep 1; kill -9 $server\n"
        "wait $host; status=$?; rm -f \"$displayfile\"; exit $status\n";
    expectClean (child_process::run ({ "/bin/bash", "-c", script, "x", LV2_TEST_HOST_PATH, module }, {}, 60000));
}

TEST (Lv2Headless, TwoHostThreadsMakeAndDestroyInstancesAtOnce)
{
    const auto result = child_process::run ({ LV2_TEST_HOST_PATH, module, "threads", "10" }, { { "DISPLAY", "" } }, 120000);
    expectClean (result);
    std::cout << result.output;
}

TEST (Lv2Windows, OpenAndCloseWhileOtherInstancesRun)
{
    // JUCE's message loop changes hands at every window: the plug-in's own thread between
    // windows, the host's UI thread while one is open. Some hosts take their window down
    // before the plug-in's.
    const auto result = child_process::run ({ LV2_TEST_HOST_PATH, module, "windows", "20" }, {}, 180000);
    expectClean (result);
    EXPECT_TRUE (result.output.contains ("window cycles: 20")) << result.output;
}
