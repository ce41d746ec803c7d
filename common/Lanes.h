// The lane layer: one set of arithmetic written once for a float and for a vector of floats, so
// that the scalar and the vector paths of a filter perform the same operations in the same order
// and give the same bits, and the filters name no intrinsic for what it covers.
//
// Lane<V> has, for V = float and V = Vec4 (four floats in one 128-bit register):
//   kFloats                  floats per lane
//   Load, Store              unaligned, kFloats floats
//   LoadFirst, StoreFirst    only the first n (≤ kFloats) floats; the missing ones load as 0, are
//                            computed along and dropped, so the present ones get the arithmetic
//                            of a full vector
//   Splat, Add, Sub, Mul
// Wider lanes (eight floats on 256 bits, sixteen on 512) slot in as further specialisations with
// the same members; code written on Lane<V> takes them unchanged. The default build targets plain
// x86-64, so only the 128-bit type exists today.
#pragma once

#include <emmintrin.h>

#include <algorithm>

template <typename V>
struct Lane;

template <>
struct Lane<float> {
    static constexpr int kFloats = 1;
    static float Load(const float* p) { return *p; }
    static void Store(float* p, float v) { *p = v; }
    static float LoadFirst(const float* p, int n) { return n >= 1 ? *p : 0.0f; }
    static void StoreFirst(float* p, float v, int n)
    {
        if (n >= 1)
            *p = v;
    }
    static float Splat(float v) { return v; }
    static float Add(float a, float b) { return a + b; }
    static float Sub(float a, float b) { return a - b; }
    static float Mul(float a, float b) { return a * b; }
};

// Four floats in one 128-bit register (wrapped: a bare __m128 loses its attributes as a template
// argument).
struct Vec4 {
    __m128 v;
};

template <>
struct Lane<Vec4> {
    static constexpr int kFloats = 4;
    static Vec4 Load(const float* p) { return {_mm_loadu_ps(p)}; }
    static void Store(float* p, Vec4 a) { _mm_storeu_ps(p, a.v); }
    static Vec4 LoadFirst(const float* p, int n)
    {
        if (n >= 4)
            return {_mm_loadu_ps(p)};
        alignas(16) float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::copy(p, p + n, v);
        return {_mm_load_ps(v)};
    }
    static void StoreFirst(float* p, Vec4 a, int n)
    {
        if (n >= 4) {
            _mm_storeu_ps(p, a.v);
            return;
        }
        alignas(16) float v[4];
        _mm_store_ps(v, a.v);
        std::copy(v, v + n, p);
    }
    static Vec4 Splat(float v) { return {_mm_set1_ps(v)}; }
    static Vec4 Add(Vec4 a, Vec4 b) { return {_mm_add_ps(a.v, b.v)}; }
    static Vec4 Sub(Vec4 a, Vec4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    static Vec4 Mul(Vec4 a, Vec4 b) { return {_mm_mul_ps(a.v, b.v)}; }
};
