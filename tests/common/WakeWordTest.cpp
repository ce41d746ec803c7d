// The runner's barrier sleeps on a wake word: a change followed by NotifyAll must reach every
// thread that saw the old value, however the sleeps and the changes interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/WakeWord.h"

// A barrier of several threads that always sleep (no spinning), thousands of times over: a lost
// wake-up leaves a thread asleep for ever. The test then wakes everyone itself and fails, instead of
// hanging.
TEST(WakeWord, EveryChangeReachesEverySleeper)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    WakeWord word;
    std::atomic<int> remaining{kThreads};
    std::atomic<int> roundsDone{0};
    std::atomic<bool> stop{false};
    auto body = [&] {
        for (int round = 0; round < kRounds && !stop.load(); ++round) {
            const uint32_t seen = word.Load();
            if (remaining.fetch_sub(1) == 1) {
                remaining.store(kThreads); // before the change that lets the others go on
                word.Increment();
                word.NotifyAll();
            } else {
                while (word.Load() == seen && !stop.load())
                    word.Wait(seen);
            }
            roundsDone.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(body);

    // Only a thread that sleeps through a change stops the rounds for this long.
    int last = -1;
    auto lastProgress = std::chrono::steady_clock::now();
    while (roundsDone.load() < kThreads * kRounds) {
        const int done = roundsDone.load();
        const auto now = std::chrono::steady_clock::now();
        if (done != last) {
            last = done;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::seconds(60)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const int done = roundsDone.load();
    stop = true;
    word.Increment();
    word.NotifyAll();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(done, kThreads * kRounds) << "a thread slept through a change of the word";
}
