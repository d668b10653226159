/*
 * Keeps a byte array for binary packets and text, in which `length` counts the bytes in use and
 * `capacity` those allocated. Appends make room through reserve, which may move the array, so a
 * pointer taken from text() or getData() holds only until a call that reallocates. Text appends
 * write a terminator just past `length`, and the next append overwrites it. Reads take the
 * caller's position, move it only on success, and reverse swapped numbers in the destination,
 * leaving the array untouched.
 */
#include "dsp/parts/util/ByteBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Vantor::Q6Z {

namespace {

char* newZeroedByteBufferArray(int64_t size) {
    // At least one byte is allocated, so a capacity of 0 still gives a real array, distinct from
    // nothing allocated.
    return new char[static_cast<std::size_t>(std::max<int64_t>(size, 1))]();
}

// 1.5 times the need, kept within an int.
int64_t byteBufferGrowth(int64_t needed) {
    // The product is formed in 64 bits: 10 gives 15, and 1 stays 1.
    return std::min<int64_t>((needed * 3) >> 1, INT_MAX);
}

} // namespace

ByteBuffer::ByteBuffer(int capacity_) {
    if (capacity_ >= 0) {
        data = newZeroedByteBufferArray(capacity_);
        capacity = capacity_;
    }
}

ByteBuffer::ByteBuffer(const void* src, int size) {
    bool isText = false;
    if (src != nullptr && size == 0) {
        const std::size_t textLength = std::strlen(static_cast<const char*>(src));
        if (textLength >= INT_MAX - 1)
            return;
        // The terminator is part of the copy but not of the length: "abc" gives size 4, 6 bytes
        // allocated and a length of 3.
        size = static_cast<int>(textLength) + 1;
        isText = true;
    }
    if (size <= 0)
        return;
    const int64_t allocated = byteBufferGrowth(size);
    data = newZeroedByteBufferArray(allocated);
    capacity = static_cast<int>(allocated);
    // Without a source the zeroed array is kept as room and the length stays 0.
    if (src != nullptr) {
        std::memcpy(data, src, static_cast<std::size_t>(size));
        length = isText ? size - 1 : size;
    }
}

ByteBuffer::~ByteBuffer() {
    delete[] data;
}

void ByteBuffer::reserve(int64_t needed) {
    if (needed <= capacity)
        return;
    const int64_t grown = byteBufferGrowth(needed);
    // Allocated before the old array goes, so a throwing new leaves the buffer as it was; only the
    // `length` bytes in use move over.
    char* bigger = newZeroedByteBufferArray(grown);
    if (data != nullptr && length > 0)
        std::memcpy(bigger, data, static_cast<std::size_t>(length));
    delete[] data;
    data = bigger;
    capacity = static_cast<int>(grown);
}

void ByteBuffer::setSize(int n) {
    n = std::max(n, 0);
    // Raising the length within the capacity uncovers whatever bytes are already there; they are
    // not cleared.
    if (n < capacity) {
        length = n;
        return;
    }
    char* resized = newZeroedByteBufferArray(n);
    if (data != nullptr)
        std::memcpy(resized, data, static_cast<std::size_t>(std::min(length, n)));
    delete[] data;
    data = resized;
    capacity = length = n;
}

void ByteBuffer::append(const void* src, int size) {
    if (src == nullptr || size < 0)
        return;
    if (size == 0) {
        const std::size_t textLength = std::strlen(static_cast<const char*>(src));
        // The bound is 1431655764, whose 1.5-fold growth is 2147483646 and still fits an int; a
        // longer result is refused and nothing changes.
        if (static_cast<int64_t>(textLength) + length + 1 > INT_MAX / 3 * 2)
            return;
        const int n = static_cast<int>(textLength);
        reserve(static_cast<int64_t>(length) + n + 1);
        std::memcpy(data + length, src, textLength + 1);
        length += n;
        return;
    }
    if (static_cast<int64_t>(length) + size > INT_MAX / 3 * 2)
        return;
    reserve(static_cast<int64_t>(length) + size);
    std::memcpy(data + length, src, static_cast<std::size_t>(size));
    length += size;
}

void ByteBuffer::appendSwapped(const void* value, int size) {
    const int start = length;
    append(value, size);
    // A refused append leaves the length alone, and then there are no new bytes to reverse.
    if (swapBytes && length == start + size)
        reverseBytes(data + start, size);
}

void ByteBuffer::appendInt16(int16_t value) {
    appendSwapped(&value, sizeof value);
}
void ByteBuffer::appendInt32(int32_t value) {
    appendSwapped(&value, sizeof value);
}
void ByteBuffer::appendFloat32(float value) {
    appendSwapped(&value, sizeof value);
}

void ByteBuffer::appendElements(const void* src, int elementSize, int count) {
    const int64_t bytes = static_cast<int64_t>(elementSize) * count;
    if (bytes < 0 || bytes > INT_MAX)
        return;
    const int start = length;
    append(src, static_cast<int>(bytes));
    if (!swapBytes || count <= 0 || elementSize <= 1 || length != start + bytes)
        return;
    for (int i = 0; i < count; ++i)
        reverseBytes(data + start + static_cast<int64_t>(i) * elementSize, elementSize);
}

void ByteBuffer::appendIntText(int value) {
    // The longest int text, -2147483648, takes 11 characters and a terminator.
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%d", value);
    reserve(static_cast<int64_t>(length) + n + 1);
    std::memcpy(data + length, digits, static_cast<std::size_t>(n) + 1);
    length += n;
}

void ByteBuffer::appendFloatText(float x, int precision) {
    precision = std::min(precision, 200);
    const double magnitude = std::fabs(static_cast<double>(x));
    // Zero also counts as below 0.001: with precision 2 it becomes 0.00e+00.
    const bool exponentForm = magnitude < 0.001 || magnitude > 100000000.0;
    const char* format = exponentForm ? "%.*e" : "%.*f";
    // Formatted straight into the buffer, so a text of any length is written whole.
    const int n = std::snprintf(nullptr, 0, format, precision, static_cast<double>(x));
    if (n <= 0)
        return;
    reserve(static_cast<int64_t>(length) + n + 1);
    char* text = data + length;
    std::snprintf(text, static_cast<std::size_t>(n) + 1, format, precision, static_cast<double>(x));
    int textLength = n;
    char* point = nullptr;
    for (int i = 0; i < textLength; ++i) {
        if (text[i] == ',')
            text[i] = '.';
        if (text[i] == '.' && point == nullptr)
            point = text + i;
    }
    if (!exponentForm && point != nullptr) {
        // The loop bound keeps one digit after the point: 3.000 shrinks to 3.0, and 2.500 to 2.5.
        const int firstFractionDigit = static_cast<int>(point - text) + 1;
        while (textLength > firstFractionDigit + 1 && text[textLength - 1] == '0')
            text[--textLength] = '\0';
    }
    length += textLength;
}

void ByteBuffer::adopt(char* array, int size) {
    // Adopting the array already owned must not free it.
    if (array != data)
        delete[] data;
    data = array;
    if (array == nullptr) {
        length = capacity = 0;
    } else if (size == 0) {
        length = static_cast<int>(std::min<std::size_t>(std::strlen(array), INT_MAX - 1));
        // The terminator counts in the capacity, so ensureTerminated need not grow.
        capacity = length + 1;
    } else {
        length = capacity = std::max(size, 0);
    }
}

void ByteBuffer::ensureTerminated() {
    if (data == nullptr)
        return;
    if (length >= capacity)
        reserve(static_cast<int64_t>(length) + 1);
    data[length] = '\0';
}

char* ByteBuffer::text() {
    ensureTerminated();
    return data;
}

char* ByteBuffer::detach(int* size) {
    // Terminating may reallocate, so it comes before the pointer is taken; the size handed out
    // excludes the terminator.
    ensureTerminated();
    char* array = data;
    if (size != nullptr)
        *size = length;
    data = nullptr;
    length = capacity = 0;
    return array;
}

bool ByteBuffer::canRead(int pos, int64_t bytes) const noexcept {
    // A position past the end leaves a negative remainder, so even a read of 0 bytes fails there.
    return data != nullptr && pos >= 0 && bytes >= 0 && static_cast<int64_t>(length) - pos >= bytes;
}

int16_t ByteBuffer::readInt16(int& pos) const noexcept {
    int16_t value = 0;
    // A failed read leaves `value` at 0; only the unmoved position tells it from a stored 0.
    readElements(&value, pos, sizeof value, 1);
    return value;
}

int32_t ByteBuffer::readInt32(int& pos) const noexcept {
    int32_t value = 0;
    readElements(&value, pos, sizeof value, 1);
    return value;
}

float ByteBuffer::readFloat32(int& pos) const noexcept {
    float value = 0.0f;
    readElements(&value, pos, sizeof value, 1);
    return value;
}

bool ByteBuffer::readElements(void* dst, int& pos, int elementSize, int count) const noexcept {
    const int64_t bytes = static_cast<int64_t>(elementSize) * count;
    if (dst == nullptr || !canRead(pos, bytes))
        return false;
    char* out = static_cast<char*>(dst);
    std::memcpy(out, data + pos, static_cast<std::size_t>(bytes));
    if (swapBytes && elementSize > 1) {
        for (int i = 0; i < count; ++i)
            reverseBytes(out + static_cast<int64_t>(i) * elementSize, elementSize);
    }
    pos += static_cast<int>(bytes);
    return true;
}

void ByteBuffer::reverseBytes(char* p, int n) noexcept {
    if (p == nullptr)
        return;
    // The middle byte of an odd count stays where it is.
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        const char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

} // namespace Vantor::Q6Z
