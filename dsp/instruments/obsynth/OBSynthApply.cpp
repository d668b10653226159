// OBSynth parameter application: what every row change does to the values the voices read.
#include "dsp/parts/common/UnisonVoiceManager.h"
#include "dsp/instruments/obsynth/OBSynth.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::OBSynth {

namespace {

inline float obApplyClamp01(float x) noexcept {
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// How a route's amount row becomes its depth.
enum RouteKind { kRaw, kPitch, kBipolar, kLevel };

inline float obRouteValue(RouteKind kind, float v) noexcept {
    switch (kind) {
    case kPitch: return v - 0.5f;
    case kBipolar: return 2.0f * v - 1.0f;
    case kLevel: return 2.0f * (2.0f * v - 1.0f);
    default: return v;
    }
}

// Entry i describes target i, so the order must match both the switch rows and the amount rows. A
// target added to the count without an entry here would silently become kRaw, the enumerator with
// value 0.
constexpr RouteKind kObEnv3Kinds[OBSynthRows::kEnv3TargetCount] = {
    kRaw, kPitch, kPitch, kBipolar, kBipolar, kBipolar, kBipolar, kBipolar, kBipolar, kLevel, kLevel, kLevel, kLevel};
constexpr RouteKind kObGlobalLfoKinds[OBSynthRows::kGlfoTargetCount] = {
    kPitch, kPitch, kBipolar, kBipolar, kBipolar, kBipolar, kLevel,
    kLevel, kLevel, kLevel,   kBipolar, kBipolar, kBipolar, kBipolar};
constexpr RouteKind kObVoiceLfoKinds[OBSynthRows::kVlfoTargetCount] = {
    kPitch, kPitch, kBipolar, kBipolar, kBipolar, kBipolar, kLevel,  kLevel,
    kLevel, kLevel, kBipolar, kBipolar, kBipolar, kBipolar, kBipolar};
// Cross-modulation: level, shape, PW, cutoff, mode and band-pass raw; the phases v - 0.5; pitch
// bipolar.
constexpr RouteKind kObXModKinds[OBSynthRows::kXModTargetCount] = {kRaw,   kPitch, kBipolar, kRaw, kRaw,
                                                                   kPitch, kRaw,   kRaw,     kRaw};

} // namespace

// Reads the stored row, not the value handed to onParameterChanged, so a row has to be stored
// before it is applied. A row without a type answers 0; values must not be null.
int OBSynth::indexOf(int row) const noexcept {
    const xrParameterType* type = table.row(row).type;
    return type != nullptr ? type->normalisedToIndex(values[row]) : 0;
}

// Converts with the type the row has in this instance's table at the moment, which the mode and
// sync rows can swap. Without a type the normalised value itself comes back.
float OBSynth::plainOf(int row) const noexcept {
    const xrParameterType* type = table.row(row).type;
    return type != nullptr ? type->normalisedToPlain(values[row]) : values[row];
}

// Recomputes the depth that a switch or amount row feeds and answers true, which ends the dispatch
// in onParameterChanged. False means the row belongs to no route.
bool OBSynth::applyRoute(int index) noexcept {
    using namespace OBSynthRows;
    // Switch rows and amount rows are two parallel blocks of the same length, so either kind of
    // row leads to the same target number. The depth is rebuilt from both stored rows, whichever
    // of them changed.
    auto route = [&](int firstSwitch, int firstAmount, int count, const RouteKind* kinds, float* depths, float scale) {
        int target = -1;
        if (index >= firstSwitch && index < firstSwitch + count)
            target = index - firstSwitch;
        else if (index >= firstAmount && index < firstAmount + count)
            target = index - firstAmount;
        if (target < 0)
            return false;
        const bool on = values[firstSwitch + target] >= 0.5f;
        // A route that is switched off gets depth 0 while its amount row keeps its value, so
        // switching it on again brings the old depth back.
        depths[target] = on ? obRouteValue(kinds[target], values[firstAmount + target]) * scale : 0.0f;
        return true;
    };
    if (route(kEnv3GlobalLfoOnOff, kEnv3GlobalLfoAmount, kEnv3TargetCount, kObEnv3Kinds, settings.env3Depth, 1.0f))
        return true;
    if (route(kGlobalLfoOsc1PitchOnOff, kGlobalLfoOsc1PitchAmount, kGlfoTargetCount, kObGlobalLfoKinds,
              settings.globalLfoDepth, 1.0f))
        return true;
    if (route(kVoiceLfoOsc1PitchOnOff, kVoiceLfoOsc1PitchAmount, kVlfoTargetCount, kObVoiceLfoKinds,
              settings.voiceLfoDepth, 1.0f))
        return true;
    // The global amount is already multiplied into each stored depth: a raw amount of 0.5 with a
    // global amount of 0.5 stores 0.25.
    if (route(kOsc2XModTargetOsc1LevelOnOff, kOsc2XModTargetOsc1Level, kXModTargetCount, kObXModKinds,
              settings.xmodDepth, values[kXModGlobalAmount]))
        return true;
    // This pair lies outside the env3Depth table and its amount is used raw, 0..1, with no bipolar
    // mapping.
    if (index == kEnv3FltModeOnOff || index == kEnv3FltModeAmount) {
        settings.env3FilterMode = values[kEnv3FltModeOnOff] >= 0.5f ? values[kEnv3FltModeAmount] : 0.0f;
        return true;
    }
    // Every cross-modulation depth contains this factor, so all are rebuilt from their rows.
    // Rescaling the stored depths instead would fail after a global amount of 0, which wipes them
    // out.
    if (index == kXModGlobalAmount) {
        for (int i = 0; i < kXModTargetCount; ++i) {
            const bool on = values[kOsc2XModTargetOsc1LevelOnOff + i] >= 0.5f;
            settings.xmodDepth[i] =
                on ? obRouteValue(kObXModKinds[i], values[kOsc2XModTargetOsc1Level + i]) * values[kXModGlobalAmount]
                   : 0.0f;
        }
        return true;
    }
    return false;
}

// Entry point for each row change. Routes, generator rows and step data claim their rows and stop
// the dispatch; any other row is offered to all six families, and each ignores the rows it does
// not know.
void OBSynth::onParameterChanged(int index, float value) noexcept {
    if (index < 0 || index >= kParameterCount || values == nullptr)
        return;
    // A value that is NaN or infinite is replaced by the row's stored one, so it does not reach
    // the formulas through v.
    const float v = std::isfinite(value) ? value : values[index];
    if (applyRoute(index) || applyGeneratorRow(index, v) || applyStepDataRow(index, v))
        return;
    applyCalibration(index, v);
    applyVoiceRows(index, v);
    applyOscillatorRows(index, v);
    applyEnvelopeRows(index, v);
    applyModulationAmounts(index, v);
    applyLfoRows(index, v);
}

void OBSynth::applyCalibration(int index, float v) noexcept {
    using namespace OBSynthRows;
    if (index < kVoicesPitchCalibration || index > kPitchStability)
        return;
    // The spread shrinks as the row rises: r is 1.0 at v = 0, 0.7525 at v = 0.5 and 0.01 at v = 1,
    // so some spread between voices remains even at the top.
    const float r = (1.0f - v * v) * 0.99f + 0.01f;
    switch (index) {
    case kVoicesPitchCalibration: settings.pitchSpread = r * 0.0052083335f; break;
    case kVoicesPanCalibration: settings.panSpread = r * 0.33f; break;
    case kVoicesPhaseCalibration: settings.phaseSpread = r * 0.33f * 0.19f; break;
    case kVoicesPulseWidthCalibration: settings.widthSpread = r * 0.0125f; break;
    case kVoicesCutoffCalibration: settings.cutoffSpread = r * 0.03f; break;
    case kVoicesPortamentoCalibration: settings.glideSpread = r * 0.03f; break;
    case kVoicesEnvCalibration: settings.envelopeSpread = r * 0.03f; break;
    case kVoicesLfoCalibration: settings.lfoSpread = r * 0.03f; break;
    // Uses its own curve instead of r, from 0.02 at v = 0 down to 0.001 at v = 1. Any row inside
    // the range without a case of its own would land here too.
    default: settings.pitchStability = (1.0f - v * v) * 0.019f + 0.001f; break;
    }
}

// Derives the group limit, legato, return to held note and note priority together, because all of
// them depend on the polyphony choice or on the limit left after unison. It reads
// settings.unisonCount, which must be current.
void OBSynth::applyPolyphony() noexcept {
    using namespace OBSynthRows;
    static constexpr int kCounts[9] = {1, 1, 2, 3, 4, 5, 6, 7, 32};
    const int choice = std::clamp(indexOf(kPolyphony), 0, 8);
    // The limit counts unison groups, not voices, and the division rounds down: choice 5 allows 4,
    // which with 3 unison voices leaves 1 group, so the synth then plays mono. Choice 8 with 8
    // unison voices leaves 4.
    const int64_t limit = std::max<int64_t>(1, kCounts[choice] / std::max(settings.unisonCount, 1));
    // Groups past the new limit fade out quickly; held groups keep sounding.
    stopVoicesBeyondPolyphony(limit);
    // Legato follows the choice alone. A limit that unison brings down to one group returns to
    // held notes but does not become legato.
    setLegato(choice == 0);
    setReturnToHeldNote(limit == 1);
    // Mono and legato play follow "NotePriority"; polyphonic play keeps last-note priority.
    const int priority = std::min(static_cast<int>(3.0f * values[kNotePriority] + 0.5f), 3);
    // Only published here; processEvent loads it and hands it to the held-note stack before its
    // next event.
    wantedPriority.store(limit == 1 ? priority : 0, std::memory_order_relaxed);
}

void OBSynth::applyOversampling(int choice) noexcept {
    const int previous = settings.oversampling;
    // Choices 0, 1 and 2 give factors 1, 2 and 4.
    const int os = 1 << std::clamp(choice, 0, 2);
    // bendFactor already contains 1 / previous. Multiplying by the previous factor takes that out
    // before the new inverse goes in, so a bend in progress survives the change: from 2 to 4 the
    // factor ends up halved.
    settings.bendFactor *= static_cast<float>(previous);
    settings.oversampling = os;
    settings.inverseOversampling = 1.0f / static_cast<float>(os);
    settings.bendFactor *= settings.inverseOversampling;
    // Has to follow the new settings.oversampling, which the LFO step is divided by.
    applyGlobalLfoRate();
    // The buffers already hold the x4 size (prepare); only the filter states start again.
    firstStage.clear();
    secondStage.clear();
    dcBlocker.clear();
    // Set even when the factor stays the same, since the coefficient also depends on the sample
    // rate and prepare re-applies the rows after a rate change.
    dcBlocker.k = OBSynthDcBlocker::coefficient(settings.sampleRate, os);
    // The voice LFOs count their steps at the voice rate (rate x os): sounding voices take the
    // new factor's step at once, or their LFOs would run at twice or half speed until the next
    // rate change.
    if (os != previous)
        forEachVoice([](OBSynthVoice& voice) { voice.refreshLfoStep(); });
}

void OBSynth::applyVoiceRows(int index, float v) noexcept {
    using namespace OBSynthRows;
    const float rate = settings.sampleRate;
    switch (index) {
    case kPolyphony: applyPolyphony(); break;
    case kNotePriority: applyPolyphony(); break;
    case kUnisonVoices: {
        // The count must be stored before applyPolyphony runs below, which divides by it.
        settings.unisonCount = std::clamp(indexOf(kUnisonVoices), 1, 8);
        static_cast<UnisonVoiceManager<64, 8>*>(voiceManager)
            ->setGroupSize(static_cast<std::size_t>(settings.unisonCount));
        // Uses the normalised row, not the voice count: the gain runs from 1.0 at v = 0 to 0.5 at
        // v = 1.
        settings.unisonGain = 1.0f / (v + 1.0f);
        applyPolyphony();
        break;
    }
    case kUnisonDetuneAmount:
    case kModWheelUnisonDetuneAmount: {
        const float d = values[kUnisonDetuneAmount];
        // A squared curve with a small floor: d = 0.5 gives 0.25075 and d = 0 still gives 0.001.
        // The wheel factor below depends on both rows, so either one recomputes the pair.
        settings.unisonDetune = 0.999f * d * d + 0.001f;
        settings.unisonWheelFactor =
            values[kModWheelUnisonDetuneAmount] >= 0.5f ? 1.0f : settings.unisonDetune - 0.001f;
        break;
    }
    case kGlideMode: settings.glideMode = indexOf(kGlideMode); break;
    case kGlideTime: settings.glideTime = v * v * 0.99f + 0.01f; break;
    case kGlideThreshold:
        // Milliseconds become samples: 100 ms at 44100 Hz is about 4410. The result is tied to the
        // sample rate and has to be derived again when that changes.
        settings.glideThreshold = static_cast<int64_t>(plainOf(kGlideThreshold) * rate * 0.001f);
        break;
    case kGlideTimeMode: {
        settings.glideFixedTime = v >= 0.5f;
        // The stored kGlideTime value stays as it is, but its type and so its plain meaning
        // change; the observer is therefore notified about that row rather than this one.
        table.setType(kGlideTime, settings.glideFixedTime ? obSynthGlideTimeType() : obSynthGlideRateType());
        if (observer != nullptr)
            observer->notify(this, 3, kGlideTime, nullptr, 0, 0.0f);
        break;
    }
    // Squared for finer control at the low end: v = 0.5 gives a gain of 12, v = 1 gives 48.
    case kOutputVolume: settings.outputGain = 48.0f * v * v; break;
    case kPanSpread: forEachVoice([v](OBSynthVoice& voice) { voice.retargetPan(v); }); break;
    case kPanSpreadTime: settings.panSpreadTime = static_cast<int64_t>(plainOf(kPanSpreadTime) * rate); break;
    case kKeyTrackVoicePanAmount: forEachVoice([](OBSynthVoice& voice) { voice.refreshKeyPan(); }); break;
    case kPitchBendUpRange:
    case kPitchBendDownRange:
        // The bend range is not kept in settings. It goes to the patch as index / 24, so 12
        // becomes 0.5, and onPitchBend takes its ranges from the event. Without an owning patch
        // the row has no effect here.
        if (owningPatch != nullptr)
            owningPatch->setParameter(index == kPitchBendUpRange ? 26 : 27, static_cast<float>(indexOf(index)) / 24.0f);
        break;
    case kPitchBendOscMode: settings.bendOscMode = std::clamp(indexOf(kPitchBendOscMode), 0, 2); break;
    case kOversampling: applyOversampling(indexOf(kOversampling)); break;
    default: break;
    }
}

void OBSynth::applyOscillatorRows(int index, float v) noexcept {
    using namespace OBSynthRows;
    switch (index) {
    // Semitones become a frequency ratio: +12 gives 2.0, -12 gives 0.5 and 0 leaves the pitch
    // alone.
    case kOsc1Frequency: settings.osc1Ratio = std::exp2(plainOf(kOsc1Frequency) / 12.0f); break;
    case kOsc2Frequency: settings.osc2Ratio = std::exp2(plainOf(kOsc2Frequency) / 12.0f); break;
    // The plain value is in cents, hence the extra 0.01: 100 cents give a ratio of about 1.0595.
    case kOsc2Detune: settings.osc2Detune = std::exp2(plainOf(kOsc2Detune) * 0.01f / 12.0f); break;
    // The low factor is 1/1024, ten octaves down: a frequency of 440 Hz scaled by it becomes about
    // 0.43 Hz.
    case kOsc2LFO: settings.osc2LfoFactor = v >= 0.5f ? 0.0009765625f : 1.0f; break;
    case kSubPhase: settings.subPhase = 2.0f * v - 1.0f; break;
    case kOsc1Mix:
    // Relies on kOsc2Mix being the row right after kOsc1Mix; slots 2 and 3 belong to the sub and
    // the noise.
    case kOsc2Mix: settings.mixer[index - kOsc1Mix] = v; break;
    case kSubMix: settings.mixer[2] = v; break;
    case kNoiseMix: settings.mixer[3] = v; break;
    case kFltCutoff: settings.filter[0] = v; break;
    case kFltRez: settings.filter[1] = v; break;
    case kFltBandPassXfade: settings.filter[2] = v; break;
    case kFltPoleXfade: settings.filter[3] = v; break;
    default: break;
    }
}

// Finds the envelope by its row range, turns the row into a field number shared by all three
// envelopes, then stores the field and marks that envelope as changed in the sounding voices.
void OBSynth::applyEnvelopeRows(int index, float v) noexcept {
    using namespace OBSynthRows;
    int e = -1;
    int first = 0;
    if (index >= kEnv1Model && index <= kEnv1Release) {
        e = 0;
        first = kEnv1Model;
    } else if (index >= kFltEnvModel && index <= kFltRelease) {
        e = 1;
        first = kFltEnvModel;
    } else if (index >= kEnv3Model && index <= kEnv3Release) {
        e = 2;
        first = kEnv3Model;
    }
    if (e < 0)
        return;
    // Field offsets from the model row: the amp envelope has no delay row.
    int field = index - first;
    // From offset 3 on, the amp envelope's rows move up by one to skip the delay field: its attack
    // at offset 3 becomes field 4, as in the other two envelopes.
    if (e == 0 && field >= 3)
        ++field;
    OBSynthEnvelopeTimes& t = settings.envelopes[e];
    switch (field) {
    // Returns before the loop below, so a model change does not mark the envelope as changed in
    // sounding voices.
    case 0: settings.envelopeModel[e] = std::clamp(indexOf(index), 0, 1); return;
    case 1: t.mode = std::clamp(indexOf(index), 0, 2); break;
    case 2: t.syncIndex = std::clamp(indexOf(index), 0, 17); break;
    case 3: t.delay = plainOf(index); break;
    case 4: t.attack = plainOf(index); break;
    case 5: t.decay = plainOf(index); break;
    case 6: t.sustain = v; break;
    default: t.release = plainOf(index); break;
    }
    forEachVoice([e](OBSynthVoice& voice) { voice.markEnvelopeChanged(e); });
}

void OBSynth::applyModulationAmounts(int index, float v) noexcept {
    using namespace OBSynthRows;
    // Centred amount: the middle of the row is 0 and the ends are -1 and 1.
    const float b = 2.0f * v - 1.0f;
    if (index >= kVelocityEnv1Attack && index < kVelocityEnv1Attack + 6) {
        // A signed square keeps the direction and gives fine control near the centre: v = 0.75
        // gives 1.25, v = 0.25 gives -1.25, and the ends reach ±5.
        settings.velocityEnvelopeTime[index - kVelocityEnv1Attack] = b * std::fabs(b) * 5.0f;
        return;
    }
    if (index >= kKeyTrackEnv1Attack && index < kKeyTrackEnv1Attack + 6) {
        settings.keyTrackEnvelopeTime[index - kKeyTrackEnv1Attack] = b * std::fabs(b) * 5.0f;
        return;
    }
    if ((index >= kVelocityOsc1LevelAmount && index < kVelocityCutoffAmount) ||
        (index >= kKeyTrackOsc1LevelAmount && index < kKeyTrackCutoffAmount)) {
        // Nothing is stored in settings for these rows; the sounding voices are told to work out
        // their level scalers again.
        forEachVoice([](OBSynthVoice& voice) { voice.refreshLevelScalers(); });
        return;
    }
    switch (index) {
    case kVelocityCutoffAmount:
    case kVelocityResonanceAmount:
    case kKeyTrackResonanceAmount: forEachVoice([](OBSynthVoice& voice) { voice.refreshFilterFactors(); }); break;
    case kKeyTrackCutoffAmount: settings.keyTrackCutoff = b; break;
    case kModWheelCutoffAmount: settings.wheelCutoff = b; break;
    case kModWheelResonanceAmount: settings.wheelResonance = b; break;
    case kModWheelFilterModeAmount: settings.wheelFilterMode = b; break;
    case kModWheelFilterModeBPMixAmount: settings.wheelBandPass = b; break;
    case kModWheelOsc1PWAmount: settings.wheelWidth1 = b; break;
    case kModWheelOsc2PWAmount: settings.wheelWidth2 = b; break;
    case kAftertouchCutoffAmount: settings.touchCutoff = b; break;
    case kAftertouchResonanceAmount: settings.touchResonance = b; break;
    case kAftertouchFilterModeAmount: settings.touchFilterMode = b; break;
    case kAftertouchFilterModeBPMixAmount: settings.touchBandPass = b; break;
    default: break;
    }
}

float OBSynth::lfoRateHz(int speedRow, int wheelRow, int syncRow) const noexcept {
    // The wheel is added on the normalised scale, before the conversion to a rate. Speed 0.5 with
    // a wheel row of 0.75 and a scaled wheel of 0.4 gives 0.7; a wheel row of 0.5 cancels the
    // wheel.
    const float e = obApplyClamp01((2.0f * values[wheelRow] - 1.0f) * settings.scaledModWheel + values[speedRow]);
    if (values[syncRow] >= 0.5f) {
        const int d = obSynthDivisionType()->normalisedToIndex(e);
        // secondsPerBeat must be above 0, which updateTempo ensures with its fallback tempo;
        // prepare calls it before the first rate is computed. At 120 bpm this is 2 beats per
        // second, so a multiplier of 4 gives 8 Hz.
        const double beatsPerSecond = 1.0 / settings.secondsPerBeat;
        return static_cast<float>(beatsPerSecond * obSynthDivisionMultiplier(d));
    }
    return obSynthRateHz(e);
}

void OBSynth::applyGlobalLfoRate() noexcept {
    using namespace OBSynthRows;
    const float hz = lfoRateHz(kGlobalLfoSpeed, kModWheelGlobalLfoSpeedAmount, kGlobalLfoSync);
    // The LFO phase starts at -1 and a cycle spans 2, hence the doubling. The cap of half a cycle
    // per sample limits the step to 1.0. At 44100 Hz with factor 4, 2 Hz gives a step of about
    // 0.0000227.
    globalLfo.step = std::min(hz / (settings.sampleRate * static_cast<float>(settings.oversampling)), 0.5f) * 2.0f;
}

void OBSynth::applyVoiceLfoRate() noexcept {
    using namespace OBSynthRows;
    settings.voiceLfoHz = lfoRateHz(kVoiceLfoSpeed, kModWheelVoiceLfoSpeedAmount, kVoiceLfoSync);
    forEachVoice([](OBSynthVoice& voice) { voice.refreshLfoStep(); });
}

void OBSynth::applyGlobalLfoDepth() noexcept {
    using namespace OBSynthRows;
    globalLfo.depth = obApplyClamp01((2.0f * values[kModWheelGlobalLfoAmount] - 1.0f) * settings.scaledModWheel +
                                     values[kGlobalLfoGlobalDepth]);
}

void OBSynth::applyVoiceLfoDepth() noexcept {
    using namespace OBSynthRows;
    const float depth = obApplyClamp01((2.0f * values[kModWheelVoiceLfoAmount] - 1.0f) * settings.scaledModWheel +
                                       values[kVoiceLfoGlobalDepth]);
    // Each voice carries its own LFO, so the depth goes to the shared settings and also to every
    // sounding voice.
    settings.voiceLfo.depth = depth;
    forEachVoice([depth](OBSynthVoice& voice) { voice.lfo().depth = depth; });
}

void OBSynth::applyModWheel() noexcept {
    using namespace OBSynthRows;
    if (values == nullptr)
        return;
    // Computed first because the four calls below read it. The wheel travels from the minimum row
    // to the maximum row: 0.2 and 0.8 with the wheel at 0.5 give 0.5. A wheel at rest yields the
    // minimum, not 0, and a minimum above the maximum reverses the travel.
    settings.scaledModWheel = (values[kModWheelMax] - values[kModWheelMin]) * settings.modWheel + values[kModWheelMin];
    applyGlobalLfoDepth();
    applyGlobalLfoRate();
    applyVoiceLfoDepth();
    applyVoiceLfoRate();
}

void OBSynth::applyLfoRows(int index, float v) noexcept {
    using namespace OBSynthRows;
    auto swapRateType = [&](int speedRow) {
        // The speed row keeps its stored position but now reads as a beat division or as a free
        // rate. The callers fall through to the rate calculation, since the same position means a
        // different speed.
        table.setType(speedRow, v >= 0.5f ? obSynthDivisionType() : obSynthLfoRateType());
        if (observer != nullptr)
            observer->notify(this, 3, speedRow, nullptr, 0, 0.0f);
    };
    OBSynthVoiceLfo& shared = settings.voiceLfo;
    if (index >= kGlobalLfoStep1 && index < kGlobalLfoStep1 + 16) {
        // Steps are stored in units of 1/48 around 0.5: index 0 gives 0.5 and index 12 gives 0.75.
        globalLfo.steps[index - kGlobalLfoStep1] = static_cast<float>(indexOf(index)) / 48.0f + 0.5f;
        return;
    }
    if (index >= kVoiceLfoStep1 && index < kVoiceLfoStep1 + 16) {
        const float step = static_cast<float>(indexOf(index)) / 48.0f + 0.5f;
        shared.steps[index - kVoiceLfoStep1] = step;
        forEachVoice([&](OBSynthVoice& voice) { voice.lfo().steps[index - kVoiceLfoStep1] = step; });
        return;
    }
    switch (index) {
    case kModWheelParameter:
        // Controller 1 arrives here as well, because onController writes it to this row. The wheel
        // must be stored before applyModWheel rescales it.
        settings.modWheel = v;
        applyModWheel();
        break;
    case kModWheelMin:
    case kModWheelMax: applyModWheel(); break;
    case kModWheelGlobalLfoAmount:
    case kGlobalLfoGlobalDepth: applyGlobalLfoDepth(); break;
    case kModWheelVoiceLfoAmount:
    case kVoiceLfoGlobalDepth: applyVoiceLfoDepth(); break;
    case kGlobalLfoSync: swapRateType(kGlobalLfoSpeed); [[fallthrough]];
    case kGlobalLfoSpeed:
    case kModWheelGlobalLfoSpeedAmount: applyGlobalLfoRate(); break;
    case kVoiceLfoSync: swapRateType(kVoiceLfoSpeed); [[fallthrough]];
    case kVoiceLfoSpeed:
    case kModWheelVoiceLfoSpeedAmount: applyVoiceLfoRate(); break;
    case kGlobalLfoShape: globalLfo.setShape(std::clamp(indexOf(index), 0, 7)); break;
    case kGlobalLfoDirection: globalLfo.setDirection(indexOf(index)); break;
    case kGlobalLfoSteps: globalLfo.stepCount = static_cast<float>(std::clamp(indexOf(index), 2, 16)); break;
    case kVoiceLfoShape: {
        const int shape = std::clamp(indexOf(index), 0, 7);
        shared.shape = shape;
        forEachVoice([shape](OBSynthVoice& voice) { voice.lfo().setShape(shape); });
        break;
    }
    case kVoiceLfoOneShot: {
        const bool on = v >= 0.5f;
        shared.oneShot = on;
        forEachVoice([on](OBSynthVoice& voice) {
            voice.lfo().oneShot = on;
            // Clears the finished mark so that an LFO whose single pass had ended is not still
            // held as finished after one-shot is switched off.
            if (!on)
                voice.lfo().oneShotFinished = false;
        });
        break;
    }
    case kVoiceLfoDirection: {
        // The direction is turned into a scale and an offset once, and the voices copy that pair.
        shared.setDirection(indexOf(index));
        forEachVoice([&](OBSynthVoice& voice) {
            voice.lfo().directionScale = shared.directionScale;
            voice.lfo().directionOffset = shared.directionOffset;
        });
        break;
    }
    case kVoiceLfoSteps: {
        const auto count = static_cast<float>(std::clamp(indexOf(index), 2, 16));
        shared.stepCount = count;
        forEachVoice([count](OBSynthVoice& voice) { voice.lfo().stepCount = count; });
        break;
    }
    case kVoiceLfoDelay: settings.voiceLfoDelaySeconds = plainOf(index); break;
    case kVoiceLfoRamp: settings.voiceLfoRampSeconds = plainOf(index); break;
    default: break;
    }
}

} // namespace Vantor::Q6Z::OBSynth
