/*
 * Runs numbered tasks on several threads but reports them in index order. Workers draw indices
 * from a shared atomic counter, then mark them finished under a mutex.
 */
#include "render/ParallelJobs.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace render
{
void runInParallel (int count, int threads, const std::function<void (int)>& task, const std::function<void (int)>& inOrder)
{
    std::atomic<int> next { 0 };
    std::mutex mutex;
    std::vector<bool> finished ((size_t) std::max (count, 0), false);
    int reported = 0;

    const auto work = [&]
    {
        for (int i = next++; i < count; i = next++)
        {
            task (i);

            const std::lock_guard<std::mutex> lock (mutex);
            finished[(size_t) i] = true;
            // If tasks 1 and 2 finish before 0, nothing is reported until 0 is done; its thread
            // then reports all three. The lock is held during inOrder, so calls never overlap.
            while (reported < count && finished[(size_t) reported])
                inOrder (reported++);
        }
    };

    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too.
    for (int t = 1; t < std::min (threads, count); ++t)
        pool.emplace_back (work);
    work();

    for (auto& thread : pool)
        thread.join();
}
}
