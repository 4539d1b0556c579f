// Adding, showing and removing the built plug-in many times over must never crash the
// host nor leave a thread of the plug-in running. The cycles run in a child process so
// that a crash is reported as a failure of this test instead of ending the suite.

#include "HostedPlugin.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
struct ChildResult
{
    bool finished = false;
    int exitCode = -1;
    int signal = 0;
    juce::String output;
};

/** Runs a program with HOME set to `home`, waiting at most `timeoutMs`. */
ChildResult runChild (const juce::StringArray& args, const juce::File& home, int timeoutMs)
{
    juce::TemporaryFile log;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    juce::StringArray environment;
    for (auto** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "HOME=", 5) != 0)
            environment.add (*e);
    environment.add ("HOME=" + home.getFullPathName());

    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);
    for (auto& e : environment)
        envp.push_back (const_cast<char*> (e.toRawUTF8()));
    envp.push_back (nullptr);

    ChildResult result;
    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        result.output = "could not start " + args[0];
        return result;
    }

    int status = 0;
    for (int waited = 0;; waited += 50)
    {
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            result.finished = true;
            break;
        }
        if (waited >= timeoutMs)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            break;
        }
        juce::Thread::sleep (50);
    }

    if (result.finished && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    if (result.finished && WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    result.output = log.getFile().loadFileAsString();
    return result;
}

class PluginCycle : public ::testing::TestWithParam<const char*> {};
}

// The crash this guards against showed in about half of all five-cycle runs; forty
// cycles in each format leave no room for luck.
TEST_P (PluginCycle, AddShowRemoveAgainManyTimes)
{
    const juce::String format (GetParam());
    const juce::String identifier = format == "VST3" ? hostPaths::vst3() : juce::String (ZIROVOVED_LV2_URI);
    const auto home = hosted::makeHomeWithBundle();

    const auto result = runChild ({ PLUGIN_CYCLE_HOST_PATH, format, identifier, "40" }, home, 240000);
    home.deleteRecursively (false);

    ASSERT_TRUE (result.finished) << "the host hung:\n" << result.output;
    EXPECT_EQ (result.signal, 0) << "the host crashed with signal " << result.signal << " (" << strsignal (result.signal) << "):\n" << result.output;
    EXPECT_EQ (result.exitCode, 0) << result.output;
    // Unloading is refused, whatever the compiler left in the library.
    EXPECT_TRUE (result.output.contains ("library still mapped: yes")) << result.output;
    std::cout << result.output;
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginCycle, ::testing::Values ("VST3", "LV2"));
