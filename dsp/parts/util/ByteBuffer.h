#pragma once
// Vantor::Q6Z::ByteBuffer: a growable byte array that serves as a packet of numbers and as a
// text builder. Typed appends and reads reverse the byte order of each number when swapping is
// on. Arrays are allocated with new[] and zero-filled whenever they are allocated; growth takes
// 1.5 times the bytes needed and the array never shrinks (except by setSize at or above the
// capacity, which reallocates to exactly that size).
//
// Threading: one thread at a time; appends allocate, so never on the audio thread.

#include <cstdint>

namespace Vantor::Q6Z {

class ByteBuffer {
public:
    // Nothing allocated: text() and detach() answer null until something is appended.
    ByteBuffer() noexcept = default;
    // An array of `capacity` zero bytes, 0 included (text() of an untouched ByteBuffer(0) is "").
    explicit ByteBuffer(int capacity);
    // A size of 0 takes `src` as a terminated text (its terminator copied, not counted).
    ByteBuffer(const void* src, int size);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void setSwapBytes(bool on) noexcept { swapBytes = on; }
    bool getSwapBytes() const noexcept { return swapBytes; }

    // Below the capacity only the length changes; otherwise the array becomes exactly `n` bytes.
    void setSize(int n);
    // A size of 0 appends `src` as a terminated text (terminator written, not counted).
    void append(const void* src, int size);
    void appendInt16(int16_t value);
    void appendInt32(int32_t value);
    void appendFloat32(float value);
    void appendElements(const void* src, int elementSize, int count);
    void appendIntText(int value);
    // "%.*e" below 0.001 and above 1e8 in magnitude, else "%.*f" with trailing zeros of the
    // fraction removed (but the digit after the point kept); the point is '.' whatever the
    // process locale. Results of any length are written whole; precisions above 200 count as
    // 200 (a float has no digits to show there).
    void appendFloatText(float x, int precision);

    // Takes `array` (new[]) as the buffer; a size of 0 takes it as a terminated text.
    void adopt(char* array, int size);
    void ensureTerminated();
    char* text();
    // Hands the terminated array to the caller (delete[]); the buffer is left empty.
    char* detach(int* size);

    // A read with fewer bytes left after `pos` than it needs returns 0 (false) and leaves `pos`.
    int16_t readInt16(int& pos) const noexcept;
    int32_t readInt32(int& pos) const noexcept;
    float readFloat32(int& pos) const noexcept;
    bool readElements(void* dst, int& pos, int elementSize, int count) const noexcept;

    static void reverseBytes(char* p, int n) noexcept;

    int size() const noexcept { return length; }
    int getCapacity() const noexcept { return capacity; }
    const char* getData() const noexcept { return data; }

private:
    // Makes room for `needed` bytes in all (1.5 times that when it grows).
    void reserve(int64_t needed);
    void appendSwapped(const void* value, int size);
    bool canRead(int pos, int64_t bytes) const noexcept;

    int length = 0;
    int capacity = 0;
    char* data = nullptr;
    bool swapBytes = false;
};

} // namespace Vantor::Q6Z
