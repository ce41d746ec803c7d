/*
 * Reads a cgroup cpu.max text strictly from left to right (quota, one space, period, at most one
 * newline) and turns it into whole processors.
 */
#include "common/ProcessorCount.h"

#include <charconv>
#include <climits>
#include <cstdint>

namespace {

bool ParseCount(std::string_view& text, int64_t& value)
{
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || value <= 0)
        return false;
    text.remove_prefix(static_cast<size_t>(next - text.data()));
    return true;
}

} // namespace

int ProcessorsOfCpuMax(std::string_view text)
{
    int64_t quota = 0;
    int64_t period = 0;
    if (!ParseCount(text, quota) || text.empty() || text.front() != ' ')
        return 0;
    text.remove_prefix(1);
    if (!ParseCount(text, period))
        return 0;
    if (!text.empty() && text != "\n")
        return 0;
    // Rounds up from the remainder, since adding period - 1 first could overflow: "150000 100000"
    // gives 1 + 1 = 2.
    const int64_t processors = quota / period + (quota % period != 0 ? 1 : 0);
    return processors > INT_MAX ? INT_MAX : static_cast<int>(processors);
}
