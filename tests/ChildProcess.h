#pragma once

// Runs a program of the tests in a child process, so that a crash or a hang is reported as
// a failure of the test instead of ending the suite.

#include <juce_core/juce_core.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace child_process
{
struct Result
{
    bool finished = false;
    int exitCode = -1;
    int signal = 0;
    juce::String output;
};

/** Runs `args` with this process's environment changed by `changes` (an empty value
    removes the variable), waiting at most `timeoutMs`; output and errors are collected. */
inline Result run (const juce::StringArray& args, const std::map<juce::String, juce::String>& changes, int timeoutMs)
{
    juce::TemporaryFile log;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFile().getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    juce::StringArray environment;
    for (auto** e = environ; *e != nullptr; ++e)
        if (changes.count (juce::String (*e).upToFirstOccurrenceOf ("=", false, false)) == 0)
            environment.add (*e);
    for (const auto& [name, value] : changes)
        if (value.isNotEmpty())
            environment.add (name + "=" + value);

    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);
    for (auto& e : environment)
        envp.push_back (const_cast<char*> (e.toRawUTF8()));
    envp.push_back (nullptr);

    Result result;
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
}
