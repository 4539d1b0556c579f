// Adding, showing and removing the built plug-in many times over must never crash the
// host nor leave a thread of the plug-in running. The cycles run in a child process so
// that a crash is reported as a failure of this test instead of ending the suite.

#include "HostedPlugin.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <cstring>

namespace
{
class PluginCycle : public ::testing::TestWithParam<const char*> {};
}

// The crash this guards against showed in about half of all five-cycle runs; forty
// cycles in each format leave no room for luck.
TEST_P (PluginCycle, AddShowRemoveAgainManyTimes)
{
    const juce::String format (GetParam());
    const juce::String identifier = format == "VST3" ? hostPaths::vst3() : juce::String (ZIROVOVED_LV2_URI);
    const auto home = hosted::makeHomeWithBundle();

    const auto result = child_process::run ({ PLUGIN_CYCLE_HOST_PATH, format, identifier, "40" }, { { "HOME", home.getFullPathName() } }, 240000);
    home.deleteRecursively (false);

    ASSERT_TRUE (result.finished) << "the host hung:\n" << result.output;
    EXPECT_EQ (result.signal, 0) << "the host crashed with signal " << result.signal << " (" << strsignal (result.signal) << "):\n" << result.output;
    EXPECT_EQ (result.exitCode, 0) << result.output;
    // Unloading is refused, whatever the compiler left in the library.
    EXPECT_TRUE (result.output.contains ("library still mapped: yes")) << result.output;
    std::cout << result.output;
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginCycle, ::testing::Values ("VST3", "LV2"));
