/*
 * Reverses bytes in place: the array forms call the single-value swaps, which pass the value's
 * size to reverseByteOrder. Swapping twice restores the original.
 */
#include "dsp/parts/util/ByteOrder.h"

#include <utility>

namespace Vantor::Q6Z {

void reverseByteOrder(void* data, std::size_t n) noexcept {
    // Checked before `n - 1` is formed, because an unsigned 0 would wrap to a huge index.
    if (data == nullptr || n < 2)
        return;
    auto* bytes = static_cast<unsigned char*>(data);
    for (std::size_t i = 0, j = n - 1; i < j; ++i, --j)
        std::swap(bytes[i], bytes[j]);
}

void swapInt16Array(int16_t* values, int64_t count) noexcept {
    if (values == nullptr)
        return;
    for (int64_t i = 0; i < count; ++i)
        swapInt16(values[i]);
}

void swapInt16Array(int16_t* values, int count) noexcept {
    // The cast selects the 64-bit overload; without it this would call itself.
    swapInt16Array(values, static_cast<int64_t>(count));
}

void swapInt32Array(int32_t* values, int64_t count) noexcept {
    if (values == nullptr)
        return;
    for (int64_t i = 0; i < count; ++i)
        swapInt32(values[i]);
}

void swapInt32Array(int32_t* values, int count) noexcept {
    swapInt32Array(values, static_cast<int64_t>(count));
}

int16_t swapInt16(int16_t& value) noexcept {
    reverseByteOrder(&value, sizeof value);
    return value;
}

int32_t swapInt32(int32_t& value) noexcept {
    reverseByteOrder(&value, sizeof value);
    return value;
}

} // namespace Vantor::Q6Z
