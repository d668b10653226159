#pragma once
// Vantor::Q6Z::StereoPanTrim: a two-by-two gain matrix. Each input has a level, a linear pan
// between the two outputs and a polarity per destination; gain changes glide at the effect's
// smoothing rate, one step per block.
//
// Threading: process and setParameter on the audio thread; prepare while not processing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class StereoPanTrim : public Q6Effect {
public:
    enum Parameter { kLevelL, kPanL, kPhaseLL, kPhaseLR, kLevelR, kPanR, kPhaseRL, kPhaseRR, kNumParameters };
    // Matrix gains: left to left, left to right, right to left, right to right.
    enum Gain { kLL, kLR, kRL, kRR, kNumGains };

    StereoPanTrim(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~StereoPanTrim() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;

    float currentGain(int g) const noexcept { return gains[static_cast<size_t>(g)]; }

private:
    void applyPair(bool leftInput) noexcept;
    void steady(const float* inL, const float* inR, float* outL, float* outR, int frames) const noexcept;

    std::array<float, kNumGains> targets{};
    std::array<float, kNumGains> gains{};
    bool changed = false;
};

} // namespace Vantor::Q6Z
