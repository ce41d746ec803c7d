// Small helpers every deliverable shares: the seconds clock, thread names and printf-style strings.
#pragma once

#include <cstddef>
#include <string>

// Seconds since an arbitrary fixed point, from a steady clock (log prefixes "%.3f: " and timing lines).
double SecondsNow();

// Names the calling thread. The system keeps only 15 characters, so a short form that stays distinct
// goes to the system; the full name (its first kThreadNameCapacity characters) is kept for
// diagnostics.
inline constexpr size_t kThreadNameCapacity = 63;
void SetThreadName(const std::string& fullName, const std::string& shortName = {});
std::string CurrentThreadName();

std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
