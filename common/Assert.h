// Programming-error checks. They stay on in every build: a violated condition is named on
// standard error and the process aborts.
#pragma once

[[noreturn]] void AssertionFailed(const char* condition, const char* file, int line);

#define CALMORA_ASSERT(condition) ((condition) ? static_cast<void>(0) : AssertionFailed(#condition, __FILE__, __LINE__))
