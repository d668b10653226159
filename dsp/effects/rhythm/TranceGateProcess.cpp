// TranceGate: step starts and rendering (see TranceGate.h).
#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/effects/rhythm/TranceGate.h"

namespace Vantor::Q6Z {

namespace {

// The rendering kinds: the five filter modes and the timing alone (silent input, tail over).
constexpr int kTranceTimingOnly = 5;

// n modulo m (m > 0), never negative.
int64_t tranceModulo(int64_t n, int64_t m) noexcept {
    const int64_t r = n % m;
    return r < 0 ? r + m : r;
}

} // namespace

TranceGate::Timing TranceGate::streamTiming() const noexcept {
    // Without a stream, or with a tempo that is not a positive number, the steps run at 120 bpm
    // from position 0.
    Timing t{0.0, 0.0, 120.0 / (60.0 * static_cast<double>(sampleRate)),
             60.0 * static_cast<double>(sampleRate) / 120.0};
    if (stream == nullptr)
        return t;
    if (std::isfinite(stream->songPosition) && std::isfinite(stream->positionOffset)) {
        t.position = stream->songPosition;
        t.reference = stream->positionOffset;
    }
    if (stream->samplesPerBeat > 0.0 && std::isfinite(stream->samplesPerBeat) && stream->beatsPerSample > 0.0 &&
        std::isfinite(stream->beatsPerSample)) {
        t.samplesPerBeat = stream->samplesPerBeat;
        t.beatsPerSample = stream->beatsPerSample;
    }
    return t;
}

void TranceGate::setStepFilter(TranceGateStep& step, float logCutoff, float resonance) noexcept {
    // The phaser's corner follows exp(F) (its coefficient never below −0.99) and its feedback
    // peaks for F near 3.9.
    step.allpass = std::max(1.0f - std::exp(logPhaserScale + logCutoff - 1.9f), -0.99f);
    const float peak = std::max(0.0f, 1.0f - 0.1f * (logCutoff - 3.9f) * (logCutoff - 3.9f));
    step.feedback = (resonance - 1.0f) * 0.9f * peak;
    step.wet = 0.5f - 0.175f * step.feedback;

    // The state-variable section: damping from the resonance (more below a cutoff of 100 Hz),
    // its frequency coefficient held below the section's stability limit by raising the damping
    // (and, in "HP", lowering the level) as far as the coefficient goes past it.
    const float e = std::exp(logCutoff);
    float d = 1.4f - 1.33f * (1.0f - resonance * resonance);
    if (e < 1.0f)
        d += 1.0f - e;
    float f = std::max(100.0f, 100.0f * e) * inverseSampleRate;
    float limit = 1.95f - 0.8f * d;
    if (f > limit) {
        const float excess = f - limit;
        if (filterMode == kHighPass)
            step.level /= 1.0f + excess;
        d += (0.74f - d) * std::min(1.0f, excess);
        limit = 1.95f - 0.8f * d;
        f = std::min(f, limit);
    }
    step.frequency = f;
    step.damping = d;
}

void TranceGate::startStep(const Timing& timing, int i) noexcept {
    // The finished step becomes the tail, with its filters; the new step's filters start empty
    // (the stored previous input stays: it is the input's, not the step's).
    previous = current;
    current.clearFilters(false);
    current.clearPhasers();

    // Mean input power of the finished step, as a level above −40 dB in natural-log units.
    const float v = std::min(phaseIncrement * accumulator, 1e20f);
    inputLevel = v > 1e-4f ? std::log(v) + 9.21034f : 0.0f;
    accumulator = 0.0f;

    double b = static_cast<double>(i) * timing.beatsPerSample + timing.position - timing.reference;
    const double perBeat = static_cast<double>(stepsPerBeat);
    // Positions too far out for a step number count from 0.
    if (!(std::fabs((b + 0.05) * perBeat) < 1e15))
        b = 0.0;
    auto n = static_cast<int64_t>((b + 0.05) * perBeat);
    if (b < 0.0)
        --n;
    const double nextStart = static_cast<double>(n + 1) / perBeat;
    const double toNext = (groove.offsetAt(nextStart).offset + nextStart - b) * timing.samplesPerBeat;
    const double increment = (1.0 + static_cast<double>((n & 1) != 0 ? swing : -swing)) / toNext;
    // A groove that puts the next step behind the position (or a zero distance) gives 0.01.
    phaseIncrement = increment > 0.0 && std::isfinite(increment) ? static_cast<float>(increment) : 0.01f;
    attackRamp = stepPhase = 0.0f;

    const int slot = currentPattern();
    const auto k = static_cast<int>(tranceModulo(n, patterns.stepCount(slot)));
    currentStep.store(k, std::memory_order_relaxed);
    const TrancePatternBank::Step bytes = patterns.step(slot, k);
    gateLength = holdOffset < 0.0f ? bytes.gate * (1.0f + holdOffset) : bytes.gate + (1.0f - bytes.gate) * holdOffset;
    const float resonance = resonanceOffset < 0.0f ? bytes.resonance * (1.0f + resonanceOffset)
                                                   : bytes.resonance + (1.0f - bytes.resonance) * resonanceOffset;
    current.level = 4.0f * bytes.level * (1.0f - (bytes.pan - 0.5f) * (bytes.pan - 0.5f));
    current.pan = bytes.pan;

    if (lfoSteps > 0) {
        const auto q = static_cast<double>(tranceModulo(n, lfoSteps));
        lfo = static_cast<float>(-std::cos(6.283185307179586 * q / static_cast<double>(lfoSteps)));
    } else {
        lfo = fastRandomBipolar();
    }
    const float logCutoff = 6.9f * bytes.cutoff + cutoffOffset + envelopeModulation * inputLevel + lfoModulation * lfo;
    inputLevel = 0.0f;
    setStepFilter(current, logCutoff, resonance);
}

float TranceGate::advance(const Timing& timing, int i, float power, float& tailGain) noexcept {
    stepPhase += phaseIncrement;
    attackRamp += phaseIncrement * attackFactor;
    float ramp = std::min(1.0f, attackRamp);
    if (stepPhase > 1.0f) {
        startStep(timing, i);
        ramp = 0.0f;
    }
    accumulator += power;
    // The small constant keeps the decaying levels out of the denormal range.
    previous.level = previous.level * releaseFactor + 1e-8f;
    tailGain = (1.0f - stepPhase) * previous.level;
    if (stepPhase > gateLength)
        current.level = current.level * releaseFactor + 1e-8f;
    return ramp * current.level;
}

template <int Mode>
void TranceGate::renderFrames(float** inputs, float** outputs, int frames, int offset) noexcept {
    const Timing timing = streamTiming();
    float mixStep = (mix - currentMix) * smoothingCoefficient;
    if (std::fabs(mixStep) < 1e-6f) {
        currentMix = mix;
        mixStep = 0.0f;
    }
    for (int i = offset; i < offset + frames; ++i) {
        float tailGain = 0.0f;
        if constexpr (Mode == kTranceTimingOnly) {
            advance(timing, i, 0.0f, tailGain);
            continue;
        } else {
            const float in[2] = {inputs[0][i], inputs[1][i]};
            const float gain = advance(timing, i, in[0] * in[0] + in[1] * in[1], tailGain);
            currentMix += mixStep;
            const float tailSide[2] = {(1.0f - previous.pan) * tailGain, previous.pan * tailGain};
            const float side[2] = {(1.0f - current.pan) * gain, current.pan * gain};
            if constexpr (Mode == kOff) {
                for (int c = 0; c < 2; ++c)
                    outputs[c][i] = in[c] * (1.0f + currentMix * (tailSide[c] + side[c] - 1.0f));
            } else if constexpr (Mode == kPhaser) {
                const float guard = denormalGuard.next();
                for (size_t c = 0; c < 2; ++c) {
                    const float x = in[c] + guard;
                    const float tail = previous.phasers[c].process(x, previous.allpass, previous.feedback);
                    const float now = current.phasers[c].process(x, current.allpass, current.feedback);
                    const float wet = (in[c] + previous.wet * (tail - in[c])) * tailSide[c] +
                                      (in[c] + current.wet * (now - in[c])) * side[c];
                    outputs[c][i] = in[c] + currentMix * (wet - in[c]);
                }
            } else {
                const float guard = denormalGuard.next();
                for (size_t c = 0; c < 2; ++c) {
                    const float x = in[c] + guard;
                    // Both channels take the high-pass of the section's two-sample input
                    // (x[n] + x[n−1] − d·b − lo); x[n−1] in place of x[n] on one side alone
                    // would put a centred mono input's top octave on the other side only.
                    auto filter = [x](FilterTapSvf& s, float f, float d) noexcept {
                        const float high = x + s.previousInput - d * s.bandpass - s.lowpass;
                        s.lowBandSample(x, f, d);
                        if constexpr (Mode == kLowPass)
                            return s.lowpass;
                        else if constexpr (Mode == kBandPass)
                            return s.bandpass;
                        else
                            return high;
                    };
                    const float tail = filter(previous.filters[c], previous.frequency, previous.damping);
                    const float now = filter(current.filters[c], current.frequency, current.damping);
                    const float wet = 0.5f * (tail * tailSide[c] + now * side[c]);
                    outputs[c][i] = in[c] + currentMix * (wet - in[c]);
                }
            }
        }
    }
}

void TranceGate::clearUnusedStates() noexcept {
    const bool svfInUse = filterMode == kLowPass || filterMode == kBandPass || filterMode == kHighPass;
    for (TranceGateStep* step : {&current, &previous}) {
        if (filterMode != kPhaser)
            step->clearPhasers();
        if (!svfInUse)
            step->clearFilters(true);
    }
}

void TranceGate::renderSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (!continueTail(status != nullptr ? *status : 0, frames)) {
        // Silent input and no tail left: only the timing runs on, so the steps stay on the beat.
        if (status != nullptr)
            *status |= kOutputSilent;
        currentMix = mix;
        renderFrames<kTranceTimingOnly>(inputs, outputs, frames, offset);
        for (TranceGateStep* step : {&current, &previous}) {
            step->clearFilters(true);
            step->clearPhasers();
        }
        return;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;
    switch (filterMode) {
    case kOff: renderFrames<kOff>(inputs, outputs, frames, offset); break;
    case kLowPass: renderFrames<kLowPass>(inputs, outputs, frames, offset); break;
    case kBandPass: renderFrames<kBandPass>(inputs, outputs, frames, offset); break;
    case kHighPass: renderFrames<kHighPass>(inputs, outputs, frames, offset); break;
    default: renderFrames<kPhaser>(inputs, outputs, frames, offset); break;
    }
    clearUnusedStates();
}

void TranceGate::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    takeGroove();
    forEachSlice(frames, offset, [&](int n, int at) noexcept { renderSlice(inputs, outputs, n, status, at); });
}

} // namespace Vantor::Q6Z
