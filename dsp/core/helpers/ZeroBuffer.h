#pragma once
// zeroBuffer: makes a buffer hold `size` zero values, the way every line and ring is set up in
// prepare. A buffer that already has that size keeps its storage and is only silenced, so a
// prepare at an unchanged rate allocates nothing.
//
// Threading: runs where its caller's prepare runs (it may allocate); not on the audio thread
// unless the size is unchanged.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

namespace Vantor::Q6Z {

// A buffer of numbers that keeps its size is cleared with memset (all bits zero is 0 for them):
// std::fill is a template whose out-of-line copy a program may take from unoptimised code.
template <typename T>
void zeroBuffer(std::vector<T>& buffer, std::size_t size) {
    if (buffer.size() != size)
        buffer.assign(size, T{});
    else if constexpr (std::is_arithmetic_v<T>)
        std::memset(buffer.data(), 0, size * sizeof(T));
    else
        std::fill(buffer.begin(), buffer.end(), T{});
}

} // namespace Vantor::Q6Z
