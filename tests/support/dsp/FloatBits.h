#pragma once
// The bits of a float, for tests that compare samples exactly (a -0 against a +0, one NaN
// against another), and an FNV-1a hash over the bits of a render, for tests that hold a kernel's
// output to the samples it gave when its golden value was taken.
#include <cstdint>
#include <cstring>

namespace zorv::test {

inline uint32_t bitsOf(float x) {
    uint32_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOfBits(uint32_t b) {
    float x = 0.0f;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// FNV-1a (64 bits) over the samples' bits, byte by byte from the lowest; start from kFnvStart.
struct BitsHash {
    static constexpr uint64_t kFnvStart = 14695981039346656037ull;
    uint64_t value = kFnvStart;

    void add(float x) {
        uint32_t b = bitsOf(x);
        for (int i = 0; i < 4; ++i, b >>= 8) {
            value ^= b & 0xffu;
            value *= 1099511628211ull;
        }
    }
};

} // namespace zorv::test
