#pragma once
// zeroBuffer: makes a buffer hold `size` zero values, the way every line and ring is set up in
// prepare. A buffer that already has that size keeps its storage and is only silenced, so a
// prepare at an unchanged rate allocates nothing.
//
// Threading: runs where its caller's prepare runs (it may allocate); not on the audio thread
// unless the size is unchanged.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Vantor::Q6Z {

template <typename T>
void zeroBuffer(std::vector<T>& buffer, std::size_t size) {
    if (buffer.size() != size)
        buffer.assign(size, T{});
    else
        std::fill(buffer.begin(), buffer.end(), T{});
}

} // namespace Vantor::Q6Z
