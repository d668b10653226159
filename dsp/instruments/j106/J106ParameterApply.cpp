// J106: what each parameter change derives for the voices, the LFO, the arpeggiator and the
// output stage.
#include "dsp/instruments/j106/J106.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/j106/J106Parameters.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::J106 {

namespace {

// Relative pitch offsets of the four unison lanes, scaled by the detune amount; lane 0 stays in
// tune.
constexpr float kJ106UnisonOffsets[4] = {0.0f, 0.02f, -0.0225f, 0.0141667f};
// Indexed by the chorus mode, 0 to 3; applyChorus doesn't read entry 0.
constexpr float kJ106ChorusRates[4] = {0.0f, 0.513f, 0.863f, 9.75f};
constexpr float kJ106ChorusNoise = 0.0005f;
// The tempo a synced rate assumes while the host gives none (0, negative or not finite): the
// plain tempo x cycles-per-beat rate would then be 0 or not a number, and the arpeggiator's
// step fs / rate infinite. The library's classic synths all fall back to the same 120 bpm.
constexpr double kJ106FallbackTempo = 120.0;

bool j106On(float v) noexcept {
    return v > 0.5f;
}

} // namespace

// The same normalised value is read as a free rate in Hz or, when synced, as a choice of division.
// At 120 bpm there are 2 beats per second, so a multiplier of 0.5 gives 1 Hz.
float J106::syncedOrFreeRate(int syncIndex, int speedIndex) const noexcept {
    const float value = getParameter(speedIndex);
    if (!j106On(getParameter(syncIndex)))
        return j106RateHz(value);
    const double tempo =
        streamCopy.tempo > 0.0 && std::isfinite(streamCopy.tempo) ? streamCopy.tempo : kJ106FallbackTempo;
    const int division = j106DivisionType()->normalisedToIndex(value);
    return static_cast<float>(tempo / 60.0) * j106DivisionMultiplier(division);
}

void J106::applyLfoSpeed() noexcept {
    const float rate = syncedOrFreeRate(kLfoSync, kLfoSpeed);
    // A cycle spans 2 units of phase, hence the factor 2: 6 Hz at 48000 Hz steps by 0.00025. The
    // cap of half a cycle per sample keeps the increment at or below 1, which the single wrap in
    // J106Lfo::next can handle.
    lfo.increment = 2.0f * std::min(0.5f, rate * shared.inverseRate);
}

void J106::applyArpeggiatorSpeed() noexcept {
    const float rate = syncedOrFreeRate(kArpeggiatorSync, kArpeggiatorSpeed);
    // Samples per step, so 8 Hz at 48000 Hz gives 6000. The cap comes before the cast, so a tiny
    // or zero rate can't produce a value too large for the integer.
    arp.setStepLength(static_cast<int64_t>(std::min(shared.sampleRate / rate, 1e9f)));
}

void J106::applyPolyphony(int choice) noexcept {
    // Choice 8 means 32 voices, and choices 1 to 7 are the count itself. Choice 0 is also one
    // voice but turns legato on, which choice 1 does not.
    int64_t n = choice == 8 ? 32 : choice;
    if (n == 0)
        n = 1;
    // Voices past the new limit fade out quickly; voices whose key is held keep sounding.
    stopVoicesBeyondPolyphony(n);
    setLegato(choice == 0);
    setReturnToHeldNote(n == 1);
}

// Copies the ratios kept for unison or chord into the lanes in use. Rows that change those ratios
// call this again only while their mode is selected; otherwise the stored ratios wait for the next
// change of mode.
void J106::applyVoiceMode() noexcept {
    for (int lane = 0; lane < 4; ++lane) {
        switch (voiceMode) {
        case 1:
            shared.laneGain[lane] = 0.75f;
            shared.laneRatio[lane] = shared.unisonRatio[lane];
            break;
        case 2:
            shared.laneGain[lane] = 0.5f;
            shared.laneRatio[lane] = shared.chordRatio[lane];
            break;
        default:
            // Outside unison and chord only lane 0 is heard.
            shared.laneGain[lane] = lane == 0 ? 1.0f : 0.0f;
            shared.laneRatio[lane] = 1.0f;
            break;
        }
    }
    repeatedNoteMode = voiceMode == 1 ? Steal : Retrigger;
}

void J106::applyChord() noexcept {
    // 128 lies above the MIDI note range, so unused slots sort behind the real notes.
    int notes[4] = {128, 128, 128, 128};
    const int held = std::min(arp.getNoteCount(), 4);
    for (int i = 0; i < held; ++i)
        notes[i] = arp.getNote(i).note;
    std::sort(notes, notes + 4);
    // Unused slots take the lowest note and so get a shift of 0. Notes 67, 60 and 64 sort to 60,
    // 64, 67, 128, then become 60, 64, 67, 60, and the shifts are 4, 7 and 0 semitones, each
    // divided by 127.
    for (int i = held; i < 4; ++i)
        notes[i] = notes[0];
    for (int k = 1; k < 4; ++k)
        setOwnParameter(kChordModeShift1 + k - 1, held == 0 ? 0.0f : static_cast<float>(notes[k] - notes[0]) / 127.0f);
}

// Stores the setting in shared and also passes it to the voices that exist now, so sounding notes
// follow the change. The arithmetic relies on the eight envelope rows being consecutive, four per
// envelope and in the order of the fields below.
void J106::applyEnvelope(int index, float value) noexcept {
    const bool first = index < kEnv2Attack;
    J106EnvelopeSettings& settings = first ? shared.envelope1 : shared.envelope2;
    const int which = first ? 0 : 1;
    const int field = (index - kEnvAttack) % 4; // attack, decay, sustain, release
    if (field == 2) {
        settings.sustain = value;
        for (std::size_t i = 0; i < voiceManager->count; ++i)
            static_cast<Voice*>(voiceManager->voices[i])->setSustainLevel(which, value);
        return;
    }
    const float seconds = j106EnvelopeSeconds(value);
    // Field numbers and envelope stages differ at the end: sustain is field 2 and has returned
    // above, and release is field 3 and stage 3.
    const int stage = field == 0 ? 0 : (field == 1 ? 1 : 3);
    (field == 0 ? settings.attack : (field == 1 ? settings.decay : settings.release)) = seconds;
    // Voices count stage times in samples, so 0.25 seconds at 48000 Hz becomes 12000.
    const auto samples = static_cast<int64_t>(seconds * shared.sampleRate);
    for (std::size_t i = 0; i < voiceManager->count; ++i)
        static_cast<Voice*>(voiceManager->voices[i])->setStageTime(which, stage, samples);
}

void J106::restartLfo() noexcept {
    if (j106On(getParameter(kLfoResync)))
        lfo.restart();
}

void J106::applyChorus() noexcept {
    // The two switches act as bits, so both on gives mode 3, a setting of its own.
    const int mode = (j106On(getParameter(kChorusMode1)) ? 1 : 0) + (j106On(getParameter(kChorusMode2)) ? 2 : 0);
    chorus.mode = mode;
    chorus.mix = getParameter(kChorusDryWetMix);
    // The noise must be exactly 0 when the chorus is off: endBlock compares it with 0 to decide
    // whether a silent block may stay silent.
    chorus.noise = mode != 0 && j106On(getParameter(kChorusNoiseOnOff)) ? kJ106ChorusNoise : 0.0f;
    // With the chorus off, the last rate, depth and delays stay as they were.
    if (mode != 0) {
        const float fs = shared.sampleRate;
        chorus.rate = kJ106ChorusRates[mode];
        chorus.depth = mode == 3 ? 0.25f : 1.0f;
        // Delays are in samples and follow the sample rate. At 48000 Hz the minimum is 79.68 and
        // the span 256.8; mode 3 shortens them to 39.84 and about 174.9.
        chorus.minimumDelay = 0.00166f * fs * (mode == 3 ? 0.5f : 1.0f);
        chorus.delaySpan = 0.00535f * fs * (mode == 3 ? 0.681f : 1.0f);
    }
    chorusKernel.setMode(mode);
    chorusKernel.setWetTarget(chorus.mix);
}

void J106::applyArpeggiatorSwitch(float value) noexcept {
    // From then on notes sound only through the arpeggiator: keys held so far stop at once.
    switchArpeggiator(j106On(value), true);
}

// Offers the row to four handlers in turn and stops at the first that returns true, so a row
// belongs in just one of them. Each gets the raw normalised value and f, the step index, which is
// 0 for rows whose type has no steps. The type is looked up on each call because the sync rows
// swap the type of their speed rows.
void J106::onParameterChanged(int index, float value) noexcept {
    const xrParameterType* type = ownTable[static_cast<std::size_t>(index)].type;
    const int f = type != nullptr && type->getCount() > 0 ? type->normalisedToIndex(value) : 0;
    if (!applyVoiceRow(index, value, f) && !applyFilterAndAmpRow(index, value, f) &&
        !applyModulationRow(index, value, f))
        applyChorusAndArpeggiatorRow(index, value, f);
}

// Output, polyphony, glide, voice mode and the oscillator section; false for other rows.
bool J106::applyVoiceRow(int index, float value, int f) noexcept {
    switch (index) {
    case kOutputVolume: shared.volume = value; return true;
    case kPolyphony: applyPolyphony(f); return true;
    // Rounds to the nearest of three modes: 0, 0.5 and 1 become 0, 1 and 2.
    case kGlideMode: shared.glideMode = static_cast<int32_t>(2.0f * value + 0.5f); return true;
    case kGlideTime: shared.glideTime = j106GlideSeconds(value); return true;
    case kOscVoiceMode:
        voiceMode = f;
        applyVoiceMode();
        return true;
    case kUnisonDetuneAmount: {
        // The square gives finer control at small amounts, and the constant keeps some detune at
        // 0. Lane 1 runs from a ratio of 1.00128 at value 0 to 1.02 at value 1.
        const float d = 0.936f * value * value + 0.064f;
        for (int lane = 0; lane < 4; ++lane)
            shared.unisonRatio[lane] = 1.0f + d * kJ106UnisonOffsets[lane];
        if (voiceMode == 1)
            applyVoiceMode();
        return true;
    }
    case kChordModeRecord:
        if (j106On(value))
            applyChord();
        return true;
    case kChordModeShift1:
    case kChordModeShift2:
    case kChordModeShift3:
        // f is in semitones: 7 gives a ratio of about 1.498. The three shifts fill entries 1 to 3,
        // and entry 0 is left for the root.
        shared.chordRatio[index - kChordModeShift1 + 1] = std::exp2(static_cast<float>(f) / 12.0f);
        if (voiceMode == 2)
            applyVoiceMode();
        return true;
    case kOsc1Saw: shared.sawOn = j106On(value) ? 1.0f : 0.0f; return true;
    case kOsc1Pulse: shared.pulseOn = j106On(value) ? 1.0f : 0.0f; return true;
    // Both rows recompute the gain from both parameters, so the order in which they arrive doesn't
    // matter. The level is squared and doubled: 0.5 gives 0.5, and 1 gives 2.
    case kSubOn:
    case kSubLevel: {
        const float level = getParameter(kSubLevel);
        shared.subGain = j106On(getParameter(kSubOn)) ? 2.0f * level * level : 0.0f;
        return true;
    }
    case kAnalogueNess:
    case kNoiseLevel:
    case kVcfReso: {
        shared.analogue = getParameter(kAnalogueNess);
        if (index == kVcfReso)
            shared.resonanceTarget = 0.735f * value;
        // Resonance and analogue amount raise a noise floor x, which is why all three rows end
        // here. With both at 1, x is 0.021, so noise is present even at level 0; at level 1 the
        // result is still exactly 1.
        const float x = 0.001f * getParameter(kVcfReso) + 0.02f * shared.analogue;
        shared.noiseLevel = getParameter(kNoiseLevel) * (1.0f - x) + x;
        return true;
    }
    case kPulseWidthModulation:
    case kPulseWidthModulationSource: {
        const float depth = getParameter(kPulseWidthModulation);
        // f can't be used here, as it belongs to the row that changed, which may be the depth.
        // Only the selected source receives the depth and the other three are zeroed.
        const int source =
            ownTable[kPulseWidthModulationSource].type->normalisedToIndex(getParameter(kPulseWidthModulationSource));
        shared.pwmLfo = source == 0 ? depth : 0.0f;
        shared.pwmManual = source == 1 ? depth : 0.0f;
        shared.pwmEnv1 = source == 2 ? depth : 0.0f;
        shared.pwmEnv2 = source == 3 ? depth : 0.0f;
        return true;
    }
    default: return false;
    }
}

// Filter, high-pass, amplifier and envelopes; false for other rows.
bool J106::applyFilterAndAmpRow(int index, float value, int f) noexcept {
    switch (index) {
    // The cube leaves most of the range for slight vibrato: 0.5 gives 0.125.
    case kLfoPitchModulationAmount: shared.lfoPitchDepth = value * value * value; return true;
    case kVcfCutoff: shared.cutoffTarget = value; return true;
    case kVcfKeyboardAmount: shared.keyTracking = value; return true;
    case kVcfEnvAmount:
    case kVcfEnvInvert: {
        const float amount = getParameter(kVcfEnvAmount);
        // The square sets the size and the invert switch only the sign, so either row can change
        // alone.
        shared.envelopeAmount = amount * amount * (j106On(getParameter(kVcfEnvInvert)) ? -1.0f : 1.0f);
        return true;
    }
    case kVcfLfoAmount: shared.filterLfoAmount = value; return true;
    case kVcfVelocity: shared.filterVelocity = value; return true;
    case kHpfFrequency: {
        // w is the cutoff as a fraction of the sample rate. At 0.01 the polynomial gives about
        // 0.0286, and postProcessShelfAndHighPass then uses 1 minus that, about 0.971, as its
        // gain.
        const float w = j106HighPassHz(value) * shared.inverseRate;
        highPassCoefficient = ((1.448f * w - 3.482f) * w + 2.897f) * w;
        return true;
    }
    case kVcaMode:
        // One of the three weights is 1 and the others 0, which selects envelope 1, envelope 2 or
        // the gate.
        shared.vcaEnv1 = f == 0 ? 1.0f : 0.0f;
        shared.vcaEnv2 = f == 1 ? 1.0f : 0.0f;
        shared.vcaGate = f == 2 ? 1.0f : 0.0f;
        return true;
    case kVcaVelocity: shared.ampVelocity = value; return true;
    case kEnvAttack:
    case kEnvDecay:
    case kEnvSustain:
    case kEnvRelease:
    case kEnv2Attack:
    case kEnv2Decay:
    case kEnv2Sustain:
    case kEnv2Release: applyEnvelope(index, value); return true;
    default: return false;
    }
}

// LFO, mod wheel and bend; false for other rows.
bool J106::applyModulationRow(int index, float value, int f) noexcept {
    switch (index) {
    case kLfoShape: lfo.setShape(f); return true;
    case kLfoSync:
        // The speed row keeps its value, but the value now means a division instead of a rate, or
        // the reverse. The type is swapped before the observer hears of it, so a fresh read of the
        // row finds the new one.
        ownTable[kLfoSpeed].type = j106On(value) ? j106DivisionType() : j106RateType();
        applyLfoSpeed();
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kLfoSpeed, nullptr, 0, 0.0f);
        return true;
    case kLfoSpeed: applyLfoSpeed(); return true;
    case kLfoDelay:
        shared.lfoDelayLength = static_cast<int32_t>(j106LfoSeconds(value) * shared.sampleRate);
        // Voices that already exist get the new length too, not just the shared setting.
        for (std::size_t i = 0; i < voiceManager->count; ++i)
            static_cast<Voice*>(voiceManager->voices[i])->setLfoDelay(shared.lfoDelayLength);
        return true;
    case kLfoRamp:
        shared.lfoRampLength = static_cast<int32_t>(j106LfoSeconds(value) * shared.sampleRate);
        for (std::size_t i = 0; i < voiceManager->count; ++i)
            static_cast<Voice*>(voiceManager->voices[i])->setLfoRamp(shared.lfoRampLength);
        return true;
    case kLfoTriggerMode:
        lfoManual = j106On(value);
        // The trigger row moves the gate only in manual mode. Without reopening it here, a gate
        // left closed would keep the LFO buffer at 0 in renderVoices.
        if (!lfoManual)
            lfoGate = true;
        // Replays the trigger's present value, so that on entering manual mode the gate matches
        // the switch at once.
        onParameterChanged(kLfoTrigger, getParameter(kLfoTrigger));
        return true;
    case kLfoTrigger:
        if (lfoManual) {
            // Runs on each change of the trigger in manual mode, on or off, but moves the phase
            // only if resync is on.
            restartLfo();
            lfoGate = j106On(value);
        }
        return true;
    case kModWheelParameter: shared.modWheel = value; return true;
    case kPitchBendUpRange:
    case kPitchBendDownRange:
        // The ranges live in the patch, which puts them into its bend events.
        if (owningPatch != nullptr)
            owningPatch->setParameter(index == kPitchBendUpRange ? 26 : 27, static_cast<float>(f) / 24.0f);
        return true;
    case kModWheelLfoDco: shared.wheelToPitch = value; return true;
    case kModWheelLfoVcf: shared.wheelToFilter = value; return true;
    case kPitchBendVcf: shared.bendToFilter = value; return true;
    default: return false;
    }
}

// Chorus, arpeggiator and the filter's drive; false for other rows.
bool J106::applyChorusAndArpeggiatorRow(int index, float value, int f) noexcept {
    switch (index) {
    case kChorusMode1:
    case kChorusMode2:
    case kChorusNoiseOnOff:
    case kChorusDryWetMix: applyChorus(); return true;
    case kArpeggiatorOnOff: applyArpeggiatorSwitch(value); return true;
    case kArpeggiatorSync:
        // Same swap as for the LFO speed: type first, then the step length, then the observer.
        ownTable[kArpeggiatorSpeed].type = j106On(value) ? j106DivisionType() : j106RateType();
        applyArpeggiatorSpeed();
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kArpeggiatorSpeed, nullptr, 0, 0.0f);
        return true;
    case kArpeggiatorSpeed: applyArpeggiatorSpeed(); return true;
    // Holds the octave count within 1 to 3, even for a step index of 0.
    case kArpeggiatorRange: arp.octaveCount = std::clamp(f, 1, 3); return true;
    case kArpeggiatorHold: applyHold(j106On(value)); return true;
    case kArpeggiatorGate: arp.gate = gateOf(value); return true;
    case kArpeggiatorMode: arp.mode = f; return true;
    case kFilterSaturation:
        // Runs from 1 down to 0.1 as the value goes from 0 to 1. It doesn't reach 0, so the
        // inverse stays between 1 and 10.
        shared.saturation = 1.0f - 0.9f * value;
        shared.inverseSaturation = 1.0f / shared.saturation;
        return true;
    // Higher values lower this gain: 0 gives 4, 0.5 gives 1 and 1 gives 0.25.
    case kFilterDrive: shared.driveGain = std::exp2(2.0f - 4.0f * value); return true;
    default: return false;
    }
}

void J106::onResume() {
    // The resume prepared the synth: the chorus takes its settings at once, without a glide.
    applyChorus();
    // Comes after applyChorus, which has by then recomputed the delays of an active mode for the
    // current sample rate and handed over the mode and wet target.
    chorusKernel.prepare(shared.sampleRate, shared.inverseRate);
}

} // namespace Vantor::Q6Z::J106
