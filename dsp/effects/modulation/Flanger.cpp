/*
 * Runs each channel through its own short feedback delay whose read position a shared LFO sweeps,
 * with the right channel's phase offset from the left. Both channels lie interleaved in one line
 * that is written downwards, so a later index is an older frame. setParameter only moves targets
 * and raises a flag; process turns the flag into per-sample glides through setupGlides. The LFO
 * phase runs from -1 to 1, two units per cycle, and either advances freely, follows the song
 * position, or restarts on a trigger.
 */
#include "dsp/effects/modulation/Flanger.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ModulationDivisions.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kFlangerOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeSquared kFlangerMsType("%.2f", "ms", 0, 0, true, 0.0f, 12.0f);
const xrParameterTypeBiPercent kFlangerFeedbackType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypePercent kFlangerPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kFlangerOffsetType("%+.0f", "deg", 0, 0, true, -180.0f, 180.0f);

const xrParameterEntry* flangerTable() {
    static const xrParameterEntry rows[Flanger::kNumParameters] = {
        {"Trigger", "Trigger", &kFlangerOnOffType, "", 0, fourCharCode("butn"), 0.0f, 0},
        {"Sync", "Sync", &kFlangerOnOffType, "", 0, 0, 0.0f, 0},
        {"Rate", "Rate", &sharedLfoRateType(), "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kFlangerMsType, "", 0, 0, 0.5f, 0},
        {"PreDelay", "Delay", &kFlangerMsType, "", 0, 0, 0.25f, 0},
        {"Feedback", "Feedback", &kFlangerFeedbackType, "", 0, 0, 0.5f, 0},
        {"Invert", "Invert", &kFlangerOnOffType, "", 0, 0, 0.0f, 0},
        {"LowCut", "Low Cut", &sharedLowCutType(), "", 0, 0, 0.0f, 0},
        {"LfoWave", "LFO Wave", &kFlangerPercentType, "Adjust from triangle to sine wave modulation", 0, 0, 0.0f, 0},
        {"LfoPhase", "Offset", &kFlangerOffsetType, "", 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kFlangerPercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

const xrParameterEntry& flangerSyncedRateRow() {
    static const xrParameterEntry row{"Rate", "Rate", &modulationDivisionType(), "", 0, 0, 0.5f, 0};
    return row;
}

// Feedback runs to 4.05 at full setting, so this limit takes effect only in the outer part of the
// range.
constexpr float kFlangerFeedbackLimit = 3.0f;

// The wet level falls at strong feedback: 0.911 at |f| = 3, 0.462 at |f| = 4.05.
float feedbackWetFactor(float f) noexcept {
    const float f2 = f * f;
    return 1.0f - 0.000122f * f2 * f2 * f2;
}

// Linear read of one channel at `j` (an interleaved index) with fraction `f`.
inline float readAt(const float* line, int32_t j, float f) noexcept { return line[j] + (line[j + 2] - line[j]) * f; }

} // namespace

Flanger::Flanger(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(flangerTable(), kNumParameters, kNumParameters);
}

Flanger::~Flanger() = default;

// Rate depends on Sync, which swaps its type between a frequency and a note division in
// getParameterInfo.
bool Flanger::isDependentParameter(int64_t index) const noexcept { return index == kRate; }

const xrParameterEntry* Flanger::getParameterInfo(int64_t index) const noexcept {
    if (index == kRate && syncOn.load(std::memory_order_relaxed))
        return &flangerSyncedRateRow();
    return Q6Effect::getParameterInfo(index);
}

bool Flanger::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("Q6zz")))
        return false;
    feedback.target = std::clamp(feedback.target, -kFlangerFeedbackLimit, kFlangerFeedbackLimit);
    return true;
}

// Maps the phase to a sweep from 0 to 1. w blends a triangle (0) into a parabola (1) and then into
// the sine-like 2p^2 - p^4 (2); at p = 0.5 these give 0.5, 0.25 and 0.4375. Each shape is even in
// p, so the wrap from 1 to -1 causes no jump, and each reaches exactly 0 and 1, so the wave
// control leaves the sweep range alone.
float Flanger::sweepShape(float p, float w) noexcept {
    const float p2 = p * p;
    if (w < 1.0f) {
        const float q = std::fabs(p);
        return q + w * (p2 - q);
    }
    return p2 + (w - 1.0f) * (p2 - p2 * p2);
}

void Flanger::applyRate() noexcept {
    // Phase units per beat. It is kept current even with Sync off, as the same parameter value is
    // read either as a division or as a frequency. With one cycle per beat at 120 beats per minute
    // and 48 kHz, the increment is 2 * 2 / 48000, so a cycle takes 24000 samples.
    syncSpeed = 2.0f * modulationCyclesPerBeat(modulationDivisionIndex(values[kRate]));
    if (syncOn.load(std::memory_order_relaxed)) {
        const double bps = usableBeatsPerSample(stream != nullptr ? stream->beatsPerSample : 0.0);
        increment = static_cast<float>(static_cast<double>(syncSpeed) * bps);
    } else {
        increment = sampleRate > 0.0f ? 2.0f * sharedLfoRateType().normalisedToPlain(values[kRate]) / sampleRate : 0.0f;
    }
}

void Flanger::applyGains(float m) noexcept {
    // Invert flips the wet signal; the feedback's wet factor is even in the feedback.
    const float sign = values[kInvert] > 0.5f ? -1.0f : 1.0f;
    // At m = 0.5 both gains are 0.75 before the feedback factor and the sign; at m = 1 the dry
    // gain is 0 and the wet gain 1.
    dry.target = 1.0f - m * m;
    wet.target = sign * (2.0f * m - m * m) * feedbackWetFactor(feedback.target);
}

void Flanger::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    const float msToFrames = 0.001f * sampleRate;
    switch (index) {
    case kTrigger:
        // Only the held state is noted here; process finds the press by comparing it with the
        // trigger envelope.
        triggerHeld = x >= 0.5f;
        break;
    case kSync: {
        const bool now = kFlangerOnOffType.normalisedToIndex(x) != 0;
        syncOn.store(now, std::memory_order_relaxed);
        applyRate();
        // The Rate row now has another type, so the observer is told to fetch it again although
        // its value has not changed.
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kRate, nullptr, 0, 0.0f);
        break;
    }
    case kRate:
        applyRate();
        return; // a rate change glides nothing
    case kDepth:
        depth.target = kFlangerMsType.normalisedToPlain(x) * msToFrames;
        break;
    case kPreDelay:
        preDelay.target = kFlangerMsType.normalisedToPlain(x) * msToFrames;
        break;
    case kFeedback:
        // The range is -4.05 to 4.05, with the middle of the control at none. The wet gain depends
        // on the feedback, so the gains must follow. While the trigger is held they use its fixed
        // 50 % mix instead of the parameter.
        feedback.target = (x - 0.5f) * 8.1f;
        applyGains(triggerHeld ? 0.5f : values[kMix]);
        break;
    case kInvert:
        applyGains(triggerHeld ? 0.5f : values[kMix]);
        break;
    case kLowCut: {
        // The bottom of the control falls back to 5 Hz rather than switching the filter off, so
        // the low cut keeps removing DC from the feedback loop.
        const float hz = x < 0.01f ? 5.0f : sharedLowCutType().normalisedToPlain(x);
        lowCutK = sampleRate > 0.0f ? onePoleCoefficient(hz / sampleRate) : 0.0f;
        break;
    }
    case kLfoWave:
        wave.target = 2.0f * x;
        break;
    case kLfoPhase:
        offsetPhase.target = 2.0f * x + 1.0f;
        break;
    case kMix:
        applyGains(triggerHeld ? 0.5f : x);
        break;
    default:
        break;
    }
    changed = true;
}

void Flanger::update(int, double) {
    // Picks up tempo changes, which alter the synced increment without any parameter being set.
    if (syncOn.load(std::memory_order_relaxed))
        applyRate();
}

bool Flanger::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const int32_t a = static_cast<int32_t>(0.04f * sampleRate);
    // Four extra floats, two frames, extend the ring so that interpolation can read past its end.
    // At 48 kHz the ring holds 1920 frames, while the longest delay, 12 ms depth plus 12 ms
    // predelay, is 1152, so one subtraction is enough to wrap a read index.
    const auto size = static_cast<size_t>(2 * std::max(a, 1) + 4);
    if (size != line.size())
        line.assign(size, 0.0f);
    else
        std::fill(line.begin(), line.end(), 0.0f);
    lineLength = static_cast<int32_t>(size) - 4;
    writeIndex = 2;
    phase = 0.0f;
    wetState[0] = wetState[1] = lowState[0] = lowState[1] = 0.0f;
    // Delay targets and the filter coefficient depend on the sample rate, so all parameters are
    // applied again before the glides snap to their targets below.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    triggered = false;
    triggerEnvelope = 0.0f;
    for (Glide* g : {&preDelay, &depth, &feedback, &wet, &dry, &wave, &offsetPhase}) {
        g->current = g->target;
        g->step = 0.0f;
    }
    changed = false;
    return true;
}

// Keeps the LFO going through silent blocks, so the sweep is where it would have been when sound
// returns.
void Flanger::moveLfoOnly(int frames, int offset) noexcept {
    const double position = songBeatsAt(stream, offset);
    if (syncOn.load(std::memory_order_relaxed) && !triggered && std::isfinite(position)) {
        // Puts the song position straight into the range from -1 to below 1. With two units per
        // beat, beat 0.25 gives 0.5 and beat 0.75 gives -0.5. A jump is harmless here as nothing
        // is being output.
        phase = static_cast<float>(std::fmod(static_cast<double>(syncSpeed) * std::fabs(position) + 1.0, 2.0) - 1.0);
        return;
    }
    phase += static_cast<float>(frames) * increment;
    // A loop, because a whole block is added at once and may span more than one cycle.
    while (phase > 1.0f)
        phase -= 2.0f;
}

void Flanger::setupGlides() noexcept {
    changed = false;
    for (Glide* g : {&preDelay, &feedback, &offsetPhase, &wave, &wet, &dry}) {
        // The step is fixed for the block and taken anew from the remaining distance in the next,
        // so the approach slows down near the target. Once the step is tiny the value snaps, which
        // lets the glide end.
        g->step = (g->target - g->current) * smoothingCoefficient;
        if (std::fabs(g->step) < 1e-6f) {
            g->current = g->target;
            g->step = 0.0f;
        } else {
            changed = true;
        }
    }
    // The depth glides on only while it is clearly off its target: a sweep's depth within a
    // tenth of a frame (plus 0.1 %) of the target is heard as the target.
    depth.step = (depth.target - depth.current) * smoothingCoefficient;
    if (std::fabs(depth.step) < 1e-6f) {
        depth.current = depth.target;
        depth.step = 0.0f;
    } else if (std::fabs(depth.target - depth.current) > 0.1f + 0.001f * depth.current) {
        // Within the tolerance the step still applies to this block, but the depth alone no longer
        // asks for another one.
        changed = true;
    }
}

void Flanger::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (line.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // The status is saved before it is altered, because the tail bookkeeping at the end needs the
    // value the block came in with.
    const uint64_t entry = status != nullptr ? *status : 0;
    if (status != nullptr) {
        if (!continueTail(entry, frames)) {
            *status |= kOutputSilent;
            // Pending glides still get a full pass when the tail has ended. Otherwise only the LFO
            // moves, and the silent flag stands in for written output.
            if (!changed) {
                moveLfoOnly(frames, offset);
                return;
            }
        }
        *status &= ~kOutputSilent;
    }
    const double beatsPerSample = usableBeatsPerSample(stream != nullptr ? stream->beatsPerSample : 0.0);
    // Trigger: a new press restarts the sweep at 50 % mix; after release the mix returns over
    // two beats.
    if (triggerHeld) {
        // An envelope below 1 marks a new press, including one made during the release. Phase 0 is
        // the bottom of the sweep, so the delay starts from the predelay alone. The triggered flag
        // then keeps the LFO off the song position, leaving it to run from the restart; prepare
        // clears it.
        if (triggerEnvelope < 1.0f) {
            triggered = true;
            triggerEnvelope = 1.0f;
            applyGains(0.5f);
            phase = 0.0f;
            changed = true;
        }
    } else if (triggerEnvelope > 0.0f) {
        triggerEnvelope = std::max(0.0f, triggerEnvelope - static_cast<float>(frames * 0.5 * beatsPerSample));
        const float m = values[kMix];
        // The squared envelope eases the mix home: with Mix at 1 and the envelope at 0.5, the mix
        // is 1 - 0.5 * 0.25 = 0.875.
        applyGains(m + (0.5f - m) * triggerEnvelope * triggerEnvelope);
        changed = true;
    }
    float blockIncrement = increment;
    const double position = songBeatsAt(stream, offset);
    if (!triggerHeld && syncOn.load(std::memory_order_relaxed) && !triggered && std::isfinite(position) &&
        sampleRate > 0.0f) {
        auto target = static_cast<float>(std::fmod(static_cast<double>(syncSpeed) * position + 1.0, 2.0) - 1.0);
        // Takes the shorter way round the cycle. From phase -0.9 a target of 0.9 becomes -1.1, a
        // move of -0.2 instead of 1.8.
        if (phase < 0.0f && target > phase + 1.0f)
            target -= 2.0f;
        else if (phase >= 0.0f && phase - 1.0f > target)
            target += 2.0f;
        // Bends the speed instead of jumping, which would click. The error closes at four times
        // its size per second, a time constant of about a quarter second.
        blockIncrement += (target - phase) * 4.0f / sampleRate;
    }
    const bool gliding = changed;
    if (gliding)
        setupGlides();

    float* const data = line.data();
    const int32_t n = lineLength;
    float* const inL = inputs[0] + offset;
    float* const inR = inputs[1] + offset;
    float* const outL = outputs[0] + offset;
    float* const outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        if (gliding)
            for (Glide* g : {&preDelay, &depth, &feedback, &offsetPhase, &wave, &wet, &dry})
                g->current += g->step;
        const float in[2] = {inL[i], inR[i]};
        float feed[2];
        for (int c = 0; c < 2; ++c) {
            // Uses the wet signal of the previous sample, since this sample's read comes after the
            // write.
            float fb = feedback.current * wetState[c];
            if (std::fabs(fb) >= 2.0f)
                fb = std::copysign(2.0f, fb);
            // Soft limiter: x - x^3 / 12 levels out exactly at x = 2, where the clamp sets in, so
            // the curve has no corner. The feedback thus adds at most 0.25 * 1.333, a third. Small
            // signals return at up to 0.25 * 4.05, about 1.01, so at full feedback it is this
            // curve that bounds the loop.
            feed[c] = in[c] + 0.25f * (fb - 0.083333f * fb * fb * fb);
            // A one-pole low-pass whose output is subtracted at the write, making the low cut. The
            // tiny constant keeps its state off denormal numbers.
            lowState[c] += (feed[c] + 1e-8f - lowState[c]) * lowCutK;
        }
        if (writeIndex <= 0) {
            // Copies the two newest frames behind the end just before the write position wraps.
            // The second read can start one frame after the last and interpolate to the next,
            // reaching index n + 3.
            std::copy_n(data, 4, data + n);
            writeIndex = n;
        }
        writeIndex -= 2;
        data[writeIndex] = feed[0] - lowState[0];
        data[writeIndex + 1] = feed[1] - lowState[1];

        phase += blockIncrement;
        if (phase > 1.0f)
            phase -= 2.0f;
        // The offset (1..3) less the centre 2, so that no offset gives the left phase exactly.
        float rightPhase = phase + (offsetPhase.current - 2.0f);
        if (rightPhase > 1.0f)
            rightPhase -= 2.0f;
        else if (rightPhase <= -1.0f)
            rightPhase += 2.0f;
        const float shapes[2] = {sweepShape(phase, wave.current), sweepShape(rightPhase, wave.current)};
        float out[2];
        for (int c = 0; c < 2; ++c) {
            // The clamp at zero matters because the integer cast below rounds towards zero, and a
            // negative position would give a negative fraction.
            const float position_ = std::max(0.0f, shapes[c] * depth.current + preDelay.current);
            const auto whole = static_cast<int32_t>(position_);
            const float f = position_ - static_cast<float>(whole);
            int32_t j = writeIndex + c + 2 * whole;
            if (j >= n)
                j -= n;
            const float r1 = readAt(data, j, f);
            // A second read half a frame further back. With f = 0.7, g becomes 1.2, so the read
            // moves on one frame and uses 0.2.
            float g = f + 0.5f;
            int32_t k = j;
            if (g > 1.0f) {
                k += 2;
                g -= 1.0f;
            }
            const float r2 = readAt(data, k, g);
            // Averaging the two reads dulls the highs. A coefficient above 1 makes this filter
            // lift them again: gain 1 at DC and 1.32 / 0.68, about 1.94, at half the sample rate.
            // It stays stable because the old state is weighted by -0.32.
            wetState[c] += ((r1 + r2) * 0.5f - wetState[c]) * 1.32f;
            out[c] = in[c] * dry.current + wetState[c] * wet.current;
        }
        outL[i] = out[0];
        outR[i] = out[1];
    }
    keepTailWhileSounding(entry, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
