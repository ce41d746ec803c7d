// Parameter and settings blocks are copied and compared as whole records, padding included: the
// blocks start value-initialised, so their padding is zero and a byte compare compares values.
#pragma once

#include <cstring>
#include <type_traits>

template <class T>
void CopyRecord(T& to, const T& from)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(&to, &from, sizeof(T));
}

template <class T>
bool SameRecord(const T& a, const T& b)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
