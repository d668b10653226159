/*
 * Renders a granular delay one sample at a time, with a feedback loop from the grains back into
 * the buffer they read. Parameter changes only raise flags; the next block takes up the freeze
 * state, recomputes lengths and pitch, and then starts the triggered grains, in that order,
 * because each step uses the results of the one before. Within a sample, the grains are summed
 * before the new sample enters their buffer, so feedback reaches a grain on a later sample at the
 * earliest. Memory is sized in the constructor and the settings and rate hooks, and rendering
 * works within that room.
 */
#include "engine/modules/effects/time/GranulatorVoice.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "dsp/core/kernels/EngineRandom.h"
#include "dsp/core/kernels/FastSin.h"
#include "engine/modules/effects/time/GranulatorSettings.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Fx {

namespace {

// A draw of the shared generator as a value in [0, 1).
float draw() noexcept {
    return static_cast<float>(Halvern::Dsp::nextRandom16()) / 65536.0f;
}

// The pan law's core, an approximation of sin(pi x / 2) exact at 0 and 1.
struct PanCore {
    // At x = 0.5 this gives 0.5 * 2.75 * 0.5 = 0.6875, where the sine is 0.7071.
    static constexpr float evaluate(float x) noexcept { return x * (3.0f - x * x) * 0.5f; }
};

// p wrapped into [0, length) (any distance outside).
double wrapPosition(double p, double length) noexcept {
    if (p >= 0.0 && p < length)
        return p;
    // fmod keeps the sign of p: with length 10, -3 stays -3 and becomes 7 below. A tiny negative p
    // plus length can round to length itself, which the last line turns into 0.
    p = std::fmod(p, length);
    if (p < 0.0)
        p += length;
    return p >= length ? 0.0 : p;
}

} // namespace

DvkGranulator::Voice::Voice(DvkGranulator* owner) : DvkVoice(owner), granulator(*owner) {
    // This reservation may throw out of the constructor; once it holds, reserveGrains can fail and
    // still leave this minimum room.
    grains.reserve(static_cast<size_t>(kMinGrainRoom));
    resizeBuffers();
    reserveGrains();
    resetGrainState();
}

float DvkGranulator::Voice::value(int32_t index) const noexcept {
    return index < getNumModulationValues() ? getModulationValue(index) : 0.0f;
}

size_t DvkGranulator::Voice::bufferLength() const noexcept {
    const float ms = granulator.getGranulatorSettings().maxDelayTime.load(std::memory_order_relaxed);
    // 1000 ms at 44100 Hz gives 44100 samples. The negated test below also sends NaN to the
    // one-sample length, and the upper limit keeps every position within int32_t, the type of the
    // glitch point.
    const double n = static_cast<double>(ms) * 0.001 * static_cast<double>(granulator.getSampleRate());
    // The settings keep the time within 100 ms .. 60 s; the rate is the engine's.
    if (!(n >= 1.0))
        return 1;
    return static_cast<size_t>(std::min(n, 2147483647.0));
}

void DvkGranulator::Voice::resizeBuffers() noexcept {
    const size_t n = bufferLength();
    try {
        grainBuffer.resize(n);
        recordBuffer.resize(n);
    } catch (const std::bad_alloc&) {
        // No room for the buffers: one silent sample each (shrinking never allocates).
        grainBuffer.left.resize(1);
        grainBuffer.right.resize(1);
        recordBuffer.left.resize(1);
        recordBuffer.right.resize(1);
        grainBuffer.clear();
        recordBuffer.clear();
    }
}

void DvkGranulator::Voice::reserveGrains() noexcept {
    // The limit plus room for stolen grains that still fade. Grains started beyond this room
    // are not started, so rendering never grows the array.
    const int32_t limit = std::clamp(granulator.getGranulatorSettings().grainLimit(), 0, kMaxGrainRoom);
    // A limit of 16 gives 128 (80 is below the minimum), 200 gives 264, and anything from 4096 up
    // gives 4160.
    const auto room = static_cast<size_t>(std::max(kMinGrainRoom, limit + kStealRoom));
    try {
        if (grains.capacity() < room)
            grains.reserve(room);
    } catch (const std::bad_alloc&) {
        // Keeps the room it has.
    }
}

void DvkGranulator::Voice::onSettingsChanged() noexcept {
    resizeBuffers();
    reserveGrains();
    // The grain length and range depend on the grain-length settings and the buffer length:
    // they are recomputed at the next block, so a running voice plays the lengths the new
    // settings give (and "Length" shows) instead of the old ones until "Length" or "Range" moves.
    lengthDirty = true;
    resetGrainState();
}

void DvkGranulator::Voice::applyAllParameters() noexcept {
    resizeBuffers();
    DvkVoice::applyAllParameters();
}

void DvkGranulator::Voice::updateVoice() noexcept {
    // The buffers are at size already (resized only with processing held): a reset clears them.
    recordBuffer.clear();
    resetGrainState();
}

void DvkGranulator::Voice::resetGrainState() noexcept {
    const float period = granulator.getSamplePeriod();
    // One-pole high-pass coefficient for a 20 Hz corner, with 0.15915494 being 1 / (2 pi). At
    // 44100 Hz it is about 0.00284, so the blocker's state is multiplied by about 0.99716 per
    // sample.
    dcCoefficient = 20.0f * period / (0.15915494f + 20.0f * period);
    grainBuffer.clear();
    previousInputLeft = previousInputRight = 0.0f;
    previousOutputLeft = previousOutputRight = 0.0f;
    // Clearing a vector keeps its capacity, so the reserved grain room survives a reset.
    grains.clear();
}

void DvkGranulator::Voice::noteOff(int32_t /*channel*/, int32_t /*note*/, int32_t /*velocity*/) noexcept {}

void DvkGranulator::Voice::deferNoteOff(int32_t /*velocity*/) noexcept {}

void DvkGranulator::Voice::start() noexcept {
    // The base start comes first because starting resets the voice, and a reset clears the record
    // buffer that loadFrozenLoop fills. If the voice was already frozen, render sees no change of
    // Freeze and keeps the glitch point of 0 set here.
    DvkVoice::start();
    glitchPoint = 0;
    loadFrozenLoop();
}

void DvkGranulator::Voice::loadFrozenLoop() noexcept {
    const StereoRingBuffer& loop = granulator.getLoadedFrozenBuffer();
    const size_t n = loop.size();
    const size_t m = recordBuffer.size();
    // Without a usable loop the record buffer stays as the start left it.
    if (n < 2 || m < 1)
        return;
    if (m == n) {
        std::copy(loop.left.begin(), loop.left.end(), recordBuffer.left.begin());
        std::copy(loop.right.begin(), loop.right.end(), recordBuffer.right.begin());
        return;
    }
    // Stretched or squeezed by linear interpolation; the step accumulates in single precision.
    const float step = static_cast<float>(n) / static_cast<float>(m);
    float p = 0.0f;
    for (size_t i = 0; i < m; ++i, p += step) {
        const auto k = std::min(static_cast<size_t>(p), n - 1);
        const float t = p - static_cast<float>(k);
        const size_t k1 = k + 1 < n ? k + 1 : n - 1;
        recordBuffer.left[i] = loop.left[k] + (loop.left[k1] - loop.left[k]) * t;
        recordBuffer.right[i] = loop.right[k] + (loop.right[k1] - loop.right[k]) * t;
    }
}

void DvkGranulator::Voice::handleParameterChange(int32_t index, float v) noexcept {
    switch (index) {
    case kRange:
    case kLength:
        lengthDirty = true;
        break;
    case kPitch:
    case kFine:
        pitchDirty = true;
        break;
    case kTrigger:
        // A move from 0.3 to 0.7 sets the flag, a further move to 0.9 does not. It is a flag and
        // not a count, so several rises before the next block start one set of grains.
        if (v > 0.5f && !(lastTriggerValue > 0.5f))
            triggerPending = true;
        lastTriggerValue = v;
        break;
    default:
        break;
    }
}

void DvkGranulator::Voice::updateDerived() noexcept {
    if (lengthDirty) {
        // The length must be known before the range below. A 50 ms grain at 44100 Hz is 2205
        // samples; in a 44100-sample buffer with "Range" at 0.5 that leaves 41895 * 0.5, cut to
        // 20947, as the farthest random offset.
        const double samples = static_cast<double>(granulator.getSampleRate()) *
                               static_cast<double>(granulator.grainSeconds(value(kLength)));
        // A negative or absurd length (hand-edited settings) would never end: 0 .. 2^30 samples.
        grainLength = std::isfinite(samples) ? static_cast<int32_t>(std::clamp(samples, 0.0, 1073741824.0)) : 0;
        inverseGrainLength = grainLength > 0 ? 1.0f / static_cast<float>(grainLength) : 0.0f;
        const double span = static_cast<double>(static_cast<int64_t>(grainBuffer.size()) - grainLength) *
                            static_cast<double>(value(kRange));
        rangeSamples = static_cast<int32_t>(std::clamp(span, -1073741824.0, 1073741824.0));
        lengthDirty = false;
    }
    if (pitchDirty) {
        // "Pitch" spans -12 to +12 semitones and "Fine" adds -0.5 to +0.5, so both at 0.5 give no
        // shift.
        const float semitones = (24.0f * value(kPitch) - 12.0f) + (value(kFine) - 0.5f);
        pitchRatio = Halvern::TuningScale::getDefault().getPitchRatio(semitones);
        pitchDirty = false;
    }
}

void DvkGranulator::Voice::startGrains() noexcept {
    // "Simult" at 0.5 gives e = 4.5: four grains, and a fifth when the draw is below 0.5. The draw
    // is taken even when e is whole.
    const float e = 1.0f + 7.0f * value(kSimult);
    const float r = draw();
    const float whole = std::floor(e);
    int32_t count = static_cast<int32_t>(whole);
    if (e - whole > r)
        ++count;
    const bool steal = value(kSteal) > 0.5f;
    // The square gives finer control at low settings: 0.5 yields 0.2575, and 0 still leaves 0.01.
    const float level = 0.01f + 0.99f * value(kLevel) * value(kLevel);
    const int32_t limit = granulator.getGranulatorSettings().grainLimit();
    for (int32_t i = 0; i < count; ++i)
        spawnGrain(limit, steal, grainLength, level);
}

void DvkGranulator::Voice::spawnGrain(int32_t limit, bool steal, int32_t length, float level) noexcept {
    // Fading grains count towards the limit too. Returning here takes no random draws, while a
    // grain dropped later for lack of room has already used its two.
    if (static_cast<int32_t>(grains.size()) >= limit) {
        if (!steal)
            return;
        if (!grains.empty()) {
            Grain* victim = &grains[0];
            // Searches from the back for a grain that is not fading and is past the middle of its
            // envelope (phase above 0). If there is none, the first element is taken whatever its
            // state.
            for (size_t i = grains.size(); i-- > 0;) {
                if (grains[i].fadeStep == 0.0f && grains[i].phase > 0.0f) {
                    victim = &grains[i];
                    break;
                }
            }
            // 256 samples at 44100 Hz, 278 at 48000 Hz, so the fade lasts about the same time at
            // each rate.
            const auto fade = static_cast<int32_t>(granulator.getSampleRate() * 256.0f / 44100.0f);
            victim->fadeGain = 1.0f;
            victim->fadeRemaining = fade;
            victim->fadeTarget = 0.0f;
            victim->fadeStep = -1.0f / static_cast<float>(fade);
            // The division above gave minus infinity. With gain and step both 0 the victim is not
            // dropped at once but runs silently to its end.
            if (fade == 0) {
                victim->fadeGain = 0.0f;
                victim->fadeStep = 0.0f;
            }
        }
    }
    const bool reverse = value(kReverse) > 0.5f;
    const float r1 = draw();
    const float r2 = draw();
    // The array never grows here: its room was reserved from the settings.
    if (grains.size() >= grains.capacity())
        return;

    const int32_t reference = frozen ? glitchPoint : grainBuffer.writeIndex;
    // A forward grain starts as far back as it will read. At ratio 2, a 2205-sample grain starts
    // 4410 samples behind the reference and, with no random offset, ends where the reference
    // stood. A reversed grain moves away from it and needs no such distance.
    const float offset = (reverse ? 0.0f : static_cast<float>(grainLength) * pitchRatio) +
                         r2 * static_cast<float>(rangeSamples);
    const double start = wrapPosition(static_cast<double>(reference) - static_cast<double>(offset),
                                      static_cast<double>(grainBuffer.size()));

    const float pan = value(kPan);
    Grain grain;
    grain.position = static_cast<float>(start);
    grain.increment = reverse ? -pitchRatio : pitchRatio;
    grain.gainLeft = level * Halvern::Dsp::fastSinPiWith<PanCore>(1.0f - pan);
    grain.gainRight = level * Halvern::Dsp::fastSinPiWith<PanCore>(pan);
    grain.delay = static_cast<int32_t>(static_cast<float>(length) * r1);
    grain.phaseEnd = 1.0f;
    // Phase runs from -1 to 1 over the grain, hence 2 / length per sample. A zero-length grain has
    // nothing remaining and is removed at its first rendering.
    grain.phaseStep = 2.0f * inverseGrainLength;
    grain.phase = grainLength > 0 ? -1.0f : 1.0f;
    grain.remaining = grainLength;
    grain.shape = 2.0f * value(kShape) - 1.0f;
    // The factor 0.99 keeps the divisor two lines down away from zero: full "Sustain" gives 1 /
    // (0.99 - 1) = -100.
    grain.sustain = 0.99f * value(kSustain);
    grain.skew = 2.0f * value(kSkew) - 1.0f;
    grain.inverseSustainSpan = 1.0f / (grain.sustain - 1.0f);
    grains.push_back(grain);
}

// Adds one sample of the grain to the wet sum and moves the grain on. False means the grain is
// finished and has added nothing, so the caller can remove it.
bool DvkGranulator::Voice::renderGrain(Grain& grain, float& wetL, float& wetR) const noexcept {
    // A nonzero step with no samples left marks a completed fade; a grain that was never stolen
    // has a zero step and passes.
    if (grain.fadeRemaining == 0 && grain.fadeStep != 0.0f)
        return false;
    if (grain.delay > 0) {
        --grain.delay;
        return true;
    }
    if (grain.remaining <= 0)
        return false;
    if (grain.fadeRemaining > 0) {
        --grain.fadeRemaining;
        // Computed from the remaining count, so it lands exactly on the target: with 256 steps the
        // first gain is 255/256 and the last 0. The gain is squared below, so halfway through the
        // fade the grain is at a quarter of its level.
        grain.fadeGain = grain.fadeTarget - static_cast<float>(grain.fadeRemaining) * grain.fadeStep;
    }
    const float envelope =
        grainEnvelope((grain.phase + 1.0f) * 0.5f, grain.skew, grain.sustain, grain.shape, grain.inverseSustainSpan);
    const float a = envelope * grain.fadeGain * grain.fadeGain;

    // The position stays inside the buffer (wrapped where a grain starts and after each step).
    const size_t length = grainBuffer.size();
    const float p = grain.position;
    const auto k = std::min(static_cast<size_t>(p), length - 1);
    const float t = p - static_cast<float>(k);
    // The neighbour of the last sample is the first one, as the buffer is a ring.
    const size_t k1 = k + 1 < length ? k + 1 : 0;
    const float sL = grainBuffer.left[k] + (grainBuffer.left[k1] - grainBuffer.left[k]) * t;
    const float sR = grainBuffer.right[k] + (grainBuffer.right[k1] - grainBuffer.right[k]) * t;
    wetL += sL * a * grain.gainLeft;
    wetR += sR * a * grain.gainRight;

    --grain.remaining;
    // Derived from the count rather than summed, so rounding does not build up and the phase ends
    // exactly at 1.
    grain.phase = grain.phaseEnd - static_cast<float>(grain.remaining) * grain.phaseStep;
    // Wrapped fully: a step of a buffer length or more (a very short buffer) still lands inside.
    const auto bufferLength = static_cast<float>(length);
    float next = p + grain.increment;
    if (next >= bufferLength)
        next -= bufferLength;
    else if (next < 0.0f)
        next += bufferLength;
    // Also catches a tiny negative position that rounds up to the buffer length when the length is
    // added.
    if (!(next >= 0.0f && next < bufferLength))
        next = static_cast<float>(wrapPosition(static_cast<double>(next), static_cast<double>(length)));
    grain.position = next;
    return true;
}

bool DvkGranulator::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float mix = value(kDryWetParameter);
    // 0.5 means no feedback, and the ends give -0.99 and 0.99, so the magnitude stays below 1 and
    // the lower half inverts the signal.
    const float feedback = (2.0f * value(kFeedback) - 1.0f) * 0.99f;
    const bool frozenNow = value(kFreeze) > 0.5f;
    // Must precede startGrains, which measures from the glitch point while frozen. The record
    // buffer's write index is at its oldest sample once the ring has filled, so the replay starts
    // there.
    if (frozenNow != frozen) {
        frozen = frozenNow;
        glitchPoint = recordBuffer.writeIndex;
    }
    updateDerived();
    if (triggerPending) {
        startGrains();
        triggerPending = false;
    }

    DvkVoice* feedbackPath = feedbackVoice;
    if (feedbackPath != nullptr && feedbackPath->getModule().isBypassed())
        feedbackPath = nullptr;
    const float c = dcCoefficient;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, so the outputs may be the same
        // arrays as the inputs.
        const float xInL = inL[i];
        const float xInR = inR[i];
        if (!frozenNow) {
            recordBuffer.left[static_cast<size_t>(recordBuffer.writeIndex)] = xInL;
            recordBuffer.right[static_cast<size_t>(recordBuffer.writeIndex)] = xInR;
            recordBuffer.advance();
        }
        float wetL = 0.0f;
        float wetR = 0.0f;
        for (size_t g = 0; g < grains.size();) {
            if (renderGrain(grains[g], wetL, wetR)) {
                ++g;
                continue;
            }
            // The last grain takes the place of the finished one and g stays put, so the moved
            // grain is still rendered for this sample. Grain order is not kept.
            grains[g] = grains.back();
            grains.pop_back();
        }
        if (feedbackPath != nullptr) {
            float* frame[2] = {&wetL, &wetR};
            // Runs one frame at a time, as this sample's result goes into the buffer that the next
            // sample's grains read. It works in place, so the module also changes the wet signal
            // sent to the output.
            feedbackPath->render(frame, frame, 0, 1);
        }
        float srcL = xInL;
        float srcR = xInR;
        if (frozenNow) {
            // While frozen the write index serves as the play position: it moves on but nothing is
            // overwritten. After unfreezing, recording resumes from wherever it stands.
            srcL = recordBuffer.left[static_cast<size_t>(recordBuffer.writeIndex)];
            srcR = recordBuffer.right[static_cast<size_t>(recordBuffer.writeIndex)];
            recordBuffer.advance();
        }
        const float xL = wetL * feedback + srcL;
        const float xR = wetR * feedback + srcR;
        // Only changes of the input pass, so a constant input decays towards 0. The state kept
        // below is the value before clipping.
        const float yL = (1.0f - c) * (previousOutputLeft + xL - previousInputLeft);
        const float yR = (1.0f - c) * (previousOutputRight + xR - previousInputRight);
        previousInputLeft = xL;
        previousInputRight = xR;
        previousOutputLeft = yL;
        previousOutputRight = yR;
        grainBuffer.left[static_cast<size_t>(grainBuffer.writeIndex)] = granulatorSoftClip(yL);
        grainBuffer.right[static_cast<size_t>(grainBuffer.writeIndex)] = granulatorSoftClip(yR);
        grainBuffer.advance();
        // A mix of 0 gives the dry input and 1 the wet sum; the feedback amount does not scale
        // what is heard here directly.
        outL[i] = xInL + mix * (wetL - xInL);
        outR[i] = xInR + mix * (wetR - xInR);
    }
    return true;
}

} // namespace Dvk::Fx
