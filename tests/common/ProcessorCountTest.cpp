/*
 * Checks how a "quota period" text becomes a processor count: the quotient is rounded up, so
 * 150000 over 100000 gives 2 and 50000 over 100000 gives 1. A result of 0 means that the text sets
 * no usable limit, which covers "max", zero or negative numbers and any departure from two plain
 * integers with a single blank between them.
 */
#include <gtest/gtest.h>

#include "common/ProcessorCount.h"

TEST(ProcessorCount, CpuMaxGrantsTheQuotaOverThePeriodRoundedUp)
{
    struct Case {
        const char* text;
        int processors;
    };
    const Case cases[] = {
        {"150000 100000", 2},
        {"150000 100000\n", 2},
        {"100000 100000\n", 1},
        {"50000 100000\n", 1},
        {"400000 100000\n", 4},
        {"1 1000000\n", 1},
        {"max 100000\n", 0},
        {"max\n", 0},
        {"", 0},
        {"0 100000\n", 0},
        {"-5 100000\n", 0},
        {"150000 0\n", 0},
        {"150000\n", 0},
        {"150000 100000 7\n", 0},
        {"150000  100000\n", 0},
        {"1e5 100000\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessorsOfCpuMax(c.text), c.processors) << '"' << c.text << '"';
}
