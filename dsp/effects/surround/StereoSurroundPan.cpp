/*
 * Turns the panner's parameters into a gain matrix and mixes a stereo pair through it.
 * setParameter converts each accepted value to the units the formulas use; computeTargets builds
 * ten gains in target from them and from a rotation in turns; renderFrames mixes with current,
 * calling advanceGains before each frame. The gain at kLfeGain feeds the LFE and is not written by
 * computeTargets.
 */
#include "dsp/effects/surround/StereoSurroundPan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/effects/surround/SurroundPanCurve.h"

namespace Vantor::Q6Z {

namespace {

// The rows stand in the order of the Parameter enum, since they are addressed by index: the
// constructor picks the rate row as [kRate].
const xrParameterEntry* stereoSurroundPanRows() {
    const xrParameterType* percent = &SurroundPannerBase::percentType();
    const xrParameterType* biPercent = &SurroundPannerBase::biPercentType();
    static const xrParameterEntry rows[StereoSurroundPan::kNumParameters] = {
        {"InputWidth", "Input Width", percent, nullptr, 0, 0, 0.5f, 0},
        {"LeftRight", "Left to Right Position", biPercent, nullptr, 0, 0, 0.5f, 0},
        {"FrontRear", "Front to Rear Position", biPercent, nullptr, 0, 0, 0.5f, 0},
        {"Center", "Center Level", percent, nullptr, 0, 0, 1.0f, 0},
        {"Divergence", "Divergence", percent, nullptr, 0, 0, 1.0f, 0},
        {"RearOrder", "Rear Channel Order", &SurroundPannerBase::rearOrderType(), nullptr, 0, 0, 0.0f, 0},
        {"LFELevel", "LFE Level", &SurroundPannerBase::lfeLevelType(), nullptr, 0, 0, 0.0f, 0},
        {"Rotate", "Rotate", biPercent, nullptr, 0, 0, 0.5f, 0},
        {"Auto", "Auto", &SurroundPannerBase::autoType(), nullptr, 0, 0, 0.0f, 0},
        {"Sync", "Sync", &SurroundPannerBase::onOffType(), nullptr, 0, 0, 0.0f, 0},
        {"Rate", "Rate", &sharedLfoRateType(), nullptr, 10, 0, 0.5f, 0},
    };
    return rows;
}

// 0.5 at x = 0, about 1 at x = 1: the level law of the sources.
float stereoSurroundLevel(float x) noexcept {
    // exp(6.2166061) is about 501, so x = 1 gives 0.5 · (1 + 0.002 · 500) = 1. Most of the rise
    // comes late: x = 0.5 gives about 0.52.
    return 0.5f * (1.0f + 0.002f * (std::exp(6.2166061f * x) - 1.0f));
}

} // namespace

StereoSurroundPan::StereoSurroundPan(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SurroundPannerBase(parent_, stream_, kLfeGain + 1, kRate, stereoSurroundPanRows()[kRate]) {
    setParameterTable(stereoSurroundPanRows(), kNumParameters, kNumParameters);
}

StereoSurroundPan::~StereoSurroundPan() = default;

void StereoSurroundPan::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    switch (index) {
    case kInputWidth: widthPercent = 100.0f * value; break;
    // Maps 0..1 to −100..100 with 0 in the middle: 0.75 gives 50.
    case kLeftRight: leftRight = (value - 0.5f) * 200.0f; break;
    case kFrontRear: frontRear = (value - 0.5f) * 200.0f; break;
    case kCenter: centrePercent = 100.0f * value; break;
    case kDivergence: divergence = value; break;
    case kRearOrder: applyRearOrder(value); break;
    case kLfeLevel: applyLfeLevel(value); break;
    case kRotate: applyRotate(value); break;
    case kAuto: applyAuto(value); break;
    case kSync: applySync(value); break;
    default: applyRate(value); break;
    }
}

void StereoSurroundPan::computeTargets(float turns) noexcept {
    const float W = widthPercent, P = leftRight;
    // gL and gR tell how far each input leaves its own side, from 0 to 100. At position 0, width
    // 100 gives 0 for both, and width 0 gives 50 for both, which puts the two front sources on C
    // (0.2 turns). Position 100 gives gL = 100, which puts the left input's front source on R.
    const float spread = 50.0f * (1.0f - std::min(W + std::fabs(P), 100.0f) / 100.0f);
    const float gL = std::min(100.0f, std::max(P, 0.0f) + spread);
    const float gR = std::min(100.0f, std::max(-P, 0.0f) + spread);

    const float l = 0.005f * frontRear + 0.5f;
    const float u0 = stereoSurroundLevel(std::max(0.0f, 1.0f - (gL + gR) / 100.0f));
    const float u1 = stereoSurroundLevel(W / 100.0f);
    const float u2 = stereoSurroundLevel(1.0f - 0.02f * (std::clamp(gL + gR, 50.0f, 100.0f) - 50.0f));
    // The lower limit matters for a narrow image: at width 0 and position 0, u0, u1 and u2 are all
    // 0.5, and (0.5 + 0.25) / 2 = 0.375 is raised to 0.5. At the middle front-rear position both
    // curve arguments are 0.25.
    const float frontLevel =
        std::min(1.0f, std::max(0.5f, (u0 + u1 * u2) * 0.5f)) * surroundPanCurve((1.0f - l) * (1.0f - l));
    const float rearLevel = u0 * surroundPanCurve(l * l);

    // Each input's front and rear source, in turns from L (C at 0.2, R 0.4, Rs 0.6, Ls 0.8).
    const std::array<std::pair<float, float>, 2> sources = {
        std::pair<float, float>{turns + 0.004f * gL, turns + 0.8f - 0.002f * gL},
        std::pair<float, float>{turns + 0.4f - 0.004f * gR, turns + 0.6f + 0.002f * gR}};
    const SurroundCentreRule rule = SurroundCentreRule::forLevel(centrePercent);
    const float V = divergence;
    for (size_t in = 0; in < sources.size(); ++in) {
        const auto front = surroundRotationGains(sources[in].first);
        const auto rear = surroundRotationGains(sources[in].second);
        std::array<float, kSurroundMainChannels> out{};
        // The gains come in circle order; kSpeakerCircle maps each place to its channel index.
        for (size_t p = 0; p < front.size(); ++p)
            out[static_cast<size_t>(kSpeakerCircle[p])] = front[p] * frontLevel + rear[p] * rearLevel;
        // Saved before scaling, because L and R take their share from the full centre gain.
        const float centre = out[kSurroundC];
        out[kSurroundC] = centre * rule.centre;
        out[kSurroundL] += centre * rule.sides;
        out[kSurroundR] += centre * rule.sides;
        if (rearSwapped)
            std::swap(out[kSurroundLs], out[kSurroundRs]);
        // Divergence 1 keeps the gain and 0 makes each one 0.5; a gain of 0.8 at divergence 0.5
        // gives 0.4 + 0.25 = 0.65.
        for (size_t o = 0; o < out.size(); ++o)
            target[in * kSurroundMainChannels + o] = V * out[o] + 0.5f * (1.0f - V);
    }
}

void StereoSurroundPan::renderFrames(const SurroundChannelSet& channels, int from, int count) noexcept {
    std::array<const float*, kSurroundChannels> in{};
    std::array<float*, kSurroundChannels> out{};
    for (int c = 0; c < kSurroundChannels; ++c) {
        in[static_cast<size_t>(c)] = channels.in(c);
        out[static_cast<size_t>(c)] = channels.out(c);
    }
    // Both point into current, so they follow the gains as these move from frame to frame.
    const float* mL = current.data();
    const float* mR = current.data() + kSurroundMainChannels;
    for (int j = from; j < from + count; ++j) {
        advanceGains();
        // All six inputs are read before any output is written, so a channel may be rendered in
        // place.
        const float l = in[kSurroundL][j], r = in[kSurroundR][j];
        const float ls = in[kSurroundLs][j], rs = in[kSurroundRs][j], c = in[kSurroundC][j], lfe = in[kSurroundLfe][j];
        out[kSurroundL][j] = mL[kSurroundL] * l + mR[kSurroundL] * r;
        out[kSurroundR][j] = mL[kSurroundR] * l + mR[kSurroundR] * r;
        out[kSurroundLs][j] = mL[kSurroundLs] * l + mR[kSurroundLs] * r + ls;
        out[kSurroundRs][j] = mL[kSurroundRs] * l + mR[kSurroundRs] * r + rs;
        out[kSurroundC][j] = mL[kSurroundC] * l + mR[kSurroundC] * r + c;
        out[kSurroundLfe][j] = (l + r) * current[kLfeGain] + lfe;
    }
}

} // namespace Vantor::Q6Z
