/*
 * Turns the panner's settings into a 5 × 5 gain matrix plus an LFE feed and applies it frame by
 * frame. setParameter only stores plain values; the base class calls computeTargets at its control
 * ticks, which spreads each input over the virtual positions, rotates them, applies the centre
 * rule, the rear swap and the master blend, and leaves the result in `target`. renderFrames then
 * multiplies the inputs by `current`, which the base's steps move towards those targets.
 */
#include "dsp/effects/surround/SurroundPan.h"

#include <array>
#include <utility>

#include "dsp/core/base/Q6ParameterTypeNamed.h"
#include "dsp/effects/surround/SurroundPanCurve.h"

namespace Vantor::Q6Z {

namespace {

// The rows stand in the order of the Parameter enum, because the enum values index this table. It
// is a function-local static, built on the first call, so the constructor can already pass its
// rate row to the base class.
const xrParameterEntry* surroundPanRows() {
    const xrParameterType* percent = &SurroundPannerBase::percentType();
    static const xrParameterEntry rows[SurroundPan::kNumParameters] = {
        {"LRCmix", "LRC Mix", percent, nullptr, 0, 0, 1.0f, 0},
        {"FrontDivergence", "Front Divergence", percent, nullptr, 0, 0, 1.0f, 0},
        {"RearDivergence", "Rear Divergence", percent, nullptr, 0, 0, 1.0f, 0},
        {"FrontRearDivergence", "Front-Rear Divergence", percent, nullptr, 0, 0, 1.0f, 0},
        {"Center", "Center Level", percent, nullptr, 0, 0, 1.0f, 0},
        {"MasterDivergence", "Master Divergence", percent, nullptr, 0, 0, 1.0f, 0},
        {"RearOrder", "Rear Channel Order", &SurroundPannerBase::rearOrderType(), nullptr, 0, 0, 0.0f, 0},
        {"LFELevel", "LFE Level", &SurroundPannerBase::lfeLevelType(), nullptr, 0, 0, 0.0f, 0},
        {"Rotate", "Rotate", &SurroundPannerBase::biPercentType(), nullptr, 0, 0, 0.5f, 0},
        {"Auto", "Auto", &SurroundPannerBase::autoType(), nullptr, 0, 0, 0.0f, 0},
        {"Sync", "Sync", &SurroundPannerBase::onOffType(), nullptr, 0, 0, 0.0f, 0},
        {"Rate", "Rate", &sharedLfoRateType(), nullptr, 11, 0, 0.5f, 0},
    };
    return rows;
}

// The five virtual positions in circle order (L, C, R, Rs, Ls).
enum SurroundPanPosition { kPosL, kPosC, kPosR, kPosRs, kPosLs };
using PositionGains = std::array<float, kSurroundMainChannels>;

} // namespace

SurroundPan::SurroundPan(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SurroundPannerBase(parent_, stream_, kLfeGain + 1, kRate, surroundPanRows()[kRate]) {
    setParameterTable(surroundPanRows(), kNumParameters, kNumParameters);
}

SurroundPan::~SurroundPan() = default;

void SurroundPan::setParameter(int64_t index, float value) noexcept {
    // A write that storeParameter turns down leaves the derived values alone.
    if (!storeParameter(index, value))
        return;
    switch (index) {
    case kLrcMix: lrcMix = value; break;
    case kFrontDivergence: frontDivergence = value; break;
    case kRearDivergence: rearDivergence = value; break;
    case kFrontRearDivergence: frontRearDivergence = value; break;
    case kCenter: centrePercent = 100.0f * value; break;
    case kMasterDivergence: masterDivergence = value; break;
    case kRearOrder: applyRearOrder(value); break;
    case kLfeLevel: applyLfeLevel(value); break;
    case kRotate: applyRotate(value); break;
    case kAuto: applyAuto(value); break;
    case kSync: applySync(value); break;
    default: applyRate(value); break;
    }
}

void SurroundPan::computeTargets(float turns) noexcept {
    const float a = lrcMix, F = frontDivergence, R = rearDivergence, X = frontRearDivergence;
    // How each input spreads over the virtual positions.
    std::array<PositionGains, kSurroundMainChannels> spread{};
    // wA is the share an L or R input keeps at its side and wB the share it sends to the centre
    // position. A mix of 1 gives wA = 1 and wB = 0; a mix of 0 gives wA = 0, b = 0.666668 and wB ≈
    // 0.5.
    const float wA = surroundPanCurve((1.0f - a) * (1.0f - a));
    const float b = 1.0f - 0.333332f * (1.0f - a);
    const float wB = surroundPanCurve(b * b);
    const float s = wA + wB;
    // The three shares add up to s for any F. F = 1 gives same = wA, centre = wB and opposite = 0;
    // F = 0 gives s / 3 to each.
    const float same = (s + F * (2.0f * wA - wB)) / 3.0f;
    const float centre = (s + F * (2.0f * wB - wA)) / 3.0f;
    const float opposite = (1.0f - F) * s / 3.0f;
    // X divides a side's share between its front and rear position without changing their sum: 1
    // keeps it all in front, 0 halves it. The centre share is not divided.
    const auto front = [&](PositionGains& g, int sameFront, int sameRear, int otherFront, int otherRear) noexcept {
        g[static_cast<size_t>(sameFront)] = same * (1.0f + X) * 0.5f;
        g[static_cast<size_t>(sameRear)] = same * (1.0f - X) * 0.5f;
        g[static_cast<size_t>(otherFront)] = opposite * (1.0f + X) * 0.5f;
        g[static_cast<size_t>(otherRear)] = opposite * (1.0f - X) * 0.5f;
        g[kPosC] = centre;
    };
    // The four gains sum to 1 for any R and X. R = X = 1 puts everything on the input's own rear
    // position; R = 1 with X = 0 gives 0.5 there and 0.5 in front of it. The centre position gets
    // nothing.
    const auto rear = [&](PositionGains& g, int sameRear, int otherRear, int sameFront, int otherFront) noexcept {
        g[static_cast<size_t>(sameRear)] = (1.0f + R) * (1.0f + X) * 0.25f;
        g[static_cast<size_t>(otherRear)] = (1.0f - R) * (1.0f + X) * 0.25f;
        g[static_cast<size_t>(sameFront)] = (1.0f + R) * (1.0f - X) * 0.25f;
        g[static_cast<size_t>(otherFront)] = (1.0f - R) * (1.0f - X) * 0.25f;
    };
    front(spread[kSurroundL], kPosL, kPosLs, kPosR, kPosRs);
    front(spread[kSurroundR], kPosR, kPosRs, kPosL, kPosLs);
    rear(spread[kSurroundLs], kPosLs, kPosRs, kPosL, kPosR);
    rear(spread[kSurroundRs], kPosRs, kPosLs, kPosR, kPosL);
    PositionGains& c = spread[kSurroundC];
    // These five gains also sum to 1. With F = 0 and X = 1 the centre, L and R positions get a
    // third each and the rear ones nothing.
    c[kPosC] = (1.0f + 2.0f * F) / 3.0f;
    c[kPosL] = c[kPosR] = (1.0f - F) * (1.0f + X) / 6.0f;
    c[kPosLs] = c[kPosRs] = (1.0f - F) * (1.0f - X) / 6.0f;

    const PositionGains g = surroundRotationGains(turns);
    const SurroundCentreRule rule = SurroundCentreRule::forLevel(centrePercent);
    const float D = masterDivergence;
    for (int in = 0; in < kSurroundMainChannels; ++in) {
        // The rotated field: position b feeds speaker position p with g[(p − b) mod 5].
        PositionGains speaker{};
        // A fifth of a turn makes g[1] the large gain, so the L position lands on the C speaker
        // and C on R.
        for (int p = 0; p < kSurroundMainChannels; ++p)
            for (int v = 0; v < kSurroundMainChannels; ++v)
                speaker[static_cast<size_t>(p)] +=
                    spread[static_cast<size_t>(in)][static_cast<size_t>(v)] *
                    g[static_cast<size_t>((p - v + kSurroundMainChannels) % kSurroundMainChannels)];
        std::array<float, kSurroundMainChannels> out{};
        for (int p = 0; p < kSurroundMainChannels; ++p)
            out[static_cast<size_t>(kSpeakerCircle[static_cast<size_t>(p)])] = speaker[static_cast<size_t>(p)];
        // This must follow the copy above: it overwrites the plain centre gain and adds to L and
        // R, which the copy would otherwise reset.
        out[kSurroundC] = speaker[kPosC] * rule.centre;
        out[kSurroundL] += speaker[kPosC] * rule.sides;
        out[kSurroundR] += speaker[kPosC] * rule.sides;
        // Swapping the finished gains exchanges the two rear outputs, whatever the inputs and the
        // rotation contributed to them.
        if (rearSwapped)
            std::swap(out[kSurroundLs], out[kSurroundRs]);
        // D = 1 keeps the matrix as computed, D = 0 makes all 25 gains 0.2. The gains of one
        // output lie side by side, as renderFrames reads them.
        for (int o = 0; o < kSurroundMainChannels; ++o)
            target[static_cast<size_t>(o * kSurroundMainChannels + in)] =
                D * out[static_cast<size_t>(o)] + 0.2f * (1.0f - D);
    }
}

void SurroundPan::renderFrames(const SurroundChannelSet& channels, int from, int count) noexcept {
    std::array<const float*, kSurroundChannels> in{};
    std::array<float*, kSurroundChannels> out{};
    for (int c = 0; c < kSurroundChannels; ++c) {
        in[static_cast<size_t>(c)] = channels.in(c);
        out[static_cast<size_t>(c)] = channels.out(c);
    }
    for (int j = from; j < from + count; ++j) {
        // Advanced before use, so the last frame of a control interval plays at the target gains.
        advanceGains();
        // The whole frame, LFE included, is read before any output is written, so outputs that
        // share memory with the inputs do not disturb the sums.
        std::array<float, kSurroundMainChannels> x{};
        for (size_t c = 0; c < x.size(); ++c)
            x[c] = in[c][j];
        const float lfe = in[kSurroundLfe][j];
        for (size_t o = 0; o < x.size(); ++o) {
            const float* m = current.data() + o * kSurroundMainChannels;
            out[o][j] = m[0] * x[0] + m[1] * x[1] + m[2] * x[2] + m[3] * x[3] + m[4] * x[4];
        }
        // The feed takes the L and R inputs, not the panned outputs, so rotation and divergence do
        // not alter it.
        out[kSurroundLfe][j] = lfe + current[kLfeGain] * (x[kSurroundL] + x[kSurroundR]);
    }
}

} // namespace Vantor::Q6Z
