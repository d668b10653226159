// DJReverb: the block (send, mode engine, width, echo, dry/wet sum through the DJ filter) and the
// mode engines.
#include <algorithm>
#include <cmath>

#include "dsp/effects/dj/DJReverb.h"

namespace Vantor::Q6Z {

namespace {

using namespace DJReverbParameters;

// The pump's gain shape over one pump length (16 segments).
constexpr float kDjPumpShape[17] = {1.0f,  0.0f,  0.02f, 0.04f, 0.06f, 0.09f, 0.13f, 0.2f, 0.29f,
                                    0.46f, 0.57f, 0.64f, 0.8f,  0.9f,  0.95f, 1.0f,  1.0f};

// The position within its period, 0..1, for positions of either sign.
double djCyclePhase(double position, double period) noexcept {
    // Subtracting the floor instead of using fmod keeps the result positive: position -0.25 with
    // period 1 gives 0.75. A tiny negative position can round up to exactly 1.0, so callers must
    // tolerate that value.
    const double r = position / period;
    return r - std::floor(r);
}

} // namespace

void DJReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (blockFrames == 0 || reverseLength == 0 || echoLength == 0) {
        // Never prepared: the input passes.
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // A mode change is held back while the effect is engaged and taken over at the first call that
    // finds it inactive, so the engine never switches in the middle of a slice.
    if (requestedMode != mode && !active)
        adoptRequestedMode();
    const double start =
        (stream != nullptr ? stream->songPosition : 0.0) + static_cast<double>(offset) * beatsPerSample;
    // The slice offset `at` already includes `offset`, which `start` has counted too, hence the
    // subtraction; otherwise the rhythm would run ahead by `offset` samples.
    forEachSlice(frames, offset, [&](int n, int at) noexcept {
        processSlice(inputs, outputs, n, at, start + static_cast<double>(at - offset) * beatsPerSample);
    });
    if (status != nullptr) {
        *status &= ~kOutputSilent;
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
    }
}

void DJReverb::aimSmoothed() noexcept {
    // The wet target is the product of two factors held separately, so it is formed again before
    // each aim. Aiming happens once per slice, while processSlice advances the same six glides
    // once per sample.
    wet.target = wetTarget * wetScale;
    for (BlockGlide* v : {&send, &dry, &wet, &input, &echoLevel, &echoFeedback})
        v->aim(smoothingCoefficient);
}

// Runs the slice in two passes: the first computes wet and dry per sample into scratch buffers,
// the second sums them after the DJ filter. All inputs of the slice are read before an output is
// written, so the two may share memory. The scratch buffers are indexed from 0, not from `offset`,
// and must hold `frames` samples.
void DJReverb::processSlice(float** inputs, float** outputs, int frames, int offset, double position) noexcept {
    aimSmoothed();
    for (int j = 0; j < frames; ++j) {
        const double pos = position + static_cast<double>(j) * beatsPerSample;
        for (BlockGlide* v : {&send, &dry, &wet, &input, &echoLevel, &echoFeedback})
            v->advance();
        // Checked before the engine runs, so the sample on which the beat falls is already played
        // by the engaged effect.
        if (waitingForBeat)
            engageOnBeat(pos);
        const Pair dryPair{inputs[0][offset + j] * input.current, inputs[1][offset + j] * input.current};
        Pair x = dryPair;
        // The send filters work on the copy; dryPair keeps only the fader gain and stays
        // unfiltered.
        sendShelf.processStereo(&x.left, &x.right, x.left, x.right);
        sendLowPass.processOnePoleStereo(&x.left, &x.right, x.left, x.right);
        // Gate and pump advance in every mode, even where the engine ignores the gate, so their
        // smoothing keeps following the song position.
        stepGate(pos);
        pumpGain += ((pumpEnabled ? pumpTarget(pos) : 1.0f) - pumpGain) * pumpCoefficient;
        float width = 0.65f;
        Pair o;
        switch (mode) {
        case kLfo: o = lfoEngine(x); break;
        case kReverse: o = reverseEngine(x, pos); break;
        case kDrop:
        case kTrDrop: o = dropEngine(x); break;
        case kRise: o = riseEngine(x, width); break;
        default: o = defaultEngine(x); break;
        }
        const float mid = (o.left + o.right) * 0.5f;
        // Narrows the stereo image by scaling only the side signal. With width 0.65, an input of 1
        // left and 0 right gives mid 0.5 and side 0.325, so 0.825 and 0.175. Only riseEngine
        // changes the width.
        const float side = (o.left - o.right) * 0.5f * width;
        const Pair out = echo({mid + side, mid - side});
        const auto k = static_cast<size_t>(j);
        wetLeft[k] = fade * wet.current * out.left;
        wetRight[k] = fade * wet.current * out.right;
        // As the wet signal fades out, the dry signal rises to fill its place: with fade 0.2 and a
        // dry glide of 0.1 the dry gain is 0.8. At fade 1 the glide alone decides.
        const float dryGain = std::max(dry.current, 1.0f - fade);
        dryLeft[k] = dryPair.left * dryGain;
        dryRight[k] = dryPair.right * dryGain;
    }
    float* wetIo[2] = {wetLeft.data(), wetRight.data()};
    djFilter.process(wetIo, wetIo, frames);
    for (int j = 0; j < frames; ++j) {
        const auto k = static_cast<size_t>(j);
        outputs[0][offset + j] = wetLeft[k] + dryLeft[k];
        outputs[1][offset + j] = wetRight[k] + dryRight[k];
    }
}

// Detects a beat by the phase wrapping from the upper to the lower half, for example 0.999 to
// 0.001. The initial lastBeatPhase of -1 cannot trigger, so at least one sample in the upper half
// must be seen first.
void DJReverb::engageOnBeat(double pos) noexcept {
    const auto q = static_cast<float>(djCyclePhase(pos, 1.0));
    if (q < 0.5f && lastBeatPhase > 0.5f) {
        restartDrop();
        active = true;
        waitingForBeat = false;
        modeSetup(false);
        // aimSmoothed ran at the start of the slice, before this engagement, so dry and wet are
        // aimed again to pick up the targets now in force without waiting for the next slice.
        dry.aim(smoothingCoefficient);
        wet.target = wetTarget * wetScale;
        wet.aim(smoothingCoefficient);
    }
    lastBeatPhase = q;
}

void DJReverb::stepGate(double pos) noexcept {
    gateTarget = 1.0f;
    if (chopEnabled && chopLength > 0.0f) {
        // Opens the gate for half of each period, starting 0.15 of a period early. With chopLength
        // 0.25 it opens at beat 0.2125 and closes at 0.3375, so the slewed gate is already rising
        // when the grid point at 0.25 arrives.
        double p = djCyclePhase(pos, static_cast<double>(chopLength)) + 0.15;
        if (p >= 1.0)
            p -= 1.0;
        gateTarget = p < 0.5 ? 1.0f : 0.0f;
    }
    gate += (gateTarget - gate) * (gateTarget >= gate ? chopRise : chopFall);
}

float DJReverb::pumpTarget(double pos) const noexcept {
    if (!(pumpLength > 0.0f))
        return 1.0f;
    const double length = static_cast<double>(pumpLength);
    // The offset is a fraction of the pump length: with length 2 and offset 0.25 the shape starts
    // half a beat late. The clamp below keeps i + 1 inside the 17 points even if the phase rounds
    // to 1.0; f is then 1 and the last point is read.
    const double c = 16.0 * djCyclePhase(pos - static_cast<double>(pumpOffset) * length, length);
    const int i = std::clamp(static_cast<int>(c), 0, 15);
    const float f = static_cast<float>(c) - static_cast<float>(i);
    const float s = kDjPumpShape[i] + (kDjPumpShape[i + 1] - kDjPumpShape[i]) * f;
    // pumpBlend moves the shape from s to s squared, and pumpDepth sets how far the gain follows
    // it. Halfway through the period s is 0.29; with depth 0.5, blend 0 and curve 1 the gain is
    // 0.5 + 0.145 = 0.645. Depth 0 gives 1 throughout.
    return 1.0f - pumpDepth + ((1.0f - pumpBlend) * s + pumpBlend * s * s) * pumpCurve * pumpDepth;
}

DJReverb::Pair DJReverb::defaultEngine(Pair x) noexcept {
    x.left *= send.current;
    x.right *= send.current;
    reverb.processSample(x.left, x.right);
    highPass.processStereoSmoothed(&x.left, &x.right, x.left, x.right);
    // Gate and pump act behind the tank, so the tail keeps evolving while it is muted and returns
    // at its current state when the gate opens.
    const float g = gate * pumpGain;
    return {x.left * g, x.right * g};
}

DJReverb::Pair DJReverb::lfoEngine(Pair x) noexcept {
    // The filter is redesigned only once per lfoTick samples; in between it runs with the
    // coefficients last set.
    if (--lfoCounter <= 0) {
        lfoCounter = lfoTick;
        lfoPhase += lfoIncrement;
        while (lfoPhase > 2.0f)
            lfoPhase -= 2.0f;
        // Phase runs from 0 to 2 and gives a triangle from -1 up to 1 at phase 1 and back. It is
        // mapped around the middle of the frequency scale: depth 1 sweeps the whole 0..1 range,
        // depth 0.5 only 0.25..0.75.
        const float tri = lfoPhase < 1.0f ? 2.0f * lfoPhase - 1.0f : 1.0f - 2.0f * (lfoPhase - 1.0f);
        const float hz = lfoFrequencyType().normalisedToPlain(lfoDepth * 0.5f * tri + 0.5f);
        lfoFilter.setLowPass(false, hz, lfoQ, 1.0f, sampleRate);
    }
    x.left *= send.current;
    x.right *= send.current;
    reverb.processSample(x.left, x.right);
    highPass.processStereoSmoothed(&x.left, &x.right, x.left, x.right);
    lfoFilter.processStereo(&x.left, &x.right, x.left, x.right);
    return {x.left * pumpGain, x.right * pumpGain};
}

float DJReverb::reverseAt(const std::vector<float>& buffer, int32_t distance) const noexcept {
    // Distance 0 is the sample at writeCount, the newest one while reverseEngine runs. Holding the
    // distance below the length makes a single wrap enough: length 1000, writeCount 10 and
    // distance 30 read index 980.
    int32_t r = writeCount - std::clamp(distance, 0, reverseLength - 1);
    if (r < 0)
        r += reverseLength;
    return buffer[static_cast<size_t>(r)];
}

DJReverb::Pair DJReverb::reverseEngine(Pair x, double pos) noexcept {
    x.left *= send.current;
    x.right *= send.current;
    reverb.processSample(x.left, x.right);
    // The order matters: the new sample is stored and the distances updated before the read, and
    // writeCount moves on only afterwards. The write index gains 1 per sample and the distance 2,
    // so the read index falls by 1 and the tail plays backwards.
    reverseLeft[static_cast<size_t>(writeCount)] = x.left;
    reverseRight[static_cast<size_t>(writeCount)] = x.right;
    updateReadDistances(pos);
    Pair y{reverseAt(reverseLeft, oldReadDistance) * (1.0f - crossfade) +
               reverseAt(reverseLeft, readDistance) * crossfade,
           reverseAt(reverseRight, oldReadDistance) * (1.0f - crossfade) +
               reverseAt(reverseRight, readDistance) * crossfade};
    if (++writeCount >= reverseLength)
        writeCount = 0;
    highPass.processStereoSmoothed(&y.left, &y.right, y.left, y.right);
    return y;
}

void DJReverb::updateReadDistances(double pos) noexcept {
    // Twice the position in the segment plus the delay, held inside the buffer: a segment of up to
    // 4 beats reads up to 8 beats back, beyond the buffer at slow tempi.
    const auto limit = static_cast<double>(reverseLength - 1);
    const auto distanceAt = [&](double c) noexcept {
        // (The song position's rounding may land a whole sample a hair below its count.)
        const double samples = std::floor(c * static_cast<double>(segmentSamples) + 1e-6);
        const double d = 2.0 * samples + static_cast<double>(delayOffset);
        return static_cast<int32_t>(std::clamp(d, 0.0, limit));
    };
    // Growing by 2 per sample keeps the outgoing read moving backwards at normal speed while it
    // fades out.
    const auto older = [&]() noexcept { return std::min(oldReadDistance + 2, reverseLength - 1); };
    const double c = djCyclePhase(pos, static_cast<double>(segmentBeats));
    // A new segment length waits for the first half of the current segment and for any running
    // crossfade to end. The old read then continues from where it was, and the new distance uses
    // the phase in the new segment, since c still belongs to the old one.
    if (requestedSegmentBeats != segmentBeats && c < 0.5 && crossfade == 1.0f) {
        delayOffset = reverseDelay;
        crossfading = true;
        segmentBeats = requestedSegmentBeats;
        segmentSamples = static_cast<float>(samplesPerBeat * segmentBeats);
        oldReadDistance = readDistance;
        readDistance = distanceAt(djCyclePhase(pos, static_cast<double>(segmentBeats)));
        crossfade = 0.0f;
    } else if (crossfading) {
        oldReadDistance = older();
        // A length change fades over about 1000 samples, whatever the tempo.
        crossfade += 0.001f;
        readDistance = distanceAt(c);
        if (crossfade > 1.0f) {
            crossfade = 1.0f;
            crossfading = false;
        }
    } else {
        readDistance = distanceAt(c);
        // Each segment start jumps back to a short distance, so the first twentieth fades from the
        // previous segment's read: c = 0.01 gives a crossfade of 0.2. A changed delay is taken
        // over only in this window, where the fade covers the jump.
        if (c < 0.05) {
            delayOffset = reverseDelay;
            oldReadDistance = older();
            crossfade = static_cast<float>(20.0 * c);
        } else {
            // Outside the window both reads coincide, so that at the next wrap oldReadDistance
            // holds the point where this segment ended.
            oldReadDistance = readDistance;
            crossfade = 1.0f;
        }
    }
}

DJReverb::Pair DJReverb::nextTail(int form, float morph) noexcept {
    // The pair starts at zero, so the tank is run on silence and only its stored tail comes out.
    Pair t;
    if (form == 0)
        reverb.processSample(t.left, t.right);
    else if (form == 1)
        reverb.processTwoStageSample(t.left, t.right, morph);
    else
        reverb.processMonoSample(t.left, t.right);
    return t;
}

DJReverb::Pair DJReverb::dropEngine(Pair x) noexcept {
    fade += (fadeTarget - fade) * fadeCoefficient;
    if (!active) {
        // Disengaged, the reverb keeps being fed so the drop starts from a full tail.
        x.left *= send.current;
        x.right *= send.current;
        reverb.processSample(x.left, x.right);
        return {};
    }
    if (finished)
        return {};
    // Plays the tail at a variable rate: the tank advances once per whole step of phase, and the
    // output interpolates between its last two samples. At speed 0.5 a new tail sample is drawn
    // every second output sample, an octave down.
    phase += speed;
    while (phase > 1.0f) {
        previousTail = currentTail;
        currentTail = nextTail(0, 0.0f);
        phase -= 1.0f;
    }
    const float factor = speedFactorBase + speedFactorStep;
    // The speed is multiplied by a factor that itself drifts by speedFactorDelta, so the change of
    // speed is curved. The drift stops once the factor is no longer positive.
    speed *= factor;
    if (factor > 0.0f)
        speedFactorStep += speedFactorDelta;
    if (speed < 0.25f)
        levelDecay = decaySlow;
    const float g = level * pumpGain;
    const Pair out{(previousTail.left + (currentTail.left - previousTail.left) * phase) * g,
                   (previousTail.right + (currentTail.right - previousTail.right) * phase) * g};
    level *= levelDecay;
    // Below about -66 dB the drop ends: the level is set to zero and `finished` makes later
    // samples return silence without running the tank.
    if (level < 5e-4f) {
        level = 0.0f;
        levelDecay = 1.0f;
        finished = true;
    }
    return out;
}

DJReverb::Pair DJReverb::riseEngine(Pair x, float& width) noexcept {
    fade += (fadeTarget - fade) * fadeCoefficient;
    if (!active) {
        x.left *= send.current;
        x.right *= send.current;
        reverb.processSample(x.left, x.right);
        return {};
    }
    if (finished)
        return {};
    const float q = speed;
    // The image narrows as the speed grows: 0.4 at speed 1, 0.2 at 1.5 and 0 from 2 on, the point
    // at which nextTail changes to the mono form.
    width = std::max(0.0f, 0.8f - 0.4f * q);
    phase += q;
    // The tail from silence: the stereo two-stage form, morphing to mono from 1.5, then the
    // one-stage form from 2; the pairs of one sample are averaged.
    const auto advanceTail = [&]() noexcept {
        Pair sum;
        int n = 0;
        while (phase > 1.0f) {
            previousTail = currentTail;
            const Pair t =
                q < 1.5f ? nextTail(1, 0.0f) : (q < 2.0f ? nextTail(1, 2.0f * (q - 1.5f)) : nextTail(2, 0.0f));
            sum.left += t.left;
            sum.right += t.right;
            ++n;
            phase -= 1.0f;
        }
        if (n > 0)
            currentTail = {sum.left / static_cast<float>(n), sum.right / static_cast<float>(n)};
        return n > 0;
    };
    const auto tailNow = [&]() noexcept {
        return Pair{previousTail.left + (currentTail.left - previousTail.left) * phase,
                    previousTail.right + (currentTail.right - previousTail.right) * phase};
    };
    const auto recording = [&]() noexcept {
        if (writeCount > recordedLength || writeCount >= reverseLength)
            return Pair{};
        return Pair{reverseLeft[static_cast<size_t>(writeCount)], reverseRight[static_cast<size_t>(writeCount)]};
    };
    Pair pair;
    if (!playback) {
        // Only the part from speed 2 on is recorded, and only when the tank has advanced, so the
        // buffer holds one averaged pair per output sample.
        if (advanceTail() && q >= 2.0f) {
            if (writeCount + 1 < reverseLength) {
                reverseLeft[static_cast<size_t>(writeCount)] = currentTail.left;
                reverseRight[static_cast<size_t>(writeCount)] = currentTail.right;
                ++writeCount;
            } else {
                writeCount = 0;
            }
        }
        const float u = speedFactorBase + speedFactorStep;
        // Dividing by a factor below 1 raises the speed. It is no longer updated once it has
        // reached 4, and a sample that starts above 4 switches to playback.
        if (q < 4.0f && u > 0.0f)
            speed = q / u;
        if (u > 0.0f)
            speedFactorStep += speedFactorDelta;
        if (q > 3.0f)
            levelDecay = decayFast;
        if (q > 4.0f) {
            playback = true;
            // writeCount changes its role here from write index to read index, so the recorded
            // length must be saved before it is reset.
            recordedLength = writeCount;
            writeCount = 0;
        }
        pair = tailNow();
    } else {
        if (writeCount > 499) {
            pair = recording();
        } else {
            advanceTail();
            const Pair r = recording(), t = tailNow();
            // Blends from the live tail into the recording over positions 0 to 498, which is 250
            // samples at two positions each; at position 100 the recording has weight 0.2. After
            // that the tank is no longer run.
            const float k = static_cast<float>(writeCount) / 500.0f;
            pair = {r.left * k + t.left * (1.0f - k), r.right * k + t.right * (1.0f - k)};
        }
        // The recording plays at double speed.
        writeCount += 2;
    }
    const float g = level * pumpGain;
    level *= levelDecay;
    if (level < 5e-4f) {
        level = 0.0f;
        levelDecay = 1.0f;
        finished = true;
    }
    return {pair.left * g, pair.right * g};
}

DJReverb::Pair DJReverb::echo(Pair x) noexcept {
    // The half-beat delay is held inside the line (a beat longer than 5 s would reach past it).
    int32_t r = echoIndex - std::clamp(echoDelay, 0, echoLength - 1);
    if (r < 0)
        r += echoLength;
    // The delayed pair is read before the line is written, then fed back into it. With echoLevel
    // 0.8 and feedback 0.5 a single pulse of 1 returns as 0.8, 0.4, 0.2 at successive delays. The
    // line is written even at level 0, so raising the level brings in echoes of what has just
    // played.
    const float a = echoLeft[static_cast<size_t>(r)], b = echoRight[static_cast<size_t>(r)];
    echoLeft[static_cast<size_t>(echoIndex)] = x.left + echoFeedback.current * a;
    echoRight[static_cast<size_t>(echoIndex)] = x.right + echoFeedback.current * b;
    if (++echoIndex >= echoLength)
        echoIndex = 0;
    return {x.left + echoLevel.current * a, x.right + echoLevel.current * b};
}

} // namespace Vantor::Q6Z
