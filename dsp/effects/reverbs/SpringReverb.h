#pragma once
// Vantor::Q6Z::SpringReverb: a spring reverb. The summed input is pre-delayed, split by an
// allpass crossover, decimated (3, 6 or 12 times to 14.7 or 16 kHz), convolved with the fixed
// dispersive kernel, held back to the full rate through a second crossover and tilted at low
// frequencies. This spring signal goes to both wet outputs and drives four allpass diffusers and
// a four-line feedback network whose two extra taps make the stereo image. The input delay and
// the diffusers share one ring.
//
// A "Pre Delay" change fades the wet signal out, moves the delay once the wet gain is below
// 0.0001, holds the wet at 0 until 100 ms after the change and fades it back in.
//
// The rows, their setParameter steps and 'PTCC' are SharedRowsReverb's.
//
// Threading: as Q6Effect: prepare (which sizes the buffers) while not processing; setParameter,
// setProperty and process on the processing thread, allocation-free. setProperty('PTCC') also
// writes the "Mix" default of the class's shared table, which every instance reads: send it
// before other instances are created or loaded on another thread.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/helpers/AllpassCrossover.h"
#include "dsp/effects/reverbs/SharedRowsReverb.h"

namespace Vantor::Q6Z {

class SpringReverb : public SharedRowsReverb {
public:
    enum Parameter { kPreDelay, kRevTime, kLowCut, kDiffusion, kWidth, kMix, kNumParameters };
    static constexpr int kKernelRing = 1000;

    SpringReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SpringReverb() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;

    // Introspection.
    int decimationFactor() const noexcept { return factor; }
    int kernelLength() const noexcept { return kernelSize; }
    int32_t preDelaySamples() const noexcept { return preDelay; }
    float wetCurrent() const noexcept { return wet.current; }
    float tiltMix() const noexcept { return tiltMixValue.current; }
    bool retunePending() const noexcept { return retune; }
    int32_t muteCounter() const noexcept { return mute; }

private:
    struct Smoothed {
        float target = 0.0f, current = 0.0f, step = 0.0f;
        void begin(float goal, float k) noexcept;
        void advance() noexcept { current += step; }
        void settle() noexcept { current = target; }
    };

    void applyParameter(int64_t index, float x, float previous, float rate) noexcept override;
    int32_t preDelayFromParameter() const noexcept;

    std::vector<float> ring; // R + 1
    int32_t ringSize = 0;
    int32_t writeIndex = 0;
    int32_t preDelay = 0;
    float t = 0.0f;
    std::array<std::vector<float>, 4> lines;
    int32_t lineSize = 0;
    int32_t lineIndex = 0;
    float l1 = 0.0f, l2 = 0.0f, l3 = 0.0f, l4 = 0.0f;
    float lineDamping = 0.0f;
    AllpassCrossover inputCrossover, outputCrossover;
    std::array<float, kKernelRing> kernelRing{};
    int32_t kernelPosition = 1;
    float held = 0.0f;
    int countdown = 1;
    int factor = 3;
    const float* kernel = nullptr;
    int kernelSize = 0;
    float tiltState = 0.0f;
    Smoothed g1, g2, feedback, tiltCoefficient, tiltMixValue, width, dry, wet;
    bool retune = false;
    int32_t mute = 0;
};

} // namespace Vantor::Q6Z
