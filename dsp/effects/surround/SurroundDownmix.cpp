/*
 * Scales the 5.1 channels, sets the width of the front and rear pairs and, where switched on,
 * folds the rears, centre and LFE into L and R. setParameter writes targets and raises changed;
 * processSlice turns the distance from current to target into a per-frame step and mixes with the
 * moving gains. prepare replays the stored values and puts the gains on their targets. The fold
 * switches act at once, without a glide.
 */
#include "dsp/effects/surround/SurroundDownmix.h"

#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypedB kDownmixLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypeFloat kDownmixWidthType("%.0f", "%", 0, 0, true, 0.0f, 200.0f);
const xrParameterTypeOnOff kDownmixOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeCutBoost kDownmixOutputType("%+.1f", "dB", 0, 0, true, -20.0f, 20.0f);

// Level defaults are square roots of the gain, since applyLevel squares them: 0.708 gives about
// 0.5 (−6 dB) and 0.316 about 0.1 (−20 dB).
const xrParameterEntry kDownmixRows[SurroundDownmix::kNumParameters] = {
    {"LevelL", "Front Left Level", &kDownmixLevelType, nullptr, 0, 0, 1.0f, 0},
    {"LevelR", "Front Right Level", &kDownmixLevelType, nullptr, 0, 0, 1.0f, 0},
    {"WidthLR", "Front Width", &kDownmixWidthType, nullptr, 0, 0, 0.5f, 0},
    {"LevelLs", "Rear Left Level", &kDownmixLevelType, nullptr, 0, 0, 1.0f, 0},
    {"LevelRs", "Rear Right Level", &kDownmixLevelType, nullptr, 0, 0, 1.0f, 0},
    {"WidthLsRs", "Rear Width", &kDownmixWidthType, nullptr, 0, 0, 0.5f, 0},
    {"DownmixLsRs", "Rear Downmix", &kDownmixOnOffType, "Mix Ls,Rs into L,R", 0, 0, 1.0f, 0},
    {"LevelC", "Center Level", &kDownmixLevelType, nullptr, 0, 0, 0.708f, 0},
    {"DownmixC", "Center Downmix ", &kDownmixOnOffType, "Mix C into L,R", 0, 0, 1.0f, 0},
    {"LevelLFE", "LFE Level", &kDownmixLevelType, nullptr, 0, 0, 0.316f, 0},
    {"DownmixLFE", "LFE Downmix", &kDownmixOnOffType, "Mix LFE into L,R", 0, 0, 1.0f, 0},
    {"Output", "Output", &kDownmixOutputType, nullptr, 0, 0, 0.5f, 0},
};

// The gliding value each level row sets.
SurroundDownmix::Glide downmixLevelGlide(int64_t index) noexcept {
    // The default is the LFE; only level rows get here, because setParameter handles the other
    // rows itself.
    switch (index) {
    case SurroundDownmix::kLevelL: return SurroundDownmix::kGainL;
    case SurroundDownmix::kLevelR: return SurroundDownmix::kGainR;
    case SurroundDownmix::kLevelLs: return SurroundDownmix::kGainLs;
    case SurroundDownmix::kLevelRs: return SurroundDownmix::kGainRs;
    case SurroundDownmix::kLevelC: return SurroundDownmix::kGainC;
    default: return SurroundDownmix::kGainLfe;
    }
}

constexpr int64_t kDownmixLevelRows[] = {SurroundDownmix::kLevelL,  SurroundDownmix::kLevelR,
                                         SurroundDownmix::kLevelLs, SurroundDownmix::kLevelRs,
                                         SurroundDownmix::kLevelC,  SurroundDownmix::kLevelLfe};

} // namespace

SurroundDownmix::SurroundDownmix(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(kDownmixRows, kNumParameters, kNumParameters);
}

SurroundDownmix::~SurroundDownmix() = default;

// Reads the stored value, so storeParameter must have run first. A value of 0.5 with an output
// gain of 2 gives 2 · 0.25 = 0.5.
void SurroundDownmix::applyLevel(int64_t index) noexcept {
    const float x = values[index];
    target[downmixLevelGlide(index)] = outputGain * x * x;
}

void SurroundDownmix::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    switch (index) {
    // The target is how much of the difference between the two sides crosses over: 0.5 at value 0
    // (mono), 0 at 0.5 (unchanged), −0.5 at 1 (wider).
    case kWidthLR: target[kFrontWidth] = 0.5f - value; break;
    case kWidthLsRs: target[kRearWidth] = 0.5f - value; break;
    case kDownmixLsRs: downmixRear = value >= 0.5f; break;
    case kDownmixC: downmixCentre = value >= 0.5f; break;
    case kDownmixLfe: downmixLfe = value >= 0.5f; break;
    case kOutput:
        // 0.1..10: the output scales every level target, not the folded sums.
        outputGain = std::exp((value - 0.5f) * 4.605f);
        // Each level target contains the output gain, so all six have to be worked out again.
        for (const int64_t row : kDownmixLevelRows)
            applyLevel(row);
        break;
    default: applyLevel(index); break;
    }
    changed = true;
}

bool SurroundDownmix::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    channels.prepare(sliceLength);
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    // Has to follow the replay, which moves the targets and raises changed; the first block then
    // starts without a glide.
    current = target;
    changed = false;
    return true;
}

void SurroundDownmix::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The downmix folds the 5.1 channels: channels 6 and 7 pass as they came.
    SurroundChannelSet::passOutputsFrom(kSurroundChannels, inputs, outputs, frames, offset, stream);
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void SurroundDownmix::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (!channels.bind(inputs, outputs, offset, stream))
        return;
    // Takes the place of a null status, so the flag code below needs no further null checks; what
    // is written to it is dropped.
    uint64_t none = 0;
    uint64_t& flags = status != nullptr ? *status : none;
    if (continueTail(flags, frames)) {
        flags &= ~kOutputSilent;
    } else {
        // Silent and out of tail: a running glide still goes on, the block stays flagged silent.
        flags |= kOutputSilent;
        if (!changed)
            return;
    }
    std::array<float, kNumGlides> step{};
    if (changed) {
        // Cleared first, then raised again by each gain still on its way, so the glide ends when
        // the last one lands. With a coefficient of 0.001, a distance of 0.5 gives 0.0005 per
        // frame; at a distance of 0.0005 the step is 5e-7 and the gain snaps to its target.
        changed = false;
        for (size_t k = 0; k < step.size(); ++k) {
            step[k] = (target[k] - current[k]) * smoothingCoefficient;
            if (std::fabs(step[k]) < 1e-6f) {
                current[k] = target[k];
                step[k] = 0.0f;
            } else {
                changed = true;
            }
        }
    }
    const float* inL = channels.in(kSurroundL);
    const float* inR = channels.in(kSurroundR);
    const float* inLs = channels.in(kSurroundLs);
    const float* inRs = channels.in(kSurroundRs);
    const float* inC = channels.in(kSurroundC);
    const float* inLfe = channels.in(kSurroundLfe);
    float* outL = channels.out(kSurroundL);
    float* outR = channels.out(kSurroundR);
    float* outLs = channels.out(kSurroundLs);
    float* outRs = channels.out(kSurroundRs);
    float* outC = channels.out(kSurroundC);
    float* outLfe = channels.out(kSurroundLfe);
    float* g = current.data();
    for (int i = 0; i < frames; ++i) {
        for (size_t k = 0; k < step.size(); ++k)
            g[k] += step[k];
        // All inputs are read before the outputs are written, so a channel may be processed in
        // place.
        const float l = inL[i], r = inR[i], ls = inLs[i], rs = inRs[i], c = inC[i], lfe = inLfe[i];
        const float e = lfe * g[kGainLfe];
        // One mono sum goes to both sides, added after the L and R level gains, so those do not
        // scale it.
        float fold = downmixLfe ? e : 0.0f;
        outLfe[i] = downmixLfe ? 0.0f : e;
        if (downmixCentre) {
            fold += c * g[kGainC];
            outC[i] = 0.0f;
        } else {
            outC[i] = c * g[kGainC];
        }
        // With l = 1 and r = 0, a width gain of 0.5 gives dF = −0.5 and so 0.5 on both sides
        // before the levels; a width gain of −0.5 gives 1.5 and −0.5.
        const float dF = (r - l) * g[kFrontWidth];
        float left = (l + dF) * g[kGainL] + fold;
        float right = (r - dF) * g[kGainR] + fold;
        const float dR = (rs - ls) * g[kRearWidth];
        const float a = (ls + dR) * g[kGainLs];
        const float b = (rs - dR) * g[kGainRs];
        if (downmixRear) {
            left += a;
            right += b;
            // Zeroed because the rear signal now sounds in L and R.
            outLs[i] = outRs[i] = 0.0f;
        } else {
            outLs[i] = a;
            outRs[i] = b;
        }
        outL[i] = left;
        outR[i] = right;
    }
    // A folded channel has been written as zeros, so its presence flag is cleared to match.
    if (downmixLfe)
        flags &= ~kLfePresent;
    if (downmixCentre)
        flags &= ~kCentrePresent;
    if (downmixRear)
        flags &= ~kRearPairPresent;
}

} // namespace Vantor::Q6Z
