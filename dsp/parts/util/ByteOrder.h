#pragma once
// Vantor::Q6Z byte-order helpers: reverse the bytes of one value or of every value of an array,
// in place. The library's readers use them for big-endian files and for byte buffers that swap.
//
// Threading: plain functions on the caller's memory; any thread, no allocation.

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {

void reverseByteOrder(void* data, std::size_t n) noexcept;

// A count of 0 or less does nothing.
void swapInt16Array(int16_t* values, int count) noexcept;
void swapInt16Array(int16_t* values, int64_t count) noexcept;
void swapInt32Array(int32_t* values, int count) noexcept;
void swapInt32Array(int32_t* values, int64_t count) noexcept;

// Swap the value in place and return the swapped value.
int16_t swapInt16(int16_t& value) noexcept;
int32_t swapInt32(int32_t& value) noexcept;

} // namespace Vantor::Q6Z
