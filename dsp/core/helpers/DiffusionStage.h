#pragma once
// Vantor::Q6Z::DiffusionStage: six nested allpass sections in series, each over a delay line of its
// own; the late-reverb tank runs four of them, a delay effect drives single ones. Section k reads
// its line t_k samples behind the shared write index (which counts down), subtracts g_k times its
// input, and writes its input plus g_k times the result. All delays are whole samples.
//
// The six lines share one allocation of 6 × (length + 1) floats (the last sample of each line is
// never addressed). A stage without lines (never sized) answers 0.
//
// Threading: owned by one processor; setLength and resetBuffers allocate and run while it is not
// processing; everything else runs on its processing thread and allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class DiffusionStage {
public:
    static constexpr int kSections = 6;

    DiffusionStage() noexcept = default;
    DiffusionStage(const DiffusionStage&) = delete;
    DiffusionStage& operator=(const DiffusionStage&) = delete;

    // n samples per line, write index 0, lines zeroed (reallocated only when the size changes).
    // Delays beyond the new maximum index are brought inside it.
    void setLength(int n);
    void resetBuffers() { setLength(length); }
    // Zeroes the lines and the write index.
    void clear() noexcept;

    // One sample through the six sections.
    float process(float x) noexcept { return run<false>(x, 1.0f); }
    // The same with the input and every read value scaled by `gain` (a fade of the owner).
    float processFaded(float x, float gain) noexcept { return run<true>(x, gain); }

    // Section k = 0..5.
    void setGain(int k, float g) noexcept { gains[static_cast<std::size_t>(k)] = g; }
    float getGain(int k) const noexcept { return gains[static_cast<std::size_t>(k)]; }
    // t_k = min(trunc(x) + 1, maximum index), 1 when trunc(x) is negative (NaN reads as 0).
    void setDelay(int k, float x) noexcept;
    int32_t getDelay(int k) const noexcept { return delays[static_cast<std::size_t>(k)]; }

    void setGain1(float g) noexcept { setGain(0, g); }
    void setGain2(float g) noexcept { setGain(1, g); }
    void setGain3(float g) noexcept { setGain(2, g); }
    void setGain4(float g) noexcept { setGain(3, g); }
    void setGain5(float g) noexcept { setGain(4, g); }
    void setGain6(float g) noexcept { setGain(5, g); }
    float getGain1() const noexcept { return getGain(0); }
    float getGain2() const noexcept { return getGain(1); }
    float getGain3() const noexcept { return getGain(2); }
    float getGain4() const noexcept { return getGain(3); }
    float getGain5() const noexcept { return getGain(4); }
    float getGain6() const noexcept { return getGain(5); }
    void setDelay1(float x) noexcept { setDelay(0, x); }
    void setDelay2(float x) noexcept { setDelay(1, x); }
    void setDelay3(float x) noexcept { setDelay(2, x); }
    void setDelay4(float x) noexcept { setDelay(3, x); }
    void setDelay5(float x) noexcept { setDelay(4, x); }
    void setDelay6(float x) noexcept { setDelay(5, x); }

    // The block form of the same sections, for an owner that runs several stages side by side and
    // moves their samples itself: for sample i = 0, 1, ... of the next ones, section k reads
    // line(k)[readIndex(k) - i] and writes line(k)[writeIndex() - i], as long as neither index
    // passes 0 (the index after 0 is maximumIndex()); advance moves the write index on by n.
    // All n reads taken before the n writes are those of one sample at a time while n is at most
    // the section's delay (none reads what the n samples write).
    float* line(int k) noexcept {
        return lines.data() + static_cast<std::size_t>(k) * (static_cast<std::size_t>(length) + 1);
    }
    int32_t readIndex(int k) const noexcept {
        const int32_t p = write + delays[static_cast<std::size_t>(k)];
        return p > lastIndex ? p - length : p;
    }
    void advance(int n) noexcept;
    // The third section's output of the latest sample, as the block form computed it.
    void setMidTap(float y) noexcept { mid = y; }

    // Output of the third section for the latest sample.
    float midTap() const noexcept { return mid; }
    int32_t getLength() const noexcept { return length; }
    int32_t maximumIndex() const noexcept { return lastIndex; }
    int32_t writeIndex() const noexcept { return write; }

private:
    template <bool Faded>
    float run(float x, float gain) noexcept {
        if (length <= 0)
            return 0.0f;
        const auto stride = static_cast<std::size_t>(length) + 1;
        float in = Faded ? x * gain + kOffset : x + kOffset;
        float* line = lines.data();
        for (std::size_t k = 0; k < kSections; ++k, line += stride) {
            int32_t p = write + delays[k];
            if (p > lastIndex)
                p -= length;
            const float read = Faded ? line[p] * gain : line[p];
            const float y = read - gains[k] * in;
            line[write] = in + gains[k] * y;
            in = y;
            if (k == 2)
                mid = y;
        }
        write = write == 0 ? lastIndex : write - 1;
        return in;
    }

    // Added to every input sample: keeps the lines out of the denormal range.
    static constexpr float kOffset = 1e-18f;

    std::array<float, kSections> gains{};
    std::array<int32_t, kSections> delays{1, 1, 1, 1, 1, 1};
    float mid = 0.0f;
    std::vector<float> lines;
    int32_t length = 0;
    int32_t lastIndex = -1;
    int32_t write = 0;
};

} // namespace Vantor::Q6Z
