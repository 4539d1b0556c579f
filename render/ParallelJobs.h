#pragma once

#include <functional>

namespace render
{
/** Runs `task (i)` for every i in [0, count) on up to `threads` threads. `inOrder (i)` is
    called once for each i, in increasing order, as soon as task i and every earlier task
    have finished; those calls never overlap. */
void runInParallel (int count, int threads, const std::function<void (int)>& task, const std::function<void (int)>& inOrder);
}
