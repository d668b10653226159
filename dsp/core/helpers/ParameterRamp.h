#pragma once
// Vantor::Q6Z::ParameterRamp: a value that glides exponentially toward a target, covering the
// fraction `coefficient` = 1 / (rampTime / 1000 × sampleRate) of the remaining distance per notify,
// and snaps to the target once within its tolerance (1 % of the distance when the target was set,
// or two units in the last place of the target). The per-step work goes through a stored member
// function pointer, so a settled ramp costs one empty call. From 0 to 1 with the defaults (30 ms
// at 44100 Hz) it arrives after 6091 steps. The coefficient is at most 1 (a ramp time or rate of 0
// or below jumps in one step).
//
// Threading: owned by one effect and used on its processing thread.

namespace Vantor::Q6Z {

class ParameterRamp {
public:
    explicit ParameterRamp(float initial = 0.0f) noexcept;

    // value = target = v; settled.
    void reset(float v) noexcept;
    void setSampleRate(float rate) noexcept;
    void setRampTime(float milliseconds) noexcept;
    void updateCoefficient() noexcept;
    void setTarget(float t) noexcept;
    // One step; call once per sample (or per control tick).
    void notify() noexcept { (this->*step)(); }

    float value() const noexcept { return current; }
    float target() const noexcept { return goal; }
    bool isSettled() const noexcept { return settled; }
    float coefficient() const noexcept { return rampCoefficient; }
    // Recompute the tolerance, and the settled flag, from the present value and target.
    void updateTolerance() noexcept;
    void updateSettled() noexcept;

private:
    using Step = void (ParameterRamp::*)() noexcept;
    void idleStep() noexcept {}
    void rampStep() noexcept;

    Step step = &ParameterRamp::idleStep;
    float current = 0.0f;
    float goal = 0.0f;
    float tolerance = 0.0f;
    bool settled = true;
    float rampCoefficient = 0.0f;
    float rampTime = 30.0f;
    float sampleRate = 44100.0f;
};

} // namespace Vantor::Q6Z
