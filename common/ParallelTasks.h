// Independent tasks run side by side: each on the next free thread, the calling thread among them.
// Each task writes only its own results, so what they compute does not depend on the number of
// threads or on which thread ran which task.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

// Runs every task once, on at most `threads` threads at once (1 or less: one after the other on the
// calling thread), and returns when all have ended. A task that throws stops no other; the first
// failure in the tasks' order is rethrown at the end. Where the system gives fewer threads, those
// it gave run the rest.
inline void RunTasks(const std::vector<std::function<void()>>& tasks, int threads)
{
    if (tasks.empty())
        return;
    std::vector<std::exception_ptr> failures(tasks.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k = next++; k < tasks.size(); k = next++) {
            try {
                tasks[k]();
            } catch (...) {
                failures[k] = std::current_exception();
            }
        }
    };
    {
        const size_t helpers = std::min(tasks.size(), static_cast<size_t>(std::max(threads, 1))) - 1;
        std::vector<std::jthread> pool;
        try {
            for (size_t t = 0; t < helpers; ++t)
                pool.emplace_back(work);
        } catch (const std::system_error&) {
        }
        work();
    }
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
