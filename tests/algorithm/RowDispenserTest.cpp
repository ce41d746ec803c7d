// The dispenser hands every row to exactly one thread, whichever way the rows are taken.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "algorithm/RowDispenser.h"

namespace {

// Rows taken by `threads` threads at once; counts how often each row was handed out.
template <class TakeAll>
std::vector<int> HandOut(int rows, int threads, TakeAll takeAll)
{
    RowDispenser dispenser;
    dispenser.Reset(rows);
    std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
    std::vector<std::thread> team;
    for (int t = 0; t < threads; ++t)
        team.emplace_back([&] { takeAll(dispenser, seen); });
    for (std::thread& t : team)
        t.join();
    std::vector<int> counts;
    for (const auto& s : seen)
        counts.push_back(s.load());
    return counts;
}

TEST(RowDispenser, EveryRowExactlyOnce)
{
    for (const int rows : {0, 1, 7, 1000, 4099}) {
        SCOPED_TRACE(rows);
        const auto single = HandOut(rows, 6, [](RowDispenser& d, std::vector<std::atomic<int>>& seen) {
            int32_t row;
            while (d.Take(row))
                ++seen[static_cast<size_t>(row)];
        });
        EXPECT_EQ(single, std::vector<int>(static_cast<size_t>(rows), 1));
        const auto runs = HandOut(rows, 6, [](RowDispenser& d, std::vector<std::atomic<int>>& seen) {
            int32_t first, count;
            while (d.TakeRun(first, count)) {
                EXPECT_GE(count, 1);
                EXPECT_LE(count, 16);
                for (int32_t r = first; r < first + count; ++r)
                    ++seen[static_cast<size_t>(r)];
            }
        });
        EXPECT_EQ(runs, std::vector<int>(static_cast<size_t>(rows), 1));
    }
}

} // namespace
