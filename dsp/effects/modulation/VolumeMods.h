#pragma once
// Vantor::Q6Z::VolumeMods: the unsteady level of worn media and machines. A fast and a slow
// LFO (the shared modulation wave) pull the level down by a depth that wanders at random; each
// LFO's rate drifts around its setting in random steps; random dropouts briefly close a gate.
// "Volume Stereo" offsets the right channel's LFO phases and, above 50 %, draws its own
// dropout lengths. The hidden tenth row scales the depth.
//
// Other library effects build it inside themselves and call prepare, setParameter and process
// on their own stream, in place and at an offset. Before a prepare with a stream at a rate of
// at least 1 Hz a block passes unchanged.
//
// Threading: prepare runs while the effect is not processing; process and setParameter run on
// the audio thread (random draws use that thread's generator). Nothing here locks or allocates.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class VolumeMods : public Q6Effect {
public:
    enum Parameter {
        kDepth,
        kVary,
        kFastRate,
        kSlowRate,
        kBalance,
        kFastDrift,
        kSlowDrift,
        kStereo,
        kDropouts,
        kDepthOffset,
        kNumParameters
    };
    static constexpr int kVisibleRows = 9;
    enum Lfo { kFast, kSlow };

    VolumeMods(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VolumeMods() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float currentRate(Lfo lfo) const noexcept { return rates[lfo].current; }
    float baseRate(Lfo lfo) const noexcept { return rates[lfo].base; }
    // Phase (0..1) of an LFO on the left (0) or right (1) channel at the last sample.
    float phase(Lfo lfo, int channel) const noexcept { return lastPhase[lfo][channel & 1]; }
    int32_t dropoutCounter(int channel) const noexcept { return counters[channel & 1]; }
    float gate(int channel) const noexcept { return gates[channel & 1]; }

private:
    struct Rate {
        float base = 0.0f;
        float current = 0.0f;
        float target = 0.0f;
        float drift = 0.0f;    // octaves
        float offsetTarget = 0.0f;
        float offset = 0.0f;   // right channel phase offset (cycles)
        float phase = 0.75f;
        float increment = 0.0f;
        int32_t countdown = 1;
    };
    void redrawRate(Rate& r, float redrawsPerCycle) noexcept;
    void settle() noexcept;
    void applyDropouts() noexcept;
    void applyDepth() noexcept;

    const float* wave;
    bool ready = false;
    Rate rates[2];
    float stereo = 0.0f;
    float gates[2] = {1.0f, 1.0f};
    int32_t counters[2] = {0, 0};
    float lengthBase = 0.0f, lengthSpread = 0.0f, intervalBase = 0.0f, intervalSpread = 0.0f;
    float balanceTarget = 0.5f, balance = 0.5f;
    float depthTarget = 0.0f, depth = 0.0f, depthOffset = 1.0f;
    float vary = 1.0f, varyStep = 0.0f, varyAmount = 0.0f;
    float dropoutTarget = 1.0f, dropout = 1.0f;
    float rateCoefficient = 0.0f, gateCoefficient = 0.0f;
    int32_t varyCountdown = 1, intervalCountdown = 1;
    float lastPhase[2][2] = {};
};

} // namespace Vantor::Q6Z
