#pragma once
// Vantor::Q6Z::Organ::TonewheelFile: the layout of a tonewheel file, checked against the file's size.
// The file (little-endian) holds at byte 4 the natural logarithm of (its rate / 44100), at bytes
// 16..63 the start of each of the 12 pitch classes and at bytes 64..111 the length of each
// class's loop, both counted in 16-bit values from the start of the file; each class's data is
// frames of 8 signed 16-bit values, value k being the wheel of octave k.
//
// Threading: plain data; read on the thread that loads the file.

#include <cstdint>

namespace Vantor::Q6Z::Organ {

struct TonewheelFile {
    static constexpr int kPitchClasses = 12;
    static constexpr int kOctaves = 8;
    static constexpr int kHeaderBytes = 112;

    float rateFactor = 1.0f; // file rate / 44100
    int32_t start[kPitchClasses] = {};
    int32_t length[kPitchClasses] = {};
    const int16_t* values = nullptr; // the file as 16-bit values

    // False (and nothing read into `out`) unless every class's loop is a whole number of frames,
    // not empty, and lies after the header and inside the `size` bytes, and the rate is usable.
    static bool read(const char* bytes, int64_t size, TonewheelFile& out) noexcept;
};

} // namespace Vantor::Q6Z::Organ
