#pragma once
// Vantor::Q6Z::SurroundReverbTank: the late reverb of the surround reverb, five channels in place
// (L, R, C, Ls, Rs as the effect orders its sends). Five diffusion stages of six allpass sections
// each (the library's DiffusionStage) are fed back through a sum/difference mix of the previous
// stage outputs (s0 − s1, s2 − s3, −s2 − s3, s0 + s1, −s0 − s1; stage 4 is not fed back) and a
// three-band decay: broadband 0.7 × decay time plus low-passed and high-passed parts whose
// gains follow the low and high decay settings around their centre. Each output is the stage's
// previous output times the output gain plus its third-section tap times the tap gain
// (ambience).
//
// Density (the allpass gains) and room size (the delays) change through a fade cycle once the
// owner has set the rate (ChangeFadeCycle): the network fades to 1e-5 over about 20 ms, the
// latest requested values are applied at that point and it fades back in. Until setSampleRate
// returns they apply at once. The remaining setters act at once.
//
// Threading: setSampleRate allocates and runs while the owner is not processing. setDensity and
// setRoomSize may run on another thread than process: their pending values, the request counter
// and the writing flag are atomics that process reads only at the end of a block. The other
// setters and process run on the processing thread and allocate nothing.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dsp/core/helpers/DiffusionStage.h"
#include "dsp/effects/surround/ChangeFadeCycle.h"
#include "dsp/effects/surround/QuintFirstOrderFilter.h"

namespace Vantor::Q6Z {

class SurroundReverbTank {
public:
    static constexpr int kChannels = 5;
    static constexpr int kSections = DiffusionStage::kSections;
    // Section delays of each stage at 48 kHz and room size 1; the last is the stage's length.
    static constexpr int32_t kDelays[kChannels][kSections] = {
        {479, 719, 1061, 1567, 2309, 3407},  {503, 761, 1123, 1657, 2447, 3607},  {659, 971, 1433, 2113, 3119, 4603},
        {739, 1093, 1613, 2381, 3511, 5179}, {751, 1103, 1627, 2399, 3541, 5227},
    };

    SurroundReverbTank();
    SurroundReverbTank(const SurroundReverbTank&) = delete;
    SurroundReverbTank& operator=(const SurroundReverbTank&) = delete;

    // Sizes the stages for max(rate, 32000), clears every state and loads the defaults; from its
    // return on, density and room size are deferred to the fade cycle.
    void setSampleRate(float rate);

    // Normalised 0..1.
    void setDensity(float x) noexcept;
    void setRoomSize(float x) noexcept;
    void setAmbience(float x) noexcept;
    void setDecayTime(float x) noexcept;
    void setDecayLow(float x) noexcept;
    void setDecayHigh(float x) noexcept;
    // x: the crossover as a fraction of the Nyquist frequency.
    void setLowCrossover(float x) noexcept;
    void setHighCrossover(float x) noexcept;
    // Off: density and room size apply at once (the owner re-applying its settings after
    // setSampleRate).
    void setDeferred(bool on) noexcept { deferChanges = on; }

    // Renders `count` samples of the five buffers in place.
    void process(float* const* channels, int64_t count) noexcept;

    // ---- state, for the owner and tests -------------------------------------------------------
    float getSampleRate() const noexcept { return sampleRate; }
    float density() const noexcept { return appliedDensity; }
    float roomSize() const noexcept { return appliedRoomSize; }
    float decayGain() const noexcept { return mainGain; }
    float lowDecayGain() const noexcept { return lowGain; }
    float highDecayGain() const noexcept { return highGain; }
    float tapGain() const noexcept { return ambienceTapGain; }
    float outputGain() const noexcept { return ambienceOutputGain; }
    const DiffusionStage& stage(int k) const noexcept { return stages[static_cast<std::size_t>(k)]; }
    const QuintFirstOrderFilter& lowFilter() const noexcept { return low; }
    const QuintFirstOrderFilter& highFilter() const noexcept { return high; }
    const ChangeFadeCycle& cycle() const noexcept { return fadeCycle; }
    bool hasPendingChange() const noexcept { return fadeCycle.hasPendingChange(); }

private:
    void applyDensity() noexcept;
    void updateDelays() noexcept;
    void applyDecay() noexcept;
    template <bool Faded>
    void run(float* const* channels, int64_t count) noexcept;

    float sampleRate = 44100.0f;
    float appliedDensity = 1.0f;
    std::atomic<float> pendingDensity{1.0f};
    float appliedRoomSize = 1.0f;
    std::atomic<float> pendingRoomSize{1.0f};
    float decayTime = 0.5f;
    float decayLow = 0.5f;
    float decayHigh = 0.5f;
    float mainGain = 0.35f;
    float lowGain = 0.0f;
    float highGain = 0.0f;
    float ambienceTapGain = 0.70625f;
    float ambienceOutputGain = 0.70625f;
    bool deferChanges = false;
    ChangeFadeCycle fadeCycle;
    std::array<DiffusionStage, kChannels> stages;
    QuintFirstOrderFilter low;
    QuintFirstOrderFilter high;
    std::array<float, kChannels> feedback{};
};

} // namespace Vantor::Q6Z
