// How many processors this process may use: the base of the thread-count rule and of the runner's
// decision to spin at a barrier.
#pragma once

#include <string_view>

// The processors this process may run on (its affinity), no more than its control group's CPU
// limit where one is set (rounded up). At least 1.
int ProcessorCount();

// The processors a cgroup cpu.max text grants ("quota period", in microseconds each): the quota
// over the period, rounded up. 0 when the text sets no limit ("max …") or is not understood.
int ProcessorsOfCpuMax(std::string_view text);
