#pragma once
// Vantor::Q6Z::VintageFilter: a stereo four-pole resonant cascade filter with five responses
// ("LP24|LP18|LP12|BP|HP") that cross-fade one step at a time when switched, a saturating
// resonance loop run at twice the rate (a half-band decimator takes it back), an envelope follower
// and an LFO (free or tempo-synced) that move the cutoff, a DC blocker and an output level.
//
// Row 8 (LFO Rate) shows the tempo divisions while this instance's LFO Sync is on: the instance
// answers with its own copy of the row, the shared table is never written.
//
// Tempo sync: the LFO locks to the song position of the call's first frame (the stream's song
// position, counted from buffer index 0, plus the call's offset, less the stream's position
// offset). With both positions left at 0 the lock pulls the LFO toward phase 0 at every block.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and
// update run on the audio thread; getParameterInfo reads one pointer-sized choice and may be
// called from the main thread beside them.

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/ToneCoefficients.h"

namespace Vantor::Q6Z {

class VintageFilter : public Q6Effect {
public:
    enum Parameter {
        kMode,
        kCutoff,
        kResonance,
        kFat,
        kEnvDepth,
        kAttack,
        kRelease,
        kLfoDepth,
        kLfoRate,
        kLfoSync,
        kOutput,
        kNumParameters
    };
    enum Response { kLP24, kLP18, kLP12, kBP, kHP };
    // The cutoff coefficient never exceeds this.
    static constexpr float kMaxCoefficient = 0.4535f;

    VintageFilter(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VintageFilter() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) noexcept override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    int getCurrentMode() const noexcept { return currentMode; }
    float getCrossfade() const noexcept { return crossfade; }
    float getCoefficient() const noexcept { return coefficient; }
    float getTargetCoefficient() const noexcept { return targetCoefficient; }
    float getSmoothedCoefficient() const noexcept { return smoothedCoefficient; }
    float getLfoPhase() const noexcept { return phase; }
    float getLfoIncrement() const noexcept { return increment; }
    int getControlInterval() const noexcept { return interval; }

private:
    struct Channel {
        float y1 = 0.0f, y2 = 0.0f, y3 = 0.0f, y4 = 0.0f;
        // The previous half-step's stage input.
        float previousInput = 0.0f;
        // LP24, LP18, LP12, BP, HP, then the last stage input.
        std::array<float, 6> taps{};
        ToneCoefficients decimator;
        float dc = 0.0f;

        void clear() noexcept;
        void halfStep(float u, float a) noexcept;
    };

    // The LFO's phase-lock target for a call starting at buffer index `offset`.
    float syncTarget(int offset) const noexcept;
    float crossfadeRate(int frames) noexcept;
    void controlTick(float lfoIncrement) noexcept;

    int32_t targetMode = kLP24;
    int32_t currentMode = kLP24;
    float crossfade = 0.0f;
    float targetCoefficient = 0.0f;
    float smoothedCoefficient = 0.0f;
    float coefficient = 0.45f;
    float slope = 0.0f;
    float resonance = 0.5f;
    float fat = 1.0f;
    float envDepth = 0.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float lfoDepth = 0.0f;
    std::atomic<bool> synced{false};
    float divisionFactor = 1.5f;
    float increment = 0.0f;
    float phase = 0.0f;
    float gainTarget = 1.0f;
    float gain = 1.0f;
    int32_t interval = 1;
    float inverseInterval = 1.0f;
    int32_t countdown = 1;
    float detectorState = 0.0f;
    float detectorCoefficient = 0.0f;
    float accumulator = 1e-4f;
    float envelope = 1e-4f;
    float dcCoefficient = 0.0f;
    std::array<Channel, 2> channels{};
    // Row 8 as this instance shows it while synced.
    xrParameterEntry syncedRateRow{};
};

} // namespace Vantor::Q6Z
