#pragma once
// Vantor::Q6Z initial states of two instrument filters whose records are laid out word by word:
// AnalogFilterStage (63 words, the filter stage record of the SuperAnalog voices) and
// SaturationFilterState (68 words, the saturation filter kernel's record). The meaning of their
// fields belongs to those filters; here each init writes its listed words in memory order and
// leaves the others as they are.
//
// Threading: plain data owned by one voice; init runs where the voice is prepared. AnalogFilterStage
// draws from the library's per-thread generator (no lock): init may run on the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z {

// 32-bit words with typed access; an int64 occupies two words (the record is 8-byte aligned).
template <size_t N>
struct alignas(8) WordRecord {
    std::array<uint32_t, N> words{};

    float floatAt(size_t i) const noexcept {
        float v;
        std::memcpy(&v, &words[i], sizeof v);
        return v;
    }
    void setFloat(size_t i, float v) noexcept { std::memcpy(&words[i], &v, sizeof v); }
    int32_t int32At(size_t i) const noexcept {
        int32_t v;
        std::memcpy(&v, &words[i], sizeof v);
        return v;
    }
    void setInt32(size_t i, int32_t v) noexcept { std::memcpy(&words[i], &v, sizeof v); }
    int64_t int64At(size_t i) const noexcept {
        int64_t v;
        std::memcpy(&v, &words[i], sizeof v);
        return v;
    }
    void setInt64(size_t i, int64_t v) noexcept { std::memcpy(&words[i], &v, sizeof v); }
};

struct AnalogFilterStage : WordRecord<63> {
    // Words (from 0): 0-32 cleared, 33 = −3.0, 34-36 kept, 37 = 0, 38 kept, 39 = 1.0, int64 6 at
    // 40-41, 42 = 1.0, 43-48 six random values in [0, 1), 49-55 and 56-62 each 0.707 × 6 then 1.0.
    static void init(AnalogFilterStage& record) noexcept;
};

struct SaturationFilterState : WordRecord<68> {
    // Words 0-11 kept; from 12 on the listed values (see the implementation), 34 kept.
    static void init(SaturationFilterState& record) noexcept;
};

} // namespace Vantor::Q6Z
