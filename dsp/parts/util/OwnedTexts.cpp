/*
 * Keeps private heap copies of a block of bytes and of a terminated text; a successful set
 * replaces the old copy, and the destructors free the last one.
 */
#include "dsp/parts/util/OwnedTexts.h"

#include <climits>
#include <cstring>

namespace Vantor::Q6Z {

DataBlock::~DataBlock() {
    delete[] data;
}

bool DataBlock::set(const void* src, int64_t newSize) {
    if (src == nullptr || newSize < 0)
        return false;
    if (newSize == 0)
        newSize = static_cast<int64_t>(std::strlen(static_cast<const char*>(src))) + 1;
    // Copied before the old block is freed, so `src` may lie inside it.
    auto* copy = new char[static_cast<std::size_t>(newSize)];
    std::memcpy(copy, src, static_cast<std::size_t>(newSize));
    delete[] data;
    data = copy;
    size = newSize;
    return true;
}

const char* DataBlock::get(int& sizeOut) const noexcept {
    sizeOut = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    return data;
}

PropertyText::~PropertyText() {
    delete[] text;
}

void PropertyText::set(const void* src, long size) {
    char* copy = nullptr;
    // `size` counts the terminator, so below 2 there is no text and the stored one is dropped.
    if (src != nullptr && size >= 2) {
        copy = new char[static_cast<std::size_t>(size)];
        std::memcpy(copy, src, static_cast<std::size_t>(size));
        copy[size - 1] = '\0';
    }
    delete[] text;
    text = copy;
}

const char* PropertyText::get(long* size) const noexcept {
    // Counted up to the first zero byte, terminator included.
    if (size != nullptr)
        *size = text != nullptr ? static_cast<long>(std::strlen(text)) + 1 : 0;
    return text;
}

} // namespace Vantor::Q6Z
