/*
 * Builds a gain for two channels, sample by sample, out of three factors: a fast LFO, a slow LFO
 * and a dropout gate. setParameter turns each row into targets and ranges, and process moves the
 * live values toward them while it renders. The random parts run on countdowns in samples and draw
 * a new value when theirs runs out. prepare has to come first with a usable stream, since it
 * derives the coefficients, replays the rows and snaps most live values; settle does a similar
 * snap once silent input has used up the tail.
 */
#include "dsp/effects/modulation/VolumeMods.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/effects/modulation/ModulationWave.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kVolumePercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// setParameter repeats the two rate ranges as 4 + 26x and 0.1 + 3.9x, so a limit changed here
// needs the same change there.
const xrParameterTypeFloat kVolumeFastRateType("%.2f", "Hz", 0, 0, true, 4.0f, 30.0f);
const xrParameterTypeFloat kVolumeSlowRateType("%.2f", "Hz", 0, 0, true, 0.1f, 4.0f);
const xrParameterTypeStyleMix kVolumeBalanceType("F", "S");

const xrParameterEntry* volumeModsTable() {
    // Rows stand in the order of the Parameter enum, which setParameter and values[] use as index.
    // The default 0.2307 gives about 10 Hz fast (4 + 26 * 0.2307) and about 1 Hz slow (0.1 + 3.9 *
    // 0.2307).
    static const xrParameterEntry rows[VolumeMods::kNumParameters] = {
        {"VolDepth", "Volume Depth", &kVolumePercentType, "", 0, 0, 0.0f, 0},
        {"VolVary", "Volume Vary", &kVolumePercentType, "", 0, 0, 0.7f, 0},
        {"VolFastRate", "Volume Fast Rate", &kVolumeFastRateType, "", 0, 0, 0.2307f, 0},
        {"VolSlowRate", "Volume Slow Rate", &kVolumeSlowRateType, "", 0, 0, 0.2307f, 0},
        {"VolBalance", "Volume Fast/Slow", &kVolumeBalanceType, "", 0, 0, 0.5f, 0},
        {"VolFastDrift", "Volume Fast Drift", &kVolumePercentType, "", 0, 0, 0.0f, 0},
        {"VolSlowDrift", "Volume Slow Drift", &kVolumePercentType, "", 0, 0, 0.8f, 0},
        {"VolStereo", "Volume Stereo", &kVolumePercentType, "", 0, 0, 0.0f, 0},
        {"VolDropOuts", "Volume Dropouts", &kVolumePercentType, "", 0, 0, 0.0f, 0},
        {"VolDepthOffset", "Volume Depth Offset", &kVolumePercentType, "", 0, 0, 1.0f, 0},
    };
    return rows;
}

// Takes off one cycle at most, which is enough while the sum does not exceed 2.
inline float driftWrapUnit(float p) noexcept { return p > 1.0f ? p - 1.0f : p; }

} // namespace

VolumeMods::VolumeMods(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_), wave(modulationWaveTable()) {
    rates[kFast].base = rates[kFast].current = rates[kFast].target = 5.0f;
    rates[kSlow].base = rates[kSlow].current = rates[kSlow].target = 0.5f;
    setParameterTable(volumeModsTable(), kVisibleRows, kNumParameters);
}

VolumeMods::~VolumeMods() = default;

void VolumeMods::applyDepth() noexcept {
    // process multiplies by depth twice, so half depth gives 0.35 here and a deepest cut of 0.35 *
    // 0.35 = 0.125 per LFO at even balance. The dropout ranges depend on this target and are
    // derived again.
    depthTarget = std::pow(values[kDepth] * depthOffset, 1.5f);
    applyDropouts();
}

void VolumeMods::applyDropouts() noexcept {
    const float x = values[kDropouts];
    const float d = depthTarget;
    // Below a depth target of 0.4 dropouts weaken in proportion; 2.5 * 0.4 = 1 makes the branches
    // meet. At c = 1 they last 5 to 105 ms with gaps of 0.05 to 0.25 s. At c = 0 the length is a
    // microsecond, which truncates to zero samples at audio rates, so no gate closes.
    const float c = d < 0.4f ? 2.5f * d * x : x;
    lengthBase = 0.005f * c + 1e-6f;
    lengthSpread = 0.1f * c;
    intervalBase = 0.55f - 0.5f * c;
    intervalSpread = 1.5f - 1.3f * c;
    // Fades the gate's influence in over small depths, so zero depth has no dropouts: a target of
    // 0.02 gives 0.4.
    dropoutTarget = d < 0.05f ? 20.0f * d : 1.0f;
}

void VolumeMods::setParameter(int64_t index, float x) noexcept {
    // Must come first, because applyDepth and applyDropouts read values[] and not x.
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kDepth:
        applyDepth();
        break;
    case kVary:
        varyAmount = 0.8f * x;
        break;
    case kFastRate:
        // Setting the target too makes a new rate act without waiting for the next redraw; current
        // still glides to it.
        rates[kFast].base = rates[kFast].target = 4.0f + 26.0f * x;
        break;
    case kSlowRate:
        rates[kSlow].base = rates[kSlow].target = 0.1f + 3.9f * x;
        break;
    case kBalance:
        balanceTarget = x;
        break;
    case kFastDrift:
        // In octaves: at full drift a draw of 1 multiplies the rate by 2^1.6, about 3.
        rates[kFast].drift = 1.6f * x;
        break;
    case kSlowDrift:
        rates[kSlow].drift = 1.6f * x;
        break;
    case kStereo:
        stereo = x;
        rates[kFast].offsetTarget = rates[kSlow].offsetTarget = 0.5f * x;
        break;
    case kDropouts:
        applyDropouts();
        break;
    case kDepthOffset:
        depthOffset = x;
        applyDepth();
        break;
    default:
        break;
    }
}

bool VolumeMods::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    ready = stream != nullptr && sampleRate >= 1.0f;
    // Both limited to 1: at very low rates a larger step would overshoot.
    rateCoefficient = std::min(1.0f, onePoleCoefficient(std::min(0.25f, 10.0f * inverseSampleRate)));
    gateCoefficient = std::min(1.0f, onePoleCoefficient(std::min(0.25f, 20.0f * inverseSampleRate)));
    for (Rate& r : rates) {
        r.phase = 0.75f; // the wave's maximum: the gain starts at 1
        r.countdown = 1;
    }
    // A countdown of 1 expires on the first sample, so the first draws are made there.
    varyCountdown = intervalCountdown = 1;
    // Targets have to exist before the live values are snapped to them below.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    depth = depthTarget;
    vary = 1.0f;
    varyStep = 0.0f;
    for (Rate& r : rates) {
        r.current = r.target = r.base;
        r.offset = r.offsetTarget;
        r.increment = r.current * inverseSampleRate;
    }
    balance = balanceTarget;
    counters[0] = counters[1] = 0;
    gates[0] = gates[1] = 1.0f;
    return true;
}

// Ends the glides at their targets so that sound after a silence starts with the current settings.
// Phases, gates and countdowns stay where they stopped.
void VolumeMods::settle() noexcept {
    dropout = dropoutTarget;
    depth = depthTarget;
    balance = balanceTarget;
    for (Rate& r : rates) {
        r.offset = r.offsetTarget;
        r.current = r.target = r.base;
    }
}

void VolumeMods::redrawRate(Rate& r, float redrawsPerCycle) noexcept {
    if (--r.countdown > 0)
        return;
    // The mean of two draws favours the middle, so large drifts are rarer than small ones.
    const float b = 0.5f * (fastRandomBipolar() + fastRandomBipolar());
    r.target = r.base * std::exp2(r.drift * b);
    const float perSecond = redrawsPerCycle * r.target;
    // One redraw per cycle at 10 Hz and 48 kHz holds the target for 4800 samples; slow rates are
    // held for one second at most.
    r.countdown = std::max(1, static_cast<int32_t>(perSecond > 1.0f ? sampleRate / perSecond : sampleRate));
}

void VolumeMods::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (!ready) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (status != nullptr) {
        if ((*status & kInputSilent) == 0) {
            tailCounter = tailLength;
        } else if (tailCounter <= 0) {
            *status |= kOutputSilent;
            // The outputs are not written on this path; the silent flag alone tells the caller.
            settle();
            return;
        } else {
            tailCounter -= frames;
        }
        *status &= ~kOutputSilent;
    }
    float dropoutStep = blockGlideStep(dropout, dropoutTarget, smoothingCoefficient);
    float depthStep = blockGlideStep(depth, depthTarget, smoothingCoefficient);
    // A call longer than the prepared block must not carry a glide past its target.
    const float stepLimit = static_cast<float>(frames) * smoothingCoefficient > 1.0f
                                ? 1.0f / (static_cast<float>(frames) * smoothingCoefficient)
                                : 1.0f;
    // If smoothingCoefficient is 1/512, a call of 1024 frames halves the steps, so it moves as far
    // as 512 full ones.
    dropoutStep *= stepLimit;
    depthStep *= stepLimit;
    Rate& fast = rates[kFast];
    Rate& slow = rates[kSlow];
    const auto toward = [this](float& value, float to) noexcept {
        value += (to - value) * rateCoefficient;
        if (std::fabs(to - value) < 1e-6f)
            value = to;
    };
    for (int n = offset; n < offset + frames; ++n) {
        redrawRate(fast, 1.0f);
        redrawRate(slow, 4.0f);
        if (--varyCountdown <= 0) {
            // vary walks in a straight line to its goal in 0.4 to 1.2 s. Each step starts from the
            // value actually reached, so rounding does not add up.
            const float goal = 1.0f - fastRandomUnipolar() * varyAmount;
            const auto length = std::max(1, static_cast<int32_t>((0.8f * fastRandomUnipolar() + 0.4f) * sampleRate));
            varyCountdown = length;
            varyStep = (goal - vary) / static_cast<float>(length);
        }
        // The short-circuit stops the interval countdown while either counter runs, so a gap is
        // measured from the end of the longer dropout. Both channels start together; only their
        // lengths can differ.
        if (counters[0] == 0 && counters[1] == 0 && --intervalCountdown <= 0) {
            counters[0] = static_cast<int32_t>((fastRandomUnipolar() * lengthSpread + lengthBase) * sampleRate);
            counters[1] = stereo > 0.5f
                              ? static_cast<int32_t>((fastRandomUnipolar() * lengthSpread + lengthBase) * sampleRate)
                              : counters[0];
            intervalCountdown = std::max(
                1, static_cast<int32_t>((fastRandomUnipolar() * intervalSpread + intervalBase) * sampleRate));
        }
        vary += varyStep;
        depth += depthStep;
        dropout += dropoutStep;
        for (Rate* r : {&fast, &slow}) {
            toward(r->current, r->target);
            toward(r->offset, r->offsetTarget);
            r->increment = r->current * inverseSampleRate;
        }
        toward(balance, balanceTarget);
        for (int c = 0; c < 2; ++c) {
            if (counters[c] != 0)
                --counters[c];
            gates[c] += ((counters[c] != 0 ? 0.0f : 1.0f) - gates[c]) * gateCoefficient;
        }
        // Even balance gives both LFOs full depth and each end silences one: at 0.25 the slow
        // share is half, at 1 the fast share is zero.
        const float fastShare = balance < 0.5f ? depth : (2.0f - 2.0f * balance) * depth;
        const float slowShare = balance < 0.5f ? 2.0f * balance * depth : depth;
        const float fastAmount = fastShare * vary * depth;
        const float slowAmount = slowShare * vary * depth;
        fast.phase = driftWrapUnit(fast.phase + fast.increment);
        slow.phase = driftWrapUnit(slow.phase + slow.increment);
        const float phases[2][2] = {{fast.phase, driftWrapUnit(fast.phase + fast.offset)},
                                    {slow.phase, driftWrapUnit(slow.phase + slow.offset)}};
        float* out[2] = {outputs[0], outputs[1]};
        for (int c = 0; c < 2; ++c) {
            // A wave within -1..1 keeps the gain between 1 - amount and 1, so the LFO only lowers
            // the level.
            const float gFast =
                1.0f - fastAmount + fastAmount * std::max(0.0f, 0.5f + 0.5f * modulationWave(wave, phases[0][c]));
            const float gSlow =
                1.0f - slowAmount + slowAmount * std::max(0.0f, 0.5f + 0.5f * modulationWave(wave, phases[1][c]));
            out[c][n] = inputs[c][n] * gFast * gSlow * (1.0f - dropout + dropout * gates[c]);
        }
        std::copy(&phases[0][0], &phases[0][0] + 4, &lastPhase[0][0]);
    }
}

} // namespace Vantor::Q6Z
