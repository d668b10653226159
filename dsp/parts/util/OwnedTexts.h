#pragma once
// Vantor::Q6Z owned blocks: DataBlock, a byte array with its size (the patch keeps its name
// texts and text parameters in them), and PropertyText, the terminated text a processor keeps
// for one of its text properties.
//
// Threading: plain owned values used by one thread at a time; setting allocates (never on the
// audio thread).

#include <cstdint>

namespace Vantor::Q6Z {

class DataBlock {
public:
    DataBlock() noexcept = default;
    ~DataBlock();
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;

    // Copies `size` bytes of `src`; a size of 0 takes `src` as a terminated text and copies it
    // with its terminator. False (nothing changed) for a null source or a negative size.
    bool set(const void* src, int64_t size);
    const char* get() const noexcept { return data; }
    const char* get(int& sizeOut) const noexcept;
    int64_t getSize() const noexcept { return size; }

private:
    char* data = nullptr;
    int64_t size = 0; // bytes of `data`, a text's terminator included
};

class PropertyText {
public:
    PropertyText() noexcept = default;
    ~PropertyText();
    PropertyText(const PropertyText&) = delete;
    PropertyText& operator=(const PropertyText&) = delete;

    // Replaces the text by a copy of `size` bytes (a character at least and the terminator);
    // a smaller size, or no source, leaves it null. The last of the `size` bytes is always
    // stored as the terminator, so a source without one still gives a terminated text.
    void set(const void* src, long size);
    // The text, with `*size` (when given) its length plus one, or 0 while it is null.
    const char* get(long* size) const noexcept;

private:
    char* text = nullptr;
};

} // namespace Vantor::Q6Z
