/*
 * Turns normalised parameter values into the working numbers that the voices, the LFO, the
 * arpeggiator and the sequencer read. onParameterChanged sorts a row by its range into the step
 * rows, the arpeggiator and sequencer controls, or the sound settings. Results that depend on
 * several rows are rebuilt by small update functions that read those rows back, so each row
 * involved has to call them. The LFO increment also feeds the step length when the LFO is the
 * clock. Recording runs the other way: keys, ties and rests are written into the pattern first and
 * then stored as parameters.
 */
#include "dsp/parts/midi/StepSequencerDriving.h"
#include "dsp/instruments/sh101/Sh101.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::SH101 {

int Sh101::indexOf(int row, float x) const noexcept {
    return table.row(row).type->normalisedToIndex(x);
}

float Sh101::normalisedOf(int row, int index) const noexcept {
    return table.row(row).type->indexToNormalised(index);
}

void Sh101::onParameterChanged(int index, float x) noexcept {
    using namespace Sh101Rows;
    // Rows outside the table are dropped here, since the handlers below index arrays and type
    // entries without checking again.
    if (index < 0 || index >= kCount)
        return;
    if (index >= kStepNote1 && index < kStepSequencerLocked)
        applyStepRow(index, x);
    else if (index >= kArpeggiatorUp && index <= kStepSequencerSwing)
        applyGeneratorParameter(index, x);
    else
        applySoundParameter(index, x);
}

void Sh101::applyNoiseAmount() noexcept {
    using namespace Sh101Rows;
    // Two rows feed this sum, so both the noise level and the resonance case must call it. Full
    // resonance adds 0.001.
    settings.noiseAmount = 3.8f * sh101NoiseCurve(getParameter(kNoiseLevel)) + 0.001f * getParameter(kVcfReso);
}

void Sh101::applyPulseWidth() noexcept {
    const float p = getParameter(Sh101Rows::kPulseWidth);
    // The one width control goes to a single route and the other two get 0: source 1 is manual, 2
    // the LFO, 0 the envelope. A change of source must run this again, or the old route would keep
    // its width.
    settings.manualPulseWidth = settings.pwmSource == 1 ? p : 0.0f;
    settings.lfoPulseWidth = settings.pwmSource == 2 ? p : 0.0f;
    settings.envelopePulseWidth = settings.pwmSource == 0 ? p : 0.0f;
}

void Sh101::applyEnvelopeTime(int index, float x) noexcept {
    using namespace Sh101Rows;
    float seconds = 0.0f;
    int stage = Sh101Envelope::kAttack;
    if (index == kEnvAttack) {
        seconds = settings.envelope.attackSeconds = sh101AttackSeconds(x);
    } else if (index == kEnvDecay) {
        seconds = settings.envelope.decaySeconds = sh101DecaySeconds(x);
        stage = Sh101Envelope::kDecay;
    } else {
        seconds = settings.envelope.releaseSeconds = sh101ReleaseSeconds(x);
        stage = Sh101Envelope::kRelease;
    }
    // The fraction of a sample is cut off: 0.5 s at 48000 Hz gives 24000 samples. The seconds stay
    // in settings, while the loop passes the new length to each listed voice, where a running
    // stage is rescaled.
    const auto samples = static_cast<int64_t>(seconds * settings.sampleRate);
    for (std::size_t i = 0; i < voices.count; ++i)
        static_cast<Sh101Voice*>(voices.voices[i])->getEnvelope().setStageTime(stage, samples);
}

void Sh101::applySoundParameter(int index, float x) noexcept {
    using namespace Sh101Rows;
    switch (index) {
    case kGlobalTranspose: {
        const int t = indexOf(index, x);
        settings.transposeSemitones = static_cast<float>(t);
        // Equal temperament: 12 semitones give a ratio of 2, -12 give 0.5.
        settings.transposeRatio = std::exp2(static_cast<float>(t) / 12.0f);
        break;
    }
    // Rounds to the nearest of three modes: below 0.25 is 0, from 0.25 is 1, from 0.75 is 2.
    case kPortamentoMode: settings.portamentoMode = static_cast<int32_t>(2.0f * x + 0.5f); break;
    case kPortamentoTime: settings.portamentoTime = x; break;
    case kLfoShape: {
        const int s = indexOf(index, x);
        // Setting the same shape again must not draw a new random value, which would make a held
        // random LFO jump.
        if (s == lfo.shape)
            break;
        lfo.shape = s;
        if (Sh101Lfo::isRandom(s))
            lfo.drawRandom();
        break;
    }
    case kLfoSync:
        table.setLfoSpeedSynced(x > 0.5f);
        updateLfoRate();
        // The speed row keeps its value but has changed its type, so the observer is told about
        // that row and not about the sync switch.
        if (observer != nullptr)
            observer->notify(this, 3, kLfoSpeed, nullptr, 0, 0.0f);
        break;
    case kLfoSpeed: updateLfoRate(); break;
    case kLfoPitchModulationAmount: settings.lfoPitchDepth = 0.76f * x * x * x; break;
    case kVcoRange: {
        static constexpr float kRanges[4] = {0.25f, 0.5f, 1.0f, 2.0f};
        settings.vcoRange = kRanges[std::clamp(indexOf(index, x), 0, 3)];
        break;
    }
    case kPulseWidthModulationSource:
        settings.pwmSource = indexOf(index, x);
        applyPulseWidth();
        break;
    case kPulseWidth: applyPulseWidth(); break;
    case kOscSaw: settings.sawLevel = (0.25f * x + 0.75f) * sh101SawCurve(x); break;
    case kOscPulse: settings.pulseLevel = 0.75f * sh101PulseCurve(x); break;
    case kSubType: {
        // The value is mirrored before the lookup. Index 0 is a square one octave down, 1 a square
        // two octaves down, and anything higher two octaves down with a width of 0.75. The period
        // ratio is the reciprocal of the frequency ratio and must change with it.
        const int i = indexOf(index, 1.0f - x);
        settings.subRatio = i == 0 ? 0.5f : 0.25f;
        settings.subPeriodRatio = i == 0 ? 2.0f : 4.0f;
        settings.subWidth = i < 2 ? 0.5f : 0.75f;
        break;
    }
    case kSubLevel: settings.subLevel = sh101SubCompensation(x) * 0.47f * sh101SubLevelCurve(x); break;
    case kNoiseLevel: applyNoiseAmount(); break;
    case kVcfCutoff: settings.cutoffTarget = 0.9433247f * x; break;
    case kVcfReso:
        settings.resonanceTarget = 0.828f * x;
        applyNoiseAmount();
        break;
    case kVcfEnvAmount: settings.vcfEnvelopeDepth = 0.663f * x * x; break;
    case kVcfModAmount: settings.vcfModAmount = x; break;
    case kVcfKeyboardAmount: settings.keyboardAmount = x; break;
    case kVcaMode: {
        // The two weights are complementary: one is 1 and the other 0, so the amplifier follows
        // either the gate or the envelope.
        const bool gate = indexOf(index, x) == 0;
        settings.envelopeWeight = gate ? 0.0f : 1.0f;
        settings.gateWeight = gate ? 1.0f : 0.0f;
        break;
    }
    case kVcaEnvTrig: settings.vcaTrigger = indexOf(index, x); break;
    case kEnvAttack:
    case kEnvDecay:
    case kEnvRelease: applyEnvelopeTime(index, x); break;
    case kEnvSustain:
        settings.envelope.sustain = x;
        for (std::size_t i = 0; i < voices.count; ++i)
            static_cast<Sh101Voice*>(voices.voices[i])->getEnvelope().setSustainLevel(x);
        break;
    case kStepSequencerLocked: break;
    // Runs from 1 at x = 0 to 32 at x = 1.
    case kDecimatorAmount: decimationFactor = 31.0f * x + 1.0f; break;
    case kBitCrushAmount: {
        const float y = 1.0f - x;
        // The cube spends most of the travel on coarse steps: x = 0 gives 2^24, the default of the
        // field, x = 0.5 gives 2^4.75, about 27, and x = 1 gives 4. The inverse must be renewed
        // together with it.
        bitScale = std::exp2(22.0f * y * y * y + 2.0f);
        inverseBitScale = 1.0f / bitScale;
        break;
    }
    default: break; // read where they are used, or only stored
    }
}

// ---- arpeggiator and step sequencer rows ----

void Sh101::applyGeneratorParameter(int index, float x) noexcept {
    using namespace Sh101Rows;
    switch (index) {
    case kArpeggiatorUp:
    case kArpeggiatorDown:
    case kArpeggiatorUpDown:
        // Switching one direction on turns off recording, playback and the other two directions
        // before the mode is read back below. Switching off touches no other row.
        if (x > 0.5f) {
            for (int row : {kStepSequencerRecord, kStepSequencerPlayback})
                if (getParameter(row) > 0.5f)
                    setOwnParameter(row, 0.0f);
            for (int row : {kArpeggiatorUp, kArpeggiatorDown, kArpeggiatorUpDown})
                if (row != index)
                    setOwnParameter(row, 0.0f);
        }
        updateArpeggiatorMode();
        break;
    case kArpeggiatorGate: arp.gate = gateOf(x); break;
    case kArpeggiatorHold: applyHold(x > 0.5f); break;
    case kArpeggiatorOctaves: arp.octaveCount = std::clamp(indexOf(index, x), 1, 3); break;
    case kStepSequencerRecord:
        if (x > 0.5f) {
            setOwnParameter(kStepSequencerPlayback, 0.0f);
            for (int row : {kArpeggiatorUp, kArpeggiatorDown, kArpeggiatorUpDown})
                setOwnParameter(row, 0.0f);
        } else if (patternCleared) {
            // Ends the first recording after a clear: the cursor position becomes the pattern
            // length. This has to come before updateSequencer, which puts the cursor back to 0.
            patternCleared = false;
            setOwnParameter(kStepSequencerNumPlaybackSteps,
                            normalisedOf(kStepSequencerNumPlaybackSteps, sequencer.currentStep));
        }
        updateSequencer();
        break;
    case kStepSequencerPlayback:
        if (x > 0.5f) {
            if (getParameter(kStepSequencerRecord) > 0.5f)
                setOwnParameter(kStepSequencerRecord, 0.0f);
            for (int row : {kArpeggiatorUp, kArpeggiatorDown, kArpeggiatorUpDown})
                setOwnParameter(row, 0.0f);
        } else {
            sequencer.legato = false;
        }
        updateSequencer();
        break;
    case kStepSequencerClear:
        // The pattern buttons act when pressed, not when prepare applies a stored row again (a
        // preset load would otherwise clear, shift or overwrite the pattern it just loaded).
        if (x > 0.5f && !reapplying) {
            edited = true;
            for (int k = 0; k < kSteps; ++k)
                setOwnParameter(kStepNote1 + k, 1.0f);
            for (int k = 0; k < kSteps; ++k)
                setOwnParameter(kStepGate1 + k, kNonLegatoGate);
            for (int k = 0; k < kSteps; ++k)
                setOwnParameter(kStepEnable1 + k, 1.0f);
            setOwnParameter(kStepSequencerCurrentStep, 0.0f);
            setOwnParameter(kStepSequencerNumPlaybackSteps, 0.0f);
            // Remembered until recording is switched off, where it makes the entered steps set the
            // new length.
            patternCleared = true;
        }
        break;
    case kStepSequencerTimeShiftLeft:
    case kStepSequencerTimeShiftRight:
        if (x > 0.5f && !reapplying) {
            edited = true;
            rotatePattern(index == kStepSequencerTimeShiftLeft);
        }
        break;
    case kStepSequencerCurrentStep: {
        // The row counts steps from 1 and the pattern from 0, so index 1 is step 0; index 0 is
        // held at step 0 as well.
        const int step = std::clamp(indexOf(index, x) - 1, 0, kSteps - 1);
        moveToStep(step);
        // While recording, the legato button mirrors the gate of the step moved to, a gate of
        // exactly 1 meaning legato. In this state the button's own case writes a gate, so the
        // value is only stored.
        if (recording)
            storeParameter(kStepSequencerLegato,
                           sequencer.stepGates[static_cast<std::size_t>(step)] == 1.0f ? 1.0f : 0.0f);
        break;
    }
    case kStepSequencerNumPlaybackSteps: sequencer.stepCount = std::clamp(indexOf(index, x), 2, kSteps); break;
    case kStepSequencerTie:
    case kStepSequencerRest:
        // Pressed buttons only, as Clear above: a stored row applied again enters nothing.
        if (x > 0.5f && !reapplying)
            enterTieOrRest(index == kStepSequencerTie ? kTieNote : kRestNote);
        break;
    case kStepSequencerLegato:
        // While recording the button writes the current step's gate; prepare applying the stored
        // row again leaves the gate the state holds (it would overwrite that step's gate).
        if (recording && !reapplying)
            setOwnParameter(kStepGate1 + sequencer.currentStep, x > 0.5f ? 1.0f : kNonLegatoGate);
        else
            sequencer.legato = x > 0.5f;
        break;
    case kStepSequencerTranspose: sequencer.tracks[0].transpose = indexOf(index, x); break;
    case kStepSequencerClockSource:
    case kStepSequencerStepSpeed: updateStepLength(); break;
    case kStepSequencerSwing: setSwing(x); break;
    default: break;
    }
}

void Sh101::applyStepRow(int index, float x) noexcept {
    using namespace Sh101Rows;
    auto& steps = sequencer.tracks[0].steps;
    // Notes, gates and enables lie in three consecutive runs, so testing the upper bounds in this
    // order finds the run, and subtracting its first row gives the step. The upper note limit lets
    // the rest marker through.
    if (index < kStepGate1)
        steps[static_cast<std::size_t>(index - kStepNote1)].note = std::clamp(indexOf(index, x), 0, kRestNote);
    else if (index < kStepEnable1)
        sequencer.stepGates[static_cast<std::size_t>(index - kStepGate1)] = stepGateOf(x);
    else
        steps[static_cast<std::size_t>(index - kStepEnable1)].on = x > 0.5f ? 1 : 0;
}

void Sh101::updateArpeggiatorMode() noexcept {
    using namespace Sh101Rows;
    const bool u = getParameter(kArpeggiatorUp) > 0.5f;
    const bool d = getParameter(kArpeggiatorDown) > 0.5f;
    const bool ud = getParameter(kArpeggiatorUpDown) > 0.5f;
    const bool on = u || d || ud;
    // A switch-on places the arpeggio by the mode in force before this change (the first one
    // after construction, mode 0, starts at step 0 going up); the new mode steps on from there.
    switchArpeggiator(on, false);
    // If several buttons are on, up wins over down and down over up/down. With none on, the last
    // mode is kept.
    if (on)
        arp.mode = u ? Midi::Arp::kUp : (d ? Midi::Arp::kDown : Midi::Arp::kUpDown);
}

void Sh101::updateSequencer() noexcept {
    using namespace Sh101Rows;
    const bool rec = getParameter(kStepSequencerRecord) > 0.5f;
    const bool play = getParameter(kStepSequencerPlayback) > 0.5f;
    sequencerActive = rec || play;
    // Reads the recording state from before this change, so it must stay above the assignment of
    // the new one.
    sequencer.restartPending = !recording;
    sequencer.startDelay = 0;
    sequencer.elapsed = sequencer.stepLength;
    recording = rec;
    sequencer.fullCycle = rec;
    // Recording keeps the cursor where it stands. Otherwise the pattern goes back to step 0 with
    // even swing, and a restart is pending only if playback is on.
    if (rec) {
        showStep();
        return;
    }
    sequencer.currentStep = 0;
    sequencer.swingParity = 0;
    sequencer.restartPending = sequencerActive;
    showStep();
}

void Sh101::updateStepLength() noexcept {
    using namespace Sh101Rows;
    if (getParameter(kStepSequencerClockSource) > 0.5f) {
        const float factor =
            sh101DivisionFactor(indexOf(kStepSequencerStepSpeed, getParameter(kStepSequencerStepSpeed)));
        // Beats per sample times the factor is steps per sample, and the inverse is the step in
        // samples: 120 bpm at 48000 Hz with a factor of 4 gives 6000.
        setStepLength(std::trunc(1.0 / (beatsPerSample() * static_cast<double>(factor))));
    } else {
        // Half the increment is the cycles per sample, so one step lasts one LFO cycle: at 2 Hz
        // and 48000 Hz about 24000 samples.
        setStepLength(std::trunc(1.0 / (static_cast<double>(lfo.increment) * 0.5)));
    }
}

void Sh101::updateLfoRate() noexcept {
    using namespace Sh101Rows;
    const float x = getParameter(kLfoSpeed);
    double rate = 0.0;
    // The synced speed is looked up in the sequencer's division list, though x comes from the LFO
    // row. The sample rate multiplied in here cancels against the inverse rate below.
    if (getParameter(kLfoSync) > 0.5f)
        rate = beatsPerSample() * static_cast<double>(sh101DivisionFactor(indexOf(kStepSequencerStepSpeed, x))) *
               static_cast<double>(settings.sampleRate);
    else
        rate = static_cast<double>(sh101LfoRateHz(x));
    double d = rate * static_cast<double>(settings.inverseRate);
    // A stopped or broken rate still moves the LFO a little, so its cutting loop advances.
    d = std::isfinite(d) ? std::clamp(d, 1.0e-9, 0.5) : 1.0e-9;
    // The phase spans 2, from -1 to 1, hence the doubling. At 4 Hz and 48000 Hz, d is 1/12000, the
    // increment 1/6000 and one unit of phase takes 6000 samples.
    lfo.increment = static_cast<float>(2.0 * d);
    lfo.samplesPerUnit = static_cast<float>(1.0 / (2.0 * d));
    // With the LFO as clock the step length comes from the increment just set, so it must follow
    // it.
    if (getParameter(kStepSequencerClockSource) <= 0.5f)
        updateStepLength();
}

void Sh101::recordKey(int note, int velocity) noexcept {
    using namespace Sh101Rows;
    // The index is taken before advanceStep moves the cursor; the row writes below still belong to
    // the step just recorded.
    const int k = std::clamp(sequencer.currentStep, 0, kSteps - 1);
    auto& step = sequencer.tracks[0].steps[static_cast<std::size_t>(k)];
    step.note = note;
    step.velocity = static_cast<uint8_t>(velocity);
    step.on = 1;
    advanceStep(k);
    setOwnParameter(kStepGate1 + k, getParameter(kStepSequencerLegato) > 0.5f ? 1.0f : kNonLegatoGate);
    // The step already holds the note and the on flag, so these rows are only stored.
    storeParameter(kStepNote1 + k, normalisedOf(kStepNote1 + k, note));
    storeParameter(kStepEnable1 + k, 1.0f);
    showStep();
    // The length follows the cursor after each key: with the cursor on step 3, the row gets index
    // 3.
    setOwnParameter(kStepSequencerNumPlaybackSteps,
                    normalisedOf(kStepSequencerNumPlaybackSteps, sequencer.currentStep));
}

void Sh101::enterTieOrRest(int note) noexcept {
    using namespace Sh101Rows;
    const int k = std::clamp(sequencer.currentStep, 0, kSteps - 1);
    auto& step = sequencer.tracks[0].steps[static_cast<std::size_t>(k)];
    // Outside recording the step is left alone, and the row is rewritten with the note it already
    // holds. While recording, the marker takes the place of a note and the cursor moves on.
    if (recording) {
        step.note = note;
        step.velocity = 127;
        step.on = 1;
        advanceStep(k);
    }
    storeParameter(kStepNote1 + k, normalisedOf(kStepNote1 + k, step.note));
    showStep();
}

void Sh101::rotatePattern(bool left) noexcept {
    using namespace Sh101Rows;
    static constexpr int kRuns[3] = {kStepNote1, kStepGate1, kStepEnable1};
    Midi::rotateStepRows(
        kRuns, 3, std::clamp(sequencer.stepCount, 1, kSteps), left, [this](int row) { return getParameter(row); },
        [this](int row, float value) { setOwnParameter(row, value); });
}

void Sh101::followHostPosition() noexcept {
    // The transpose is dropped even when there is no host step to follow.
    keyboardTranspose = 0;
    int64_t w = 0;
    if (!followHostStep(w))
        return;
    // The LFO takes the phase it has at that position.
    const auto cycle = static_cast<int64_t>(2.0f / lfo.increment);
    // Adding one cycle keeps the remainder positive: with a cycle of 12000 samples, position -3000
    // becomes 9000 and the phase 0.5. The test guards the division by zero.
    if (cycle > 0)
        lfo.phase = static_cast<float>(((w % cycle) + cycle) % cycle) * lfo.increment - 1.0f;
}

} // namespace Vantor::Q6Z::SH101
