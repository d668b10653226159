/*
 * Checks a block of bytes as a tonewheel file and records where each pitch class's loop lies,
 * without copying the samples.
 */
#include "dsp/instruments/organ/TonewheelFile.h"

#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::Organ {

namespace {

int32_t tonewheelInt(const char* bytes, int at) noexcept {
    // Building the value from unsigned bytes avoids sign extension and works at any address and
    // host byte order.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes + at);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
}

} // namespace

bool TonewheelFile::read(const char* bytes, int64_t size, TonewheelFile& out) noexcept {
    // The size check comes before any header read, the last of which ends at byte 111. The
    // alignment is needed because the bytes are later read as int16_t.
    if (bytes == nullptr || size < kHeaderBytes || reinterpret_cast<uintptr_t>(bytes) % alignof(int16_t) != 0)
        return false;
    TonewheelFile file;
    const int32_t rateBits = tonewheelInt(bytes, 4);
    float logRate = 0.0f;
    std::memcpy(&logRate, &rateBits, sizeof logRate);
    // Files from 1/16 to 16 times 44100: the player bounds its speed anyway.
    if (!std::isfinite(logRate) || std::fabs(logRate) > 2.8f)
        return false;
    file.rateFactor = std::exp(logRate);
    const int64_t valueCount = size / 2;
    constexpr int64_t kFirstValue = kHeaderBytes / 2;
    for (int i = 0; i < kPitchClasses; ++i) {
        // In 64 bits the sum of start and length below cannot overflow.
        const int64_t start = tonewheelInt(bytes, 16 + 4 * i);
        const int64_t length = tonewheelInt(bytes, 64 + 4 * i);
        if (length <= 0 || length % kOctaves != 0 || start < kFirstValue || start + length > valueCount)
            return false;
        file.start[i] = static_cast<int32_t>(start);
        file.length[i] = static_cast<int32_t>(length);
    }
    // Points into the caller's bytes, which must outlive this record.
    file.values = reinterpret_cast<const int16_t*>(bytes);
    out = file;
    return true;
}

} // namespace Vantor::Q6Z::Organ
