#pragma once
// Vantor::Q6Z::VintagePhaser: four phaser circuits in one stereo effect. Models 0 to 2 run four
// allpass stages in two coefficient groups with negative feedback into the middle of the chain;
// model 3 runs six equal stages with positive, high-passed feedback at the input. Each model
// has its own sweep range (a function of Depth) and LFO curve. The right LFO follows the left
// at a phase offset ("Phase") or runs at its own share of the left rate ("Rate"). Corners are
// worked out every 64 samples and the stage coefficients ramp linearly between them.
//
// Every corner is kept below 0.95 fs / pi, so each stage stays stable at any sample rate.
//
// Row 3 ("Offset") follows row 4 ("Offset Type"): getParameterInfo answers the constant degree
// row or the constant 25..400 % row by this instance's offset type.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread; getParameterInfo may run on the main thread meanwhile (it reads the offset
// type flag, an atomic).

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class VintagePhaser : public Q6Effect {
public:
    enum Parameter { kRate, kDepth, kFeedback, kOffset, kOffsetType, kModel, kMix, kNumParameters };
    static constexpr int32_t kControlInterval = 64;
    // The largest stage corner as w = 2 pi f / fs (stable below 2).
    static constexpr float kMaxCorner = 1.9f;

    VintagePhaser(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VintagePhaser() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    int model() const noexcept { return modelIndex; }
    // The swept corner range of the current model and depth, in hertz.
    float lowestHz() const noexcept;
    float highestHz() const noexcept;
    // The first-group corner coefficient t = w - 1 of channel c.
    float firstCoefficient(int c) const noexcept { return channels[c].t1; }
    float leftPhase() const noexcept { return phase; }
    float rightPhase() const noexcept { return phaseRight; }
    float negativeFeedback() const noexcept { return negative.current; }
    float positiveFeedback() const noexcept { return positive.current; }

private:
    struct Channel {
        float t1 = 0.0f, t1Step = 0.0f;
        float t2 = 0.0f, t2Step = 0.0f;
        float fb = 0.0f;
        float states[6] = {};
        float lowState = 0.0f;
    };
    struct Glide {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
    };
    void applyDepth() noexcept;
    void applyOffset() noexcept;
    float curve(float p) const noexcept;
    void controlTick() noexcept;
    void steer(Channel& ch, float q) noexcept;
    void runFourStage(float** inputs, float** outputs, int frames, int offset) noexcept;
    void runSixStage(float** inputs, float** outputs, int frames, int offset) noexcept;

    int modelIndex = 1;
    float mixValue = 0.0f;
    float negativeTarget = 0.0f;
    float positiveTarget = 0.0f;
    int32_t countdown = 1;
    Glide wet, dry, negative, positive;
    float increment = 0.0f;
    float lo = 0.0f, hi = 0.0f;
    float logTop = 0.0f, logSpan = 0.0f, span = 0.0f;
    float phase = 0.0f;
    float offsetTarget = 2.0f, offsetCurrent = 2.0f;
    float lowPassK = 0.0f;
    std::atomic<bool> rateOffset{false};
    float phaseRight = 0.0f;
    float incrementRight = 0.0f;
    Channel channels[2];
};

} // namespace Vantor::Q6Z
