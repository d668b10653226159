#pragma once
// Vantor::Q6Z::GrainShifter: a granular pitch shifter of eight grains over a 0.75 s ring. Each
// grain replays the recorded input at the pitch ratio from a random point behind (ratio ≥ 1) or
// ahead of (ratio < 1) the writer, after a random wait of up to the start spread, under a window
// (4t(1 − t))² scaled by the gain and capped at 1, whose time axis the skew bends. A grain takes
// the shifter's settings when it starts, so changes reach each grain at its next start.
//
// Threading: owned by one effect; resize runs while it is not processing; process and the
// setters on the processing thread (noexcept, allocation-free). Grain starts draw from the
// calling thread's fastRandomUnipolar generator.

#include <array>
#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class GrainShifter {
public:
    static constexpr int kGrains = 8;

    struct Grain {
        float position = 0.0f; // 0 ≤ position < ring size
        float phase = 0.0f;
        uint64_t startDelay = 0;
        float increment = 0.0f;
        float ratio = 1.0f;
        float skew = 0.5f;
        float gain = 0.0f;
    };

    // Sizes the ring to n samples (new samples 0); a write index past the new size restarts at 0.
    void resize(int32_t n);
    void clear() noexcept;
    // L = int(ms × rate / 1000) (at least 1), increment 1/L, start spread int(rate × 0.01).
    void setGrainLength(float ms, float rate) noexcept;
    void setPitchRatio(float ratio) noexcept { pitchRatio = ratio; }
    void setSkew(float s) noexcept { skew = s; }
    void setGain(float g) noexcept { gain = g; }
    // Every grain started afresh (new random positions and waits).
    void restartGrains() noexcept;
    // One input sample in (written with fb × the grain output added), 0.5 × the grain sum out.
    float process(float x, float fb) noexcept;
    float renderGrain(Grain& grain) noexcept;

    int32_t size() const noexcept { return static_cast<int32_t>(ring.size()); }
    uint64_t writeIndex() const noexcept { return write; }
    uint64_t grainLength() const noexcept { return length; }
    float envelopeIncrement() const noexcept { return increment; }
    float ratio() const noexcept { return pitchRatio; }
    uint64_t startSpread() const noexcept { return spread; }
    const Grain& grain(int k) const noexcept { return grains[static_cast<size_t>(k)]; }

private:
    void restart(Grain& grain) noexcept;

    uint64_t write = 0;
    uint64_t length = 100;
    float increment = 0.01f;
    float pitchRatio = 2.0f;
    float skew = 0.5f;
    float gain = 1.7f;
    uint64_t spread = 0;
    std::vector<float> ring;
    std::array<Grain, kGrains> grains{};
};

} // namespace Vantor::Q6Z
