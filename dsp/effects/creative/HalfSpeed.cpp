/*
 * Plays the input back slowed down by letting a read head fall behind the writer of a capture ring
 * and pulling it back to the writer on a beat grid. processSlice captures and reads into work
 * buffers, filters the wet signal and two dry copies, then mixes them under the on/off fade.
 * update derives the beat length from the tempo, countdownAt places the next restart on the song
 * position, and restartLoop crossfades from the old head to the new one. A restart that falls due
 * during a crossfade waits until that fade is over.
 */
#include "dsp/effects/creative/HalfSpeed.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ReplayRead.h"

namespace Vantor::Q6Z {

namespace {

// Loop lengths in quarter-note beats, in the order of the names in halfSpeedLoopLengthType: a
// triplet is two thirds of the plain value and a dotted one 1.5 times it, so 1/8T is 1/3 and 1/8D
// is 0.75.
constexpr float kHalfSpeedLoopBeats[15] = {0.25f, 1.0f / 3.0f, 0.375f, 0.5f, 2.0f / 3.0f, 0.75f, 1.0f, 4.0f / 3.0f,
                                           1.5f,  2.0f,        3.0f,   4.0f, 6.0f,        8.0f,  16.0f};
// "*1.5" steps 0.25 (not 1/3): the head moves at 1 − step of the writer's speed.
constexpr float kHalfSpeedReadSteps[3] = {0.25f, 0.5f, 0.75f};

// Band filter designs of EqBand.
constexpr int64_t kHalfSpeedHighPass2 = 3;
constexpr int64_t kHalfSpeedLowPass2 = 2;

const xrParameterTypeOnOff kHalfSpeedOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kHalfSpeedPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kHalfSpeedLoopFadeType("ms", nullptr, 1.0f, 200.0f);
const xrParameterTypeExp kHalfSpeedFilterScale("Hz", nullptr, 20.0f, 20000.0f);

const xrParameterTypeString& halfSpeedLoopLengthType() {
    static const xrParameterTypeString type(
        "1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|1/2|3/4|1 Bar|1.5 Bars|2 Bars|4 Bars", 14);
    return type;
}
const xrParameterTypeString& halfSpeedModeType() {
    static const xrParameterTypeString type("*1.5|*2|*4", 2);
    return type;
}
const xrParameterTypeString& halfSpeedFadeType() {
    static const xrParameterTypeString type("Hard|Soft|1/16|1/8|1/4|1/2|1 Bar|2 Bars|4 Bars", 8);
    return type;
}
const HalfSpeed::xrParameterTypeFilterHP_withOff& halfSpeedHpfType() {
    static const HalfSpeed::xrParameterTypeFilterHP_withOff type;
    return type;
}
const HalfSpeed::xrParameterTypeFilterLP_withOff& halfSpeedLpfType() {
    static const HalfSpeed::xrParameterTypeFilterLP_withOff type;
    return type;
}

// Rows stand in the order of the HalfSpeed parameter enum. On coming first matters too, because
// prepare replays the parameters in this order.
const xrParameterEntry* halfSpeedTable() {
    static const xrParameterEntry rows[HalfSpeed::kNumParameters] = {
        {"On", "On", &kHalfSpeedOnOffType, "", 0, 0, 1.0f, 0},
        {"LoopLength", "LoopLength", &halfSpeedLoopLengthType(), "", 0, 0, 0.77f, 0},
        {"Mode", "Mode", &halfSpeedModeType(), "", 0, 0, 0.5f, 0},
        {"FadeInTime", "Fade In", &halfSpeedFadeType(), "", 0, 0, 0.0f, 0},
        {"FadeOutTime", "Fade Out", &halfSpeedFadeType(), "", 0, 0, 0.0f, 0},
        {"Smooth", "Loop Fade", &kHalfSpeedLoopFadeType, "", 0, 0, 0.3f, 0},
        {"HPF", "HPF", &halfSpeedHpfType(), "", 0, 0, 0.0f, 0},
        {"LPF", "LPF", &halfSpeedLpfType(), "", 0, 0, 1.0f, 0},
        {"Band", "Band", &kHalfSpeedOnOffType, "", 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kHalfSpeedPercentType, "", 0, 0, 1.0f, 0},
    };
    return rows;
}

// Valid for which = 0 to 5: prepare sizes work for six buffers of kWorkFrames.
float* halfSpeedBuffer(std::vector<float>& work, int which) noexcept {
    return work.data() + static_cast<std::ptrdiff_t>(which) * HalfSpeed::kWorkFrames;
}

} // namespace

// ---- the band parameter kinds ---------------------------------------------------------------

HalfSpeed::xrParameterTypeFilterHP_withOff::xrParameterTypeFilterHP_withOff() noexcept
    : xrParameterTypeExp("Hz", nullptr, 20.0f, 20000.0f) {}
HalfSpeed::xrParameterTypeFilterHP_withOff::~xrParameterTypeFilterHP_withOff() = default;

void HalfSpeed::xrParameterTypeFilterHP_withOff::valueText(char* buffer, std::size_t size, float x) const {
    // Only exactly 0 reads as Off, matching the test in applyReturns. The filter itself is still
    // set up at 20 Hz there.
    if (x == 0.0f)
        TypeText::copy(buffer, size, "Off");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}
void HalfSpeed::xrParameterTypeFilterHP_withOff::unitText(char* buffer, std::size_t size, float x) const {
    if (x == 0.0f)
        TypeText::copy(buffer, size, "");
    else
        xrParameterTypeExp::unitText(buffer, size, x);
}

HalfSpeed::xrParameterTypeFilterLP_withOff::xrParameterTypeFilterLP_withOff() noexcept
    : xrParameterTypeExp("Hz", nullptr, 20.0f, 20000.0f) {}
HalfSpeed::xrParameterTypeFilterLP_withOff::~xrParameterTypeFilterLP_withOff() = default;

void HalfSpeed::xrParameterTypeFilterLP_withOff::valueText(char* buffer, std::size_t size, float x) const {
    // The low-pass is off at the upper end, so the test is against 1 here, again as in
    // applyReturns.
    if (x == 1.0f)
        TypeText::copy(buffer, size, "Off");
    else
        xrParameterTypeExp::valueText(buffer, size, x);
}
void HalfSpeed::xrParameterTypeFilterLP_withOff::unitText(char* buffer, std::size_t size, float x) const {
    if (x == 1.0f)
        TypeText::copy(buffer, size, "");
    else
        xrParameterTypeExp::unitText(buffer, size, x);
}

// ---- the effect -----------------------------------------------------------------------------

HalfSpeed::HalfSpeed(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(halfSpeedTable(), kNumParameters, kNumParameters);
}

HalfSpeed::~HalfSpeed() = default;

// Returns samples. From option 2 on the time doubles with each step, starting at a quarter beat:
// option 2 (1/16) is 0.25 beat, option 6 (1 Bar) is 4 and option 8 (4 Bars) is 16.
float HalfSpeed::fadeTime(int option) const noexcept {
    if (option <= 0)
        return 0.005f * sampleRate;
    if (option == 1)
        return 0.02f * sampleRate;
    return std::ldexp(0.25f, option - 2) * static_cast<float>(samplesPerBeat);
}

// Gives the frequency as a fraction of half the sample rate: 1000 Hz at 48 kHz is about 0.042.
float HalfSpeed::filterFraction(float x) const noexcept {
    return 2.0f * kHalfSpeedFilterScale.normalisedToPlain(x) * inverseSampleRate;
}

// With Band off, the dry sound below the high-pass and above the low-pass is added back, so only
// the middle is slowed. With Band on, or with a filter at its Off end, that return is 0.
void HalfSpeed::applyReturns() noexcept {
    const bool band = values[kBand] >= 0.5f;
    hpfReturn = (values[kHpf] > 0.0f && !band) ? 1.0f : 0.0f;
    lpfReturn = (values[kLpf] < 1.0f && !band) ? 1.0f : 0.0f;
}

bool HalfSpeed::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    writeIndex = 0;
    // Room for the longest loop, 16 beats at the lowest tempo, times the largest read step of
    // 0.75. The extra half second covers the old head, which runs on during a crossfade of up to
    // 200 ms and falls back another 0.15 s at most.
    const int frames = static_cast<int>((60.0 / kLowestTempo * 4.0 * 4.0 * 0.75 + 0.5) * sampleRate);
    if (frames != captureFrames || ringLeft.empty()) {
        captureFrames = std::max(frames, 1);
        // The three additional frames lie past the wrap point, beyond the captureFrames length
        // handed to the ring helpers.
        ringLeft.assign(static_cast<size_t>(captureFrames) + 3, 0.0f);
        ringRight.assign(ringLeft.size(), 0.0f);
    }
    work.assign(static_cast<size_t>(6 * kWorkFrames), 0.0f);
    tailLength = captureFrames;
    readAt = 0.0f;
    previousReadAt = 0.0f;
    // Samples per beat as the stream has them (update doubles a slow tempo).
    samplesPerBeat = preparedSamplesPerBeat(stream, sampleRate, lastValidTempo);
    onLevel = 1.0f;
    onIncrement = 0.0f;
    crossfade = 1.0f;
    crossfadeIncrement = 0.0f;
    restartMissed = false;
    countdown = static_cast<int>(sampleRate);
    for (EqBand* band : {&wetHighPass, &wetLowPass, &upperDryHighPass, &lowerDryLowPass}) {
        band->prepare(sampleRate);
        // Smoothing is off while the parameters are replayed and comes back on afterwards, so the
        // filters do not glide from old settings. The mix gains are set to their targets below for
        // the same reason.
        band->setSmoothing(false);
    }
    // "On" comes before the fade times in the pass below: the fades start from the stored values.
    fadeInIncrement = 1.0f / fadeTime(halfSpeedFadeType().normalisedToIndex(values[kFadeIn]));
    fadeOutIncrement = -1.0f / fadeTime(halfSpeedFadeType().normalisedToIndex(values[kFadeOut]));
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    for (EqBand* band : {&wetHighPass, &wetLowPass, &upperDryHighPass, &lowerDryLowPass})
        band->setSmoothing(true);
    smoothWet = wet;
    smoothDry = dry;
    smoothHpfReturn = hpfReturn;
    smoothLpfReturn = lpfReturn;
    justRestarted = false;
    halfLoopIncrement = static_cast<float>(1.0 / (loopBeats * 0.5 * samplesPerBeat));
    return true;
}

void HalfSpeed::update(int flags, double) {
    // A tempo that is not a finite number above 0 keeps the last valid one, so the doubling
    // below always ends (it is bounded besides).
    tempo = usableTempo(stream != nullptr ? stream->tempo : lastValidTempo, lastValidTempo);
    lastValidTempo = tempo;
    // Each doubling of a slow tempo halves the samples per beat, and multiplier scales the song
    // position to match: after one doubling, beat 3 counts as beat 6. Loops then last half as
    // long, which bounds the capture they need.
    multiplier = 1.0;
    for (int i = 0; i < 1100 && tempo < kLowestTempo; ++i) {
        tempo *= 2.0;
        multiplier *= 2.0;
    }
    samplesPerBeat = static_cast<double>(sampleRate) * 60.0 / tempo;
    halfLoopIncrement = static_cast<float>(1.0 / (loopBeats * 0.5 * samplesPerBeat));
    // Only noted here; the next slice acts on it, and only if the song position is near or before
    // its start.
    if ((flags & 0xC) != 0)
        resyncRequest = true;
}

void HalfSpeed::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kOn: {
        const bool now = x > 0.5f;
        // A real change starts a fade from the current level. Repeating the same state sets the
        // level directly when no fade runs, which is how prepare applies a stored Off, and
        // otherwise refreshes the speed of the running fade.
        if (now != on)
            onIncrement = now ? fadeInIncrement : fadeOutIncrement;
        else if (onIncrement == 0.0f)
            onLevel = now ? 1.0f : 0.0f;
        else
            onIncrement = now ? fadeInIncrement : fadeOutIncrement;
        on = now;
        break;
    }
    case kLoopLength:
        loopBeats = kHalfSpeedLoopBeats[std::clamp(halfSpeedLoopLengthType().normalisedToIndex(x), 0, 14)];
        // One over half the loop in samples; restartLoop uses it to limit the crossfade. update
        // recomputes it as well, since it depends on the tempo.
        halfLoopIncrement = static_cast<float>(1.0 / (loopBeats * 0.5 * samplesPerBeat));
        break;
    case kMode: readStep = kHalfSpeedReadSteps[std::clamp(halfSpeedModeType().normalisedToIndex(x), 0, 2)]; break;
    case kFadeIn: fadeInIncrement = 1.0f / fadeTime(halfSpeedFadeType().normalisedToIndex(x)); break;
    case kFadeOut: fadeOutIncrement = -1.0f / fadeTime(halfSpeedFadeType().normalisedToIndex(x)); break;
    // Takes effect at the next restart, since restartLoop copies it into the running crossfade.
    case kSmooth: loopFadeIncrement = 1.0f / (kHalfSpeedLoopFadeType.normalisedToPlain(x) * 0.001f * sampleRate); break;
    case kHpf: {
        const float f = filterFraction(x);
        // The wet high-pass and the low-pass of the lower dry copy share one corner, so the slowed
        // and the direct sound meet there. The LPF case pairs its two filters the same way.
        wetHighPass.setup(kHalfSpeedHighPass2, true, f, 1.414f, 0.0f);
        lowerDryLowPass.setup(kHalfSpeedLowPass2, true, f, 1.414f, 0.0f);
        applyReturns();
        break;
    }
    case kLpf: {
        const float f = filterFraction(x);
        wetLowPass.setup(kHalfSpeedLowPass2, true, f, 1.414f, 0.0f);
        upperDryHighPass.setup(kHalfSpeedHighPass2, true, f, 1.414f, 0.0f);
        applyReturns();
        break;
    }
    case kBand: applyReturns(); break;
    case kMix: {
        const ReplayMix mix = replayMix(x);
        wet = mix.wet;
        dry = mix.dry;
        break;
    }
    default: break;
    }
}

// `frame` is the index into the call's buffers: the song position counts from their first frame,
// so a block rendered in two calls (the second from `offset`) keeps its grid instead of counting
// the second call from the block's start again.
double HalfSpeed::positionAt(int frame) const noexcept {
    if (stream == nullptr)
        return 0.0;
    double beatsPerSample = stream->beatsPerSample;
    // Written as a negated range test so that NaN also falls back to the step derived from the
    // last valid tempo.
    if (!(beatsPerSample > 0.0 && beatsPerSample < 1.0))
        beatsPerSample = lastValidTempo / (60.0 * static_cast<double>(sampleRate));
    const double start = stream->songPosition - stream->positionOffset;
    // Rounding to float absorbs tiny errors in the position: 3.9999999999 becomes 4, so a point on
    // the grid counts as the start of a loop and not as the very end of the last one.
    const float p = static_cast<float>(((std::isfinite(start) ? start : 0.0) + frame * beatsPerSample) * multiplier);
    return static_cast<double>(p);
}

int HalfSpeed::countdownAt(int frame) noexcept {
    const double loopFrames = static_cast<double>(loopBeats) * samplesPerBeat;
    // Samples left until the song position reaches the next multiple of the loop length.
    double r = (static_cast<double>(loopBeats) - std::fmod(positionAt(frame), static_cast<double>(loopBeats))) *
               samplesPerBeat;
    // A restart can fire slightly before its grid point, which would then trigger a second one.
    // With a loop of 24000 samples and 10 left just after a restart, the count becomes 24010. Once
    // more than a quarter of the loop remains, the grid point has passed and the flag is dropped.
    if (r < 0.25 * loopFrames) {
        if (justRestarted)
            r += loopFrames;
    } else {
        justRestarted = false;
    }
    // Rounds to the nearest sample; the clamp keeps the value within int.
    return static_cast<int>(std::clamp(r + 0.5, -1.0, 2.0e9));
}

void HalfSpeed::restartLoop(int frame) noexcept {
    crossfade = 0.0f;
    // The larger increment is the shorter fade, so a crossfade lasts at most half a loop. At 120
    // BPM and 48 kHz a 1/16 loop has 6000 samples, and a 100 ms fade of 4800 is cut to 3000.
    crossfadeIncrement = std::max(halfLoopIncrement, loopFadeIncrement);
    previousReadAt = readAt;
    readAt = 0.0f;
    // Has to be set before countdownAt, which reads it to skip the grid point just served.
    justRestarted = true;
    restartMissed = false;
    countdown = countdownAt(frame);
}

void HalfSpeed::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (ringLeft.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (!continueTail(*status, frames)) {
        *status |= kOutputSilent;
        // The gains jump to their targets here, so sound that resumes later does not begin with a
        // glide from stale values.
        smoothWet = wet;
        smoothDry = dry;
        smoothHpfReturn = hpfReturn;
        smoothLpfReturn = lpfReturn;
        return;
    }
    *status &= ~kOutputSilent;
    // The work buffers hold kWorkFrames: a longer call runs in slices of that many frames.
    for (int done = 0; done < frames; done += kWorkFrames)
        processSlice(inputs, outputs, std::min(kWorkFrames, frames - done), offset + done);
}

void HalfSpeed::processSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    const float wetDelta = blockGlideStep(smoothWet, wet, smoothingCoefficient);
    const float dryDelta = blockGlideStep(smoothDry, dry, smoothingCoefficient);
    const float hpfDelta = blockGlideStep(smoothHpfReturn, hpfReturn, smoothingCoefficient);
    const float lpfDelta = blockGlideStep(smoothLpfReturn, lpfReturn, smoothingCoefficient);

    int c;
    // A postponed restart stays due at once; asking the grid again would put it off by nearly a
    // whole loop.
    if (restartMissed)
        c = 0;
    else if (resyncRequest && positionAt(offset) < 0.01)
        c = 0;
    else
        c = countdownAt(offset);
    // The fresh count wins if it falls within this slice, or if the running count ends beyond it.
    // Otherwise a running count about to end in this slice is kept, so small shifts of the song
    // position do not cancel a restart.
    if (c < frames || countdown > frames)
        countdown = c;
    resyncRequest = false;

    float* wetL = halfSpeedBuffer(work, 0);
    float* wetR = halfSpeedBuffer(work, 1);
    float* upperL = halfSpeedBuffer(work, 2);
    float* upperR = halfSpeedBuffer(work, 3);
    float* lowerL = halfSpeedBuffer(work, 4);
    float* lowerR = halfSpeedBuffer(work, 5);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    const int last = captureFrames;
    for (int i = 0; i < frames; ++i) {
        upperL[i] = lowerL[i] = inL[i];
        upperR[i] = lowerR[i] = inR[i];
        writeIndex = stepRingPairWriteIndex(ringLeft.data(), ringRight.data(), writeIndex, last);
        ringLeft[static_cast<size_t>(writeIndex)] = inL[i];
        ringRight[static_cast<size_t>(writeIndex)] = inR[i];
        // readAt is the distance behind the writer in frames. Beyond the capture length there is
        // nothing to read, so the wet signal is silent and a restart is forced.
        if (readAt < static_cast<float>(captureFrames)) {
            const bool fading = crossfadeIncrement != 0.0f;
            if (fading) {
                crossfade += crossfadeIncrement;
                if (crossfade >= 1.0f) {
                    crossfade = 1.0f;
                    crossfadeIncrement = 0.0f;
                }
            }
            float l = replayRead(ringLeft.data(), writeIndex, last, readAt, readStep);
            float r = replayRead(ringRight.data(), writeIndex, last, readAt, readStep);
            if (fading) {
                // The old head keeps moving while it fades out, so the loop changes over between
                // two running signals.
                l = l * crossfade +
                    replayRead(ringLeft.data(), writeIndex, last, previousReadAt, readStep) * (1.0f - crossfade);
                r = r * crossfade +
                    replayRead(ringRight.data(), writeIndex, last, previousReadAt, readStep) * (1.0f - crossfade);
            }
            wetL[i] = l;
            wetR[i] = r;
        } else {
            wetL[i] = wetR[i] = 0.0f;
            countdown = 0;
        }
        // At a step of 0.5 the head is 12000 frames behind after 24000 samples, having played
        // 12000 frames: half speed.
        readAt += readStep;
        previousReadAt += readStep;
        // Checked after the read, so a restart takes effect on the next sample. During a crossfade
        // the count stays at or below 1 and the test repeats on each sample until the fade ends.
        if (countdown <= 1) {
            if (crossfadeIncrement != 0.0f)
                restartMissed = true;
            else
                restartLoop(offset + i);
        }
        // restartLoop counts from the current frame, and this step moves that count on to the next
        // one as well.
        --countdown;
    }

    // The wet signal passes both filters and each dry copy only its complementary one. They run
    // even when the returns are 0, so their states are current when a return fades in.
    wetHighPass.processBlock(wetL, wetR, frames);
    wetLowPass.processBlock(wetL, wetR, frames);
    upperDryHighPass.processBlock(upperL, upperR, frames);
    lowerDryLowPass.processBlock(lowerL, lowerR, frames);

    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        // onLevel crossfades between the plain input at 0 and the whole effect at 1; reaching
        // either end stops the fade.
        onLevel += onIncrement;
        if (onLevel > 1.0f) {
            onLevel = 1.0f;
            onIncrement = 0.0f;
        } else if (onLevel < 0.0f) {
            onLevel = 0.0f;
            onIncrement = 0.0f;
        }
        // Both inputs are read before either output is written, so the loop also works when the
        // output buffers are the input buffers.
        const float l = inL[i];
        const float r = inR[i];
        const float wetMixL = upperL[i] * smoothLpfReturn + lowerL[i] * smoothHpfReturn + wetL[i];
        const float wetMixR = upperR[i] * smoothLpfReturn + lowerR[i] * smoothHpfReturn + wetR[i];
        const float left = l * (1.0f - onLevel) + onLevel * (wetMixL * smoothWet + l * smoothDry);
        const float right = r * (1.0f - onLevel) + onLevel * (wetMixR * smoothWet + r * smoothDry);
        // The filters' ring-out passes through the denormal range once the input falls silent:
        // such values leave as zero.
        outL[i] = std::fabs(left) < FLT_MIN ? 0.0f : left;
        outR[i] = std::fabs(right) < FLT_MIN ? 0.0f : right;
        // The gains move a little on each sample, so a parameter change spreads over the slice
        // instead of stepping at its edge.
        smoothWet += wetDelta;
        smoothDry += dryDelta;
        smoothHpfReturn += hpfDelta;
        smoothLpfReturn += lpfDelta;
    }
}

} // namespace Vantor::Q6Z
