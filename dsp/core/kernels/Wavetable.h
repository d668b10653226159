#pragma once
// Halvern::Dsp::Wavetable<T>: one single-cycle table of a power-of-two number of samples.
//
// Oscillator voices read a table with a phase accumulator: the phase wraps at `sizeAsDouble`
// and sample indices are masked with `mask`, so a read needs no bounds arithmetic.
//
// A table owns its samples, or uses storage its owner lends it (the tables of a wavetable set
// share one block, see WavetableStorage); either way it reads the same.
//
// Threading: a table is filled on the main thread before it is handed to the audio thread,
// which only reads it. It is never resized.

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Halvern::Dsp {

template <typename T>
class Wavetable {
public:
    // `size` samples, all zero. Throws std::invalid_argument when the size is not a power of
    // two (0 included): the mask would not wrap indices into the table.
    explicit Wavetable(uint64_t size)
        : size(checkedSize(size)),
          data(new T[size](), Release{true}),
          sizeAsDouble(static_cast<double>(size)),
          inverseSize(1.0 / static_cast<double>(size)),
          mask(size - 1) {}

    // `size` samples in `storage` (not null; at least `size` samples, left as they are), which
    // the caller keeps alive, unchanged by anyone else, for as long as the table lives. Throws
    // like the constructor above.
    Wavetable(uint64_t size, T* storage)
        : size(checkedSize(size)),
          data(storage, Release{false}),
          sizeAsDouble(static_cast<double>(size)),
          inverseSize(1.0 / static_cast<double>(size)),
          mask(size - 1) {}

    Wavetable(const Wavetable&) = delete;
    Wavetable& operator=(const Wavetable&) = delete;

    T* samples() noexcept { return data.get(); }
    const T* samples() const noexcept { return data.get(); }
    // The sample at `index` wrapped into the table.
    T at(uint64_t index) const noexcept { return data[index & mask]; }

    // Deletes the samples of a table that owns them; lent storage stays with its owner.
    struct Release {
        bool owned = true;
        void operator()(T* samples) const noexcept {
            if (owned)
                delete[] samples;
        }
    };

    const uint64_t size;                      // samples in the cycle; a power of two
    const std::unique_ptr<T[], Release> data; // `size` samples
    const double sizeAsDouble;                // `size` as a double: the voices' phase wrap limit
    const double inverseSize;                 // 1 / size
    const uint64_t mask;                      // size - 1

private:
    static uint64_t checkedSize(uint64_t size) {
        if (size == 0 || (size & (size - 1)) != 0)
            throw std::invalid_argument("Wavetable size must be a power of two");
        return size;
    }
};

} // namespace Halvern::Dsp
