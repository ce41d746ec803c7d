#include "common/ParallelTasks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Every task runs exactly once whatever the thread count, and a failure stops no other task: the
// one rethrown is the first in the tasks' order, not the first to happen.
TEST(ParallelTasks, EachTaskOnceAndTheFirstFailureInOrder)
{
    for (int threads : {0, 1, 3, 16}) {
        SCOPED_TRACE(threads);
        constexpr int kTasks = 40;
        std::vector<int> runs(kTasks, 0);
        std::vector<std::function<void()>> tasks;
        for (int k = 0; k < kTasks; ++k)
            tasks.push_back([&runs, k] {
                ++runs[static_cast<size_t>(k)];
                if (k == 7 || k == 30)
                    throw std::runtime_error("task " + std::to_string(k));
            });
        try {
            RunTasks(tasks, threads);
            ADD_FAILURE() << "no failure rethrown";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "task 7");
        }
        EXPECT_EQ(runs, std::vector<int>(kTasks, 1));
    }
    RunTasks({}, 4); // nothing to run
}

} // namespace
