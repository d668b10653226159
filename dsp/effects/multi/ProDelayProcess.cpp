// ProDelay: the tap times of the three layouts and the block: taps, envelope, auto clear, the
// feedback chain and diffusion, and the output section.
#include <algorithm>
#include <cmath>

#include "dsp/effects/delays/DelayTiming.h"
#include "dsp/effects/multi/ProDelay.h"

namespace Vantor::Q6Z {

namespace {

// Diffusion delays as fractions of the diffusion size: left, and right with "Diffusion Stereo".
constexpr float kProDiffusionLeft[6] = {0.0173f, 0.13491f, 0.41376f, 0.578f, 0.6566666f, 0.943713f};
// The six right fractions add up to about 2.754 and the left ones to about 2.744, so computeTaps
// can take 2.75 times the diffusion size as the delay of the whole network. A change to either
// table needs that factor checked, or diffused and pre-delayed sound drift apart in time.
constexpr float kProDiffusionRight[6] = {0.1173f, 0.18491f, 0.31376f, 0.538f, 0.6066666f, 0.993713f};

// The index `back` samples behind `write` in a ring of n: a non-negative modulo, whatever `back`
// (the taps are clamped to the ring, so the division is only a fallback).
int32_t proRingIndex(int32_t write, int32_t back, int32_t n) noexcept {
    // With n = 100, write = 3 and back = 10 the difference is -7, and one addition of n gives
    // index 93.
    int32_t k = write - back;
    if (k < 0)
        k += n;
    // As an unsigned number a negative k is huge, so one comparison catches both ends. With n =
    // 100, write = 3 and back = 250, k arrives here as -147, the remainder is -47 and the result
    // 53.
    if (static_cast<uint32_t>(k) >= static_cast<uint32_t>(n)) {
        k %= n;
        k += k < 0 ? n : 0;
    }
    return k;
}

// The feedback path's soft clip: a quadratic knee that reaches ±1 at ±2 and stays there.
float proKnee(float y) noexcept {
    const float a = std::fabs(y);
    // The slope is 1 at zero, so quiet signals pass almost unchanged, and 0 at 2, so the curve
    // meets its flat part without a corner: 1 gives 0.75, 2 gives 1.
    const float shaped = a > 2.0f ? 1.0f : a - 0.25f * a * a;
    return y < 0.0f ? -shaped : shaped;
}

} // namespace

// Turns a 0..1 position into a time in samples, through the division list when synced and the
// millisecond curve otherwise: 0.44 is 775.2 ms, about 37210 samples at 48 kHz. The result may
// exceed a tap's range; computeTaps does the clamping.
float ProDelay::timeSamples(float x) const noexcept {
    if (sync) {
        const int division = divisionList().normalisedToIndex(x);
        return syncedDelayFrames(samplesPerBeat, divisionBeats(division), 2 * lineLength);
    }
    return delayTimeType().normalisedToPlain(x) * 0.001f * sampleRate;
}

void ProDelay::computeTaps() noexcept {
    // The size in use counts here, not the requested one: until a diffusion fade reaches silence
    // the network still runs with its old delays, and the compensation has to match those.
    const auto o = static_cast<int32_t>(2.75f * appliedDiffusionSize + 0.5f);
    float timeX = timePosition, time2X = time2Position;
    // The envelope shifts the 0..1 position, not the time, so the clamp keeps the moved setting
    // inside the range of the control. The second time follows in "Dual" alone; in "Single" it is
    // a spread and stays put.
    if (std::fabs(timeAmount) > 0.01f) {
        const float env = envelope.load(std::memory_order_relaxed);
        timeX = std::clamp(timePosition + env * timeAmount, 0.0f, 1.0f);
        if (tapMode == kDual)
            time2X = std::clamp(time2Position + env * timeAmount, 0.0f, 1.0f);
    }
    const float t1 = timeSamples(timeX);
    const auto whole = static_cast<int32_t>(t1);
    const float tapWidth = values[kTapWidth];
    // d is the part of the delay moved from the main line to the diffusion pre-delay. Each layout
    // subtracts it from its taps and stores it as the short tap, so main tap plus pre-delay still
    // equals the time asked for.
    int32_t d = 0;
    Taps t;
    t.t1 = t1;
    switch (tapMode) {
    case kSingle: {
        // Each side tap moves by half the spread. At 48 kHz a position of 0.4 gives 10 ms or 480
        // samples, so a time of 4800 puts the side taps at 4320 and 5280. With o = 2000 the stored
        // taps are x = 2800, y = 2320, z = 3280 and p = 2000.
        const float spreadMs = 0.5f * 50.0f * time2X;
        const float m = spreadMs * 0.001f * sampleRate;
        const auto y = static_cast<int32_t>(t1 - m);
        const auto z = static_cast<int32_t>(t1 + m);
        // The early side tap sets the limit for the compensation. If it is shorter than the
        // network delay, d stops one sample below it, so y = 500 with o = 600 gives d = 499 and
        // leaves y at 1.
        d = y >= o ? o : y - 1;
        t.x = whole - d;
        t.y = y - d;
        t.z = z - d;
        // g2 and g3 are the crossfeed gains: tap y into the right output and tap z into the left.
        // At full width they are 0 and each side hears its own tap.
        t.g2 = t.g3 = 1.0f - tapWidth;
        // Side taps that nearly coincide add up in level. With no spread, zero width and full
        // diffusion depth k is 0.5, which brings the sum of two equal taps back to one; at 5 ms or
        // at full width nothing is reduced.
        if (spreadMs < 5.0f) {
            const float k = 1.0f - 0.1f * diffusionDepth * (5.0f - spreadMs) * (1.0f - tapWidth);
            t.g1 *= k;
            t.g2 *= k;
            t.g3 *= k;
            t.g4 *= k;
        }
        break;
    }
    case kDual: {
        const auto t2 = static_cast<int32_t>(timeSamples(time2X));
        // The shorter of the two times limits the compensation, so neither x nor z turns negative.
        // Feedback reads tap x, hence the first time sets the repeat rate and the second adds a
        // tap outside the loop.
        d = std::min({t2, whole, o});
        t.x = t.y = whole - d;
        t.z = t2 - d;
        t.g2 = t.g3 = 1.0f - tapWidth;
        break;
    }
    default:
        d = std::min(whole, o);
        t.x = t.y = whole - d;
        t.z = 0;
        // With z muted, each output hears tap y of its own line; the bouncing comes from how
        // renderSlice feeds the two lines. Tap width acts there too, on the sum of the taps.
        t.g3 = t.g4 = 0.0f;
        break;
    }
    // Every tap stays on its line: a spread or a negative compensation at the ends of the ranges
    // would otherwise address samples outside it.
    const int32_t lastMain = std::max(lineLength - 1, 0), lastShort = std::max(shortLength - 1, 0);
    t.x = std::clamp(t.x, 0, lastMain);
    t.y = std::clamp(t.y, 0, lastMain);
    t.z = std::clamp(t.z, 0, lastMain);
    t.p = std::clamp(d, 0, lastShort);
    taps = t;
    gain1.target = t.g1;
    gain2.target = t.g2;
    gain3.target = t.g3;
    gain4.target = t.g4;
}

// Sets both networks from the requested values and records them as applied, which is how
// beginSlice sees that nothing is pending. computeTaps has to run afterwards, because its
// compensation depends on the applied size.
void ProDelay::applyDiffusionSetting() noexcept {
    appliedDiffusionSize = diffusionSize;
    appliedDiffusionStereo = diffusionStereo;
    const float* right = diffusionStereo ? kProDiffusionRight : kProDiffusionLeft;
    for (int k = 0; k < DiffusionStage::kSections; ++k) {
        diffusionLeft.setDelay(k, diffusionSize * kProDiffusionLeft[k]);
        diffusionRight.setDelay(k, diffusionSize * right[k]);
        diffusionLeft.setGain(k, 0.2f);
        diffusionRight.setGain(k, 0.2f);
    }
}

void ProDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (lineLength == 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // The exchange reads and resets the flag in one step, so a request raised by another thread in
    // between is not lost; it is served here or in the next block.
    if (clearRequested.exchange(false, std::memory_order_relaxed))
        clearLines();
    const uint64_t flags = status != nullptr ? *status : 0;
    if (!continueTail(flags, frames)) {
        *status |= kOutputSilent;
        outPeakLeft.clear();
        outPeakRight.clear();
        return;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;
    forEachSlice(frames, offset, [&](int n, int at) { renderSlice(inputs, outputs, n, at); });
    keepTailWhileSounding(flags, outputs, frames, offset, tailCounter, tailLength);
}

void ProDelay::beginSlice() noexcept {
    if (eqChanged)
        applyEq();
    // The envelope moves from sample to sample without setting a flag, so time modulation forces
    // new taps in every slice.
    if (std::fabs(timeAmount) > 0.01f)
        timesChanged = true;
    const bool diffusionMoved = diffusionSize != appliedDiffusionSize || diffusionStereo != appliedDiffusionStereo;
    // A new fade starts from full level with no fade running. A change during a fade-out is picked
    // up at its silent point, and one during a fade-in waits until that has finished.
    if (diffusionMoved && diffusionFade >= 1.0f && diffusionStep == 0.0f) {
        // At zero depth the network contributes nothing to the main lines, so its delays can
        // change at once without a fade. The taps must still be recomputed, as the compensation
        // changes with the size.
        if (diffusionDepth > 0.0f) {
            diffusionStep = -diffusionStepSize;
        } else {
            applyDiffusionSetting();
            timesChanged = true;
        }
    }
    if (timesChanged) {
        timesChanged = false;
        computeTaps();
    }
    for (Smoothed* s : smoothedValues())
        s->begin(smoothingCoefficient);
}

float ProDelay::readMain(const std::vector<float>& line, int tap) const noexcept {
    const size_t t = static_cast<size_t>(tap);
    if (analog) {
        // The limit of lineLength - 2 leaves room for the second sample of the interpolation. A
        // position of 10.25 mixes 0.75 of the sample 10 back with 0.25 of the one 11 back.
        const float pos = std::clamp(analogPositions[t], 0.0f, static_cast<float>(lineLength - 2));
        const auto whole = static_cast<int32_t>(pos);
        const float f = pos - static_cast<float>(whole);
        return (1.0f - f) * line[static_cast<size_t>(proRingIndex(writeIndex, whole, lineLength))] +
               f * line[static_cast<size_t>(proRingIndex(writeIndex, whole + 1, lineLength))];
    }
    return (1.0f - clock) * line[static_cast<size_t>(proRingIndex(writeIndex, oldPositions[t], lineLength))] +
           clock * line[static_cast<size_t>(proRingIndex(writeIndex, newPositions[t], lineLength))];
}

// Works like readMain but runs after the current sample has been stored, so position 0 returns
// that very sample and the pre-delay can be zero.
float ProDelay::readShort(const std::vector<float>& line) const noexcept {
    if (analog) {
        const float pos = std::clamp(analogPositions[kTapP], 0.0f, static_cast<float>(shortLength - 2));
        const auto whole = static_cast<int32_t>(pos);
        const float f = pos - static_cast<float>(whole);
        return (1.0f - f) * line[static_cast<size_t>(proRingIndex(shortWrite, whole, shortLength))] +
               f * line[static_cast<size_t>(proRingIndex(shortWrite, whole + 1, shortLength))];
    }
    return (1.0f - clock) * line[static_cast<size_t>(proRingIndex(shortWrite, oldPositions[kTapP], shortLength))] +
           clock * line[static_cast<size_t>(proRingIndex(shortWrite, newPositions[kTapP], shortLength))];
}

void ProDelay::stepResonanceLfo() noexcept {
    if (--lfoCounter > 0)
        return;
    lfoCounter = lfoTick;
    // A triangle between -1 and 1 that folds back at its ends: 1.1 becomes 0.9 and the direction
    // turns. The outer max and min keep a large step from folding past the opposite end.
    lfoValue += lfoStep * lfoDirection;
    if (lfoValue > 1.0f) {
        lfoValue = std::max(-1.0f, 2.0f - lfoValue);
        lfoDirection = -1.0f;
    } else if (lfoValue < -1.0f) {
        lfoValue = std::min(1.0f, -2.0f - lfoValue);
        lfoDirection = 1.0f;
    }
    const float position = std::clamp(lfoValue * lfoDepth + resonancePosition, 0.0f, 1.0f);
    // Equal steps of position are equal musical intervals: 0 gives 100 Hz, 0.5 gives 1000 Hz and 1
    // gives 10000 Hz. The filter is set again just when the frequency or gain has changed.
    const float hz = 100.0f * std::pow(100.0f, position);
    if (hz != lastResonanceHz || resonanceGain != lastResonanceGain) {
        lastResonanceHz = hz;
        lastResonanceGain = resonanceGain;
        resonance.setPeak(false, hz, std::sqrt(resonanceGain), 0.8f, 1.0f, sampleRate);
    }
}

void ProDelay::detectOnset(float inL, float inR) noexcept {
    if (autoClear && detector.step(0.5f * (inL + inR)) > clearThreshold) {
        detector.retrigger();
        triggerReads.store(5, std::memory_order_relaxed);
        // t1 is the time before compensation, so the gates stay shut for a full echo. In "Cross" a
        // sound crosses both lines before it returns, so feedback is held for two. A further onset
        // restarts both countdowns.
        const auto once = static_cast<int32_t>(taps.t1);
        feedbackGateTarget = 0.0f;
        feedbackGateCountdown = tapMode == kCross ? 2 * once : once;
        outputGateTarget = 0.0f;
        outputGateCountdown = once;
    }
    if (feedbackGateCountdown > 0 && --feedbackGateCountdown == 0)
        feedbackGateTarget = 1.0f;
    if (outputGateCountdown > 0 && --outputGateCountdown == 0)
        outputGateTarget = 1.0f;
    feedbackGate += (feedbackGateTarget - feedbackGate) * feedbackGateCoefficient;
    outputGate += (outputGateTarget - outputGate) * outputGateCoefficient;
}

float ProDelay::feedbackChain(int channel, float s) noexcept {
    const float e = distortionThreshold;
    // Scaling by e around the knee keeps quiet signals at unity gain and limits the result to ±e:
    // with e = 4, an input of 4 gives 3 and 8 or more gives 4.
    const float shaped = e * proKnee(s / e);
    Compressor& limiter = channel == 0 ? *limiterLeft : *limiterRight;
    // Dividing before the limiter and multiplying after it moves its working level without
    // changing the gain of quiet signals. Each channel's limiter keeps its own state and must be
    // fed once per sample.
    return limitLevel * limiter.processMonoSample(shaped / limitLevel);
}

void ProDelay::renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    beginSlice();
    // The step is a fraction of what is left, so the fade would approach 1 without reaching it; a
    // tiny step ends it.
    float fadeStep = (1.0f - inputFade) * smoothingCoefficient;
    if (std::fabs(fadeStep) < 1e-6f) {
        inputFade = 1.0f;
        fadeStep = 0.0f;
    }
    float peakL = 0.0f, peakR = 0.0f;
    for (int i = offset; i < offset + frames; ++i) {
        const float inL = inputs[0][i], inR = inputs[1][i];
        for (Smoothed* s : {&gain1, &gain2, &gain3, &gain4, &balanceLeft, &balanceRight})
            s->value += s->step;
        if (diffusionStep != 0.0f) {
            diffusionFade += diffusionStep;
            if (diffusionFade > 1.0f) {
                diffusionFade = 1.0f;
                diffusionStep = 0.0f;
            } else if (diffusionFade < 0.0f) {
                // Silent: the new setting is taken over and faded in from a clean network.
                applyDiffusionSetting();
                // Must follow applyDiffusionSetting, or the pre-delay would still match the old
                // network.
                computeTaps();
                diffusionLeft.clear();
                diffusionRight.clear();
                diffusionFade = 0.0f;
                diffusionStep = diffusionStepSize;
            }
        }
        stepResonanceLfo();
        const std::array<int32_t, 4> goal = {taps.x, taps.y, taps.z, taps.p};
        if (analog) {
            // Moving the read position by a fraction of the remaining distance changes the
            // playback speed, which is heard as a pitch bend.
            for (size_t k = 0; k < 4; ++k)
                analogPositions[k] += (static_cast<float>(goal[k]) - analogPositions[k]) * glide;
        } else {
            clock += clockStep;
            // At this point the new tap is at full level, so making it the old one and restarting
            // the clock causes no jump. A goal that changes during a crossfade waits for this
            // moment.
            if (clock > 1.0f) {
                clock = 0.0f;
                oldPositions = newPositions;
                newPositions = goal;
            }
        }

        const float lx = readMain(mainLeft, kTapX), rx = readMain(mainRight, kTapX);
        float sumL = gain1.value * readMain(mainLeft, kTapY) + gain3.value * readMain(mainLeft, kTapZ);
        float sumR = gain2.value * readMain(mainRight, kTapY) + gain4.value * readMain(mainRight, kTapZ);
        // Advances after the taps are read and before the new sample is stored, so position 0
        // means the sample written last time.
        writeIndex = writeIndex + 1 == lineLength ? 0 : writeIndex + 1;
        if (tapMode == kCross) {
            const float u = 0.5f * (sumL + sumR), v = 0.5f * (sumL - sumR) * values[kTapWidth];
            sumL = u + v;
            sumR = u - v;
        }

        const float v = 3.0f * std::max(std::fabs(inR), std::fabs(inL) + 1e-8f);
        // The peak is taken at once and falls with the release; the second stage rounds off the
        // jumps. computeTaps picks up the stored value in a later slice.
        held = v > held ? v : held + (v - held) * releaseCoefficient;
        smoothedEnvelope +=
            (held - smoothedEnvelope) * (held > smoothedEnvelope ? attackCoefficient : releaseCoefficient);
        const float env = std::min(ceiling, smoothedEnvelope);
        envelope.store(env, std::memory_order_relaxed);
        detectOnset(inL, inR);

        const float raw = (feedback.value + env * feedbackAmount) * feedbackGate;
        // Holds the feedback gain between 0.001 and 1.5. Above 1 the loop would keep growing, were
        // it not for the soft clip further on.
        const float f = raw < 0.0f ? 0.001f : std::min(raw, 1.499f) + 0.001f;
        inputFade = std::min(1.0f, inputFade + fadeStep);
        // What enters the lines fades in after prepare. The guard keeps the decaying loop out of
        // the denormal range, where each sample costs many times its time on the audio thread.
        const float guard = denormalGuard.next();
        // In "Cross" the left input enters the left line, that line feeds the right one at full
        // level, and the right one returns through f. Feedback thus acts once per round trip, and
        // the right input is heard in the dry signal alone.
        float a = (inL + f * (tapMode == kCross ? rx : lx)) * inputFade + guard;
        float b = (tapMode == kCross ? lx : inR + f * rx) * inputFade + guard;

        lowPassState[0] += (a - lowPassState[0]) * lowPassCoefficient;
        lowPassState[1] += (b - lowPassState[1]) * lowPassCoefficient;
        a = lowPassBlend * lowPassState[0] + (1.0f - lowPassBlend) * a;
        b = lowPassBlend * lowPassState[1] + (1.0f - lowPassBlend) * b;
        resonance.processStereoSmoothed(&a, &b, a, b);
        feedbackHighPass.processOnePoleStereoSmoothed(&a, &b, a, b);
        a = feedbackChain(0, a);
        b = feedbackChain(1, b);

        const float fade = diffusionFade;
        shortLeft[static_cast<size_t>(shortWrite)] = a * fade;
        shortRight[static_cast<size_t>(shortWrite)] = b * fade;
        const float pL = readShort(shortLeft), pR = readShort(shortRight);
        shortWrite = shortWrite + 1 == shortLength ? 0 : shortWrite + 1;
        const float dL = diffusionLeft.process(a * fade), dR = diffusionRight.process(b * fade);
        // The fade acts on both the input and the output of this stage, so whatever the network
        // still holds is silent when its delays change.
        mainLeft[static_cast<size_t>(writeIndex)] = ((1.0f - diffusionDepth) * pL + diffusionDepth * dL) * fade;
        mainRight[static_cast<size_t>(writeIndex)] = ((1.0f - diffusionDepth) * pR + diffusionDepth * dR) * fade;

        for (Smoothed* s : {&width, &mix, &feedback})
            s->value += s->step;

        float eL = 0.0f, eR = 0.0f;
        eqPeak.processStereoSmoothed(&eL, &eR, sumL, sumR);
        float mL = eL, mR = eR;
        vibrato->processWowFlutterSample(&mL, &mR);
        float left = (modeWeights[0] * eL + mL) * balanceLeft.value;
        float right = (modeWeights[1] * eR + modeWeights[2] * mR) * balanceRight.value;
        // A width value of 0 leaves the channels alone, and 0.5 gives both their mean: 1 and 0
        // become 0.5 and 0.5.
        const float k = (left - right) * width.value;
        left -= k;
        right += k;
        // This state is the low part, and subtracting it makes the high-pass. Coefficients of 0
        // here and 1 in the low-pass let the signal through.
        outHighState[0] += (left - outHighState[0]) * outHighPassCoefficient;
        outHighState[1] += (right - outHighState[1]) * outHighPassCoefficient;
        outLowState[0] += (left - outHighState[0] - outLowState[0]) * outLowPassCoefficient;
        outLowState[1] += (right - outHighState[1] - outLowState[1]) * outLowPassCoefficient;

        const float w = std::clamp(mix.value + env * mixAmount, 0.0f, 1.0f);
        // Up to the middle the dry signal stays full while the wet rises; beyond it the wet is
        // full and the dry falls. A mix of 0.25 gives dry 1 and wet 0.25, 0.75 the reverse, and
        // 0.5 both at 1.
        const float dry = w > 0.5f ? (1.0f - 2.0f * (w - 0.5f)) * (1.0f - 2.0f * (w - 0.5f)) : 1.0f;
        const float wet = w > 0.5f ? outputGate : 4.0f * w * w * outputGate;
        lastDryGain = dry;
        lastWetGain = wet;
        const float outL = outLowState[0] * wet + inL * dry;
        const float outR = outLowState[1] * wet + inR * dry;
        outputs[0][i] = outL;
        outputs[1][i] = outR;
        peakL = std::max(peakL, std::fabs(outL));
        peakR = std::max(peakR, std::fabs(outR));
    }
    outPeakLeft.raise(peakL);
    outPeakRight.raise(peakR);
}

} // namespace Vantor::Q6Z
