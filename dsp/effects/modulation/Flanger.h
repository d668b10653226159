#pragma once
// Vantor::Q6Z::Flanger: a stereo flanger. A 40 ms interleaved line per channel inside a
// saturating feedback loop (clamp at ±2, then a cubic curve) with a low cut in the loop; an LFO
// that morphs from triangle through parabola to 2p² − p⁴; a right-channel phase offset; tempo
// sync with a pull towards the song position's phase; an inverting mix; and a momentary Trigger
// that restarts the sweep and holds the mix at 50 %, releasing it over two beats.
//
// Row 2 ("Rate") follows row 1 ("Sync"): getParameterInfo answers the constant division row
// while this instance is synced and the constant LFO-rate row while it is not.
// Property 'Q6zz' clamps the feedback to ±3 (loop gain at most 0.75).
//
// Threading: prepare runs while the effect is not processing; process, setParameter, update
// and setProperty run on the audio thread; getParameterInfo may run on the main thread
// meanwhile (it reads the sync flag, an atomic).

#include <atomic>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Flanger : public Q6Effect {
public:
    enum Parameter {
        kTrigger, kSync, kRate, kDepth, kPreDelay, kFeedback, kInvert, kLowCut, kLfoWave, kLfoPhase, kMix,
        kNumParameters
    };

    Flanger(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Flanger() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // The sweep shape s(p) for wave w (0..2): triangle |p| at 0, p² at 1, 2p² − p⁴ at 2.
    static float sweepShape(float p, float w) noexcept;

    float feedbackTarget() const noexcept { return feedback.target; }
    float lowCutCoefficient() const noexcept { return lowCutK; }
    float lfoPhase() const noexcept { return phase; }
    float lfoIncrement() const noexcept { return increment; }
    float dryGain() const noexcept { return dry.current; }
    float wetGain() const noexcept { return wet.current; }

private:
    struct Glide {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
    };
    void applyRate() noexcept;
    void applyGains(float m) noexcept;
    void setupGlides() noexcept;
    void moveLfoOnly(int frames, int offset) noexcept;

    std::atomic<bool> syncOn{false};
    float syncSpeed = 0.0f;
    bool changed = false;
    std::vector<float> line;
    int32_t lineLength = 0;
    int32_t writeIndex = 2;
    Glide wet, dry, preDelay, depth, feedback, offsetPhase, wave;
    float increment = 0.0f;
    float phase = 0.0f;
    float wetState[2] = {0.0f, 0.0f};
    float lowState[2] = {0.0f, 0.0f};
    float lowCutK = 0.0f;
    bool triggerHeld = false;
    bool triggered = false;
    float triggerEnvelope = 0.0f;
};

} // namespace Vantor::Q6Z
