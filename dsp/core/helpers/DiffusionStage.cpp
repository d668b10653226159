#include "dsp/core/helpers/DiffusionStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

void DiffusionStage::setLength(int n) {
    length = std::max(0, n);
    lastIndex = length - 1;
    write = 0;
    const size_t size = kSections * (static_cast<size_t>(length) + 1);
    zeroBuffer(lines, size);
    // A delay longer than the new line would read past it.
    const int32_t longest = std::max(1, lastIndex);
    for (int32_t& t : delays)
        t = std::min(t, longest);
}

void DiffusionStage::clear() noexcept {
    std::fill(lines.begin(), lines.end(), 0.0f);
    write = 0;
}

void DiffusionStage::setDelay(int k, float x) noexcept {
    // Compared as floats before the conversion, so no value is out of an int's range.
    const float whole = std::isnan(x) ? 0.0f : std::trunc(x);
    int32_t t = 1;
    if (whole >= 0.0f)
        t = whole + 1.0f >= static_cast<float>(lastIndex) ? lastIndex : static_cast<int32_t>(whole) + 1;
    delays[static_cast<size_t>(k)] = std::max(1, t);
}

void DiffusionStage::gather(int k, int n, float* reads, size_t stride) const noexcept {
    if (length <= 0)
        return;
    const float* line = lines.data() + static_cast<size_t>(k) * (static_cast<size_t>(length) + 1);
    int32_t p = write + delays[static_cast<size_t>(k)];
    if (p > lastIndex)
        p -= length;
    // Runs down to index 0, then on from the end of the line.
    for (int i = 0; i < n; p = lastIndex) {
        const int run = std::min(n - i, p + 1);
        const float* from = line + p;
        if (stride == 1) {
            // Side by side: four floats a move, turned end for end.
            typedef float Four __attribute__((vector_size(16)));
            float* __restrict to = reads + i;
            int j = 0;
            for (; j + 4 <= run; j += 4) {
                Four v;
                __builtin_memcpy(&v, from - j - 3, sizeof v);
                v = __builtin_shufflevector(v, v, 3, 2, 1, 0);
                __builtin_memcpy(to + j, &v, sizeof v);
            }
            for (; j < run; ++j)
                to[j] = from[-j];
        } else {
            for (int j = 0; j < run; ++j)
                reads[static_cast<size_t>(i + j) * stride] = from[-j];
        }
        i += run;
    }
}

void DiffusionStage::scatter(int k, int n, const float* writes, size_t stride) noexcept {
    if (length <= 0)
        return;
    float* line = lines.data() + static_cast<size_t>(k) * (static_cast<size_t>(length) + 1);
    int32_t p = write;
    for (int i = 0; i < n; p = lastIndex) {
        const int run = std::min(n - i, p + 1);
        float* to = line + p;
        if (stride == 1) {
            // Side by side: four floats a move, turned end for end.
            typedef float Four __attribute__((vector_size(16)));
            const float* __restrict from = writes + i;
            int j = 0;
            for (; j + 4 <= run; j += 4) {
                Four v;
                __builtin_memcpy(&v, from + j, sizeof v);
                v = __builtin_shufflevector(v, v, 3, 2, 1, 0);
                __builtin_memcpy(to - j - 3, &v, sizeof v);
            }
            for (; j < run; ++j)
                to[-j] = from[j];
        } else {
            for (int j = 0; j < run; ++j)
                to[-j] = writes[static_cast<size_t>(i + j) * stride];
        }
        i += run;
    }
}

void DiffusionStage::advance(int n) noexcept {
    if (length <= 0)
        return;
    write -= n % length;
    if (write < 0)
        write += length;
}

} // namespace Vantor::Q6Z
