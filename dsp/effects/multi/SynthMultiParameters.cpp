// SynthMulti: parameter conversions, the compressor gains and the delay times.
#include <algorithm>
#include <cmath>

#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/VintageTremolo.h"
#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiTables.h"
#include "dsp/effects/multi/SynthMultiTypes.h"
#include "dsp/effects/pitch/PitchShifter.h"

namespace Vantor::Q6Z {

namespace {

namespace T = SynthMultiTypes;
namespace Tables = SynthMultiTables;

// Option i of n is chosen by the normalised value i / (n − 1).
int synthMultiOption(float x, int n) noexcept {
    // Adding 0.5 before the cast rounds to the nearest option: with n = 4, x = 0.34 gives 3 × 0.34
    // + 0.5 = 1.52, so option 1. The clamp keeps the result usable as a table index.
    return std::clamp(static_cast<int>((n - 1) * x + 0.5f), 0, n - 1);
}

// Bipolar square law around the middle: x = 0.5 gives 0, x = 1 gives +2 and x = 0.25 gives −0.5.
// The sign is restored by hand because squaring loses it, and `on` = 0 turns the amount into zero
// whatever x is.
float synthMultiEnvelopeAmount(float x, float on) noexcept {
    const float v = (2.0f * x - 1.0f) * on;
    return v > 0.0f ? 2.0f * v * v : -2.0f * v * v;
}

// Through and effect gains of a send amount: the effect rises to full by the middle, then the
// through signal falls away.
void synthMultiSendGains(float v, SynthMultiGlide& through, SynthMultiGlide& effect) noexcept {
    // Both branches give 1 and 1 at v = 0.5, so the curves join without a jump. At v = 0.25 the
    // effect is at 0.25 under a full through signal; at v = 0.75 the through signal has dropped to
    // 0.25. At v = 0 the effect is silent, which is how the on switches mute a send.
    if (v <= 0.5f) {
        through.target = 1.0f;
        effect.target = 4.0f * v * v;
    } else {
        through.target = (2.0f - 2.0f * v) * (2.0f - 2.0f * v);
        effect.target = 1.0f;
    }
}

} // namespace

// A value outside 0..1 (a damaged preset) is stored as given but applied clamped to 0..1, so that
// no conversion leaves its range (a delay length past the line, an infinite frequency).
void SynthMulti::setParameter(int64_t index, float value_) noexcept {
    // A false return ends the call before anything is applied, so no derived state changes for it.
    if (!storeParameter(index, value_))
        return;
    const float x = std::clamp(value_, 0.0f, 1.0f);
    // Manual equaliser rows are looked up before the role table. Of the remaining rows, a negative
    // role means the row has no shared Parameter and goes to applyExtraRow.
    if (const ManualEqRow* r = findManualEq(index)) {
        applyManualEq(*r, x);
        return;
    }
    const int32_t role = roleOf[static_cast<std::size_t>(index)];
    if (role < 0)
        applyExtraRow(index, x);
    else
        applyRow(static_cast<Parameter>(role), x);
}

// The split relies on the order of the Parameter enumerators: everything up to kFdbkResetThresh
// and from kFdbkHP onwards belongs to the delay side, with the two envelope-to-feedback rows
// picked out by name. An enumerator inserted elsewhere lands in the other switch, whose default
// ignores it silently.
void SynthMulti::applyRow(Parameter p, float x) noexcept {
    if (p <= kFdbkResetThresh || p == kEnvFdbkOn || p == kEnvFdbk || p >= kFdbkHP)
        applyDelayRow(p, x);
    else
        applyReturnRow(p, x);
}

// Handles the inserts, pitch and delay rows. Switches that depend on a second row read both
// through value() instead of x, so the result is the same whichever of the two was set last.
void SynthMulti::applyDelayRow(Parameter p, float x) noexcept {
    xrDSP& distortion = embedded(kDistortionSlot);
    xrDSP& vibrato = embedded(kVibratoSlot);
    xrDSP& tremolo = embedded(kTremoloSlot);
    xrDSP& chorus = embedded(kChorusSlot);
    xrDSP& multiChorus = embedded(kMultiChorusSlot);
    xrDSP& phaser = embedded(kPhaserSlot);
    xrDSP& flanger = embedded(kFlangerSlot);
    switch (p) {
    case kDriveOn: slots[kDistortionSlot].setTarget(x > 0.5f); break;
    case kDistModel: distortion.setParameter(ProfiledDistortion::kModel, x); break;
    case kDistMasterDrive: distortion.setParameter(ProfiledDistortion::kDepth, x); break;
    case kDistMix: distortion.setParameter(ProfiledDistortion::kMix, x); break;
    case kDistSplitHP: distortion.setParameter(ProfiledDistortion::kSplitHP, x); break;
    case kDistSplitLP: distortion.setParameter(ProfiledDistortion::kSplitLP, x); break;
    case kDistSmooth: distortion.setParameter(ProfiledDistortion::kSmooth, x); break;
    case kMod1On:
    case kMod1Mode: {
        // Four modes share two effects: 0 and 1 run the vibrato, 2 and 3 the tremolo. The odd mode
        // of each pair is passed on as the effect's own variant, through kBalance or kMode.
        // Switching off clears both slot targets but keeps mod1Mode.
        mod1Mode = synthMultiOption(value(kMod1Mode), 4);
        const bool on = value(kMod1On) > 0.5f;
        slots[kVibratoSlot].setTarget(on && mod1Mode <= 1);
        slots[kTremoloSlot].setTarget(on && mod1Mode >= 2);
        vibrato.setParameter(DoubleVibrato::kBalance, mod1Mode == 1 ? 1.0f : 0.0f);
        tremolo.setParameter(VintageTremolo::kMode, mod1Mode == 3 ? 1.0f : 0.0f);
        updateDisplayTypes();
        reapply(kMod1Drift);
        reapply(kMod1Rate);
        reapply(kMod1Stereo);
        break;
    }
    case kMod1Rate:
        vibrato.setParameter(DoubleVibrato::kFastRate, x);
        vibrato.setParameter(DoubleVibrato::kSlowRate, x);
        tremolo.setParameter(VintageTremolo::kRate, x);
        break;
    case kMod1Drift: vibrato.setParameter(DoubleVibrato::kDrift, x); break;
    case kMod1Stereo: vibrato.setParameter(DoubleVibrato::kStereo, x); break;
    case kMod1Depth:
        vibrato.setParameter(DoubleVibrato::kDepth, x);
        tremolo.setParameter(VintageTremolo::kDepth, x);
        break;
    case kMod2On:
    case kMod2Mode: {
        mod2Mode = synthMultiOption(value(kMod2Mode), 4);
        const bool on = value(kMod2On) > 0.5f;
        // The mode is used as an offset from kChorusSlot, so the four modulation slots must stay
        // consecutive and in mode order. At most one of them gets a true target.
        for (int m = 0; m < 4; ++m)
            slots[static_cast<std::size_t>(kChorusSlot + m)].setTarget(on && mod2Mode == m);
        updateDisplayTypes();
        reapply(kMod2Fdbk);
        break;
    }
    case kMod2Rate:
        chorus.setParameter(Chorus::kRate, x);
        multiChorus.setParameter(MultiChorus::kRate, x);
        phaser.setParameter(Phaser::kRate, x);
        flanger.setParameter(Flanger::kRate, x);
        break;
    case kMod2Mix:
        chorus.setParameter(Chorus::kMix, x);
        multiChorus.setParameter(MultiChorus::kMix, x);
        phaser.setParameter(Phaser::kMix, x);
        flanger.setParameter(Flanger::kMix, x);
        break;
    case kMod2Stereo:
        // The stereo amount is mapped to the upper half of these phase parameters, 0.5 to 1, while
        // the multi chorus takes the plain value as a width.
        chorus.setParameter(Chorus::kOffset, 0.5f * x + 0.5f);
        phaser.setParameter(Phaser::kOffset, 0.5f * x + 0.5f);
        flanger.setParameter(Flanger::kLfoPhase, 0.5f * x + 0.5f);
        multiChorus.setParameter(MultiChorus::kWidth, x);
        break;
    case kMod2Fdbk:
        chorus.setParameter(Chorus::kFeedback, x);
        phaser.setParameter(Phaser::kFeedback, x);
        // The flanger gets the upper half of its feedback range, so x = 0 arrives as 0.5 and x = 1
        // as 1. The multi chorus is given no feedback here.
        flanger.setParameter(Flanger::kFeedback, 0.5f * x + 0.5f);
        break;
    case kMod2Depth:
        chorus.setParameter(Chorus::kDepth, x);
        multiChorus.setParameter(MultiChorus::kDepth, x);
        phaser.setParameter(Phaser::kDepth, x);
        flanger.setParameter(Flanger::kDepth, x);
        break;
    case kPitchOn:
        // The switch is a factor on the depth, so the depth row has to be applied again for it to
        // act.
        pitchOnGain = x > 0.5f ? 1.0f : 0.0f;
        reapply(kPitchDepth);
        break;
    case kPitchInterval:
    case kPitchDepth: {
        // The shift is normalised over 48 semitones with 0.5 as no shift: +12 semitones gives 12 /
        // 48 + 0.5 = 0.75 and −24 gives 0.
        const int interval = synthMultiOption(value(kPitchInterval), Tables::kPitchIntervals);
        shifter->setParameter(PitchShifter::kShift,
                              Tables::pitchIntervalSemitones[static_cast<std::size_t>(interval)] / 48.0f + 0.5f);
        pitchDepth = value(kPitchDepth) * pitchOnGain;
        // Dry and shifted parts sum to 1, so with pitch off the depth is 0 and the dry signal
        // passes in full.
        pitchDry = 1.0f - pitchDepth;
        break;
    }
    case kPitchMode:
        shifter->setParameter(PitchShifter::kMode, static_cast<float>(synthMultiOption(x, 5)) * 0.25f);
        break;
    case kPitchPosition: pitchIntoDelay = x > 0.5f; break;
    case kDelOn:
        // The switch multiplies the send amount in kDelOutMix. At 0 the through gain goes to 1 and
        // the taps to 0, both by way of their glides.
        delayOnGain = x > 0.5f ? 1.0f : 0.0f;
        reapply(kDelOutMix);
        break;
    case kTapMode:
    case kSync:
        // Tap mode and sync both change what the time rows mean, so the times are applied again.
        // The clear is raised for a tap mode row but not for a sync row.
        tapMode = synthMultiOption(value(kTapMode), 3);
        sync = value(kSync) >= 0.5f;
        updateDisplayTypes();
        reapply(kTime);
        reapply(kTime2);
        if (p == kTapMode)
            raiseClear();
        break;
    case kTime:
    case kTime2:
    // The time rows just raise a flag; computeDelayTimes reads all three values together, so
    // several changes cost one computation.
    case kTapWidth: recompute = true; break;
    case kFeedback:
        // Column 8 of the setup row scales the feedback, so the same knob position yields
        // different gains per setup. This is why applyFeedbackSetup re-applies kFeedback.
        feedback.target = Tables::feedbackSetup[static_cast<std::size_t>(feedbackSetup)][8] * 1.5f * x;
        break;
    case kFdbkSetup: applyFeedbackSetup(synthMultiOption(x, Tables::kFeedbackSetups)); break;
    case kFdbkResetOn: autoClear = x > 0.5f; break;
    // Square law from 1 to 5: x = 0.5 gives a threshold of 2.
    case kFdbkResetThresh: clearThresholdValue = 4.0f * x * x + 1.0f; break;
    case kEnvFdbkOn:
        envFeedbackOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kEnvFdbk);
        break;
    case kEnvFdbk: envToFeedback = synthMultiEnvelopeAmount(x, envFeedbackOn); break;
    case kFdbkHP:
        feedbackHighPass.setOnePoleHighPass(false, T::exponential(T::kHz20To6k).normalisedToPlain(x), rate());
        break;
    case kFdbkLP: {
        const float f = T::exponential(T::kHz200To20k).normalisedToPlain(x);
        // The corner stays below half the rate: past about 0.75 of it the coefficient passes 2 and
        // the feedback low-pass rings up (20 kHz at 22.05 kHz ran the delay up to NaN).
        lowPassCoefficient = onePoleCoefficient(std::min(f / rate(), 0.49f));
        // The blend is 1 up to 6 kHz, falls to 0.5 at 12 kHz and reaches 0 at 20 kHz; 9 kHz gives
        // 0.75 and 16 kHz gives 0.25. It uses the requested frequency, not the one limited by the
        // sample rate.
        lowPassBlend = f <= 6000.0f    ? 1.0f
                       : f <= 12000.0f ? 1.0f - 0.5f * (f - 6000.0f) / 6000.0f
                                       : std::max(0.0f, 0.5f - 0.5f * (f - 12000.0f) / 8000.0f);
        break;
    }
    case kFdbkFilterReso: resonanceAmount = 3.0f * x * x + 1.0f; break;
    // Kept normalised here; the conversion to a frequency is made where the resonance is designed,
    // as in prepareSections.
    case kFdbkResoFreq: resonanceNormalised = x; break;
    case kFdbkLFO: lfoDepth = 0.5f * x * x; break;
    case kFdbkLFORate:
        // The increment covers one control interval, not one sample, so controlInterval must
        // already hold the value for the current rate when this row is applied.
        lfoIncrement = static_cast<double>(T::feedbackLfoRate().normalisedToPlain(x)) * 0.001 * 2.0 *
                       static_cast<double>(controlInterval) / static_cast<double>(rate());
        break;
    // The threshold falls from 4 to 0.05 on a square law, so more distortion means a lower
    // threshold: x = 0.5 gives 1.0375. The floor of 0.05 keeps it above zero.
    case kFdbkDist: clipThreshold = 3.95f * (1.0f - x) * (1.0f - x) + 0.05f; break;
    // Falls in a straight line from 4 to 0.05; x = 0.5 gives 2.025.
    case kFdbkComp: limitScale = 3.95f * (1.0f - x) + 0.05f; break;
    default: break;
    }
}

// Loads one table row into the eight consecutive parameters that start at kFdbkHP. Each goes
// through setParameter, so it is stored and applied like a value from outside. feedbackSetup is
// set first because the kFeedback case indexes the table with it.
void SynthMulti::applyFeedbackSetup(int setup) noexcept {
    feedbackSetup = setup;
    const Tables::FeedbackSetup& values_ = Tables::feedbackSetup[static_cast<std::size_t>(setup)];
    for (int k = 0; k < 8; ++k)
        setParameter(row(static_cast<Parameter>(kFdbkHP + k)), values_[static_cast<std::size_t>(k)]);
    reapply(kFeedback);
    if (observer != nullptr)
        for (int k = 0; k < 8; ++k) {
            // The observer is told after all eight values are in place, so a callback sees the
            // complete setup and not a half-loaded one.
            const int32_t r = row(static_cast<Parameter>(kFdbkHP + k));
            observer->notify(this, xrObserver::ParameterSet, r, nullptr, 0, values[r]);
        }
}

// Handles the reverb, return, compressor, equaliser and output rows that applyRow does not send to
// the delay side.
void SynthMulti::applyReturnRow(Parameter p, float x) noexcept {
    switch (p) {
    case kRevOn:
        reverbOnGain = x > 0.5f ? 1.0f : 0.0f;
        reapply(kRevOutMix);
        break;
    case kSpaceMode: {
        reverbModeIndex = synthMultiOption(x, Tables::kReverbModes);
        const Tables::ReverbMode& m = Tables::reverbMode[static_cast<std::size_t>(reverbModeIndex)];
        tank.setDensity(m.density);
        tank.setRoomSize(m.roomSize);
        tank.setAmbience(m.ambience);
        tank.setDecayLow(m.decayLow);
        tank.setHighCrossover(0.4f);
        tank.setLowCrossover(0.75f);
        // The decay boost depends on the mode, so the decay time is worked out again whenever the
        // mode changes.
        applyReturnRow(kSpaceTime, value(kSpaceTime));
        break;
    }
    case kSpaceTime: {
        reverbTime = x;
        const float boost = Tables::reverbMode[static_cast<std::size_t>(reverbModeIndex)].decayBoost;
        // The boost fades in over the first quarter of the range and out towards the top, so x = 0
        // stays 0 and x = 1 stays 1. With a boost of 0.2, x = 0.25 gives 0.25 + 0.75 × 1 × 0.2 =
        // 0.4.
        tank.setDecayTime(x + (1.0f - x) * std::min(4.0f * x, 1.0f) * boost);
        break;
    }
    // Inverted: more damping is a smaller high-frequency decay.
    case kSpaceDamp: tank.setDecayHigh(1.0f - x); break;
    case kSpacePreDel:
        preDelayTarget = static_cast<int32_t>(T::preDelay().normalisedToPlain(x) * rate() * 0.001f);
        break;
    case kEnvMixOn:
        envMixOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kEnvMix);
        break;
    case kEnvMix: envToMix = synthMultiEnvelopeAmount(x, envMixOn); break;
    case kWetEQOn: wetEqOn.target = x > 0.5f ? 1.0f : 0.0f; break;
    // The shelves take A = 10^(g / 20) as the cookbook's A: 2g dB beyond the corner.
    case kLow: lowShelfA.target = std::pow(10.0f, (24.0f * x - 12.0f) / 20.0f); break;
    case kHigh: highShelfA.target = std::pow(10.0f, (24.0f * x - 12.0f) / 20.0f); break;
    // A plain value without a glide: prepareSections keeps an old and a new high-pass with a fade
    // for this filter, while the low-pass frequency is glided.
    case kHP: highPassFrequency = T::exponential(T::kHz20To6k).normalisedToPlain(x); break;
    case kLP: lowPassFrequency.target = T::exponential(T::kHz200To20k).normalisedToPlain(x); break;
    case kBalance: {
        // Approximates an equal-power pan without trigonometry. At x = 0.5, q is 0.2071 and both
        // sides get 0.3536, which is 0.707 of the 0.5 one side has at either end.
        const float q = (x - x * x) * 0.82843f;
        balanceLeft.target = ((1.0f - x) + q) * 0.5f;
        balanceRight.target = (q + x) * 0.5f;
        break;
    }
    case kWidth: returnWidth.target = x; break;
    case kCompOn:
        // The depth is multiplied by this switch, and the make-up row is sent again where the
        // layout has one; a negative makeUpRow means it has none.
        compressorOn = x > 0.5f ? 1.0f : 0.0f;
        reapply(kCompDepth);
        if (layout.makeUpRow >= 0)
            setParameter(layout.makeUpRow, values[layout.makeUpRow]);
        break;
    case kCompAttack: mainCompressor->setParameter(Compressor::kAttack, 0.7f * x + 0.1f); break;
    case kCompRelease: mainCompressor->setParameter(Compressor::kRelease, 0.4f * x + 0.4f); break;
    case kCompDepth:
        compressorDepth = compressorOn * x;
        updateCompressorGains();
        break;
    case kCompRouting:
        routing = synthMultiOption(x, 3);
        updateCompressorGains();
        break;
    case kDelOutMix: synthMultiSendGains(x * delayOnGain, delayThrough, delayTaps); break;
    case kRevOutMix: synthMultiSendGains(x * reverbOnGain, reverbThrough, reverbWet); break;
    case kCombinedMix: mixAmount = x; break;
    case kEQOn:
    case kEQMode: {
        const bool on = value(kEQOn) > 0.5f;
        eqMode = synthMultiOption(value(kEQMode), 32);
        // Mode 0 is the manual equaliser and modes 1 to 31 are profiles, so the two slots never
        // both get a true target. The factor 0.032258 is 1 / 31, which spreads the mode index over
        // 0 to 1.
        slots[kProfiledEqSlot].setTarget(on && eqMode > 0);
        slots[kManualEqSlot].setTarget(on && eqMode == 0);
        embedded(kProfiledEqSlot).setParameter(ProfiledEQ::kProfile, static_cast<float>(eqMode) * 0.032258f);
        if (p == kEQMode) {
            updateDisplayTypes();
            for (int32_t k = 0; k < layout.manualEqCount; ++k)
                setParameter(layout.manualEq[k].row, values[layout.manualEq[k].row]);
        }
        break;
    }
    case kEQDepth:
        eqDepth = x;
        embedded(kProfiledEqSlot).setParameter(ProfiledEQ::kDepth, x);
        // The depth scales the manual gains inside applyManualEq, so the gain rows must be sent
        // again; the other manual rows do not depend on it.
        for (int32_t k = 0; k < layout.manualEqCount; ++k)
            if (layout.manualEq[k].gain)
                setParameter(layout.manualEq[k].row, values[layout.manualEq[k].row]);
        break;
    case kOutWidth: outWidth.target = x; break;
    case kOutGain: outGain.target = x * x; break;
    case kOutLimit:
        limiterThreshold = std::pow(10.0f, (T::limiterThreshold().normalisedToPlain(x) - 0.05f) / 20.0f);
        // The top of the range switches the limiter off altogether instead of running it at its
        // highest threshold.
        limiterOn = x < 1.0f;
        break;
    default: break;
    }
}

void SynthMulti::applyManualEq(const ManualEqRow& r, float x) noexcept {
    // Gains are scaled around their middle, so 0.5 stays 0.5 at every depth: x = 0.9 at depth 0.5
    // gives 0.4 × 0.5 + 0.5 = 0.7. Rows that are not gains pass unchanged.
    embedded(kManualEqSlot).setParameter(r.embedded, r.gain ? (x - 0.5f) * eqDepth + 0.5f : x);
}

// Turns the depth into a threshold of 0 to −60 dB and derives reciprocal gains from it. The main
// compressor's own threshold is set once in prepare, so depth acts through preGain and postGain.
// Must run after a change of depth or routing.
void SynthMulti::updateCompressorGains() noexcept {
    const float t = -60.0f * compressorDepth;
    postGain = std::pow(10.0f, t / 20.0f);
    preGain = 1.0f / postGain;
    float target = 1.0f;
    const float knee = routing == kRouteSidechain ? 12.0f : 8.0f;
    // Compensation starts once the threshold lies below the knee. At depth 0.5, t is −30 dB; with
    // the 8 dB knee c = 10^(−22 / 20) = 0.0794 and the gain is 1 / (1 − 0.9206²), about 6.55. The
    // sidechain's 12 dB knee gives about 4.24, and its gain is capped at 12 because it would pass
    // 100 at full depth.
    if (t + knee < 0.0f) {
        const float c = std::pow(10.0f, (t + knee) / 20.0f);
        target = 1.0f / (1.0f - (1.0f - c) * (1.0f - c));
        if (routing == kRouteSidechain)
            target = std::min(target, 12.0f);
    }
    compensationRaw = target;
    compensation.target = compensationRaw * makeUpGain;
}

// The raw compensation is kept apart from the make-up gain, so either can change without undoing
// the other.
void SynthMulti::setMakeUpGain(float gain) noexcept {
    makeUpGain = gain;
    compensation.target = compensationRaw * makeUpGain;
}

// Square law from 1 ms to 4000 ms, giving finer steps at short times: t = 0.5 gives 1000.75 ms,
// which is 48036 samples at 48 kHz.
int32_t SynthMulti::unsyncedLength(float t) const noexcept {
    const double ms = 1.0 + 3999.0 * static_cast<double>(t) * static_cast<double>(t);
    return static_cast<int32_t>(ms * 0.001 * static_cast<double>(rate()));
}

double SynthMulti::syncedLength(float t) const noexcept {
    const int index = synthMultiOption(t, Tables::kTempoDivisions);
    double s = static_cast<double>(Tables::syncDivisionBeats[static_cast<std::size_t>(index)]) * samplesPerBeat;
    // Written as a negated test so that a NaN length also returns 0, along with a zero or negative
    // tempo length.
    if (!(s > 0.0))
        return 0.0;
    const auto n = static_cast<double>(lineLeft.size());
    // A division too long for the line is halved until it fits, which keeps it on the beat grid
    // where a clamp would not: 384000 samples against a line of about 194400 become 192000.
    while (std::trunc(s) > n)
        s *= 0.5;
    return s;
}

// The three taps' lengths and gains. A tap may come out negative (Single mode with a spread
// wider than twice the main delay): it then reads ahead of the write position, that is the
// line's oldest content. Every length is limited to less than the line length either way, so
// one wrap brings the read position into the line.
void SynthMulti::computeDelayTimes() noexcept {
    recompute = false;
    const float t1 = value(kTime), t2 = value(kTime2), w = value(kTapWidth);
    const double fs = static_cast<double>(rate());
    const auto n = static_cast<int32_t>(lineLeft.size());
    auto length = [&](float t) { return sync ? static_cast<int32_t>(syncedLength(t)) : unsyncedLength(t); };
    int32_t fb = 0, a = 0, b = 0;
    if (tapMode == kSingle) {
        int32_t main = 0;
        if (sync) {
            double s = syncedLength(t1);
            // Single mode reserves another 50 ms beyond the main length for the later tap, so a
            // synced time may be halved here although syncedLength accepted it.
            while (s > 0.0 && std::trunc(s + 0.05 * fs + 0.5) > static_cast<double>(n))
                s *= 0.5;
            main = static_cast<int32_t>(s);
        } else {
            main = unsyncedLength(t1);
        }
        // The spread is split evenly around the main delay: 20 ms puts one tap 10 ms early and the
        // other 10 ms late, 480 samples each way at 48 kHz. The feedback tap stays at the centre.
        const double spread = 0.5 * static_cast<double>(T::spreadTime().normalisedToPlain(t2)) * 0.001 * fs;
        fb = main;
        a = static_cast<int32_t>(static_cast<double>(main) - spread);
        b = static_cast<int32_t>(static_cast<double>(main) + spread);
    } else {
        fb = a = length(t1);
        // Dual mode takes the second tap from the second time. Cross mode leaves it at 0 and gives
        // it no gain below.
        b = tapMode == kDual ? length(t2) : 0;
    }
    const int32_t limit = std::max(0, n - 1);
    const int32_t lengths[kNumTaps] = {fb, a, b};
    for (int k = 0; k < kNumTaps; ++k)
        taps[static_cast<std::size_t>(k)].target = std::clamp(lengths[k], -limit, limit);
    mainLength = taps[kFeedbackTap].target;
    const bool cross = tapMode == kCross;
    // With width 1 the gains are 1, 0, 0, 1 and with width 0 all four are 1. Cross mode ignores
    // the width.
    tapGains[0].target = 1.0f;
    tapGains[1].target = cross ? 1.0f : 1.0f - w;
    tapGains[2].target = cross ? 0.0f : 1.0f - w;
    tapGains[3].target = cross ? 0.0f : 1.0f;
}

} // namespace Vantor::Q6Z
