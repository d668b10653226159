#pragma once
// Vantor::Q6Z::Phaser: a stereo phaser. Per channel a cascade of first-order allpass sections
// on one swept corner frequency (2, 4, 6 or 8 poles; the 2- and 4-pole forms run the cascade
// twice around the mix), a feedback loop high-passed by a low cut, and one LFO (free in hertz
// or synced to the tempo with a pull towards the song position's phase) with a left/right
// offset. The corners are worked out once per control interval (16 samples at 44.1 kHz) and
// the section coefficients ramp linearly between them.
//
// Every corner is kept below 0.95 fs / pi, so 1 - w stays inside the unit circle at any rate
// and whatever phase the tempo lock carries the LFO to.
//
// Row 1 ("Rate") follows row 0 ("Sync"): getParameterInfo answers the constant division row
// while this instance is synced and the constant LFO-rate row while it is not.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo may run on the main thread meanwhile (it reads the
// sync flag, an atomic).

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Phaser : public Q6Effect {
public:
    enum Parameter { kSync, kRate, kDepth, kFeedback, kLowCut, kCentre, kPoles, kLfoWave, kOffset, kMix, kNumParameters };
    static constexpr int kStates = 10;
    // The largest section corner as w = 2 pi f / fs (stable below 2).
    static constexpr float kMaxCorner = 1.9f;

    Phaser(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Phaser() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // The sweep shape for wave w (0..2) at phase q: 0 at q = 0, 1 at q = ±1.
    static float sweepShape(float q, float w) noexcept;

    int32_t controlInterval() const noexcept { return interval; }
    int poles() const noexcept { return 2 * (poleSelection + 1); }
    // The current section coefficient of channel c (1 - w at the corner).
    float coefficient(int c) const noexcept { return channels[c].a; }
    float lfoPhase() const noexcept { return phase; }
    float feedbackGain() const noexcept { return feedback.current; }
    float nominalIncrement() const noexcept { return increment; }

private:
    struct Channel {
        float a = 0.0f;
        float aStep = 0.0f;
        float fb = 0.0f;
        float states[kStates] = {};
        float lowState = 0.0f;
    };
    struct Glide {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
    };
    void applySweep() noexcept;
    // The most feedback the loop takes with its present low cut (below unity loop gain).
    float largestFeedback() const noexcept;
    void controlTick(float r) noexcept;
    float cornerStep(float q, float a) const noexcept;
    template <int P>
    void run(float** inputs, float** outputs, int frames, int offset, float r) noexcept;

    int poleSelection = 2;
    std::atomic<bool> syncOn{false};
    float syncFactor = 0.0f;
    float syncReference = 0.0f;
    float inverseInterval = 1.0f;
    int32_t countdown = 1;
    int32_t interval = 16;
    Glide wet, dry, mix, feedback;
    float increment = 0.0f;
    float logBase = 0.0f;
    float logDepth = 0.0f;
    float phase = 0.0f;
    float wave = 0.0f;
    float offsetTarget = 2.0f;
    float offsetCurrent = 2.0f;
    float lowCutK = 0.0f;
    Channel channels[2];
};

} // namespace Vantor::Q6Z
