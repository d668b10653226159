#pragma once
// Vantor::Q6Z::VintageTremolo: tremolo and auto-pan. One LFO moves the level of both channels
// ("Trem") or of the right channel half a cycle behind the left ("Pan"); the wave is a smooth
// cubic ("Sine", linear gains) or a square with separate rise and fall followers (squared
// gains). The LFO runs free (0.25..13 Hz) or is set from the song position at every block start
// with a selectable phase.
//
// Row 2 ("Rate") follows row 1 ("Sync"): getParameterInfo answers the constant division row
// while this instance is synced and the constant hertz row while it is not.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo may run on the main thread meanwhile (it reads the
// sync flag, an atomic).

#include <atomic>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class VintageTremolo : public Q6Effect {
public:
    enum Parameter { kDepth, kSync, kRate, kShape, kSyncPhase, kMode, kNumParameters };

    VintageTremolo(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VintageTremolo() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    float lfoPhase() const noexcept { return phase; }
    float lfoIncrement() const noexcept { return increment; }
    float leftGain() const noexcept { return gains[0]; }
    float rightGain() const noexcept { return gains[1]; }
    float riseCoefficient() const noexcept { return rise; }
    float fallCoefficient() const noexcept { return fall; }
    float duty() const noexcept { return squareDuty; }

private:
    void applyRate() noexcept;

    bool square = false;
    std::atomic<bool> syncOn{false};
    float sineDepth = 0.0f;
    float depth = 0.0f;
    float increment = 0.0f;
    float cyclesPerBeat = 0.0f;
    float syncPhaseOffset = 0.0f;
    float rightOffset = 0.0f;
    float rise = 0.0f;
    float squareDuty = 0.0f;
    float fall = 0.0f;
    float phase = 0.0f;
    float gains[2] = {1.0f, 1.0f};
};

} // namespace Vantor::Q6Z
