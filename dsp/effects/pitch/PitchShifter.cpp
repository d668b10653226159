#include "dsp/effects/pitch/PitchShifter.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kShifterSemitoneType("%.1f", "", 0, 0, true, -24.0f, 24.0f);
const xrParameterTypePercent kPitchShifterPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);

const xrParameterTypeString& pitchShifterModeType() {
    static const xrParameterTypeString type("Vocal|Bass|Beats|Chords|Textures", -1);
    return type;
}

const xrParameterEntry* pitchShifterTable() {
    static const xrParameterEntry rows[PitchShifter::kNumParameters] = {
        {"Shift", "Shift", &kShifterSemitoneType, nullptr, 0, 0, 0.5f, 0},
        {"Mode", "Mode", &pitchShifterModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kPitchShifterPercentType, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

// Per mode: share of the 19 ms splice range, line length in seconds, detector band G.
constexpr float kSpliceShare[PitchShifter::kModeCount] = {0.75f, 0.25f, 0.2f, 1.0f, 1.0f, 1.0f};
constexpr float kPitchShifterLineSeconds[PitchShifter::kModeCount] = {0.04f, 0.04f, 0.01f, 0.08f, 0.12f, 0.12f};
constexpr float kDetectorBand[PitchShifter::kModeCount] = {0.4f, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f};
constexpr float kLongestLineSeconds = 0.12f;

// Rates at which the shortest mode still has a line of 16 positions, and no more than a
// sensible studio rate: outside them no line is built and the input passes unchanged.
constexpr float kLowestRate = 1600.0f;
constexpr float kHighestRate = 1.0e6f;

float clampedNormalised(float x) noexcept {
    return x > 0.0f ? std::min(x, 1.0f) : 0.0f;
}

// A pitch period as a step of the splice searches: at least a sample, so they always end.
float searchStep(float period) noexcept {
    return std::max(period, 1.0f);
}

} // namespace

PitchShifter::PitchShifter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(pitchShifterTable(), kNumParameters, kNumParameters);
}

PitchShifter::~PitchShifter() = default;

int PitchShifter::lineCapacity(float rate) noexcept {
    return static_cast<int>(kLongestLineSeconds * rate) + 3;
}

bool PitchShifter::setProperty(uint64_t id, const void*, int64_t) {
    if (id == static_cast<uint64_t>(fourCharCode("revb"))) {
        reverbLock = true;
        requested = kReverb;
        return true;
    }
    if (id == static_cast<uint64_t>(fourCharCode("nrvb"))) {
        reverbLock = false;
        return true;
    }
    return false;
}

void PitchShifter::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    Q6Effect::setParameter(index, value);
    const float v = clampedNormalised(values[index]);
    switch (index) {
    case kShift: rateTarget = std::exp(kShifterSemitoneType.normalisedToPlain(v) * kSemitone) - 1.0f; break;
    case kMode:
        if (!reverbLock)
            requested = std::min(static_cast<int>(4.0f * v + 0.5f), static_cast<int>(kTextures));
        break;
    case kMix:
        dryTarget = 1.0f - v * v;
        wetTarget = v - 0.5f * v * v;
        break;
    default: break;
    }
}

bool PitchShifter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const bool usableRate = sampleRate >= kLowestRate && sampleRate <= kHighestRate;
    if (!usableRate) {
        length = 0;
    } else if (linesRate != sampleRate || left.empty()) {
        const auto capacity = static_cast<size_t>(lineCapacity(sampleRate));
        left.assign(capacity, 0.0f);
        right.assign(capacity, 0.0f);
        linesRate = sampleRate;
        length = 0; // the next configuration starts from clean lines
    }
    writeIndex = 0;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // Configured after the parameters are re-applied, so that the configured mode is the one
    // marked applied below even when "Mode" moved the request (after 'nrvb').
    if (usableRate)
        configureMode(requested);
    currentRate = rateTarget;
    wetGain = wetTarget;
    dryGain = dryTarget;
    applied = requested;
    fadeIncrement = 0.0f;
    fadeGain = 1.0f;
    fadeStep = usableRate ? 100.0f / sampleRate : 0.0f;
    setModeChange(kSteady);
    return true;
}

void PitchShifter::configureMode(int mode) noexcept {
    const int m = std::clamp(mode, 0, kModeCount - 1);
    const float rate = sampleRate;
    spliceLength = (0.001f + 0.019f * kSpliceShare[m]) * rate;
    const int newLength = std::min(static_cast<int>(kPitchShifterLineSeconds[m] * rate), lineCapacity(rate) - 3);
    extendSplices = m == kChords || m == kTextures;
    detectorCoefficient = (175.0f + 1225.0f * kDetectorBand[m]) * inverseSampleRate;
    // A line of another length starts clean, as a freshly allocated one would; one of the
    // same length keeps its contents and is cleared progressively ahead of the writes.
    if (newLength != length) {
        std::fill_n(left.begin(), newLength + 3, 0.0f);
        std::fill_n(right.begin(), newLength + 3, 0.0f);
    }
    length = newLength;
    left[0] = right[0] = 0.0f;
    clearingProgress = 0;
    for (int k = 0; k < std::min(11, length + 3); ++k)
        clearPosition(length + 2 - k);
    tailLength = length;
    maximumDelay = static_cast<float>(length - 1);
    writeIndex = 0;
    wetGain = wetTarget;
    dryGain = dryTarget;
    s1 = s2 = y = 0.0f;
    period = sinceCrossing = 500.0f;
    minimumPeriod = 0.002f * rate;
    delayA = delayB = 0.0f;
    spliceIncrement = 0.0f;
    transitionActive = false;
    transitionPosition = heldRate = 0.0f;
    currentRate = rateTarget;
    splicePosition = 1.0f;
}

void PitchShifter::clearPosition(int position) noexcept {
    left[static_cast<size_t>(position)] = right[static_cast<size_t>(position)] = 0.0f;
    ++clearingProgress;
}

void PitchShifter::clearAhead(int frames) noexcept {
    const int total = length + 3;
    if (clearingProgress >= total)
        return;
    int count = rateTarget > 0.0f ? static_cast<int>(static_cast<float>(frames) * (1.0f + rateTarget)) + 2 : frames + 1;
    count = std::min(count, total - clearingProgress);
    for (int k = 0; k < count; ++k)
        clearPosition(length + 2 - clearingProgress);
}

void PitchShifter::enterWaiting() noexcept {
    fadeIncrement = 0.0f;
    fadeGain = 0.0f;
    setModeChange(kWaiting | (kIdleCallsBeforeReconfiguration << kCountdownShift));
}

void PitchShifter::idle() noexcept {
    int word = modeChange.load(std::memory_order_acquire);
    while ((word & kStateMask) == kWaiting) {
        const int due = word >> kCountdownShift;
        const int next = due > 1 ? (kWaiting | ((due - 1) << kCountdownShift)) : kReconfigured;
        if (modeChange.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

PitchShifter::Frame PitchShifter::readTap(float delay, float K) const noexcept {
    // A delay far outside the line (never reached in use) reads position w.
    const float d = std::fabs(delay) < 1.0e6f ? delay : 0.0f;
    const int whole = static_cast<int>(d);
    const float phi = d - static_cast<float>(whole);
    int i = (writeIndex + whole) % (length + 1);
    if (i < 0)
        i += length + 1;
    const auto at = static_cast<size_t>(i);
    const float U = 0.5f + 0.5f * K;
    if (U + phi <= 1.0f) {
        const float t = 0.5f * U + phi;
        return {2.0f * (left[at] + (left[at + 1] - left[at]) * t),
                2.0f * (right[at] + (right[at + 1] - right[at]) * t)};
    }
    const float a = 1.0f - phi, b = 2.0f - U, c = U + phi - 1.0f;
    return {a * left[at] + b * left[at + 1] + c * left[at + 2], a * right[at] + b * right[at + 1] + c * right[at + 2]};
}

void PitchShifter::upwardBranch(float K) noexcept {
    delayA -= K;
    splicePosition += spliceIncrement;
    if (spliceIncrement != 0.0f && (delayA < 0.0f || splicePosition >= 1.0f)) {
        delayA = delayB - K;
        spliceIncrement = 0.0f;
        splicePosition = 1.0f;
        currentRate = rateTarget;
    }
    tapA = readTap(delayA, K);
    if (!(K > 0.0f && spliceIncrement == 0.0f && delayA < (K + 0.01f) * spliceLength))
        return;
    const float L = static_cast<float>(length);
    const float step = searchStep(period);
    delayB = delayA + period + K;
    if (extendSplices)
        while (delayB < 0.75f * L)
            delayB += step;
    float splice = delayA < K * spliceLength ? 0.9f * delayA / K : spliceLength;
    // Tap B stays whole periods from tap A: where the next period no longer fits the line, the
    // crossfade is shortened until tap B, moving K per sample, keeps half its way ahead of the
    // start of the line, in place of a jump cut short at the line's end (which slips the phase on
    // every splice: "Beats" an octave up sounded about a semitone flat).
    while (delayB < 2.0f * splice * K) {
        if (delayB + step > maximumDelay) {
            splice = delayB / (2.0f * K);
            break;
        }
        delayB += step;
    }
    delayB = std::min(delayB, maximumDelay);
    startSplice(splice);
}

void PitchShifter::startSplice(float splice) noexcept {
    // A length of 0 or below mixes no crossfade: the splice ends on the next sample and the tap
    // jumps to delay B (a position of 1 mixes nothing, and the next step ends the splice). Its
    // reciprocal would give a negative position, whose S-curve weight (hundreds, for a downward
    // splice cut short past the end of the line) the downward branch would mix for a sample.
    if (!(splice > 0.0f)) {
        spliceIncrement = splicePosition = 1.0f;
        return;
    }
    spliceIncrement = splicePosition = 1.0f / splice;
}

void PitchShifter::downwardBranch(float K) noexcept {
    delayA -= K;
    splicePosition += spliceIncrement;
    if (spliceIncrement != 0.0f && (splicePosition >= 1.0f || delayA > maximumDelay)) {
        delayA = delayB - K;
        spliceIncrement = 0.0f;
        splicePosition = 1.0f;
        currentRate = rateTarget;
    }
    if (spliceIncrement == 0.0f && delayA >= maximumDelay - spliceLength) {
        const float L = static_cast<float>(length);
        float splice = std::min(0.4f * L, spliceLength);
        if (K < 0.0f && delayA > spliceLength * K + maximumDelay)
            splice = 0.9f * (delayA - maximumDelay) / K;
        const float step = searchStep(period);
        delayB = delayA + K;
        while (delayB > step)
            delayB -= step;
        if (2.1f * splice > L - delayB)
            delayB = L - 2.1f * splice;
        if (delayB <= 0.0f)
            delayB = minimumPeriod;
        startSplice(splice);
    }
    tapA = readTap(delayA, K);
}

void PitchShifter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames < 0)
        return;
    if (length <= 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    int state = modeChange.load(std::memory_order_acquire) & kStateMask;
    if (state == kReconfigured) {
        // idle counted the wait down; the configuration itself runs here, where the lines live.
        configureMode(requested);
        fadeIncrement = fadeStep;
        fadeGain = 0.0f;
        state = kFadingIn;
        setModeChange(state);
    }
    if (state != kWaiting)
        clearAhead(frames);
    if (requested != applied && state == kSteady) {
        fadeIncrement = -fadeStep;
        fadeGain = 1.0f;
        applied = requested;
        state = kFadingOut;
        setModeChange(state);
    }

    const bool inputSilent = status != nullptr && (*status & kInputSilent) != 0;
    if (inputSilent) {
        tailCounter -= frames;
        if (tailCounter <= 0) {
            *status |= kOutputSilent;
            wetGain = wetTarget;
            dryGain = dryTarget;
            if (state == kFadingOut)
                enterWaiting();
            return;
        }
    } else {
        tailCounter = tailLength;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;

    if (state == kWaiting) {
        std::fill_n(outputs[0] + offset, frames, 0.0f);
        std::fill_n(outputs[1] + offset, frames, 0.0f);
        return;
    }

    float wetIncrement = (wetTarget - wetGain) * smoothingCoefficient;
    if (std::fabs(wetIncrement) < 1e-6f) {
        wetGain = wetTarget;
        wetIncrement = 0.0f;
    }
    float dryIncrement = (dryTarget - dryGain) * smoothingCoefficient;
    if (std::fabs(dryIncrement) < 1e-6f) {
        dryGain = dryTarget;
        dryIncrement = 0.0f;
    }

    if (currentRate == 0.0f && rateTarget != 0.0f)
        currentRate = rateTarget;
    else
        currentRate += (rateTarget - currentRate) * static_cast<float>(std::min(length, frames)) / maximumDelay;
    float K = currentRate;
    const bool blockUp = K >= 0.0f;
    bool up = blockUp;
    if (!transitionActive && blockUp == storedDirection) {
        heldRate = K;
    } else {
        if (!transitionActive) {
            transitionActive = true;
            transitionPosition = 0.0f;
            transitionDirection = K < 0.0f;
            transitionIncrement = 0.4f * fadeStep;
        }
        K = heldRate;
        up = transitionDirection;
    }
    processSamples(inputs, outputs, frames, offset, K, up, blockUp, wetIncrement, dryIncrement);
}

void PitchShifter::processSamples(float** inputs, float** outputs, int frames, int offset, float K, bool up,
                                  bool blockUp, float wetIncrement, float dryIncrement) noexcept {
    const float* inLeft = inputs[0] + offset;
    const float* inRight = inputs[1] + offset;
    float* outLeft = outputs[0] + offset;
    float* outRight = outputs[1] + offset;
    // Only this thread moves the state out of the fades.
    int state = modeChange.load(std::memory_order_relaxed) & kStateMask;
    for (int i = 0; i < frames; ++i) {
        const float xL = inLeft[i], xR = inRight[i];
        fadeGain += fadeIncrement;
        if (state == kFadingIn && fadeGain >= 1.0f) {
            fadeGain = 1.0f;
            fadeIncrement = 0.0f;
            state = kSteady;
            setModeChange(state);
        } else if (state == kFadingOut && fadeGain <= 0.0f) {
            enterWaiting();
            std::fill(outLeft + i, outLeft + frames, 0.0f);
            std::fill(outRight + i, outRight + frames, 0.0f);
            return;
        }

        // Detector: a band-pass of the mono sum; a rising zero crossing of its output at least
        // the minimum period after the last accepted one gives the period, to a fraction of a
        // sample.
        const float m = 0.5f * (xL + xR) + 1e-8f - s1 - s2;
        const float yNew = y + detectorCoefficient * (m - y);
        const bool crossing = y < 0.0f && y * yNew < 0.0f;
        s1 += detectorCoefficient * m;
        s2 += detectorCoefficient * s1;
        if (crossing && sinceCrossing > minimumPeriod) {
            const float f = y / (y - yNew);
            period = sinceCrossing + f;
            sinceCrossing = -f;
        }
        y = yNew;
        sinceCrossing += 1.0f;

        if (writeIndex == 0) {
            writeIndex = length;
            const auto guard = static_cast<size_t>(length + 1);
            left[guard] = left[0];
            left[guard + 1] = left[1];
            right[guard] = right[0];
            right[guard + 1] = right[1];
        } else {
            --writeIndex;
        }
        left[static_cast<size_t>(writeIndex)] = fadeGain * xL;
        right[static_cast<size_t>(writeIndex)] = fadeGain * xR;

        if (up)
            upwardBranch(K);
        else
            downwardBranch(K);
        Frame wet = tapA;
        const bool splicing = up ? (splicePosition < 1.0f && spliceIncrement > 0.0f) : splicePosition < 1.0f;
        if (splicing) {
            delayB -= K;
            const Frame b = readTap(delayB, K);
            const float q = 1.0f - splicePosition;
            const float w = (3.0f - 2.0f * q) * q * q;
            wet = {b.left + w * (wet.left - b.left), b.right + w * (wet.right - b.right)};
        }

        if (transitionActive) {
            transitionPosition += transitionIncrement;
            wet.left += (xL - wet.left) * transitionPosition;
            wet.right += (xR - wet.right) * transitionPosition;
            if (transitionIncrement > 0.0f && transitionPosition >= 1.0f) {
                // Midpoint: all dry; the taps and the detector restart in the new direction.
                transitionIncrement = -transitionIncrement;
                transitionPosition = 1.0f;
                transitionDirection = !transitionDirection;
                up = transitionDirection;
                heldRate = currentRate;
                K = heldRate;
                period = sinceCrossing = 0.5f * static_cast<float>(length);
                delayA = delayB = 0.8f * static_cast<float>(length);
                storedDirection = blockUp;
                spliceIncrement = 0.0f;
            } else if (transitionIncrement < 0.0f && transitionPosition <= 0.0f) {
                transitionActive = false;
            }
        }

        outLeft[i] = (wet.left * wetGain + xL * dryGain) * fadeGain;
        outRight[i] = (wet.right * wetGain + xR * dryGain) * fadeGain;
        wetGain += wetIncrement;
        dryGain += dryIncrement;
    }
}

} // namespace Vantor::Q6Z
