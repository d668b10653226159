#pragma once
// Vantor::Q6Z::Gate: a stereo gate with hold and a bipolar Range (positive values attenuate
// the closed state, negative ones turn the gate into a ducker). The detector can listen to a
// band-limited key (a two-pole low-pass, then the high band of an allpass crossover), and the
// key can be auditioned.
//
// Threading: process and setParameter on the audio thread; prepare while not processing; the
// gate state property is a plain value read by the owner.

#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/AllpassCrossover.h"

namespace Vantor::Q6Z {

class Gate : public Q6Effect {
public:
    enum Parameter { kThreshold, kAttack, kHold, kRelease, kRange, kHighpass, kLowpass, kKeyFilter, kNumParameters };
    enum KeyMode { kKeyOut, kKeyIn, kKeyListen };

    Gate(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Gate() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float getGain() const noexcept { return gain; }
    int32_t getHoldCountdown() const noexcept { return holdCountdown; }

private:
    void applyParameter(int64_t index, float x) noexcept;
    void silentBlock(int frames) noexcept;
    // The high band of the key for one channel.
    float keyBand(float x, float& s1, float& s2, AllpassCrossover& crossover) noexcept;

    float gain = 0.0f;
    float threshold = 0.0f;
    float attackCoefficient = 1.0f;
    float releaseCoefficient = 1.0f;
    float openTarget = 1.0f, open = 1.0f;
    float closedTarget = 1e-8f, closed = 1e-8f;
    int32_t holdLength = 0;
    int32_t holdCountdown = 0;
    int32_t gateState = 0;
    int32_t keyMode = kKeyOut;
    float lowpassCoefficient = 1.0f;
    float keyLeft[2] = {0.0f, 0.0f};
    float keyRight[2] = {0.0f, 0.0f};
    float highpassArgument = 0.0f;
    float appliedHighpassArgument = -1.0f;
    AllpassCrossover crossoverLeft;
    AllpassCrossover crossoverRight;
};

} // namespace Vantor::Q6Z
