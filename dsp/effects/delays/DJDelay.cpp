/*
 * Runs a family of tempo-based DJ echo and loop effects, of which one mode is active at a time.
 * Setters store options and targets, applyModeSettings turns mode, depth and engaged state into
 * gain targets, and updateTime sets the delay. process switches to a newly selected mode once the
 * old one is disengaged, then works in slices: gains are aimed once per slice and stepped per
 * frame, and the frame goes through the Helix line, a capture engine or the crossfaded delay line.
 * Quantised modes engage through an armed grid, and the wet signal is filtered before the dry is
 * added.
 */
#include "dsp/effects/delays/DJDelay.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/dynamics/Compressor.h"
#include "dsp/effects/delays/DjDelayTables.h"

namespace Vantor::Q6Z {

namespace {

using namespace DjDelayTables;

constexpr float kDjLineSeconds = 4.0f;
constexpr float kLn2000 = 7.6009026f; // the Helix time scale 2..4000 ms: ms = 2 · 2000^x

// The same position means different options in different modes, so the caller names the mode whose
// row is to be read. A missing row counts as option 0.
int optionOf(int64_t row, int mode, float x) noexcept {
    const xrParameterEntry* entry = DjDelayParameters::row(row, mode);
    return entry != nullptr ? entry->type->normalisedToIndex(x) : 0;
}

int clampedMode(int m) noexcept { return std::clamp(m, 0, kModeCount - 1); }

} // namespace

// Called once per slice; the step is then added for each frame. From 0 to 1 with c = 0.001, a
// slice of 64 frames moves by 0.064 and the next aim starts from there. The snap at tiny steps
// lets a gain reach its goal exactly, which helixRamps needs to see a wet level of 0.
void DJDelay::Gain::aim(float goal, float c) noexcept {
    step = (goal - current) * c;
    if (std::fabs(step) < 1e-6f) {
        current = goal;
        step = 0.0f;
    }
}

DJDelay::DJDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_), compressor(std::make_unique<Compressor>(this, stream_)) {
    dry.target = 1.0f;
    setParameterTable(DjDelayParameters::table(), kNumParameters, kNumParameters);
}

DJDelay::~DJDelay() = default;

// The shown mode is an atomic that follows the selected mode at once, even while process still
// plays the old one.
const xrParameterEntry* DJDelay::getParameterInfo(int64_t index) const noexcept {
    return DjDelayParameters::row(index, shownMode.load(std::memory_order_relaxed));
}

// Keeps the two tempo factors and the capture's copy in step; without a usable tempo
// beatsPerSample is 0, so the position stands still within a block.
void DJDelay::readTempo() noexcept {
    tempo = stream != nullptr ? stream->tempo : 0.0;
    samplesPerBeat = DjDelayLine::samplesPerBeat(tempo, static_cast<double>(sampleRate));
    beatsPerSample = samplesPerBeat > 0.0 ? 1.0 / samplesPerBeat : 0.0;
    capture.samplesPerBeat = samplesPerBeat;
}

bool DJDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    compressor->prepare(stream_);
    compressor->setParameter(Compressor::kThreshold, 1.0f);
    compressor->setParameter(Compressor::kAttack, 0.0f);
    compressor->setParameter(Compressor::kRelease, 0.4f);
    compressor->setParameter(Compressor::kRatio, 0.7f);
    filter.setSampleRate(sampleRate);
    filter.setResonance(0.0f);
    filter.setBypass(false);
    filter.setNoKill(false);
    readTempo();
    line.allocate(sampleRate, kDjLineSeconds);
    // The work buffers are sized by the block, and process cuts longer calls into slices of this
    // size.
    const int32_t block = stream_ != nullptr ? std::max(stream_->blockSize, 1) : 1;
    if (block != blockFrames) {
        for (auto* a : {&wetL, &wetR, &dryL, &dryR})
            a->assign(static_cast<size_t>(block), 0.0f);
        blockFrames = block;
    }
    inverseRate = sampleRate > 0.0f ? 1.0f / sampleRate : 0.0f;
    crossfadeStep20 = sampleRate > 0.0f ? 1.0f / (0.02f * sampleRate) : 1.0f;
    // How far the Helix delay may glide per frame: 0.35 samples at 48,000 Hz and 0.7 at 96,000 Hz.
    glideStep = sampleRate / 48000.0f * 0.35f;
    spiralCoefficient = onePoleCoefficient(4.0f * inverseRate);
    quietLength = static_cast<int32_t>(0.02f * sampleRate);
    quietCounter = 99999999;
    feedbackHighPass.setSampleRate(sampleRate);
    onePoleHighPass.setSampleRate(sampleRate);
    onePoleLowPass.setSampleRate(sampleRate);
    // The feedback high-pass rests at 40 Hz before the rows are applied, so that Spiral's rows
    // (applied next) set its 250 Hz: set after them, as a reset to 40 Hz, Spiral would play with
    // 40 Hz after every prepare and with 250 Hz only once Param2 moved again.
    feedbackHighPass.setHighPass(true, 40.0f, 0.7f, 1.0f, sampleRate);
    hpSweepPosition = 0.0f;
    // Below the position by more than 0.1, so the next update of the swept high-pass is sure to
    // apply.
    hpSweepApplied = -1.0f;
    // The lines were cleared (and may have a new length): no capture survives a prepare.
    countdown = -1;
    patternFill.prepare(sampleRate);
    steps.prepare(sampleRate);
    helixOut.prepare(sampleRate);
    roll.prepare(sampleRate);
    roll.start();

    // While this is set a mode change takes effect at once; otherwise it waits for process, and
    // the rows would be applied for the wrong mode.
    inPrepare = true;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    inPrepare = false;

    // After the replay the gains jump to their targets, so playback does not begin with a fade
    // from old levels.
    for (Gain* g : {&send, &dry, &wet, &feedback, &fader})
        g->settle();
    helixDryStep = helixWetStep = 0.0f;
    crossfadePhase = 0.0f;
    currentDelay = previousDelay = delay;
    glided = static_cast<float>(delay);
    helixByHand = false;
    sweepTime = sweepPosition = 0.0f;
    previousSweepPhase = -1.0;
    grid.forgetPhase();
    spiralMix = 0.0f;
    tailLength = line.length();
    return true;
}

void DJDelay::update(int, double) {
    readTempo();
    updateTime();
}

void DJDelay::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    // Outside prepare a new mode is merely noted here and the old one switched off; process makes
    // it active. The four rows are applied again because their meaning depends on the selected
    // mode.
    case kMode: {
        const int m = clampedMode(optionOf(kMode, 0, x));
        selected = m;
        shownMode.store(m, std::memory_order_relaxed);
        trMode = m >= kFirstTriggerMode;
        if (trMode)
            fader.target = 1.0f;
        if (m != active) {
            if (inPrepare) {
                active = m;
                applyModeSettings();
                updateTime();
                updateFilters(true);
            } else {
                setParameter(kOn, 0.0f);
            }
        }
        for (int64_t i : {int64_t{kParam1}, int64_t{kParam2}, int64_t{kLowHigh}, int64_t{kDepth}})
            setParameter(i, values[i]);
        return;
    }
    case kOn:
        // On is refused while a mode change is pending: engaging the old mode would keep process
        // from switching.
        if (x > 0.0f && selected != active) {
            setParameter(kOn, 0.0f);
            return;
        }
        if (!trMode) {
            if (quantised) {
                // Arming leaves engaged false; startMode sets it when the grid ticks. Switching
                // off does not wait for the grid.
                if (x > 0.5f) {
                    grid.arm(halfGrid);
                    return;
                }
                engaged = false;
                grid.disarm();
                fader.target = rawFader * rawFader;
            } else {
                engaged = x > 0.5f;
                sweepPosition = sweepTime = 0.0f;
                previousSweepPhase = -1.0;
                helixFade = false;
            }
        } else if (x > 0.5f) {
            // In a trigger mode On readies the effect, and pulling the fader down starts it.
            trLatched = true;
            hpSweepPosition = 3.0f;
            hpSweepApplied = -1.0f;
            return;
        } else {
            trLatched = trTriggered = engaged = false;
            grid.disarm();
        }
        break;
    case kDepth:
        depth = x;
        break;
    case kParam1:
        // One position is read as the option of each mode that uses this row, so the values are
        // ready whichever mode comes next.
        t12 = optionOf(kParam1, kEcho, x);
        t11 = optionOf(kParam1, kTimeSweep, x) + 1;
        t9 = optionOf(kParam1, kEchoOut, x);
        t8 = optionOf(kParam1, kTrEcho, x);
        t8s = optionOf(kParam1, kDuckDown, x);
        t5 = optionOf(kParam1, kHelixOut, x);
        t7 = optionOf(kParam1, kRoll, x);
        patternIndex = optionOf(kParam1, kFillOut, x);
        capture.pattern = patternIndex;
        if (selected == kHelix) {
            // Helix keeps its time in Param2, so the note length is converted to that scale: half
            // a beat at 120 BPM is 250 ms, and ln(125) / ln(2000) is about 0.635.
            const double ms = kT12.at(t12) * 1000.0 * samplesPerBeat / static_cast<double>(sampleRate);
            // Without a tempo the note length is 0 ms: the bottom of the scale.
            const float normalised = ms > 0.0 ? static_cast<float>(std::log(ms * 0.5) / kLn2000) : 0.0f;
            setParameter(kParam2, std::clamp(normalised, 0.0f, 1.0f));
            // The nested call marked the time as set by hand; it came from a note length, so the
            // mark is taken back.
            helixByHand = false;
        } else {
            updateTime();
        }
        return;
    case kParam2: {
        n9 = optionOf(kParam2, kTimeSweep, x);
        reso = optionOf(kParam2, kSpiral, x);
        param2Plain = std::clamp(x, 0.0f, 1.0f) * 9.0f;
        helixMs = DjDelayParameters::row(kParam2, kHelix)->type->normalisedToPlain(x);
        capture.bars = optionOf(kParam2, kFillOut, x) + 1;
        capture.stepDecay = selected == kScaleDown   ? kScaleDownDecay
                            : selected == kScaleRide ? kScaleRideDecay
                                                     : kStepDecay[static_cast<size_t>(std::clamp(n9, 0, 8))];
        capture.approach = kHelixOutApproach[static_cast<size_t>(std::clamp(n9, 0, 8))];
        scaleDownIndex = optionOf(kParam2, kScaleDown, x);
        scaleRideIndex = optionOf(kParam2, kScaleRide, x);
        syncCapture();
        if (selected == kHelix) {
            helixByHand = true;
            updateTime();
        }
        // The sweep covers 10 units in 2 · n9 + 1 seconds: 1 second for option 0, 5 seconds for
        // option 2.
        hpSweepStep = sampleRate > 0.0f ? 10.0f / ((2.0f * static_cast<float>(n9) + 1.0f) * sampleRate) : 0.0f;
        updateFilters(false);
        return;
    }
    case kLowHigh:
        filter.setPosition(x);
        return;
    case kResonance:
        filter.setResonance(x);
        return;
    case kFader:
        rawFader = x;
        if (trMode)
            handleTriggerFader(x);
        else
            fader.target = x * x;
        break;
    default:
        return;
    }
    applyModeSettings();
}

// Works in layers: it gathers the levels, sets targets common to the modes, then lets the active
// mode override them. It runs again on changes of On, Depth and Fader, so the branches must give
// the same result when repeated in an unchanged state, apart from fades they start.
void DJDelay::applyModeSettings() noexcept {
    const int m = active;
    const float d = trMode ? 0.5f : depth;
    quantised = m >= 0 && kDjModes[static_cast<size_t>(clampedMode(m))].quantised;
    halfGrid = m >= 0 && kDjModes[static_cast<size_t>(clampedMode(m))].halfGrid;
    ModeLevels l;
    l.depth = d;
    l.engaged = engaged;
    // Both curves meet at 0.7 in the middle and reach 1.0 at full depth; below the middle just the
    // wet level falls, to 0.
    l.wet = d < 0.5f ? 1.4f * d : 0.7f + 0.6f * (d - 0.5f);
    l.feedback = d < 0.5f ? 0.7f : 0.7f + 0.6f * (d - 0.5f);
    // Helix, disengaged, fades from the targets it had (read before the common part resets them).
    l.previousDry = dry.target;
    l.previousWet = wet.target;
    l.fader = fader.target;
    // The capture modes' dry and wet once engaged.
    l.captureDry = d > 0.5f ? 0.0f : 2.0f * (0.5f - d);
    l.captureWet = d > 0.5f ? 1.0f : 2.0f * d;
    // About 5 ms of recording: 241 frames at 48,000 Hz. The added frame keeps the count above
    // zero.
    l.recordOn = static_cast<int32_t>(0.005f * sampleRate) + 1;
    // The common part: every mode starts from these targets.
    send.target = l.engaged ? 1.0f : 0.0f;
    dry.target = 1.0f;
    spiralMixTarget = 0.0f;
    usesCompressor = m == kEcho;
    helixDryStep = helixWetStep = 0.0f;
    helixOutDucksDry = false;
    wet.target = l.wet;
    switch (m) {
    case kTimeSweep:
    case kTrTimeSweep: applyTimeSweepLevels(l); break;
    // The echo sounds while the fader is nearly closed; above 0.05 both the wet level and the
    // repeats are muted.
    case kDuckingEcho:
        if (rawFader > 0.05f) {
            wet.target = 0.0f;
            feedback.target = 0.0f;
        } else {
            feedback.target = l.feedback;
        }
        break;
    case kEchoOut: applyEchoOutLevels(l); break;
    case kSpiral: applySpiralLevels(l.depth); break;
    case kHelix: applyHelixLevels(l); break;
    case kFillOut:
    case kTrHelix:
    case kDuckDown:
    case kScaleDown:
    case kScaleRide:
    case kTrDuckDown:
    case kHelixOut:
    case kRoll: applyCaptureLevels(m, l); break;
    case kTrEcho:
    case kTrHpEcho: applyTrEchoLevels(m, l.engaged); break;
    default: feedback.target = l.feedback; break;
    }
}

void DJDelay::applyTimeSweepLevels(const ModeLevels& l) noexcept {
    const float d = l.depth;
    // Raising to the repeat length in beats makes the decay per beat independent of it: at depth
    // 0.5 a half-beat repeat keeps about 0.71, so two of them halve the level.
    sweepFeedback = std::pow(std::max(d, 0.5f), t11Beats(t11 - 1));
    sweepSpeed = kSweepSpeed[static_cast<size_t>(std::clamp(n9, 0, 8))];
    if (!l.engaged) {
        // Disengaged, the line goes on recording with its output muted, so that engaging finds
        // recent audio to repeat.
        sweepAtEnd = false;
        feedback.target = 0.5f;
        send.target = 1.0f;
        wet.target = 0.0f;
    } else {
        wet.target = l.fader * (d < 0.5f ? 2.0f * d : 1.0f);
        dry.target = d > 0.5f ? 0.0f : 2.0f * (0.5f - d);
        // At the end of the sweep the input is shut out and what the line holds repeats by itself.
        send.target = sweepAtEnd ? 0.0f : 1.0f;
        feedback.target = sweepAtEnd ? sweepFeedback : 0.7f;
    }
}

void DJDelay::applyEchoOutLevels(const ModeLevels& l) noexcept {
    const float d = l.depth;
    if (!l.engaged) {
        send.target = 1.0f;
        feedback.target = 0.0f;
        wet.target = 0.0f;
    } else {
        feedbackBase = feedback.target = d < 0.5f ? 0.7f : 0.7f + 0.30000007f * (d - 0.5f);
        // Above half depth engaging cuts both the input and the dry signal, leaving the echo to
        // ring out; below it both keep running.
        send.target = dry.target = d > 0.5f ? 0.0f : 1.0f;
    }
}

void DJDelay::applySpiralLevels(float d) noexcept {
    if (d < 0.02f) {
        feedbackBase = 0.0f;
        wet.target = feedback.target = 0.0f;
    } else if (d < 0.8f) {
        // The feedback climbs from 0.15 towards 1.0 at depth 0.8, where the next branch takes over
        // without a jump.
        feedbackBase = feedback.target = 0.85f * 1.25f * d + 0.15f;
        spiralMixTarget = 0.05f;
        wet.target = 0.7f * 1.25f * d;
    } else {
        feedbackBase = feedback.target = 1.0f;
        // The extra feedback grows from 0.05 to 0.15 at full depth. It is added to a feedback of
        // 1.0, so the clip in runDelayLine is what bounds the loop.
        spiralMixTarget = 0.5f * (d - 0.8f) + 0.05f;
        wet.target = 0.7f;
    }
}

void DJDelay::applyHelixLevels(const ModeLevels& l) noexcept {
    const float d = l.depth;
    if (l.engaged) {
        send.target = dry.target = d > 0.5f ? 1.0f - 2.0f * (d - 0.5f) : 1.0f;
        wet.target = l.wet * l.fader;
        feedback.target = l.feedback;
        helixFade = false;
        return;
    }
    send.target = 1.0f;
    dry.target = l.previousDry;
    wet.target = l.previousWet * l.fader;
    // Something is still to be faded, so the input is shut out and helixRamps moves the targets by
    // 1.0 per second: a wet level of 0.7 takes about 0.7 seconds.
    if (dry.target < 1.0f || wet.target > 0.0f) {
        send.target = 0.0f;
        helixDryStep = inverseRate;
        helixWetStep = -inverseRate;
        helixFade = true;
    }
}

void DJDelay::applyCaptureLevels(int m, const ModeLevels& l) noexcept {
    const float d = l.depth;
    switch (m) {
    case kFillOut:
    // Above half depth the gate shortens, from nearly 1.0 to 0.5 at full depth.
    case kTrHelix: capture.gateFraction = d > 0.5f ? 1.5f - d : 1.0f; break;
    case kHelixOut: capture.helixTarget = d > 0.5f ? 0.25f - 0.375f * (d - 0.5f) : 0.25f; break;
    default: capture.gateFraction = 1.0f; break; // the duck and scale modes and the roll
    }
    // These modes capture audio that arrives after the start, so their input stays open for the
    // countdown; the others work on what the line already holds and close it at once.
    const bool recordsFirst = m == kFillOut || m == kTrHelix || m == kRoll;
    if (!l.engaged) {
        send.target = 1.0f;
        wet.target = 0.0f;
        // -1 means that no recording is pending, which lets the next start begin a new one.
        if (recordsFirst)
            countdown = -1;
        return;
    }
    if (recordsFirst) {
        // The input is recorded for a moment before the capture plays.
        if (countdown == -1) {
            send.target = 1.0f;
            countdown = l.recordOn;
        }
    } else {
        send.target = 0.0f;
    }
    if (m == kRoll) {
        // Once captured, the same crossfade as at the capture (captureRoll) and as every
        // capture mode: a change of Depth or Fader during a roll moves the mix from there on,
        // where the linear (1 - d, d) mix it once had here jumped the level (at Depth 50 %
        // from full repeat to half repeat and half input).
        if (roll.isCaptured()) {
            send.target = 0.0f;
            dry.target = l.captureDry;
            wet.target = l.captureWet * l.fader;
        }
        return;
    }
    dry.target = l.captureDry;
    if (m == kHelixOut)
        helixOutDucksDry = d > 0.01f;
    wet.target = l.captureWet;
}

void DJDelay::applyTrEchoLevels(int m, bool e) noexcept {
    const double period = samplesPerBeat > 0.0 ? time * samplesPerBeat / static_cast<double>(sampleRate) : 0.0;
    const double length = m == kTrEcho ? 1.3 * param2Plain + 1.0 : 1.8 * n9 + 1.0;
    // The feedback is chosen so that the repeats fall to this level after length seconds: with a
    // period of 0.5 s, a length of 1 s and a floor of 0.025 it is about 0.158 per repeat.
    const double floor = m == kTrEcho ? 0.025 : 0.05;
    // Without a tempo there is no repeat period: no feedback.
    feedbackBase = period > 0.0 ? static_cast<float>(std::pow(floor, period / length)) : 0.0f;
    if (!e) {
        send.target = 1.0f;
        feedback.target = 0.0f;
        wet.target = 0.0f;
    } else {
        feedback.target = feedbackBase;
        send.target = 0.0f;
        dry.target = 0.0f;
        wet.target = 0.7f;
    }
}

// Derives the repeat time in beats, the delay in samples and the grid period from the active
// mode's option. Modes that play from a capture, and Helix with its own millisecond scale, leave
// before the synced delay at the end is computed.
void DJDelay::updateTime() noexcept {
    const int32_t length = line.length();
    delay = DjDelayLine::syncedDelay(samplesPerBeat, 0.5f, length);
    gridTime = 1.0;
    float t = time;
    switch (active) {
    case kEchoOut:
        t = sweepTime = sweepTarget = kT9.at(t9);
        gridTime = t;
        break;
    case kHelix:
        delay = DjDelayLine::glideDelay(helixMs, sampleRate, length);
        time = t;
        return;
    case kFillOut:
    case kTrHelix:
        // The (T) patterns capture 0.66667 beat (that decimal, as their tap lengths).
        time = patternIndex >= kFirstTripletPattern ? 0.66667f : 0.5f;
        syncCapture();
        return;
    case kDuckDown:
    case kScaleDown:
    case kScaleRide:
    case kTrDuckDown: {
        const size_t i = static_cast<size_t>(std::clamp(t8s, 0, static_cast<int>(kStepLength.size()) - 1));
        time = kT8S.at(t8s);
        capture.stepLength = kStepLength[i];
        capture.stepsPerGroup = kStepsPerGroup[i];
        syncCapture();
        return;
    }
    case kHelixOut:
        time = kT5.at(t5);
        gridTime = time;
        syncCapture();
        return;
    case kRoll:
        time = kT7.at(t7);
        syncCapture();
        return;
    default:
        if (active < 0)
            return;
        gridTime = t11Beats(t11 - 1);
        if (active == kTimeSweep || active == kTrTimeSweep) {
            // The sweep table is read at the current position and capped at the chosen length;
            // once the cap is reached the line closes its input and loops.
            sweepTime = sweepBeats(static_cast<int>(sweepPosition));
            sweepTarget = t11Beats(t11 - 1);
            t = sweepTime > sweepTarget ? sweepTarget : sweepTime;
            if (t == sweepTarget) {
                send.target = 0.0f;
                feedback.target = sweepFeedback;
                sweepAtEnd = true;
            }
        } else if (active == kTrEcho) {
            t = sweepTime = sweepTarget = kT8.at(t8);
        } else {
            t = sweepTime = sweepTarget = kT12.at(t12);
        }
        break;
    }
    time = t;
    delay = DjDelayLine::syncedDelay(samplesPerBeat, t, length);
    // The feedback of these two modes depends on the repeat time, so their levels must follow a
    // new time.
    if (active == kTrEcho || active == kTrHpEcho)
        applyModeSettings();
}

// With reset false the filters are given new settings while running; prepare passes true to start
// them afresh.
void DJDelay::updateFilters(bool reset) noexcept {
    if (active == kSpiral) {
        const size_t r = static_cast<size_t>(std::clamp(reso, 0, 2));
        feedbackHighPass.setHighPass(reset, 250.0f, 0.7f, 1.0f, sampleRate);
        onePoleHighPass.setOnePoleHighPass(reset, std::array<float, 3>{200.0f, 300.0f, 400.0f}[r], sampleRate);
        onePoleLowPass.setOnePoleLowPass(reset, std::array<float, 3>{10000.0f, 12000.0f, 14000.0f}[r], sampleRate);
    } else if (active == kTrHpEcho && hpSweepPosition - hpSweepApplied > 0.1f) {
        // The sweep calls this for each frame, so the filter is set again just when the position
        // has moved by more than 0.1.
        hpSweepApplied = hpSweepPosition;
        feedbackHighPass.setHighPass(reset, hpSweepHz(hpSweepPosition), 0.7f, 1.0f, sampleRate);
    }
}

// Two flags make a two-state trigger: latched waits for the fader to fall below 0.01, triggered
// waits for it to rise again. Raising it disengages and latches once more, so the effect can be
// fired again without touching On.
void DJDelay::handleTriggerFader(float v) noexcept {
    if (active < 0)
        return;
    if (v < 0.01f && trLatched) {
        trLatched = false;
        trTriggered = true;
        if (quantised) {
            grid.arm(halfGrid);
        } else {
            helixFade = false;
            startMode();
        }
        hpSweepPosition = 3.0f;
        hpSweepApplied = -1.0f;
    } else if (v >= 0.01f && trTriggered) {
        engaged = false;
        grid.disarm();
        trTriggered = false;
        trLatched = true;
        applyModeSettings();
    }
}

// Engaged and the reset sweep and roll state must be set before applyModeSettings, which reads
// them to choose the levels. The capture starts last, on settings already in place.
void DJDelay::startMode() noexcept {
    engaged = true;
    sweepPosition = sweepTime = 0.0f;
    previousSweepPhase = -1.0;
    sweepAtEnd = false;
    roll.start();
    applyModeSettings();
    if (active == kTimeSweep || active == kTrTimeSweep)
        updateTime();
    if (isCaptureMode(active))
        startCapture();
}

// In beats. Half-grid modes use the repeat time itself, the others the grid time set beside it in
// updateTime.
double DJDelay::gridPeriod() const noexcept { return halfGrid ? static_cast<double>(time) : gridTime; }

void DJDelay::helixRamps() noexcept {
    if (dry.target < 1.0f) {
        dry.target += helixDryStep;
    } else {
        dry.target = 1.0f;
        helixDryStep = 0.0f;
    }
    if (wet.target > 0.0f) {
        wet.target += helixWetStep;
    } else {
        wet.target = 0.0f;
        helixWetStep = 0.0f;
    }
    // The fade ends when the audible level, not just its target, is 0. The input opens again, and
    // a time set by hand gives way to the note length of Param1.
    if (wet.current <= 0.0f && helixFade) {
        helixFade = false;
        send.target = 1.0f;
        feedback.target = 0.0f;
        if (helixByHand)
            setParameter(kParam1, values[kParam1]);
    }
}

// Moves the sweep on once per eighth of a beat, when the phase wraps from the second half into the
// first. The starting value of -1 for the previous phase keeps the first frame after a start from
// counting as a wrap.
void DJDelay::sweepStep(double position) noexcept {
    const double phase = position - std::floor(position / 0.125) * 0.125;
    if (phase < 0.0625 && previousSweepPhase > 0.0625) {
        sweepPosition = std::min(sweepPosition + sweepSpeed, static_cast<float>(kSweepEntries - 1));
        const int entry = static_cast<int>(sweepPosition);
        if (entry >= 52) {
            const float s = sweepBeats(entry);
            // From this entry on the input is faded as the repeats lengthen: 0.25 beat gives a
            // send of 1.0, 0.5 beat 0.75 and 1 beat about 0.44.
            const float r = 1.0f - 0.25f / s;
            send.target = 1.0f - r * r;
        }
        updateTime();
    }
    previousSweepPhase = phase;
}

// A new delay is taken up just when the 20 ms crossfade wraps, so a change in mid-fade cannot make
// the read jump. When old and new delay are equal the running fade blends a signal with itself.
void DJDelay::runDelayLine(float inL, float inR, float& yL, float& yR) noexcept {
    crossfadePhase += crossfadeStep20;
    if (crossfadePhase > 1.0f) {
        crossfadePhase = 0.0f;
        previousDelay = currentDelay;
        currentDelay = delay;
    }
    line.readCrossfaded(currentDelay, previousDelay, crossfadePhase, yL, yR);
    const float s = send.current, fb = feedback.current;
    float sL = inL * s + yL * fb;
    float sR = inR * s + yR * fb;
    if (usesCompressor) {
        compressor->processStereoSample(sL, sR);
    } else if (active == kTrHpEcho) {
        // The high-pass sits in the feedback path alone, so repeats lose more lows with each pass
        // while new input enters unfiltered.
        float hL = 0.0f, hR = 0.0f;
        feedbackHighPass.processStereoSmoothed(&hL, &hR, yL, yR);
        sL = inL * s + hL * fb;
        sR = inR * s + hR * fb;
    } else if (active == kSpiral) {
        float hL = 0.0f, hR = 0.0f, gL = 0.0f, gR = 0.0f;
        // Here the input is high-passed, and the sum is low-passed, mixed half and half with a
        // high-passed copy and clipped before it is recorded.
        feedbackHighPass.processStereoSmoothed(&hL, &hR, inL, inR);
        sL = hL * s + yL * (fb + spiralMix);
        sR = hR * s + yR * (fb + spiralMix);
        onePoleLowPass.processOnePoleStereo(&sL, &sR, sL, sR);
        onePoleHighPass.processOnePoleStereo(&gL, &gR, sL, sR);
        sL = djSpiralClip(0.5f * sL + 0.5f * gL);
        sR = djSpiralClip(0.5f * sR + 0.5f * gR);
        // The extra feedback rises while the loop is loud on the left channel and sinks after
        // about 20 ms below the threshold, so a fading spiral is not held up by it.
        if (std::fabs(sL) > 0.05f) {
            quietCounter = 0;
            spiralMix += (spiralMixTarget - spiralMix) * spiralCoefficient;
        } else {
            if (quietCounter < quietLength)
                ++quietCounter;
            else
                spiralMix -= spiralMix * spiralCoefficient;
        }
    }
    line.record(sL, sR);
}

void DJDelay::runHelix(float inL, float inR, float& yL, float& yR) noexcept {
    const float target = static_cast<float>(delay);
    // While the echo is audible the delay glides, which bends the pitch: from 24,000 to 12,000
    // samples at 0.35 per frame takes about 34,286 frames, or 0.71 seconds at 48,000 Hz. When it
    // is silent the delay jumps.
    if (wet.current > 0.0f) {
        if (std::fabs(target - glided) > glideStep)
            glided += target > glided ? glideStep : -glideStep;
    } else {
        glided = target;
    }
    line.readFractional(glided, yL, yR);
    line.record(inL * send.current + yL * feedback.current, inR * send.current + yR * feedback.current);
}

void DJDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // A mode change waits until the old mode is disengaged. The line is cleared and the engines
    // stopped so that its audio does not sound in the new one.
    if (selected != active && !engaged) {
        active = selected;
        applyModeSettings();
        updateTime();
        updateFilters(false);
        line.clear();
        countdown = -1;
        for (DjCaptureEngine* e : std::initializer_list<DjCaptureEngine*>{&patternFill, &steps, &helixOut, &roll})
            e->stop();
    }
    // The stream's song position is that of the buffer's first frame; the block starts at `offset`.
    const double start = (stream != nullptr ? stream->songPosition : 0.0) + static_cast<double>(offset) * beatsPerSample;
    // Before prepare blockFrames is 0 and the loop does not run. The slice position moves on with
    // the frames, so grid starts do not depend on how a call is cut.
    for (int done = 0; done < frames && blockFrames > 0;) {
        const int n = std::min(frames - done, blockFrames);
        processSlice(inputs, outputs, n, offset + done, start + static_cast<double>(done) * beatsPerSample);
        done += n;
    }
    if (status != nullptr) {
        *status &= ~uint64_t{2};
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
    }
}

void DJDelay::processSlice(float** inputs, float** outputs, int frames, int offset, double position) noexcept {
    const float c = smoothingCoefficient;
    // dry is left out because Helix Out scales its goal by the loop level, which has to be read
    // anew for each slice.
    for (Gain* g : {&send, &wet, &feedback, &fader})
        g->aim(g->target, c);
    // Helix Out ducks the dry signal by its loop level.
    dry.aim(helixOutDucksDry ? dry.target * helixOut.loopLevelNow() : dry.target, c);
    const bool captures = isCaptureMode(active);
    for (int i = 0; i < frames; ++i) {
        for (Gain* g : {&send, &dry, &wet, &feedback, &fader})
            g->current += g->step;
        const double now = position + static_cast<double>(i) * beatsPerSample;
        if (active == kHelix)
            helixRamps();
        if ((active == kTimeSweep || active == kTrTimeSweep) && engaged && sweepTarget > sweepTime)
            sweepStep(now);
        if (active == kTrHpEcho) {
            if (trTriggered)
                hpSweepPosition += hpSweepStep;
            updateFilters(false);
        }
        // Tested per frame, so a quantised start falls on the frame of the grid line and not on
        // the block boundary; startMode may change targets, which the gains take up at the next
        // slice.
        if (grid.isArmed() && grid.tick(now, beatsPerSample, gridPeriod()))
            startMode();
        // In trigger modes the fader is a switch, so it does not scale the input.
        const float g = trMode ? 1.0f : fader.current;
        const float inL = inputs[0][offset + i] * g;
        const float inR = inputs[1][offset + i] * g;
        float yL = 0.0f, yR = 0.0f;
        if (active == kHelix)
            runHelix(inL, inR, yL, yR);
        else if (captures)
            runCapture(inL, inR, now, yL, yR);
        else if (active >= 0)
            runDelayLine(inL, inR, yL, yR);
        // Roll lets the dry signal through where its loop gate closes.
        const float rollDry = active == kRoll ? (1.0f - roll.loopGateNow()) * dry.current + roll.loopGateNow() : 1.0f;
        const size_t k = static_cast<size_t>(i);
        wetL[k] = yL * wet.current;
        wetR[k] = yR * wet.current;
        dryL[k] = inL * rollDry * dry.current;
        dryR[k] = inR * rollDry * dry.current;
    }
    // The filter works in place on the wet buffers. The outputs are written after the whole slice
    // has been read, so input and output may share the same buffers.
    float* wetIo[2] = {wetL.data(), wetR.data()};
    filter.process(wetIo, wetIo, frames);
    for (int i = 0; i < frames; ++i) {
        const size_t k = static_cast<size_t>(i);
        outputs[0][offset + i] = wetL[k] + dryL[k];
        outputs[1][offset + i] = wetR[k] + dryR[k];
    }
}

} // namespace Vantor::Q6Z
