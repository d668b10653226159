// AnimatedReverb: the block, the delay and the pitch section.
#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/effects/multi/AnimatedReverb.h"

namespace Vantor::Q6Z {

namespace {

// Semitones of voices 1 and 2 in the interval modes "Oct High" .. "Fifth Low".
constexpr float kAnimatedIntervals[8][2] = {{12.0f, 24.0f}, {-12.0f, -24.0f}, {3.0f, 15.0f}, {-9.0f, 3.0f},
                                            {4.0f, 16.0f},  {-8.0f, 4.0f},    {7.0f, 19.0f}, {-5.0f, 7.0f}};

// 0.05 semitone in the Shift row's normalised units (48 semitones over 0 .. 1).
constexpr float kAnimatedShiftResolution = 0.0010416669f;
// In C++ the result of % keeps the sign of the dividend, so a negative remainder needs the length
// added back: index -3 in a line of 10 gives -3, then 7. The length must not be zero; process()
// returns early when either line has none.
int32_t animatedWrapIndex(int32_t index, int32_t length) noexcept {
    index %= length;
    return index < 0 ? index + length : index;
}

// A delay of 0 reads the cell at the write position. What that cell holds depends on the caller:
// readPreDelay writes first and gets the current sample, runDelay reads first and gets the oldest
// one.
float animatedLineRead(const std::vector<float>& line, int32_t write, int32_t delay, int32_t length) noexcept {
    return line[static_cast<std::size_t>(animatedWrapIndex(write - delay, length))];
}

} // namespace

// Maps -24 .. +24 semitones to 0 .. 1, so +12 becomes 0.75. The comparison is with the last value
// sent, not the last one asked for, so a slow drift still gets through once it adds up to more
// than 0.05 semitone.
void AnimatedReverb::sendShift(int voice, float semitones) noexcept {
    const float x = semitones / 48.0f + 0.5f;
    if (std::fabs(x - sentShift[voice]) <= kAnimatedShiftResolution)
        return;
    sentShift[voice] = x;
    shifters[static_cast<std::size_t>(voice)]->setParameter(PitchShifter::kShift, x);
}

// Turns the pitch depth d (0 .. 1) into three gain targets, two low-pass targets and two shifts.
// Interval modes fade in two halves: dry to voice 1 up to 0.5, then voice 1 to voice 2. At d =
// 0.2, e is 0.4, so dry is 0.6, voice 1 is 0.4 and its cutoff is 2000 + 18000 · 0.36 = 8480 Hz.
void AnimatedReverb::applyPitchSection(float d) noexcept {
    voiceLowPassTarget[0] = voiceLowPassTarget[1] = 20000.0f;
    float dry = 0.0f, one = 0.0f, two = 0.0f;
    if (pitchMode < kDetune) {
        const float* semitones = kAnimatedIntervals[pitchMode];
        // A voice stays at 2000 Hz until its share e passes 0.25 and is fully open at 20000 Hz
        // from 0.5 on, so it enters dark and brightens as it gets louder.
        const auto cutoff = [](float e) {
            const float q = std::clamp(4.0f * (e - 0.25f), 0.0f, 1.0f);
            return 2000.0f + 18000.0f * q * q;
        };
        if (d > 0.5f) {
            const float e = 2.0f * (d - 0.5f);
            one = 1.0f - e;
            two = e;
            voiceLowPassTarget[1] = cutoff(e);
        } else {
            const float e = 2.0f * d;
            dry = 1.0f - e;
            one = e;
            voiceLowPassTarget[0] = cutoff(e);
            // Voice 2 is silent in this half. Its 2000 Hz equals cutoff(0), where the upper half
            // starts, so crossing d = 0.5 makes no jump in the target.
            voiceLowPassTarget[1] = 2000.0f;
        }
        sendShift(0, semitones[0]);
        sendShift(1, semitones[1]);
    } else {
        // The voices move apart by d semitones in total: at d = 1 they sit half a semitone below
        // and above the centre.
        const float g = 0.5f * d;
        float centre = 0.0f;
        if (pitchMode == kDetune) {
            one = two = 0.7f;
        } else {
            // The dry part is gone from d = 0.25 on. At d = 0.1 dry is 0.6 and each voice gets 0.4
            // · 0.7 = 0.28.
            dry = std::max(0.0f, 1.0f - 4.0f * d);
            one = two = (1.0f - dry) * 0.7f;
            centre = pitchMode == kDetuneHigh ? 12.0f : -12.0f;
        }
        sendShift(0, centre - g);
        sendShift(1, centre + g);
    }
    pitchGains[0].target = dry;
    pitchGains[1].target = one;
    pitchGains[2].target = two;
}

// Runs one stereo sample through the delay at the place the routing chose. With outL set, the
// echoes go out separately and left/right keep only their dry share; with outL null, both are
// mixed back into left/right. The feedback, dry and wet ramps advance only on these calls.
void AnimatedReverb::runDelay(float& left, float& right, float* outL, float* outR, bool dryPoint) noexcept {
    if (delayLength <= 0)
        return;
    CrossfadedLine& taps = delayTaps;
    // The two taps crossfade from previous to current. A new delay time is picked up only when a
    // fade has ended; phase 0 then puts all the weight on the tap that was just fully heard, so
    // the read position changes without a jump.
    taps.phase += lineIncrement;
    if (taps.phase > 1.0f) {
        taps.phase = 0.0f;
        taps.previous = taps.current;
        taps.current = delayTarget;
    }
    const float readL = animatedLineRead(delayLeft, delayWrite, taps.previous, delayLength) * (1.0f - taps.phase) +
                        animatedLineRead(delayLeft, delayWrite, taps.current, delayLength) * taps.phase;
    const float readR = animatedLineRead(delayRight, delayWrite, taps.previous, delayLength) * (1.0f - taps.phase) +
                        animatedLineRead(delayRight, delayWrite, taps.current, delayLength) * taps.phase;
    const float fb = delayFeedback.next();
    const float dry = delayDry.next();
    const float wet = delayWet.next();
    const auto at = static_cast<std::size_t>(delayWrite);
    // Crossed, the input enters the left line only and the echoes bounce between the sides. With
    // feedback 0.5 away from the dry point, a left impulse of 1 returns left at 1, right at 0.5,
    // then left at 0.25, one delay time apart.
    if (delayCross) {
        delayLeft[at] = fb * readR + left;
        // At the dry point the right line takes the left read without the feedback factor.
        delayRight[at] = dryPoint ? readL : fb * readL;
    } else {
        delayLeft[at] = fb * readL + left;
        delayRight[at] = fb * readR + right;
    }
    if (outL != nullptr) {
        *outL = readL * wet;
        *outR = readR * wet;
        left *= dry;
        right *= dry;
    } else {
        left = readL * wet + left * dry;
        right = readR * wet + right * dry;
    }
    delayWrite = delayWrite + 1 >= delayLength ? 0 : delayWrite + 1;
}

void AnimatedReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (bufferFrames <= 0 || delayLength <= 0 || preLength <= 0) { // never prepared with a stream
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    // The flags are copied before the status word is changed below, so the test after rendering
    // still sees what the caller passed in. A null status counts as no flags.
    const uint64_t flags = status != nullptr ? *status : 0;
    if (!continueTail(flags, frames)) {
        if (status != nullptr)
            *status |= kOutputSilent;
        // With the tail over, ramps jump to their ends, as no one would hear them glide. The block
        // is still rendered while the tank has a change running or waiting, so that the change can
        // go on during silence.
        snapRamps();
        peaks[0] = peaks[1] = 0.0f;
        if (!reverbTank.isTransitionActive() && !reverbTank.hasPendingChange())
            return;
    } else if (status != nullptr) {
        *status &= ~kOutputSilent;
    }
    // The block buffers hold one stream block: a longer call is taken in pieces of that size.
    for (int done = 0; done < frames;) {
        const int piece = std::min(frames - done, static_cast<int>(bufferFrames));
        // The running offset moves both the buffers and the song position, so each piece is
        // evaluated at its own time.
        processPiece(inputs, outputs, piece, offset + done);
        done += piece;
    }
    if (status != nullptr && (flags & kInputSilent) != 0)
        keepTailWhileSounding(flags, outputs, frames, offset, tailCounter, tailLength);
}

// The order matters: renderPitchSection fills the work buffers, the tank turns buffers 0 and 1
// into reverb in place, and renderOutput reads them. The input itself stays untouched until
// renderOutput, which needs it again as the dry signal.
void AnimatedReverb::processPiece(float** inputs, float** outputs, int frames, int offset) noexcept {
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;

    // Block start: the position, the trigger detector, the LFO's targets and the ramps.
    const double position =
        stream != nullptr ? stream->songPosition + static_cast<double>(offset) * beatsPerSample - stream->positionOffset
                          : 0.0;
    motion.detect(inL, inR, frames);
    evaluateTargets(position);
    beginRamps();

    renderPitchSection(inL, inR, frames);
    reverbTank.process(buffers[0].data(), buffers[1].data(), frames);
    renderOutput(inL, inR, outputs, frames, offset, position);
}

// Buffers 0/1 carry the main signal, 2/3 voice 1, 4/5 voice 2 and 6/7 the separate delay echoes,
// which bypass the tank.
void AnimatedReverb::renderPitchSection(const float* inL, const float* inR, int frames) noexcept {
    float* preL = buffers[0].data();
    float* preR = buffers[1].data();
    float* oneL = buffers[2].data();
    float* oneR = buffers[3].data();
    float* twoL = buffers[4].data();
    float* twoR = buffers[5].data();
    float* dlyL = buffers[6].data();
    float* dlyR = buffers[7].data();
    std::copy(inL, inL + frames, preL);
    std::copy(inR, inR + frames, preR);
    // renderOutput adds these buffers under every routing, so they must be zero when the delay
    // sits elsewhere; otherwise echoes of an earlier piece would sound again.
    std::fill(dlyL, dlyL + frames, 0.0f);
    std::fill(dlyR, dlyR + frames, 0.0f);
    if (delayRouting == kDelayDry)
        for (int i = 0; i < frames; ++i)
            runDelay(preL[i], preR[i], &dlyL[i], &dlyR[i], true);

    // The two pitch voices, each shifter in place on its own copy from index 0.
    std::copy(preL, preL + frames, oneL);
    std::copy(preR, preR + frames, oneR);
    std::copy(preL, preL + frames, twoL);
    std::copy(preR, preR + frames, twoR);
    uint64_t voiceStatus = 0;
    float* voiceOne[2] = {oneL, oneR};
    float* voiceTwo[2] = {twoL, twoR};
    shifters[0]->process(voiceOne, voiceOne, frames, &voiceStatus, 0);
    // Cleared again so that what the first shifter reports does not reach the second as input
    // status.
    voiceStatus = 0;
    shifters[1]->process(voiceTwo, voiceTwo, frames, &voiceStatus, 0);
    for (int i = 0; i < frames; ++i) {
        // Voice 1 glides to new coefficients; voice 2 takes them at once.
        voiceFilter[0].processStereoSmoothed(&oneL[i], &oneR[i], oneL[i], oneR[i]);
        voiceFilter[1].processStereo(&twoL[i], &twoR[i], twoL[i], twoR[i]);
        const float dry = pitchGains[0].next(), one = pitchGains[1].next(), two = pitchGains[2].next();
        preL[i] = dry * preL[i] + one * oneL[i] + two * twoL[i];
        preR[i] = dry * preR[i] + one * oneR[i] + two * twoR[i];
        if (delayRouting == kDelayPitched)
            runDelay(preL[i], preR[i], &dlyL[i], &dlyR[i], false);
    }
}

// Moves the cutoffs once every 32 samples, with a countdown that runs on across blocks. It is
// called from renderOutput, after the voices of this piece are done, so new coefficients are heard
// from the next piece on.
void AnimatedReverb::glideVoiceLowPasses(float r) noexcept {
    if (--controlCountdown > 0)
        return;
    controlCountdown = 32;
    for (int v = 0; v < 2; ++v) {
        if (voiceLowPass[v] == voiceLowPassTarget[v])
            continue;
        voiceLowPass[v] += (voiceLowPassTarget[v] - voiceLowPass[v]) * pitchSmoothing;
        if (std::fabs(voiceLowPassTarget[v] - voiceLowPass[v]) < 1e-6f)
            voiceLowPass[v] = voiceLowPassTarget[v];
        voiceFilter[v].setLowPass(false, voiceLowPassCorner(voiceLowPass[v]), 0.7f, 1.0f, r);
    }
}

// Uses the same tap crossfade and increment as runDelay, but stores the input before reading, so a
// pre-delay of 0 passes the sample straight through.
void AnimatedReverb::readPreDelay(float inL, float inR, float& L, float& R) noexcept {
    preTaps.phase += lineIncrement;
    if (preTaps.phase > 1.0f) {
        preTaps.phase = 0.0f;
        preTaps.previous = preTaps.current;
        preTaps.current = preDelayTarget;
    }
    const auto w = static_cast<std::size_t>(preWrite);
    preLeft[w] = inL;
    preRight[w] = inR;
    L = animatedLineRead(preLeft, preWrite, preTaps.previous, preLength) * (1.0f - preTaps.phase) +
        animatedLineRead(preLeft, preWrite, preTaps.current, preLength) * preTaps.phase;
    R = animatedLineRead(preRight, preWrite, preTaps.previous, preLength) * (1.0f - preTaps.phase) +
        animatedLineRead(preRight, preWrite, preTaps.current, preLength) * preTaps.phase;
    preWrite = preWrite + 1 >= preLength ? 0 : preWrite + 1;
}

void AnimatedReverb::equalise(float& L, float& R) noexcept {
    // High shelf, low shelf, the two high-pass copies crossfaded, the low-pass.
    eqHigh.processStereo(&L, &R, L, R);
    eqLow.processStereo(&L, &R, L, R);
    float aL = 0.0f, aR = 0.0f, bL = 0.0f, bR = 0.0f;
    // Both copies run on every sample, even at zero weight, so their filter states follow the
    // signal and either can be faded in.
    highPassA.processStereo(&aL, &aR, L, R);
    highPassB.processStereo(&bL, &bR, L, R);
    L = aL * (1.0f - highPassPhase) + bL * highPassPhase;
    R = aR * (1.0f - highPassPhase) + bR * highPassPhase;
    lowPass.processOnePoleStereoSmoothed(&L, &R, L, R);
}

void AnimatedReverb::compressWet(float& wetL, float& wetR, float dryL, float dryR, float makeup) noexcept {
    if (compRouting == kCompSidechain) {
        comp->processSidechainSample(wetL, wetR, dryL * compDrive, dryR * compDrive);
        wetL *= makeup;
        wetR *= makeup;
        const float level = std::max(std::fabs(wetL), std::fabs(wetR));
        // A peak follower with separate attack and release rates. Above 0.5 the signal is divided
        // by twice the envelope: a level and envelope of 0.8 give 0.8 / 1.6 = 0.5. At exactly 0.5
        // the divisor is 1, so the limiter sets in without a step.
        limiterEnvelope += (level - limiterEnvelope) * (level > limiterEnvelope ? limiterAttack : limiterRelease);
        if (limiterEnvelope > 0.5f) {
            wetL /= 2.0f * limiterEnvelope;
            wetR /= 2.0f * limiterEnvelope;
        }
    } else if (compRouting == kCompReverb) {
        compress(wetL, wetR, makeup);
    }
}

// The drive is applied to the signal itself here, hence the trim afterwards; the sidechain path
// drives only the key signal and needs no trim.
void AnimatedReverb::compress(float& left, float& right, float makeup) noexcept {
    left *= compDrive;
    right *= compDrive;
    comp->processStereoSample(left, right);
    left *= compTrim * makeup;
    right *= compTrim * makeup;
}

void AnimatedReverb::renderOutput(const float* inL, const float* inR, float** outputs, int frames, int offset,
                                  double position) noexcept {
    const float r = rate();
    // Read once before the loop, so a ramp that is moving at the start refreshes its coefficients
    // through the whole piece, and resting filters cost no recalculation.
    const bool eqMoves = eqLowGain.step != 0.0f || eqHighGain.step != 0.0f;
    const bool lowPassMoves = lowPassFrequency.step != 0.0f;
    const float* preL = buffers[0].data();
    const float* preR = buffers[1].data();
    const float* dlyL = buffers[6].data();
    const float* dlyR = buffers[7].data();
    for (int i = 0; i < frames; ++i) {
        glideVoiceLowPasses(r);
        motion.advanceLfo(tempo);
        const float eqLowValue = eqLowGain.next(), eqHighValue = eqHighGain.next(), lpHz = lowPassFrequency.next();
        const float mixValue = mix.next(), widthValue = width.next(), gain = outputGain.next();
        const float makeup = compMakeup.next();
        if (eqMoves) {
            eqHigh.setHighShelf(false, 5000.0f, eqHighValue, 0.7f, 1.0f, r);
            eqLow.setLowShelf(false, 800.0f, eqLowValue, 0.7f, 1.0f, r);
        }
        if (lowPassMoves)
            lowPass.setOnePoleLowPass(false, lpHz, r);

        // When a fade ends, B moves to A together with its state and B takes the latest frequency.
        // The weight is then back on A, the filter just heard, so the swap is seamless.
        highPassPhase += highPassIncrement;
        if (highPassPhase > 1.0f) {
            highPassA = highPassB;
            highPassB.setHighPass(true, highPassFrequency, 0.7f, 1.0f, r);
            highPassPhase = 0.0f;
        }

        float L = 0.0f, R = 0.0f;
        readPreDelay(preL[i], preR[i], L, R);
        equalise(L, R);
        if (delayRouting == kDelayReverb)
            runDelay(L, R, nullptr, nullptr, false);

        // Animation: the plain reverb against its coloured copy.
        float plainGain = 1.0f, colouredGain = 0.0f;
        motion.animate(i, position, beatsPerSample, tempo, plainGain, colouredGain);
        float cL = L, cR = R;
        // The colour filters run even when their gain is 0, which keeps their state in step with
        // the reverb.
        motion.colour(cL, cR);
        L = L * plainGain + cL * colouredGain;
        R = R * plainGain + cR * colouredGain;

        if (delayRouting == kDelayReverbAni)
            runDelay(L, R, nullptr, nullptr, false);

        // Mix and width.
        const float l = mixValue * L, rr = mixValue * R;
        // Width scales only the side signal. For l = 1, rr = 0 and width 0.5, mid is 0.5 and side
        // 0.25, giving 0.75 and 0.25; width 0 gives mono.
        const float mid = (l + rr) * 0.5f, side = (l - rr) * 0.5f * widthValue;
        float wetL = mid + side, wetR = mid - side;

        // Taken before the outputs are written, so input and output may share a buffer.
        const float dryL = inL[i], dryR = inR[i];
        compressWet(wetL, wetR, dryL, dryR, makeup);
        // The wet signal already carries the mix factor; only the separate echoes and the dry
        // input are scaled here.
        float outL = dlyL[i] * mixValue + dryL * (1.0f - mixValue) + wetL;
        float outR = dlyR[i] * mixValue + dryR * (1.0f - mixValue) + wetR;
        if (compRouting == kCompMix)
            compress(outL, outR, makeup);
        if (delayRouting == kDelayMixed)
            runDelay(outL, outR, nullptr, nullptr, false);

        outL *= gain;
        outR *= gain;
        outputs[0][offset + i] = outL;
        outputs[1][offset + i] = outR;
        peaks[0] = std::max(peaks[0], std::fabs(outL));
        peaks[1] = std::max(peaks[1], std::fabs(outR));
    }
}

} // namespace Vantor::Q6Z
