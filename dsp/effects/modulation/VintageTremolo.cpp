/*
 * Applies a periodic gain to a stereo signal, either as a smoothed cubic approximation of a sine
 * or as a square with separate rise and fall slopes. Parameter changes set the phase increment,
 * the slopes and the right channel's phase offset, and process turns the phase into one gain per
 * channel. When synced, the phase is taken from the song position at the start of each block and
 * then advances by the increment; otherwise it runs on from the last block. Phase, gains and the
 * smoothed depth persist between calls, and prepare resets them.
 */
#include "dsp/effects/modulation/VintageTremolo.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ModulationDivisions.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kTremoloPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kTremoloOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeFloat kTremoloPhaseType("%+.0f", "deg", 0, 0, true, -180.0f, 180.0f);

const xrParameterTypeExp& tremoloRateType() {
    static const xrParameterTypeExp type("Hz", "%.2f", 0.25f, 13.0f);
    return type;
}
const xrParameterTypeString& tremoloShapeType() {
    static const xrParameterTypeString type("Sine|Square", -1);
    return type;
}
const xrParameterTypeString& tremoloModeType() {
    static const xrParameterTypeString type("Trem|Pan", -1);
    return type;
}

// Rows stand in Parameter enum order, since the enum also indexes values[] in prepare.
const xrParameterEntry* tremoloTable() {
    static const xrParameterEntry rows[VintageTremolo::kNumParameters] = {
        {"Depth", "Depth", &kTremoloPercentType, "", 0, 0, 0.75f, 0},
        {"Sync", "Sync", &kTremoloOnOffType, "", 0, 0, 0.0f, 0},
        {"Rate", "Rate", &tremoloRateType(), "", 0, 0, 0.78f, 0},
        {"Shape", "Shape", &tremoloShapeType(), "", 0, 0, 1.0f, 0},
        {"SyncPhase", "Sync Phase", &kTremoloPhaseType, "", 0, 0, 0.5f, 0},
        {"Mode", "Mode", &tremoloModeType(), "", 0, 0, 0.0f, 0},
    };
    return rows;
}

const xrParameterEntry& tremoloSyncedRateRow() {
    static const xrParameterEntry row{"Rate", "Rate", &modulationDivisionType(), "", 0, 0, 0.78f, 0};
    return row;
}

// One wrap, only above 1: a phase of exactly 1 stays (the first advance after prepare starts there).
inline float tremoloWrapUnit(float p) noexcept { return p > 1.0f ? p - 1.0f : p; }

} // namespace

VintageTremolo::VintageTremolo(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(tremoloTable(), kNumParameters, kNumParameters);
}

VintageTremolo::~VintageTremolo() = default;

bool VintageTremolo::isDependentParameter(int64_t index) const noexcept { return index == kRate; }

const xrParameterEntry* VintageTremolo::getParameterInfo(int64_t index) const noexcept {
    if (index == kRate && syncOn.load(std::memory_order_relaxed))
        return &tremoloSyncedRateRow();
    return Q6Effect::getParameterInfo(index);
}

// Works out the LFO increment in cycles per sample, from the tempo when synced or from the rate in
// Hz. An unknown sample rate stops the free-running LFO instead of dividing by zero.
void VintageTremolo::update(int, double) {
    cyclesPerBeat = modulationCyclesPerBeat(modulationDivisionIndex(values[kRate]));
    if (syncOn.load(std::memory_order_relaxed)) {
        const double bps = usableBeatsPerSample(stream != nullptr ? stream->beatsPerSample : 0.0);
        increment = static_cast<float>(cyclesPerBeat * bps);
    } else {
        increment = sampleRate > 0.0f ? tremoloRateType().normalisedToPlain(values[kRate]) / sampleRate : 0.0f;
    }
}

void VintageTremolo::applyRate() noexcept {
    update(0, 0.0);
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // Equal channels use fixed slopes with time constants of about 17 ms up and 61 ms down. With
    // the half-cycle offset the slopes quicken with the rate, the rise going from about 27 ms to
    // 5.5 ms, so the gain can still travel within short cycles.
    if (rightOffset == 0.0f) {
        rise = 1.0f - std::exp(-60.3f / fs);
        squareDuty = 0.58f;
        fall = 1.0f - std::exp(-16.4f / fs);
    } else {
        const float v = values[kRate];
        rise = 1.0f - std::exp(-std::exp(1.6f * v + 3.6f) / fs);
        squareDuty = 0.15f * v * v + 0.57f;
        fall = 1.0f - std::exp(-std::exp(2.0f * v + 2.8f) / fs);
    }
}

void VintageTremolo::setParameter(int64_t index, float v) noexcept {
    Q6Effect::setParameter(index, v);
    switch (index) {
    case kDepth:
        depth = v;
        break;
    case kSync:
        // The flag is stored before the observer is told, so a query for the rate row made in
        // response already gets the matching one.
        syncOn.store(kTremoloOnOffType.normalisedToIndex(v) != 0, std::memory_order_relaxed);
        applyRate();
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kRate, nullptr, 0, 0.0f);
        break;
    case kRate:
        applyRate();
        break;
    case kShape:
        square = tremoloShapeType().normalisedToIndex(v) != 0;
        break;
    case kSyncPhase:
        // Keeps the offset in (0, 1], so it is not negative: 0.5 (0 degrees) gives a whole cycle,
        // which changes nothing, and 0.75 (+90 degrees) gives 0.75, a quarter cycle back.
        syncPhaseOffset = (v < 0.5f ? 0.5f : 1.5f) - v;
        break;
    case kMode:
        rightOffset = tremoloModeType().normalisedToIndex(v) != 0 ? 0.5f : 0.0f;
        // The slopes depend on rightOffset, so they are recomputed after it changes.
        applyRate();
        break;
    default:
        break;
    }
}

bool VintageTremolo::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    gains[0] = gains[1] = 1.0f;
    phase = 1.0f;
    // Depth starts at its target, so the first block has no fade-in of the effect.
    sineDepth = 1.3f * depth;
    return true;
}

void VintageTremolo::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    const uint64_t entry = status != nullptr ? *status : 0;
    const bool synced = syncOn.load(std::memory_order_relaxed);
    if (status != nullptr) {
        if (!continueTail(entry, frames)) {
            *status |= kOutputSilent;
            // Keeps the free-running LFO moving through silence. fmod is used because a block may
            // span more than one cycle; a synced phase needs no such step, as it is read from the
            // song position.
            if (!synced)
                phase = std::fmod(phase + static_cast<float>(frames) * increment, 1.0f);
            gains[0] = gains[1] = 1.0f;
            return;
        }
        *status &= ~kOutputSilent;
    }
    const double position = songBeatsAt(stream, offset);
    if (synced && std::isfinite(position)) {
        // The remainder is taken in double so that long songs keep their phase precision. At beat
        // 3.25 with 2 cycles per beat and an offset of 1, 7.5 leaves phase 0.5.
        phase = static_cast<float>(std::fmod(position * cyclesPerBeat + syncPhaseOffset, 1.0));
        // A song position before the position reference gives a negative remainder; it is read
        // one cycle on, so the phase stays in 0..1 (below 0 the sine's cubic leaves its range and
        // turns the gain negative, and the square's duty test holds the gain open).
        if (phase < 0.0f)
            phase += 1.0f;
    }
    float* const in[2] = {inputs[0] + offset, inputs[1] + offset};
    float* const out[2] = {outputs[0] + offset, outputs[1] + offset};
    if (square) {
        // The gain is squared on output, so depth 0.75 gives a low of 0.4375 and a final gain of
        // about 0.19. The small floor keeps the decaying gain from sinking into denormals.
        const float low = std::max(1e-8f, 1.0f - depth * depth);
        for (int i = 0; i < frames; ++i) {
            phase = tremoloWrapUnit(phase + increment);
            const float phases[2] = {phase, tremoloWrapUnit(phase + rightOffset)};
            for (int c = 0; c < 2; ++c) {
                float& g = gains[c];
                if (phases[c] < squareDuty)
                    g += (1.0f - g) * rise;
                else
                    g += (low - g) * fall;
                out[c][i] = in[c][i] * g * g;
            }
        }
    } else {
        // Depth moves by a constant step within the block and snaps once the step is negligible.
        float step = (1.3f * depth - sineDepth) * smoothingCoefficient;
        if (std::fabs(step) < 1e-6f) {
            sineDepth = 1.3f * depth;
            step = 0.0f;
        }
        for (int i = 0; i < frames; ++i) {
            sineDepth += step;
            phase = tremoloWrapUnit(phase + increment);
            const float phases[2] = {phase, tremoloWrapUnit(phase + rightOffset)};
            for (int c = 0; c < 2; ++c) {
                const float x = 2.0f * phases[c] - 1.0f;
                // x - x^3 swings between -0.3849 and 0.3849 for x in -1..1, so the bracket covers
                // 0 to about 0.77. Scaled by 1.3 * depth, depth 0.75 brings the goal down to about
                // 0.25, and full depth to about 0.
                const float goal = 1.0f - (x - x * x * x + 0.3849f) * sineDepth;
                // A one-pole lag of about 333 samples rounds off jumps in the goal, such as those
                // from a resynced phase.
                gains[c] += (goal - gains[c]) * 0.003f;
                out[c][i] = in[c][i] * gains[c];
            }
        }
    }
    // Takes the flags as they arrived, because *status has already been changed above.
    keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
