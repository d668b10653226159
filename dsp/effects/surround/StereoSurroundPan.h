#pragma once
// Vantor::Q6Z::StereoSurroundPan: places a stereo pair in a 5.1 field. Each input becomes a front
// and a rear source on the speaker circle, set apart by the input width and shifted by the
// left-right position; the front-rear position weighs the front sources against the rear ones.
// The field rotates as the surround panner's does (a fixed amount or "Auto"), the centre
// position's signal moves into L and R as the centre level falls, the matrix blends towards an
// even 0.5 spread as the divergence falls, "RL" exchanges the rear outputs and L + R feed the LFE
// at 2x² of the LFE level. What arrives on Ls, Rs, C and LFE passes and is added. Factory name
// "StereoSurroundPan".
//
// Threading: as SurroundPannerBase.

#include <cstdint>

#include "dsp/effects/surround/SurroundPannerBase.h"

namespace Vantor::Q6Z {

class StereoSurroundPan : public SurroundPannerBase {
public:
    enum Parameter {
        kInputWidth,
        kLeftRight,
        kFrontRear,
        kCenter,
        kDivergence,
        kRearOrder,
        kLfeLevel,
        kRotate,
        kAuto,
        kSync,
        kRate,
        kNumParameters
    };
    // Gain k = in × 5 + out, inputs L and R, outputs L, R, Ls, Rs, C; then the LFE feed.
    static constexpr int kLfeGain = 2 * kSurroundMainChannels;

    StereoSurroundPan(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~StereoSurroundPan() override;

    void setParameter(int64_t index, float value) noexcept override;

protected:
    void computeTargets(float turns) noexcept override;
    void renderFrames(const SurroundChannelSet& channels, int from, int count) noexcept override;

private:
    float widthPercent = 0.0f;
    float leftRight = 0.0f;
    float frontRear = 0.0f;
    float centrePercent = 0.0f;
    float divergence = 0.0f;
};

} // namespace Vantor::Q6Z
