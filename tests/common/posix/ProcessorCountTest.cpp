#include <gtest/gtest.h>

#include <sched.h>

#include "common/ProcessorCount.h"

namespace {

// Confines the calling thread to its first n permitted processors for its lifetime.
class Confined {
public:
    explicit Confined(int n)
    {
        EXPECT_EQ(sched_getaffinity(0, sizeof(m_Before), &m_Before), 0);
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
            if (CPU_ISSET(cpu, &m_Before)) {
                CPU_SET(cpu, &narrow);
                ++taken;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof(narrow), &narrow), 0);
    }
    ~Confined() { sched_setaffinity(0, sizeof(m_Before), &m_Before); }

private:
    cpu_set_t m_Before;
};

} // namespace

// A process confined by its affinity counts only the processors it may run on.
TEST(ProcessorCount, IsTheAffinityOfTheProcess)
{
    const int all = ProcessorCount();
    ASSERT_GE(all, 1);
    {
        Confined one(1);
        EXPECT_EQ(ProcessorCount(), 1);
    }
    if (all >= 2) {
        Confined two(2);
        EXPECT_EQ(ProcessorCount(), 2);
    }
    EXPECT_EQ(ProcessorCount(), all);
}
