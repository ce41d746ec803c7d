// What a thread leaves behind when it ends. MinGW's runtime gives a thread's thread_local storage back
// to the heap before it runs their destructors, so a thread-local object with a destructor frees
// whatever the heap has written into it meanwhile. This program's operator new and delete note
// every block while a test watches, so such a free shows as a pointer new never handed out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/Helpers.h"

namespace {

class AllocationWatch {
public:
    AllocationWatch()
    {
        Lock lock;
        s_iLive = 0;
        s_iForeign = 0;
        s_bWatching = true;
    }
    ~AllocationWatch()
    {
        Lock lock;
        s_bWatching = false;
    }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;

    int ForeignFrees() const
    {
        Lock lock;
        return s_iForeign;
    }

    static void Allocated(void* p)
    {
        Lock lock;
        if (s_bWatching && s_iLive < kMaxLive)
            s_Live[s_iLive++] = p;
    }
    // False for a pointer that new did not hand out while watching: it must not reach free.
    static bool Freeing(void* p)
    {
        Lock lock;
        if (!s_bWatching)
            return true;
        for (int i = 0; i < s_iLive; ++i) {
            if (s_Live[i] == p) {
                s_Live[i] = s_Live[--s_iLive];
                return true;
            }
        }
        ++s_iForeign;
        return false;
    }

private:
    // A spin lock: the watch itself must not allocate.
    class Lock {
    public:
        Lock()
        {
            while (s_Busy.test_and_set(std::memory_order_acquire))
                std::this_thread::yield();
        }
        ~Lock() { s_Busy.clear(std::memory_order_release); }
    };

    static constexpr int kMaxLive = 1 << 14;
    static inline std::atomic_flag s_Busy;
    static inline bool s_bWatching = false;
    static inline void* s_Live[kMaxLive];
    static inline int s_iLive = 0;
    static inline int s_iForeign = 0;
};

} // namespace

void* operator new(size_t n)
{
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p)
        throw std::bad_alloc();
    AllocationWatch::Allocated(p);
    return p;
}

void operator delete(void* p) noexcept
{
    if (p && AllocationWatch::Freeing(p))
        std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

// Threads that name themselves (a name too long to be kept inside a std::string), many times over:
// on the heap's every layout, each frees only what it allocated.
TEST(ThreadExit, ANamedThreadFreesOnlyWhatItAllocated)
{
    const AllocationWatch watch;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([i] { SetThreadName(StringPrintf("Processing thread %i of a long run", i)); });
        for (std::thread& t : threads)
            t.join();
    }
    EXPECT_EQ(watch.ForeignFrees(), 0);
}
