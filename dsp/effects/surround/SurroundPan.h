#pragma once
// Vantor::Q6Z::SurroundPan: repositions a 5.1 signal. Each of the five main inputs is spread
// over five virtual positions (LRC mix and the front, rear and front-rear divergences), the
// positions are rotated around the listener (a fixed amount, or continuously with "Auto"), the
// centre position's signal moves into L and R as the centre level falls, the whole matrix blends
// towards an even 0.2 spread as the master divergence falls, "RL" exchanges the rear outputs,
// and L + R feed the LFE at 2x² of the LFE level. Every control at its default gives the
// identity. Factory name "SurroundPan".
//
// Threading: as SurroundPannerBase.

#include <cstdint>

#include "dsp/effects/surround/SurroundPannerBase.h"

namespace Vantor::Q6Z {

class SurroundPan : public SurroundPannerBase {
public:
    enum Parameter {
        kLrcMix,
        kFrontDivergence,
        kRearDivergence,
        kFrontRearDivergence,
        kCenter,
        kMasterDivergence,
        kRearOrder,
        kLfeLevel,
        kRotate,
        kAuto,
        kSync,
        kRate,
        kNumParameters
    };
    // Gain k = out × 5 + in over L, R, Ls, Rs, C; then the LFE feed.
    static constexpr int kLfeGain = kSurroundMainChannels * kSurroundMainChannels;

    SurroundPan(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SurroundPan() override;

    void setParameter(int64_t index, float value) noexcept override;

protected:
    void computeTargets(float turns) noexcept override;
    void renderFrames(const SurroundChannelSet& channels, int from, int count) noexcept override;

private:
    float lrcMix = 0.0f;
    float frontDivergence = 0.0f;
    float rearDivergence = 0.0f;
    float frontRearDivergence = 0.0f;
    float centrePercent = 0.0f;
    float masterDivergence = 0.0f;
};

} // namespace Vantor::Q6Z
