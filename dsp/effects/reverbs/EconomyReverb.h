#pragma once
// Vantor::Q6Z::EconomyReverb: a small, cheap stereo reverb. The summed input is band-limited,
// smeared by six allpass diffusers and delayed by the pre-delay, all on one ring whose eight taps
// move down together (DescendingTaps), then fed to a four-line feedback delay network with a
// damping low-pass per line. The wet outputs are the diffused signal plus two tap differences of
// the network, cross-mixed by the width.
//
// A "Size" or "Pre-Delay" change fades the wet signal out, moves the taps at the first block
// starting below 0.01, holds the wet at 0 for 500 ms (Size) or 200 ms (Pre-Delay) from the change
// and then fades it back in.
//
// The rows and their setParameter steps are SharedRowsReverb's.
//
// Threading: as Q6Effect: prepare (which sizes the buffers) while not processing; setParameter
// and process on the processing thread, allocation-free.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/effects/reverbs/DescendingTaps.h"
#include "dsp/effects/reverbs/SharedRowsReverb.h"

namespace Vantor::Q6Z {

class EconomyReverb : public SharedRowsReverb {
public:
    enum Parameter { kPreDelay, kRevTime, kLowCut, kHighCut, kDamping, kSize, kWidth, kMix, kNumParameters };

    EconomyReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~EconomyReverb() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;

    // Introspection.
    const DescendingTaps& taps() const noexcept { return diffuserTaps; }
    float feedbackGain() const noexcept { return g; }
    float diffuserGain1() const noexcept { return k1; }
    float diffuserGain2() const noexcept { return k2; }
    float highCutCoefficient() const noexcept { return highCut; }
    float dampingCoefficient() const noexcept { return damping; }
    float wetCurrent() const noexcept { return wet; }
    float dryCurrent() const noexcept { return dry; }
    float widthCurrent() const noexcept { return width; }
    float wetTarget() const noexcept { return wetGoal; }
    bool retunePending() const noexcept { return retune; }
    int32_t muteCounter() const noexcept { return mute; }
    int32_t diffusionLastIndex() const noexcept { return ringLast; }

private:
    void applyParameter(int64_t index, float x, float previous, float rate) noexcept override;
    void computeTaps() noexcept;

    std::vector<float> ring; // M + 1
    int32_t ringLast = 0;    // M
    DescendingTaps diffuserTaps;
    std::array<std::vector<float>, 4> lines;
    int32_t lineLength = 0;
    int32_t writeIndex = 0;
    float size = 0.0f;
    float g = 0.0f, k1 = 0.35f, k2 = 0.3f;
    float highState = 0.0f, highCut = 1.0f, lowState = 0.0f, lowCut = 0.0f;
    float damping = 1.0f;
    std::array<float, 4> dampStates{};
    float wetGoal = 0.0f, wet = 0.0f, dryGoal = 1.0f, dry = 1.0f, widthGoal = 0.25f, width = 0.25f;
    bool retune = false;
    int32_t mute = 0;
};

} // namespace Vantor::Q6Z
