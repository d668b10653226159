/*
 * Drives the control clock of the panners. Parameter writes end in a few plain values; at each
 * tick recompute() turns these and the phase into a position, has the concrete panner fill its
 * targets, and sets the per-frame steps that renderFrames applies. A countdown that outlives the
 * slice spaces the ticks, so their distance does not depend on the block size. prepare() must run
 * first, because it derives the interval and re-applies the stored parameters.
 */
#include "dsp/effects/surround/SurroundPannerBase.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TempoDivisions.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kSurroundPanPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kSurroundPanBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypedB kSurroundPanLfeLevel("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypeOnOff kSurroundPanOnOff("%d", nullptr, 0, 1, true, 1);

} // namespace

const xrParameterType& SurroundPannerBase::percentType() noexcept {
    return kSurroundPanPercent;
}
const xrParameterType& SurroundPannerBase::biPercentType() noexcept {
    return kSurroundPanBiPercent;
}
const xrParameterType& SurroundPannerBase::lfeLevelType() noexcept {
    return kSurroundPanLfeLevel;
}
const xrParameterType& SurroundPannerBase::onOffType() noexcept {
    return kSurroundPanOnOff;
}

const xrParameterType& SurroundPannerBase::rearOrderType() noexcept {
    static const xrParameterTypeString type("LR|RL", -1);
    return type;
}

const xrParameterType& SurroundPannerBase::autoType() noexcept {
    static const xrParameterTypeString type("Off|Left|Right", -1);
    return type;
}

// The gain count is held within 1..kMaxGains, as it bounds the loops over the gain arrays and its
// last index holds the LFE feed. The synced row is a copy of the rate row with only its type
// replaced.
SurroundPannerBase::SurroundPannerBase(xrDSP_Parent* parent_, xrStreamInfo* stream_, int gains, int64_t rate,
                                       const xrParameterEntry& rateRow)
    : Q6Effect(parent_, stream_),
      rateIndex(rate),
      gainCount(std::clamp(gains, 1, kMaxGains)) {
    syncedRateRow = rateRow;
    syncedRateRow.type = &sharedTempoDivisionType();
}

SurroundPannerBase::~SurroundPannerBase() = default;

bool SurroundPannerBase::isDependentParameter(int64_t index) const noexcept {
    return index == rateIndex;
}

const xrParameterEntry* SurroundPannerBase::getParameterInfo(int64_t index) const noexcept {
    if (index == rateIndex && synced.load(std::memory_order_relaxed))
        return &syncedRateRow;
    return Q6Effect::getParameterInfo(index);
}

void SurroundPannerBase::applyRearOrder(float x) noexcept {
    rearSwapped = rearOrderType().normalisedToIndex(x) != 0;
}

void SurroundPannerBase::applyLfeLevel(float x) noexcept {
    lfeTarget = 2.0f * x * x;
}

// Maps 0..1 to −100..100, with 0.5 as no rotation; recompute() reads 100 as one full turn.
void SurroundPannerBase::applyRotate(float x) noexcept {
    rotatePercent = (x - 0.5f) * 200.0f;
}

void SurroundPannerBase::applyAuto(float x) noexcept {
    const int option = autoType().normalisedToIndex(x);
    // The phase spans 2 per cycle, so a factor of 0.5 makes one cycle exactly one turn; the sign
    // sets the sense.
    direction = option == 2 ? 0.5f : option == 1 ? -0.5f : 0.0f;
}

void SurroundPannerBase::applySync(float x) noexcept {
    const bool now = onOffType().normalisedToIndex(x) != 0;
    // The flag must change before the rate is applied again, because updateIncrement picks its
    // formula by it. Observers hear only of a real change, as that is when the rate row switches
    // type.
    const bool was = synced.exchange(now, std::memory_order_relaxed);
    setParameter(rateIndex, values[rateIndex]);
    if (observer != nullptr && now != was)
        observer->notify(this, xrObserver::RowChanged, rateIndex, nullptr, 0, 0.0f);
}

void SurroundPannerBase::applyRate(float x) noexcept {
    // The same stored value is read both as a tempo division and as a frequency; updateIncrement
    // uses the one that fits the mode.
    cyclesPerBeatTwice = 2.0f * tempoDivisionCyclesPerBeat(sharedTempoDivisionType().normalisedToIndex(x));
    rateHz = sharedLfoRateType().normalisedToPlain(x);
    updateIncrement();
}

// The increment is the phase change per control interval, not per sample: 64 samples at 1 Hz and
// 44100 give 64 × 2 / 44100 ≈ 0.0029. Without a stream a synced phase stands still between
// readings.
void SurroundPannerBase::updateIncrement() noexcept {
    const auto n = static_cast<float>(interval);
    if (synced.load(std::memory_order_relaxed))
        increment = n * cyclesPerBeatTwice * static_cast<float>(stream != nullptr ? stream->beatsPerSample : 0.0);
    else
        increment = n * 2.0f * rateHz * inverseSampleRate;
}

void SurroundPannerBase::update(int, double) {
    if (synced.load(std::memory_order_relaxed))
        updateIncrement();
}

bool SurroundPannerBase::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    channels.prepare(sliceLength);
    // 44100 gives 64 samples, 48000 gives 69.
    interval = std::max(1, static_cast<int>(sampleRate * 64.0f / 44100.0f));
    inverseInterval = 1.0f / static_cast<float>(interval);
    countdown = 1;
    synced.store(false, std::memory_order_relaxed);
    cyclesPerBeatTwice = 0.0f;
    increment = 0.0f;
    phase = 1.0f;
    rearSwapped = true;
    // Runs after the interval is set, since the rate's increment is computed from it. The snap
    // below then starts the gains on their targets instead of gliding from old ones.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    resnap = false;
    recompute(true);
    return true;
}

void SurroundPannerBase::recompute(bool snap) noexcept {
    float turns = rotatePercent * 0.01f;
    // Parking the phase at 1 lets a free-running turn start from the rotate position: the next
    // tick wraps it to just above −1, where the added turn is close to 0.
    if (direction == 0.0f)
        phase = 1.0f;
    else
        turns += direction * (phase + 1.0f);
    computeTargets(turns);
    target[static_cast<size_t>(gainCount - 1)] = lfeTarget;
    for (size_t k = 0; k < static_cast<size_t>(gainCount); ++k) {
        if (snap) {
            current[k] = target[k];
            step[k] = 0.0f;
        } else {
            // Measured from the gain actually reached, so rounding errors of earlier glides do not
            // build up.
            step[k] = (target[k] - current[k]) * inverseInterval;
        }
    }
}

void SurroundPannerBase::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The panners place their source on the 5.1 channels: channels 6 and 7 pass as they came.
    SurroundChannelSet::passOutputsFrom(kSurroundChannels, inputs, outputs, frames, offset, stream);
    forEachSlice(frames, offset, [&](int n, int at) noexcept {
        // Beats from the start of the block to this slice, so that a synced phase is right in
        // every slice and not just the first.
        const double beats = stream != nullptr ? static_cast<double>(at - offset) * stream->beatsPerSample : 0.0;
        processSlice(inputs, outputs, n, status, at, beats);
    });
}

void SurroundPannerBase::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset,
                                      double sliceBeats) noexcept {
    if (!channels.bind(inputs, outputs, offset, stream))
        return;
    uint64_t none = 0;
    uint64_t& flags = status != nullptr ? *status : none;
    const bool isSynced = synced.load(std::memory_order_relaxed);
    if (!continueTail(flags, frames)) {
        flags |= kOutputSilent;
        if (!isSynced) {
            // The free rotation keeps time through silence: 256 frames at an interval of 64 add
            // four increments. fmod handles several cycles at once, for example 3.5 becomes −0.5.
            // A synced phase is simply read again later.
            phase += static_cast<float>(frames) * increment * inverseInterval;
            if (phase > 1.0f)
                phase = std::fmod(phase + 1.0f, 2.0f) - 1.0f;
        }
        resnap = true;
        return;
    }
    flags &= ~kOutputSilent;
    if (isSynced && stream != nullptr) {
        const double beats = stream->songPosition + sliceBeats - stream->positionOffset;
        // Kept in double until wrapped, so a long song position loses no precision. fmod keeps the
        // sign of its input, so a product of −1.5 gives p = −1.5, which the correction below
        // brings to 0.5.
        double p = std::fmod(beats * static_cast<double>(cyclesPerBeatTwice) + 1.0, 2.0) - 1.0;
        if (p < -1.0)
            p += 2.0;
        phase = static_cast<float>(p);
    }
    // Comes after the synced phase is read, so the snap uses the present position.
    if (resnap) {
        resnap = false;
        recompute(true);
        countdown = interval;
    }
    // The matrix can put signal on these channels even if their inputs had none, so they are
    // marked present.
    flags |= kRearPairPresent | kCentrePresent | kLfePresent;
    for (int i = 0; i < frames;) {
        if (countdown <= 1) {
            // One more than the interval, because a tick falls due at 1. With 64, a slice of 40
            // frames leaves 25, and the next slice renders 24 more before its tick.
            countdown = interval + 1;
            phase += increment;
            if (phase > 1.0f)
                phase -= 2.0f;
            recompute(false);
        }
        const int run = std::min(frames - i, countdown - 1);
        renderFrames(channels, i, run);
        countdown -= run;
        i += run;
    }
}

} // namespace Vantor::Q6Z
