#pragma once
// Vantor::Q6Z::AnimatedDiffusionStage: one stage of the animated reverb tank, six allpass sections
// in series over six delay lines whose read positions move together by a modulation offset m
// (whole part e, fraction f, read by linear interpolation): section n's delay is tap_n + m. The
// outputs of sections 1..4 are kept (the tank reads section 3's).
//
// Threading: owned by the tank; setSize allocates and runs while it is not processing; the rest
// runs on its processing thread and allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vantor::Q6Z {

class AnimatedDiffusionStage {
public:
    static constexpr int kSections = 6;

    AnimatedDiffusionStage() noexcept = default;
    AnimatedDiffusionStage(const AnimatedDiffusionStage&) = delete;
    AnimatedDiffusionStage& operator=(const AnimatedDiffusionStage&) = delete;

    // size samples per line (each line holds size + 1), write position 0, lines zeroed; a line of
    // exactly that size is kept. Taps beyond the new last index are brought inside it.
    void setSize(int32_t samples);
    // Re-allocation at the current size (zeroed lines).
    void resetBuffers() { setSize(size); }
    void clear() noexcept;

    // Section n = 0..5.
    void setCoefficient(int n, float g) noexcept { coefficient[static_cast<std::size_t>(n)] = g; }
    float getCoefficient(int n) const noexcept { return coefficient[static_cast<std::size_t>(n)]; }
    // min(last, int(t) + 1) for int(t) >= 0, else 1 (NaN reads 0).
    void setTap(int n, float t) noexcept;
    int32_t getTap(int n) const noexcept { return tap[static_cast<std::size_t>(n)]; }

    // One sample: input u, modulation m (0 <= m, at most the headroom the owner sized for),
    // gain b on the input and on every line read (1 outside a transition).
    float process(float u, float m, float b) noexcept {
        if (size <= 0)
            return 0.0f;
        const auto e = static_cast<int32_t>(m);
        const float f = m - static_cast<float>(e);
        float x = u * b + kAntiDenormal;
        for (std::size_t n = 0; n < kSections; ++n) {
            float* line = lines[n];
            int32_t p = write + tap[n] + e;
            if (p > last)
                p -= size;
            int32_t q = p + 1;
            if (q > last)
                q -= size;
            const float r = b * (line[p] * (1.0f - f) + line[q] * f);
            const float y = r - coefficient[n] * x;
            line[write] = coefficient[n] * y + x;
            x = y;
            if (n < sectionOut.size())
                sectionOut[n] = y;
        }
        write = write == 0 ? last : write - 1;
        return x;
    }

    // Output of section n = 0..3 for the latest sample.
    float getSectionOut(int n) const noexcept { return sectionOut[static_cast<std::size_t>(n)]; }
    int32_t getSize() const noexcept { return size; }
    int32_t getLast() const noexcept { return last; }
    int32_t getWrite() const noexcept { return write; }

private:
    static constexpr float kAntiDenormal = 1e-18f;

    std::array<float, kSections> coefficient{};
    std::array<int32_t, kSections> tap{1, 1, 1, 1, 1, 1};
    std::array<float, 4> sectionOut{};
    std::array<float*, kSections> lines{};
    int32_t size = 0;
    int32_t last = -1;
    int32_t write = 0;
    std::array<std::unique_ptr<float[]>, kSections> buffers;
};

} // namespace Vantor::Q6Z
